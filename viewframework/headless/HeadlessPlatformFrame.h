#pragma once
// A platform frame without a window, for tests and picture rendering: it
// records the sizes and invalid regions asked of it, owns the back buffer of
// the zoomed size and writes it as PNG. Input goes in through the frame's
// own platform entry points (CFrame::platformOnMouseDown, ...).

#include "../CFrame.h"
#include "../platform/CImageSurface.h"

#include <vector>

namespace VSTGUI {

class HeadlessPlatformFrame : public IPlatformFrame {
public:
    // Open options for the frames the "Headless" factory makes next.
    struct Options {
        bool refuseOpen = false;   // the factory returns null
        bool refuseResize = false; // setSize answers false
    };
    static Options& options();
    // The headless platform frame of a frame opened with PlatformType::kHeadless, or null.
    static HeadlessPlatformFrame* of(CFrame* frame);
    // The factory, for registering under another type name in tests
    // (e.g. "X11EmbedWindowID" for code that always opens that type).
    static SharedPointer<IPlatformFrame> create(IPlatformFrameCallback& frame, const CRect& deviceSize,
                                                void* parent, IPlatformFrameConfig* config);

    HeadlessPlatformFrame(IPlatformFrameCallback& frame, const CRect& deviceSize, void* parent);
    ~HeadlessPlatformFrame() override;

    void close() override;
    void invalidRect(const CRect& deviceRect) override;
    bool setSize(const CRect& deviceSize) override;
    CImageSurface* getSurface() override { return surface.get(); }
    void surfaceUpdated(const CRect& deviceRect) override;
    void setMouseCapture(bool captured) override { mouseCaptured = captured; }
    void setTextInputFocus(bool focused) override { textInputFocused = focused; }
    PlatformType getPlatformType() const override { return PlatformType::kHeadless; }
    void* getParentHandle() const override { return parent; }

    // Paints what is dirty (as a window system's expose would).
    void paint();
    bool writePNG(const std::string& path);

    bool isClosed() const { return closed; }
    bool isMouseCaptured() const { return mouseCaptured; }
    bool isTextInputFocused() const { return textInputFocused; }
    const std::vector<CRect>& sizeRequests() const { return sizes; }
    const std::vector<CRect>& invalidRects() const { return invalids; }
    const std::vector<CRect>& updatedRects() const { return updates; }
    void clearRecords();

private:
    IPlatformFrameCallback* frame;
    void* parent;
    SharedPointer<CImageSurface> surface;
    std::vector<CRect> sizes, invalids, updates;
    bool closed = false;
    bool mouseCaptured = false;
    bool textInputFocused = false;
};

} // namespace VSTGUI
