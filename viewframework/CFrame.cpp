/*
 * Runs the root of a view tree against a platform frame: it keeps the dirty region, paints it at
 * the zoom factor, and turns device-pixel input into frame-coordinate events. invalidRect folds
 * each rectangle into at most eight disjoint dirty rectangles and passes its device rectangle to
 * the platform; platformPaint later draws each one clipped to whole device pixels and reports it
 * as updated. Input, paint and removal calls run inside a DispatchScope, so views released during
 * an event are only forgotten once the outermost call returns. Modal sessions stack, and the
 * newest takes mouse and key input.
 */
#include "CFrame.h"

#include "CDrawContext.h"
#include "platform/CImageSurface.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

namespace {
// Inclusive limits; setZoom accepts a factor up to 1e-9 past either one, so a value with rounding
// error at a limit still passes.
constexpr double kMinZoom = 0.75;
constexpr double kMaxZoom = 2.0;
// More separate rectangles than this cost more in per-rectangle work than
// the area they save; the two that grow least together are merged.
constexpr size_t kMaxDirtyRects = 8;

double area(const CRect& r) { return r.getWidth() * r.getHeight(); }

// Adds r to a set of disjoint rectangles, merging what it touches.
void addDirty(std::vector<CRect>& rects, CRect r)
{
    // Rescans from the start after each merge, because the enlarged r may now reach rectangles an
    // earlier pass skipped; on exit r is disjoint from every stored rectangle.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            CRect grown = rects[i];
            // Growing the stored rectangle by one unit makes rectangles that only share an edge
            // merge too; e.g. stored (0,0,10,10) and r=(10,0,20,10) become (0,0,20,10).
            grown.extend(1, 1);
            if (grown.rectOverlap(r)) {
                r.unite(rects[i]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                merged = true;
                break;
            }
        }
    }
    // Below the cap r is appended; at the cap r is merged into the partner whose union wastes
    // least.
    if (rects.size() < kMaxDirtyRects) {
        rects.push_back(r);
        return;
    }
    size_t best = 0;
    double bestGrowth = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        CRect u = rects[i];
        u.unite(r);
        // The empty area the union adds, never negative since the two are disjoint; e.g.
        // r=(0,0,10,10) with (20,0,30,10) adds 100, with (0,50,10,60) adds 400.
        const double growth = area(u) - area(rects[i]) - area(r);
        if (i == 0 || growth < bestGrowth) {
            best = i;
            bestGrowth = growth;
        }
    }
    r.unite(rects[best]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best));
    // The union may touch other stored rectangles, so it is merged again; with one removed there
    // is room, so this recursion goes one level deep.
    addDirty(rects, r);
}
} // namespace

// Holds the frame for a whole platform call and releases the views removed
// during it once the outermost call returns.
class CFrame::DispatchScope {
public:
    // The held reference keeps the frame alive through the destructor below, even when a handler
    // or close drops every other reference.
    explicit DispatchScope(CFrame& f) : hold(&f), frame(f) { ++frame.dispatchDepth; }
    ~DispatchScope()
    {
        if (--frame.dispatchDepth == 0) frame.releaseDeferred();
    }

private:
    SharedPointer<CFrame> hold; // destroyed last
    CFrame& frame;
};

CFrame::CFrame(const CRect& s, VSTGUIEditorInterface* e) : CViewContainer(s), editor(e) { frame = this; }

CFrame::~CFrame()
{
    // Raised by hand, not with a DispatchScope whose reference would revive a frame being
    // destroyed; the release at the end frees what teardown deferred.
    ++dispatchDepth;
    if (platformFrame) {
        platformFrame->close();
        platformFrame = nullptr;
    }
    modalSessions.clear();
    focusView = nullptr;
    CViewContainer::removeAll(true);
    --dispatchDepth;
    releaseDeferred();
}

bool CFrame::open(void* parent, const PlatformType& parentType, IPlatformFrameConfig* config)
{
    if (platformFrame || closing) return false;
    PlatformFrameFactory factory = findPlatformFrameFactory(platformTypeName(parentType));
    if (!factory) return false;
    SharedPointer<IPlatformFrame> created = factory(*this, platformDeviceSize(), parent, config);
    if (!created) return false;
    platformFrame = created;
    // Drops old rectangles and marks the whole frame, so the first paint covers it as one
    // rectangle.
    dirtyRects.clear();
    invalidRect(CRect(0, 0, size.getWidth(), size.getHeight()));
    return true;
}

