#pragma once
#include "viewframework/CColor.h"
#include "viewframework/CControl.h"
#include "viewframework/CMouseWheelEditingSupport.h"

#include <functional>
#include <string>

// The editor's rotary control: an 11-tick scale over 270 degrees, a gradient
// body with a knurled ring, a pointer and a value text. Works on 0..1 and
// knows nothing of parameters: the creator sets its colour, value text,
// default value and current value. A drag or a Ctrl-click is one edit, begun
// on the press and ended on the release or when the gesture is cancelled.
class Knob : public VSTGUI::CControl, public VSTGUI::CMouseWheelEditingSupport {
public:
    Knob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    Knob(const Knob& other);
    ~Knob() override;

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where,
                                           const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;
    // Redraws; never reports to the listener.
    void setValue(float value) override;

    // The path of a drag step or a Ctrl-click: clamps to 0..1 and, when the
    // value changes, sets it and reports it to the listener.
    void applyUserValue(double value);

    VSTGUI::CColor color;
    std::function<std::string(float)> formatter;

    VSTGUI::CView* newCopy() const override { return new Knob(*this); }

private:
    void endDrag();

    bool dragging = false;
    double lastMouseY = 0.0;
};
