/*
 * Keeps one edit open on a control across a run of wheel steps. Each step restarts a timer; when
 * it fires, or the object is destroyed, the edit ends, but only if this object opened it.
 */
#include "CMouseWheelEditingSupport.h"

#include "CControl.h"

namespace VSTGUI {

// A copy starts without a wheel gesture: the timer calls back into the
// object that armed it, so it is never shared.
CMouseWheelEditingSupport::CMouseWheelEditingSupport(const CMouseWheelEditingSupport&) {}

CMouseWheelEditingSupport::~CMouseWheelEditingSupport() { endMouseWheelEditing(); }

void CMouseWheelEditingSupport::onMouseWheelEditing(CControl* control)
{
    if (!control) return;
    // A step on a different control first ends the gesture on the previous one.
    if (wheelEditControl && wheelEditControl != control) endMouseWheelEditing();
    if (!wheelEditControl) {
        wheelEditControl = control;
        openedEdit = !control->isEditing();
        if (openedEdit) control->beginEdit();
    }
    if (!wheelEditTimer)
        wheelEditTimer =
            makeOwned<CVSTGUITimer>([this](CVSTGUITimer*) { timerFired(); }, kWheelEditTimeMs, false);
    wheelEditTimer->stop();
    wheelEditTimer->start();
}

void CMouseWheelEditingSupport::timerFired() { endMouseWheelEditing(); }

void CMouseWheelEditingSupport::endMouseWheelEditing()
{
    if (wheelEditTimer) {
        wheelEditTimer->stop();
        wheelEditTimer = nullptr;
    }
    // State is cleared before endEdit runs, so a call back into this object from endEdit finds no
    // gesture in progress.
    CControl* control = wheelEditControl;
    const bool opened = openedEdit;
    wheelEditControl = nullptr;
    openedEdit = false;
    if (control && opened && control->isEditing()) control->endEdit();
}

} // namespace VSTGUI