void CFrame::close()
{
    // Set before any teardown so a nested close, open or beginModalViewSession refuses.
    if (closing) return;
    DispatchScope scope(*this);
    closing = true;
    cancelMouseCapture();
    setFocusView(nullptr);
    while (!modalSessions.empty()) endModalViewSession(modalSessions.back().id);
    removeAll(true);
    // The member is cleared before pf->close, so mouse, key and paint callbacks it triggers return
    // early; the local copy keeps the platform frame alive.
    if (platformFrame) {
        SharedPointer<IPlatformFrame> pf = platformFrame;
        platformFrame = nullptr;
        pf->close();
    }
    // Drops the frame's own reference; the scope's hold keeps it alive until the deferred views
    // are released.
    forget();
}

bool CFrame::setZoom(double z)
{
    if (!std::isfinite(z) || z < kMinZoom - 1e-9 || z > kMaxZoom + 1e-9) return false;
    if (z == zoom) return true;
    const double old = zoom;
    zoom = z;
    // If the platform refuses the new device size, the old zoom returns and nothing is
    // invalidated.
    if (platformFrame && !platformFrame->setSize(platformDeviceSize())) {
        zoom = old;
        return false;
    }
    dirtyRects.clear();
    invalidRect(CRect(0, 0, size.getWidth(), size.getHeight()));
    return true;
}

CRect CFrame::getDirtyRect() const
{
    CRect bounds;
    for (const CRect& r : dirtyRects) {
        if (bounds.isEmpty())
            bounds = r;
        else
            bounds.unite(r);
    }
    return bounds;
}

CRect CFrame::platformDeviceSize() const
{
    // The epsilon keeps a product just under a whole number from losing a pixel; e.g. 400x300 at
    // 1.5 gives 600x450, and 401 wide at 0.75 gives floor(300.75)=300.
    return CRect(0, 0, std::floor(size.getWidth() * zoom + 1e-9), std::floor(size.getHeight() * zoom + 1e-9));
}

CRect CFrame::frameToDevice(const CRect& r) const
{
    // Rounds outward so every touched pixel is covered; the epsilons stop rounding error from
    // adding one. E.g. zoom 1.5, (1,1,3,3) -> (1.5,1.5,4.5,4.5) -> (1,1,5,5).
    CRect d(std::floor(r.left * zoom + 1e-9), std::floor(r.top * zoom + 1e-9),
            std::ceil(r.right * zoom - 1e-9), std::ceil(r.bottom * zoom - 1e-9));
    d.bound(platformDeviceSize());
    return d;
}

CPoint CFrame::deviceToFrame(const CPoint& p) const { return CPoint(p.x / zoom, p.y / zoom); }

void CFrame::setViewSize(const CRect& rect, bool invalidate)
{
    CView::setViewSize(rect, false);
    if (platformFrame) platformFrame->setSize(platformDeviceSize());
    if (invalidate) invalidRect(CRect(0, 0, size.getWidth(), size.getHeight()));
}

void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(CRect(0, 0, size.getWidth(), size.getHeight()));
    if (r.isEmpty()) return;
    addDirty(dirtyRects, r);
    if (platformFrame) platformFrame->invalidRect(frameToDevice(r));
}

void CFrame::idle()
{
    if (platformFrame) {
        DispatchScope scope(*this);
        SharedPointer<IPlatformFrame> pf = platformFrame;
        pf->idle();
    }
    if (!dirtyRects.empty()) platformPaint();
}

void CFrame::platformPaint()
{
    if (!platformFrame || dirtyRects.empty()) return;
    DispatchScope scope(*this);
    SharedPointer<IPlatformFrame> pf = platformFrame;
    CImageSurface* surface = pf->getSurface();
    if (!surface) return;
    std::vector<CRect> painting;
    // Taken out before drawing, so invalidations made while views draw start a new set for the
    // next paint.
    painting.swap(dirtyRects);
    std::vector<CRect> devices;
    {
        SharedPointer<CDrawContext> context = surface->createDrawContext();
        if (!context) return;
        for (const CRect& r : painting) {
            // Repaint whole device pixels so edges of the region are not blended twice.
            const CRect device = frameToDevice(r);
            if (device.isEmpty()) continue;
            CRect dirty = device;
            // The device rectangle back in frame units, so views redraw each edge pixel whole;
            // e.g. zoom 1.5, (1,1,5,5) gives about (0.67,0.67,3.33,3.33).
            dirty.scale(1.0 / zoom);
            context->saveGlobalState();
            // Set before the zoom transform, so the clip is in the same pixels frameToDevice
            // produced.
            context->setClipRect(device);
            {
                CDrawContext::Transform zoomed(*context, CGraphicsTransform().scale(zoom, zoom));
                drawRect(context, dirty);
            }
            context->restoreGlobalState();
            devices.push_back(device);
        }
    }
    for (const CRect& device : devices) pf->surfaceUpdated(device);
}

