#pragma once
#include "CVSTGUITimer.h"

namespace VSTGUI {

class CControl;

// Brackets wheel gestures in one edit: the first wheel step opens an edit
// (unless the control is already editing) and every step re-arms a 500 ms
// timer that ends it. Only an edit opened here is ended here; it is also
// ended when the control is removed or destroyed.
class CMouseWheelEditingSupport {
public:
    static constexpr uint32_t kWheelEditTimeMs = 500;

    CMouseWheelEditingSupport() = default;
    // A copy has no wheel gesture of its own yet.
    CMouseWheelEditingSupport(const CMouseWheelEditingSupport&);
    CMouseWheelEditingSupport& operator=(const CMouseWheelEditingSupport&) = delete;
    virtual ~CMouseWheelEditingSupport();

    void onMouseWheelEditing(CControl* control);
    // Ends the wheel edit now if one is open (also stops the timer).
    void endMouseWheelEditing();
    bool isMouseWheelEditing() const { return wheelEditTimer != nullptr; }

private:
    void timerFired();
    SharedPointer<CVSTGUITimer> wheelEditTimer;
    CControl* wheelEditControl = nullptr;
    bool openedEdit = false;
};

} // namespace VSTGUI
