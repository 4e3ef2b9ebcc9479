#pragma once
// The frame's platform on X11: an X11Window in the host's window, painted
// from the frame's back buffer, its input handed to the frame in device
// pixels. Registered for the platform type "X11EmbedWindowID".

#include "viewframework/linux/RunLoop.h"
#include "viewframework/platform/CImageSurface.h"
#include "viewframework/platform/IPlatformFrame.h"
#include "viewframework/x11/X11Window.h"

#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {
namespace X11 {

// The run loop a frame opened for "X11EmbedWindowID" is served by. The
// editor glue passes one; without it the loop bound as current is used.
class FrameConfig : public IPlatformFrameConfig {
public:
    explicit FrameConfig(std::shared_ptr<Linux::RunLoop> l) : loop(std::move(l)) {}
    std::shared_ptr<Linux::RunLoop> loop;
};

// Registers the factory for "X11EmbedWindowID" (again harmlessly).
void registerPlatformFrame();

// The run loop the next X11 frame opens on when no FrameConfig is given:
// set by the editor glue around the editor's open().
void setCurrentRunLoop(std::shared_ptr<Linux::RunLoop> loop);
std::shared_ptr<Linux::RunLoop> currentRunLoop();

class X11PlatformFrame final : public IPlatformFrame, private IWindowDelegate {
public:
    static SharedPointer<IPlatformFrame> create(IPlatformFrameCallback& frame, const CRect& deviceSize,
                                                void* parent, IPlatformFrameConfig* config);
    ~X11PlatformFrame() override;

    void close() override;
    void invalidRect(const CRect& deviceRect) override;
    bool setSize(const CRect& deviceSize) override;
    CImageSurface* getSurface() override { return surface.get(); }
    void surfaceUpdated(const CRect& deviceRect) override;
    void setTextInputFocus(bool focused) override;
    void idle() override;
    PlatformType getPlatformType() const override { return PlatformType::kX11EmbedWindowID; }
    void* getPlatformHandle() const override;
    void* getParentHandle() const override { return parent; }

    // Last error of a failed create (for the editor glue's message).
    static const std::string& lastError();

private:
    X11PlatformFrame(IPlatformFrameCallback& frame, void* parent);
    void onMouseDown(int x, int y, uint32_t buttons) override;
    void onMouseUp(int x, int y, uint32_t buttons) override;
    void onMouseMove(int x, int y, uint32_t buttons) override;
    void onMouseCancel() override;
    void onWheel(int x, int y, float dx, float dy, uint32_t modifiers) override;
    void onKey(const KeyEvent& key) override;
    void onExpose(int x, int y, int width, int height) override;
    void paintIfNeeded();

    IPlatformFrameCallback* frame;
    void* parent;
    std::unique_ptr<X11Window> window;
    SharedPointer<CImageSurface> surface;
    bool painted = false;
    bool paintPending = false;
    // The rectangles the paint of an exposure sent to the window.
    std::vector<CRect> presented;
    bool exposing = false;
};

// Translations used by the frame (and tested on their own).
CButtonState toButtonState(uint32_t bits);
VstKeyCode toKeyCode(const KeyEvent& key);

} // namespace X11
} // namespace VSTGUI