CView* CFrame::getModalView() const { return modalSessions.empty() ? nullptr : modalSessions.back().view; }

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (focusView) {
        CPoint local = where;
        focusView->frameToLocal(local);
        if (!focusView->getViewSize().pointInside(local)) setFocusView(nullptr);
    }
    // With a modal view open it alone gets the press, and only when visible, mouse-enabled and
    // hit.
    if (CView* modal = getModalView()) {
        SharedPointer<CView> v(modal);
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where, buttons))
            return kMouseEventNotHandled;
        CPoint p = where;
        const CMouseEventResult result = v->onMouseDown(p, buttons);
        // The view becomes the press target only if it handled the press and is still a direct
        // child afterwards.
        if (result == kMouseEventHandled && v->getParentView() == this) mouseDownView = v;
        return result;
    }
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // Moves go straight to the modal view only while no press is under way; during a press the
    // container's routing applies.
    if (!mouseDownView) {
        if (CView* modal = getModalView()) {
            SharedPointer<CView> v(modal);
            if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where, buttons))
                return kMouseEventNotHandled;
            CPoint p = where;
            return v->onMouseMoved(p, buttons);
        }
    }
    return CViewContainer::onMouseMoved(where, buttons);
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                     const CButtonState& buttons)
{
    if (CView* modal = getModalView()) {
        SharedPointer<CView> v(modal);
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(where, buttons)) return false;
        return v->onWheel(where, axis, distance, buttons);
    }
    return CViewContainer::onWheel(where, axis, distance, buttons);
}

CMouseEventResult CFrame::platformOnMouseDown(const CPoint& device, const CButtonState& buttons)
{
    if (!platformFrame) return kMouseEventNotHandled;
    DispatchScope scope(*this);
    if (mouseDownView) {
        // Another button added to a press under way is not a new gesture: the
        // drag goes on. Any other press means the old release was lost.
        const int32_t held = gestureButtons & buttons.getButtonState();
        // E.g. a left drag then left plus right: held equals the old set but not the new, so it is
        // dropped. A lone right press (held 0) or a repeated left press cancels the old gesture.
        if (held == gestureButtons && held != buttons.getButtonState()) return kMouseEventNotHandled;
        cancelMouseCapture();
    }
    CPoint p = deviceToFrame(device);
    const CMouseEventResult result = onMouseDown(p, buttons);
    gestureButtons = buttons.getButtonState();
    // Capture is requested only when a view took the press; platformFrame is checked again because
    // the handler may have closed the frame.
    if (mouseDownView && platformFrame) platformFrame->setMouseCapture(true);
    return result;
}

CMouseEventResult CFrame::platformOnMouseUp(const CPoint& device, const CButtonState& buttons)
{
    if (!platformFrame) return kMouseEventNotHandled;
    DispatchScope scope(*this);
    CPoint p = deviceToFrame(device);
    const CMouseEventResult result = onMouseUp(p, buttons);
    if (platformFrame) platformFrame->setMouseCapture(false);
    return result;
}

CMouseEventResult CFrame::platformOnMouseMoved(const CPoint& device, const CButtonState& buttons)
{
    if (!platformFrame) return kMouseEventNotHandled;
    DispatchScope scope(*this);
    CPoint p = deviceToFrame(device);
    return onMouseMoved(p, buttons);
}

void CFrame::platformOnMouseCancel()
{
    DispatchScope scope(*this);
    cancelMouseCapture();
}

void CFrame::cancelMouseCapture()
{
    if (!mouseDownView) return;
    DispatchScope scope(*this);
    CViewContainer::onMouseCancel();
    if (platformFrame) platformFrame->setMouseCapture(false);
}

