/*
 * Implements the base view. The default handlers report events as not implemented, hit testing
 * uses the half-open view rectangle, and repaint requests climb the parentView links through
 * invalidRect. attached and removed set and clear parentView and frame, refusing a second attach
 * or a removal while detached. Coordinate conversion adds or subtracts the offset of every
 * ancestor except the topmost.
 */
#include "CView.h"

#include "CFrame.h"

namespace VSTGUI {

CView::CView(const CRect& s) : size(s) {}

CView::CView(const CView& o)
    : CBaseObject(o), size(o.size), dirty(false), visible(o.visible), mouseEnabled(o.mouseEnabled),
      transparent(o.transparent)
{}

CView::~CView() = default;

void CView::drawRect(CDrawContext* context, const CRect&) { draw(context); }

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseCancel() { return kMouseEventNotImplemented; }

bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&)
{
    return false;
}

bool CView::hitTest(const CPoint& where, const CButtonState&) { return size.pointInside(where); }

void CView::setDirty(bool state)
{
    // The order matters: invalid clears the flag, and it is set afterwards, so setDirty(true) ends
    // with the view dirty.
    if (state) invalid();
    dirty = state;
}

void CView::invalid()
{
    dirty = false;
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect)
{
    // Hidden or detached views send no repaint request upward.
    if (parentView && visible) parentView->invalidRect(rect);
}

void CView::setViewSize(const CRect& rect, bool invalidate)
{
    if (rect == size) return;
    // Invalidates both the old area and the new one, so both get repainted.
    if (invalidate) invalid();
    size = rect;
    if (invalidate) invalid();
}

void CView::setVisible(bool state)
{
    if (visible == state) return;
    // Invalidates while still visible, since invalidRect ignores hidden views; when showing,
    // visible is set first for the same reason.
    if (!state) {
        invalid();
        visible = false;
        if (frame) {
            // A view that becomes hidden gives up keyboard focus.
            if (frame->getFocusView() == this) frame->setFocusView(nullptr);
        }
    } else {
        visible = true;
        invalid();
    }
}

void CView::setTransparency(bool state)
{
    if (transparent == state) return;
    transparent = state;
    invalid();
}

bool CView::attached(CView* parent)
{
    if (parentView) return false;
    parentView = parent;
    frame = parent->getFrame();
    return true;
}

bool CView::removed(CView*)
{
    if (!parentView) return false;
    parentView = nullptr;
    frame = nullptr;
    return true;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    // The loop stops before the ancestor that has no parent, so the root's own position is not
    // added. For example, with a parent at (10,20) inside the root, (5,5) becomes (15,25).
    for (const CView* p = parentView; p && p->getParentView(); p = p->getParentView())
        point.offset(p->getViewSize().left, p->getViewSize().top);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const
{
    for (const CView* p = parentView; p && p->getParentView(); p = p->getParentView())
        point.offset(-p->getViewSize().left, -p->getViewSize().top);
    return point;
}

} // namespace VSTGUI
