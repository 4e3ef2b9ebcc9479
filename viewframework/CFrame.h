#pragma once
#include "CViewContainer.h"
#include "VSTGUIEditorInterface.h"
#include "platform/IPlatformFrame.h"

#include <optional>
#include <vector>

namespace VSTGUI {

using ModalViewSessionID = uint32_t;

// The root of a view tree, shown in a platform frame. Frame coordinates are
// unzoomed; the zoom (0.75 to 2.0) scales drawing and the device size, and
// device input is divided by it.
class CFrame : public CViewContainer, public IPlatformFrameCallback {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor);

    // Creates the platform frame through the factory registered for the type;
    // false when there is none or it refuses (the frame stays closed).
    bool open(void* parent, const PlatformType& parentType = PlatformType::kDefaultNative,
              IPlatformFrameConfig* config = nullptr);
    // Ends capture, focus and every modal session, removes all views, closes
    // the platform frame, then drops the frame's own reference.
    void close();
    bool isOpen() const { return platformFrame != nullptr; }

    VSTGUIEditorInterface* getEditor() const { return editor; }
    IPlatformFrame* getPlatformFrame() const { return platformFrame.get(); }

    bool setZoom(double zoomFactor);
    double getZoom() const { return zoom; }

    // Focus: the old view's looseFocus runs (a text edit commits) before this returns.
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }

    // The view is added to the frame (the frame takes the caller's reference)
    // and gets all mouse and key input until its session ends. Ending removes
    // and releases it. Sessions stack.
    std::optional<ModalViewSessionID> beginModalViewSession(CView* view);
    bool endModalViewSession(ModalViewSessionID id);
    CView* getModalView() const;

    // Repaints the dirty region now (through the platform frame).
    void idle();

    // Frame coordinates to device pixels and back.
    CRect frameToDevice(const CRect& rect) const;
    CPoint deviceToFrame(const CPoint& devicePoint) const;

    // IPlatformFrameCallback: the platform's entry points, in device pixels.
    void platformPaint() override;
    CMouseEventResult platformOnMouseDown(const CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseUp(const CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseMoved(const CPoint& where, const CButtonState& buttons) override;
    void platformOnMouseCancel() override;
    bool platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, float distance,
                              const CButtonState& buttons) override;
    bool platformOnKeyDown(VstKeyCode& key) override;
    bool platformOnKeyUp(VstKeyCode& key) override;
    void platformOnFocusLost() override;
    CRect platformDeviceSize() const override;

    // CView/CViewContainer
    void invalidRect(const CRect& rect) override;
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

    // The dirty region in frame coordinates (empty when nothing waits): its
    // bounds, and the rectangles a repaint draws (none overlaps another).
    CRect getDirtyRect() const;
    const std::vector<CRect>& getDirtyRects() const { return dirtyRects; }
    // Views removed while an event is being dispatched are released after the
    // outermost dispatch returns; true while one runs.
    bool isDispatching() const { return dispatchDepth > 0; }
    // Cancels the current press gesture (onMouseCancel on its views).
    void cancelMouseCapture();

protected:
    ~CFrame() override;

private:
    friend class CViewContainer;
    class DispatchScope;
    void deferRelease(CView* view);
    void releaseDeferred();
    void viewWillBeRemoved(CView* view);
    CViewContainer* inputTarget(CPoint& where);

    VSTGUIEditorInterface* editor;
    SharedPointer<IPlatformFrame> platformFrame;
    double zoom = 1.0;
    CView* focusView = nullptr;
    struct ModalSession {
        ModalViewSessionID id;
        CView* view;
    };
    std::vector<ModalSession> modalSessions;
    ModalViewSessionID nextSessionId = 1;
    std::vector<CRect> dirtyRects;
    int dispatchDepth = 0;
    std::vector<CView*> deferred; // references to release after dispatch
    bool closing = false;
    int32_t gestureButtons = 0; // buttons of the press under way
};

} // namespace VSTGUI
