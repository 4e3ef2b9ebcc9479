/*
 * Keeps an ordered list of child views and draws them, routes pointer input to them, and attaches
 * or detaches them along with itself. Drawing fills the background and then paints children in
 * list order, each in its own clip and fresh state. Pointer input tries the last child first. The
 * child that accepts a press is kept in mouseDownView, and every path that ends a gesture
 * (release, cancel, removal, detach) clears it before calling that child. Loops that call into
 * children iterate over SharedPointer copies of the list, because a handler may add or remove
 * views while the loop runs.
 */
#include "CViewContainer.h"

#include "CDrawContext.h"
#include "CFrame.h"

#include <algorithm>

namespace VSTGUI {

CViewContainer::CViewContainer(const CRect& s) : CView(s) {}

CViewContainer::~CViewContainer()
{
    // Detached already (removeAll ran from removed or close); drop references.
    for (CView* child : children) child->forget();
    children.clear();
}

bool CViewContainer::addView(CView* view) { return addView(view, nullptr); }

bool CViewContainer::addView(CView* view, CView* before)
{
    // A null view, the container itself, or a view that is already attached is refused with false,
    // and no reference is taken.
    if (!view || view->isAttached() || view == this) return false;
    // When `before` is not a child, find yields end() and the view is appended.
    auto at = before ? std::find(children.begin(), children.end(), before) : children.end();
    children.insert(at, view);
    // Without a frame the child stays detached until attached() on this container attaches it.
    if (frame) view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end()) return false;
    view->invalid();
    // The frame is told before the child leaves the list.
    if (frame) frame->viewWillBeRemoved(view);
    // A press gesture that ends by removal ends through onMouseCancel.
    if (mouseDownView == view) {
        // The hold keeps the child alive through onMouseCancel even if the handler drops other
        // references. The capture is cleared first, so a reentrant removal does not cancel the
        // gesture twice.
        SharedPointer<CView> hold(view);
        mouseDownView = nullptr;
        view->onMouseCancel();
    }
    children.erase(it);
    CFrame* owner = frame;
    if (view->isAttached()) view->removed(this);
    if (withForget) {
        // While the frame is dispatching, the release goes through the frame's deferRelease
        // instead of forget().
        if (owner && owner->isDispatching())
            owner->deferRelease(view);
        else
            view->forget();
    }
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    while (!children.empty()) removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::isChild(CView* view, bool deep) const
{
    // A direct match in this list is checked before descending into that child, depth first.
    for (CView* child : children) {
        if (child == view) return true;
        if (deep)
            if (auto* c = child->asViewContainer())
                if (c->isChild(view, true)) return true;
    }
    return false;
}

CView* CViewContainer::getView(size_t index) const
{
    // An index past the end yields nullptr.
    return index < children.size() ? children[index] : nullptr;
}

void CViewContainer::setBackgroundColor(const CColor& color)
{
    backgroundColor = color;
    invalid();
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    // A transparent container paints no background, so whatever lies behind shows through.
    if (getTransparency()) return;
    context->setFillColor(backgroundColor);
    context->drawRect(rect, kDrawFilled);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // updateRect is in parent coordinates; children use ours.
    CRect local = updateRect;
    // Example: the container is at (100,50,300,150) and updateRect is (120,60,400,80). The offset
    // gives (20,10,300,30), and bounding to (0,0,200,100) gives (20,10,200,30).
    local.offset(-size.left, -size.top);
    local.bound(CRect(0, 0, size.getWidth(), size.getHeight()));
    if (local.isEmpty()) return;

    // Until this call returns, drawing is translated by the container's top-left, so children draw
    // in container coordinates.
    CDrawContext::Transform offset(*context, CGraphicsTransform().translate(size.left, size.top));
    std::vector<SharedPointer<CView>> drawing(children.begin(), children.end());
    // An opaque child that covers the whole region on whole device pixels
    // hides the background and the children before it there.
    size_t first = 0;
    bool covered = false;
    // The search runs from the topmost child down, so the highest covering child wins.
    for (size_t i = drawing.size(); i-- > 0;) {
        const CView& child = *drawing[i];
        const CRect& r = child.getViewSize();
        if (child.isVisible() && child.isOpaque() && r.left <= local.left && r.top <= local.top &&
            r.right >= local.right && r.bottom >= local.bottom && context->onWholePixels(r)) {
            // Drawing starts at the covering child. The background and the children before it are
            // skipped.
            first = i;
            covered = true;
            break;
        }
    }
    if (!covered) {
        context->saveGlobalState();
        context->setClipRect(local);
        drawBackgroundRect(context, local);
        context->restoreGlobalState();
    }

    // Each child starts from the context's defaults inside its own clip, so
    // no view inherits another's state and a backend fault stays with the view
    // that caused it.
    for (size_t i = first; i < drawing.size(); ++i) {
        auto& child = drawing[i];
        if (!child->isVisible()) continue;
        CRect clip = child->getViewSize();
        clip.bound(local);
        if (clip.isEmpty()) continue;
        // The depth is recorded so that saves a child leaves open are popped below before the
        // matching restore.
        const size_t depth = context->stateDepth();
        context->saveGlobalState();
        context->resetDrawingState();
        context->setClipRect(clip);
        child->drawRect(context, clip);
        // An unhealthy context is recovered before the next child draws.
        if (!context->isHealthy()) context->recover();
        while (context->stateDepth() > depth + 1) context->restoreGlobalState();
        context->restoreGlobalState();
    }
}

CView* CViewContainer::getViewAt(const CPoint& where) const
{
    // Reverse order tests the topmost child first; `where` is in container coordinates.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* v = *it;
        if (v->isVisible() && v->getMouseEnabled() && v->hitTest(where)) return v;
    }
    return nullptr;
}

