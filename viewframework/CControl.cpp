/*
 * Implements CControl's value clamping, the mapping to and from the normalized 0 to 1 range, and
 * the counted begin and end edits. The control holds one reference on its background bitmap from
 * construction until destruction.
 */
#include "CControl.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CMouseWheelEditingSupport.h"

#include <cmath>

namespace VSTGUI {

CControl::CControl(const CRect& s, IControlListener* l, int32_t t, CBitmap* bg)
    : CView(s), listener(l), tag(t), background(bg)
{
    // Released again in the destructor.
    if (background) background->remember();
}

CControl::CControl(const CControl& o)
    : CView(o), listener(o.listener), tag(o.tag), value(o.value), vmin(o.vmin), vmax(o.vmax),
      defaultValue(o.defaultValue), background(o.background)
{
    // The copy takes its own reference, so each control releases exactly one.
    if (background) background->remember();
}

CControl::~CControl()
{
    // A control that never reached a frame may still hold an edit open.
    if (editing > 0) {
        // However deep the nesting, the listener hears a single end here; the frame's editor is
        // not called.
        editing = 1;
        if (listener) listener->controlEndEdit(this);
        editing = 0;
    }
    if (background) background->forget();
}

void CControl::setValue(float v)
{
    if (std::isnan(v)) return;
    // If vmin is above vmax, the second check wins: vmin 1, vmax 0, v 0.5 gives 1 and then 0.
    if (v < vmin) v = vmin;
    if (v > vmax) v = vmax;
    value = v;
}

void CControl::setValueNormalized(float n)
{
    if (std::isnan(n)) return;
    n = std::fmin(1.f, std::fmax(0.f, n));
    // Example: vmin -1, vmax 3, n 0.25 gives -1 + 0.25 * 4 = 0.
    setValue(vmin + n * (vmax - vmin));
}

float CControl::getValueNormalized() const
{
    const float range = vmax - vmin;
    // A zero range would divide by zero, so it maps to 0.
    if (range == 0.f) return 0.f;
    return (getValue() - vmin) / range;
}

// Re-clamps after a change of min or max: value 0.8 followed by setMax(0.5) becomes 0.5.
void CControl::bounceValue() { setValue(value); }

void CControl::valueChanged()
{
    if (listener) listener->valueChanged(this);
}

void CControl::beginEdit()
{
    // Post-increment: only the step from 0 to 1 goes on to notify.
    if (editing++ > 0) return;
    // Saved so endEdit reports the same tag even if setTag runs in between.
    editTag = tag;
    // hold keeps a shared reference to the control while the listener and editor run.
    SharedPointer<CControl> hold(this);
    if (listener) listener->controlBeginEdit(this);
    if (CFrame* f = getFrame())
        if (auto* editor = f->getEditor()) editor->beginEdit(editTag);
}

void CControl::endEdit()
{
    // Stops the count from going below zero.
    if (editing == 0) return;
    if (--editing > 0) return;
    SharedPointer<CControl> hold(this);
    if (listener) listener->controlEndEdit(this);
    if (CFrame* f = getFrame())
        if (auto* editor = f->getEditor()) editor->endEdit(editTag);
}

void CControl::endAllEdits()
{
    // Collapses nested edits so the one endEdit call that follows closes them.
    if (editing > 1) editing = 1;
    endEdit();
}

CMouseEventResult CControl::onMouseCancel()
{
    SharedPointer<CControl> hold(this);
    // Wheel editing is ended before the counted edits.
    if (auto* wheel = dynamic_cast<CMouseWheelEditingSupport*>(this)) wheel->endMouseWheelEditing();
    endAllEdits();
    return kMouseEventHandled;
}

bool CControl::removed(CView* parent)
{
    // The frame is still known here, so the editor hears the end.
    if (auto* wheel = dynamic_cast<CMouseWheelEditingSupport*>(this)) wheel->endMouseWheelEditing();
    endAllEdits();
    return CView::removed(parent);
}

} // namespace VSTGUI
