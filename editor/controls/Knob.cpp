/*
 * Draws and drives the rotary knob. Presses, drags and wheel notches become 0..1 values that are
 * clamped and reported to the listener, and draw paints the scale, body, pointer and value text
 * from the current value. A drag is bracketed by beginEdit on the press and endEdit in endDrag.
 * endDrag is reached from the release, a cancelled capture or removal from the parent, and the
 * dragging flag makes it end the edit once. Drag steps and Ctrl-clicks share applyUserValue; the
 * wheel path clamps and reports inline after handing the gesture to onMouseWheelEditing.
 */
#include "editor/controls/Knob.h"

#include "editor/controls/ControlSupport.h"
#include "editor/controls/KnobGeometry.h"
#include "editor/controls/KnobSteps.h"

#include "viewframework/CDrawContext.h"
#include "viewframework/CGradient.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/DrawingHelpers.h"

using namespace VSTGUI;
using namespace Larkvane;
namespace KG = Larkvane::KnobGeometry;

namespace {

// One filled circle of the knob: its radius and the two gradient colours, running from its
// top-left corner to its bottom-right corner.
struct Disc {
    double radius;
    CColor topLeft, bottomRight;
};

// Fills a circle centred on (cx, cy) with a diagonal gradient. If the path can't be created
// nothing is drawn; if the gradient can't be created the circle stays unfilled. Both are released
// with forget.
void fillDisc(CDrawContext* context, double cx, double cy, const Disc& disc)
{
    CGraphicsPath* path = context->createGraphicsPath();
    if (path == nullptr) return;
    const double r = disc.radius;
    path->addEllipse(CRect(cx - r, cy - r, cx + r, cy + r));
    // Example: radius 27 around (100, 32) runs the gradient from (73, 5) to (127, 59).
    CGradient* gradient = CGradient::create(0.0, 1.0, disc.topLeft, disc.bottomRight);
    if (gradient != nullptr) {
        context->fillLinearGradient(path, *gradient, CPoint(cx - r, cy - r), CPoint(cx + r, cy + r), false,
                                    nullptr);
        gradient->forget();
    }
    path->forget();
}

CPoint toPoint(const KG::Point& p) { return CPoint(p.x, p.y); }

} // namespace

Knob::Knob(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag, nullptr), color(toColor(kBandColors[0]))
{}

Knob::Knob(const Knob& other)
    : CControl(other), CMouseWheelEditingSupport(other), color(other.color), formatter(other.formatter),
      dragging(other.dragging), lastMouseY(other.lastMouseY)
{}

Knob::~Knob() = default;

// Every change repaints, including values set by the host, and none is reported.
void Knob::setValue(float value)
{
    CControl::setValue(value);
    invalid();
}

void Knob::applyUserValue(double value)
{
    const float v = static_cast<float>(KnobSteps::clampUnit(value));
    // A drag pinned at a bound sends nothing more. Example: at 1.0, a 10 px drag upward gives
    // 1.05, which clamps to 1 and returns here.
    if (v == getValue()) return;
    setValue(v);
    valueChanged();
}

CMouseEventResult Knob::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Presses that leftButtonAlone rejects are passed on and open no edit.
    if (!leftButtonAlone(buttons)) return kMouseEventNotHandled;
    // The edit opens before any value change, so a Ctrl-click reset and the drag steps after it
    // all fall inside one edit.
    beginEdit();
    dragging = true;
    lastMouseY = where.y;
    // Ctrl-click jumps to the default, and the drag stays armed, so further movement continues
    // from there.
    if (static_cast<int32_t>(buttons) & kControl) applyUserValue(getDefaultValue());
    return kMouseEventHandled;
}

CMouseEventResult Knob::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging || !leftButtonAlone(buttons)) return kMouseEventNotHandled;
    const double step =
        (static_cast<int32_t>(buttons) & kShift) ? KnobSteps::kFineDragStep : KnobSteps::kDragStep;
    // Screen y grows downward, so moving up gives a positive difference and raises the value.
    // Example: from 0.5, 10 px up gives 0.55, or 0.505 with Shift.
    applyUserValue((lastMouseY - where.y) * step + getValue());
    // Steps are relative to the previous event. An overshoot past a bound is not stored, so moving
    // back immediately moves the value away from the bound.
    lastMouseY = where.y;
    return kMouseEventHandled;
}

void Knob::endDrag()
{
    // Release, cancel and removal may all arrive for one drag; the flag lets only the first one
    // end the edit.
    if (!dragging) return;
    dragging = false;
    endEdit();
}