void CViewContainer::clearMouseDownView() { mouseDownView = nullptr; }

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // The parent-coordinate point becomes container-local.
    CPoint local(where.x - size.left, where.y - size.top);
    // Hold every candidate: a handler may remove views, this one included.
    std::vector<SharedPointer<CView>> order(children.rbegin(), children.rend());
    for (auto& v : order) {
        // Skips children that an earlier handler in this loop detached or moved to another parent.
        if (!v->isAttached() || v->getParentView() != this) continue;
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(local, buttons)) continue;
        // Each child gets its own copy because handlers take the point by reference and may change
        // it.
        CPoint p = local;
        const CMouseEventResult result = v->onMouseDown(p, buttons);
        if (result == kMouseEventNotHandled || result == kMouseEventNotImplemented)
            continue; // falls through to lower siblings
        // Only kMouseEventHandled captures the press. Other handled results, or a child that left
        // this container during its handler, return without capture.
        if (result == kMouseEventHandled && v->getParentView() == this) mouseDownView = v;
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (!mouseDownView) return kMouseEventNotHandled;
    SharedPointer<CView> v(mouseDownView);
    // The capture is cleared before the call, so a reentrant cancel or removal finds nothing to
    // end.
    mouseDownView = nullptr;
    CPoint p(where.x - size.left, where.y - size.top);
    return v->onMouseUp(p, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    CPoint local(where.x - size.left, where.y - size.top);
    if (mouseDownView) {
        SharedPointer<CView> v(mouseDownView);
        CPoint p = local;
        const CMouseEventResult result = v->onMouseMoved(p, buttons);
        // The capture is released only if the child asked for no more moves and its handler did
        // not already change the capture.
        if (result == kMouseMoveEventHandledButDontNeedMoreEvents && mouseDownView == v)
            mouseDownView = nullptr;
        return result;
    }
    // Hover: the topmost view under the pointer that takes it. Moves with a
    // button held but no press gesture (its capture was cancelled) go nowhere,
    // so a control never acts on a drag it did not start.
    if (buttons.getButtonState() != 0) return kMouseEventNotHandled;
    std::vector<SharedPointer<CView>> order(children.rbegin(), children.rend());
    for (auto& v : order) {
        if (v->getParentView() != this || !v->isVisible() || !v->getMouseEnabled() ||
            !v->hitTest(local, buttons))
            continue;
        CPoint p = local;
        const CMouseEventResult result = v->onMouseMoved(p, buttons);
        // The first child that handles the move ends the search.
        if (result != kMouseEventNotHandled && result != kMouseEventNotImplemented) return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseCancel()
{
    if (!mouseDownView) return kMouseEventNotHandled;
    SharedPointer<CView> v(mouseDownView);
    mouseDownView = nullptr;
    return v->onMouseCancel();
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const CButtonState& buttons)
{
    CPoint local(where.x - size.left, where.y - size.top);
    std::vector<SharedPointer<CView>> order(children.rbegin(), children.rend());
    for (auto& v : order) {
        if (v->getParentView() != this || !v->isVisible() || !v->getMouseEnabled() ||
            !v->hitTest(local, buttons))
            continue;
        // The first child that consumes the wheel event ends the search.
        if (v->onWheel(local, axis, distance, buttons)) return true;
    }
    return false;
}

void CViewContainer::invalid()
{
    // The container is marked clean before the whole area is reported to the parent.
    setDirty(false);
    invalidRect(CRect(0, 0, size.getWidth(), size.getHeight()));
}

void CViewContainer::invalidRect(const CRect& rect)
{
    // A detached or hidden container reports nothing.
    if (!parentView || !isVisible()) return;
    CRect r = rect;
    // Example: the container is at (100,50,300,150) and rect is (-10,0,20,20). The offset gives
    // (90,50,120,70), and bounding to size gives (100,50,120,70).
    r.offset(size.left, size.top);
    r.bound(size);
    if (!r.isEmpty()) parentView->invalidRect(r);
}

bool CViewContainer::attached(CView* parent)
{
    // If the base refuses, no child is attached.
    if (!CView::attached(parent)) return false;
    std::vector<SharedPointer<CView>> list(children.begin(), children.end());
    for (auto& child : list)
        if (!child->isAttached()) child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent)
{
    // A second call on a detached container returns false and touches nothing.
    if (!isAttached()) return false;
    if (mouseDownView) {
        SharedPointer<CView> v(mouseDownView);
        mouseDownView = nullptr;
        // A held press is cancelled before any child is detached.
        v->onMouseCancel();
    }
    std::vector<SharedPointer<CView>> list(children.begin(), children.end());
    for (auto& child : list)
        if (child->isAttached()) child->removed(this);
    // The base detaches this container last, after its children.
    return CView::removed(parent);
}

} // namespace VSTGUI