bool CFrame::platformOnMouseWheel(const CPoint& device, const CMouseWheelAxis& axis, float distance,
                                  const CButtonState& buttons)
{
    if (!platformFrame || !std::isfinite(distance)) return false;
    DispatchScope scope(*this);
    CPoint p = deviceToFrame(device);
    return onWheel(p, axis, distance, buttons);
}

bool CFrame::platformOnKeyDown(VstKeyCode& key)
{
    if (!platformFrame) return false;
    DispatchScope scope(*this);
    CView* modal = getModalView();
    if (focusView) {
        // The focus view sees the key first only when no modal view exists or the focus is it or
        // inside it; a key it does not return 1 for goes to the modal view.
        const bool focusInModal =
            !modal || modal == focusView ||
            (modal->asViewContainer() && modal->asViewContainer()->isChild(focusView, true));
        if (focusInModal) {
            SharedPointer<CView> v(focusView);
            if (v->onKeyDown(key) == 1) return true;
        }
    }
    if (modal) {
        SharedPointer<CView> v(modal);
        return v->onKeyDown(key) == 1;
    }
    return false;
}

bool CFrame::platformOnKeyUp(VstKeyCode& key)
{
    if (!platformFrame) return false;
    DispatchScope scope(*this);
    // Releases go to the focus view, else the modal view, without key down's containment test.
    CView* target = focusView ? focusView : getModalView();
    if (!target) return false;
    SharedPointer<CView> v(target);
    return v->onKeyUp(key) == 1;
}

void CFrame::platformOnFocusLost()
{
    DispatchScope scope(*this);
    setFocusView(nullptr);
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView) return;
    if (view && view->getFrame() != this) return;
    DispatchScope scope(*this);
    SharedPointer<CView> old(focusView);
    // Stored before looseFocus runs, so its handler sees the new focus; takeFocus runs only if
    // that handler left focus unchanged.
    focusView = view;
    if (old) old->looseFocus();
    if (focusView && focusView == view) view->takeFocus();
    if (platformFrame) platformFrame->setTextInputFocus(focusView && focusView->wantsFocus());
}

std::optional<ModalViewSessionID> CFrame::beginModalViewSession(CView* view)
{
    // Refuses null, a closing frame, a view attached elsewhere, and a view already in a session.
    if (!view || closing) return std::nullopt;
    if (view->isAttached() && view->getParentView() != this) return std::nullopt;
    for (const auto& s : modalSessions)
        if (s.view == view) return std::nullopt;
    DispatchScope scope(*this);
    cancelMouseCapture();
    if (focusView && focusView != view &&
        !(view->asViewContainer() && view->asViewContainer()->isChild(focusView, true)))
        setFocusView(nullptr);
    if (!isChild(view) && !addView(view)) return std::nullopt;
    const ModalViewSessionID id = nextSessionId++;
    modalSessions.push_back({id, view});
    return id;
}

bool CFrame::endModalViewSession(ModalViewSessionID id)
{
    auto it = std::find_if(modalSessions.begin(), modalSessions.end(),
                           [id](const ModalSession& s) { return s.id == id; });
    if (it == modalSessions.end()) return false;
    DispatchScope scope(*this);
    CView* view = it->view;
    // Erased before removal; the base removeView then removes and releases the view.
    modalSessions.erase(it);
    CViewContainer::removeView(view, true);
    return true;
}

void CFrame::viewWillBeRemoved(CView* view)
{
    if (mouseDownView == view && platformFrame) platformFrame->setMouseCapture(false);
    if (focusView &&
        (focusView == view || (view->asViewContainer() && view->asViewContainer()->isChild(focusView, true))))
        setFocusView(nullptr);
}

bool CFrame::removeView(CView* view, bool withForget)
{
    modalSessions.erase(std::remove_if(modalSessions.begin(), modalSessions.end(),
                                       [view](const ModalSession& s) { return s.view == view; }),
                        modalSessions.end());
    DispatchScope scope(*this);
    return CViewContainer::removeView(view, withForget);
}

bool CFrame::removeAll(bool withForget)
{
    modalSessions.clear();
    DispatchScope scope(*this);
    return CViewContainer::removeAll(withForget);
}

void CFrame::deferRelease(CView* view) { deferred.push_back(view); }

void CFrame::releaseDeferred()
{
    while (!deferred.empty()) {
        std::vector<CView*> list;
        list.swap(deferred);
        // Swapped out first so forget can defer more views without changing the list being walked;
        // the outer loop ends when none remain.
        for (CView* v : list) v->forget();
    }
}

} // namespace VSTGUI