CMouseEventResult Knob::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    endDrag();
    return kMouseEventHandled;
}

// The frame ends capture without a release (a modal session starts, the
// editor closes): the drag's edit ends here, so the host sees its end.
CMouseEventResult Knob::onMouseCancel()
{
    endDrag();
    return kMouseEventHandled;
}

bool Knob::removed(CView* parent)
{
    // Removal in the middle of a drag closes its edit before the base class handles the removal.
    endDrag();
    return CControl::removed(parent);
}

bool Knob::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                   const CButtonState& buttons)
{
    onMouseWheelEditing(this);
    const double step =
        (static_cast<int32_t>(buttons) & kShift) ? KnobSteps::kFineWheelStep : KnobSteps::kWheelStep;
    // Example: one notch (distance 1) from 0.5 gives 0.52. Negative distances lower the value. The
    // event counts as handled even when the value is pinned at a bound.
    const float v = static_cast<float>(KnobSteps::clampUnit(distance * step + getValue()));
    if (v != getValue()) {
        setValue(v);
        valueChanged();
    }
    return true;
}

void Knob::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    const CRect& r = getViewSize();
    const double cx = (r.left + r.right) / 2.0;
    // The centre sits a fixed 32 px below the top, whatever the view's height.
    const double cy = r.top + KG::kCentreOffsetY;
    const float value = getValue();

    // Scale.
    for (int i = 0; i < KG::kTickCount; ++i) {
        const double angle = KG::tickAngle(i);
        // Tick i is lit when value * 10 >= i. Example: 0.55 lights ticks 0 through 5.
        context->setFrameColor(KG::tickLit(value, i) ? color : CColor(99, 105, 102, 255));
        context->setLineWidth(KG::tickLineWidth(i));
        context->drawLine(toPoint(KG::polar(cx, cy, KG::kTickInnerRadius, angle)),
                          toPoint(KG::polar(cx, cy, KG::tickOuterRadius(i), angle)));
    }

    // Drop shadow, body and skirt, knurl, cap.
    context->setFillColor(CColor(0, 0, 0, 100));
    // The shadow is lower than the 27 px body: its top edge is 5 px lower and its bottom edge 6 px
    // lower. This leaves it showing beneath the body.
    context->drawEllipse(CRect(cx - 27, cy - 22, cx + 28, cy + 33), kDrawFilled);
    fillDisc(context, cx, cy, {27, CColor(174, 179, 174, 255), CColor(39, 43, 42, 255)});
    fillDisc(context, cx, cy, {24, CColor(22, 25, 24, 255), CColor(3, 5, 5, 255)});
    for (int j = 0; j < KG::kKnurlLines; ++j) {
        // Gives j * 11.25 degrees, so the 32 lines close the circle. Example: j = 8 gives 90
        // degrees, straight down on screen.
        const double angle = j * 2.0 * M_PI * 0.03125 * 180.0 / M_PI;
        context->setLineWidth(1.0);
        context->setFrameColor(CColor(113, 121, 117, 125));
        context->drawLine(toPoint(KG::polar(cx, cy, 22, angle)), toPoint(KG::polar(cx, cy, 24, angle)));
    }
    // The knurl lines, between radii 22 and 24, sit on the dark ring and stay outside this 20 px
    // disc.
    fillDisc(context, cx, cy, {20, CColor(154, 163, 157, 255), CColor(42, 49, 46, 255)});
    fillDisc(context, cx, cy, {17.5, CColor(88, 96, 91, 255), CColor(32, 38, 36, 255)});

    // Pointer with its shadow.
    const double angle = KG::pointerAngle(value);
    const KG::Point inner = KG::polar(cx, cy, KG::kPointerInnerRadius, angle);
    const KG::Point outer = KG::polar(cx, cy, KG::kPointerOuterRadius, angle);
    context->setFrameColor(CColor(0, 0, 0, 155));
    context->setLineWidth(4.0);
    // The shadow is offset 1 px right and down, is wider than the pointer, and is drawn first so
    // the pointer covers its centre.
    context->drawLine(CPoint(inner.x + 1, inner.y + 1), CPoint(outer.x + 1, outer.y + 1));
    context->setFrameColor(toColor(kTextColor));
    context->setLineWidth(2.6);
    context->drawLine(toPoint(inner), toPoint(outer));

    // Value text.
    const std::string text = formatter ? formatter(value) : std::to_string(value);
    drawTextSegoe(context, text.c_str(), CRect(r.left, r.top + 66, r.right, r.bottom), 11, color, kNormalFace,
                  kCenterText);
    setDirty(false);
}
