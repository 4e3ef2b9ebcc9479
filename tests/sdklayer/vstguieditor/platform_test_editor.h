/*
 * Builds a 400 × 300 editor on the VSTGUIEditor glue, with a DragControl bound to parameter
 * kDragTag and a CTextEdit bound to kTextTag. TestEditor::open builds the frame and both controls,
 * seeds the drag value from the controller and applies the zoom before opening on the host's
 * parent. close clears the control pointers before closing the frame. Control edits pass through
 * valueChanged into the controller, which updates the parameter and reports it to the host. Zoom
 * changes go through setZoomPercent: it asks the host with resizeView and restores the old percent
 * if the host refuses. onSize accepts only the size that matches the current zoom.
 */
#pragma once
// A small editor of our own on the editor glue, for the platform tests: a
// drag control (parameter kDragTag; drag up raises it, the wheel steps it in
// one 500 ms wheel edit) and a text field, on a 400 × 300 layout that is
// zoomed like the real editor: the view size follows the zoom, the host is
// asked first, and onSize accepts only the current zoom's size.

#include "core/model/MeterProtocol.h"
#include "sdklayer/vstguieditor/VSTGUIEditor.h"

#include "viewframework/CControl.h"
#include "viewframework/CDrawContext.h"
#include "viewframework/CFrame.h"
#include "viewframework/CMouseWheelEditingSupport.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/ViewFramework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platformtest {

// The view layer's text backend (its private fontconfig set-up) is released
// at the end of the test program, as the module does at exit.
class ViewFrameworkEnvironment : public ::testing::Environment {
public:
    // Runs once, after every test in the program has finished.
    void TearDown() override { VSTGUI::shutdownViewFramework(); }
};
// Because the variable is inline, there is one definition across all files that include this
// header, so the environment is added once per program.
inline ::testing::Environment* const kViewFrameworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewFrameworkEnvironment);

constexpr int kLayoutWidth = 400;
constexpr int kLayoutHeight = 300;
// The same value serves as the control tag and as the ParamID.
constexpr int32_t kDragTag = 3;
constexpr int32_t kTextTag = 1006;

class DragControl : public VSTGUI::CControl, public VSTGUI::CMouseWheelEditingSupport {
public:
    DragControl(const VSTGUI::CRect& r, VSTGUI::IControlListener* l, int32_t tag) : CControl(r, l, tag) {}

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        // Only the left button starts a drag. The press position and value are kept so that moves
        // are measured from the press.
        if (!buttons.isLeftButton()) return VSTGUI::kMouseEventNotHandled;
        beginEdit();
        startY = where.y;
        startValue = getValue();
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where,
                                           const VSTGUI::CButtonState& buttons) override
    {
        // Moves are ignored unless a drag edit has begun and the left button is still held.
        if (!isEditing() || !(buttons & VSTGUI::kLButton)) return VSTGUI::kMouseEventNotHandled;
        // Each 100 pixels upward adds 1.0. Example: pressing at y 150 with value 0.5 and moving to
        // y 130 gives 0.5 + 20 / 100 = 0.7.
        setValue(static_cast<float>(startValue + (startY - where.y) / 100.0));
        valueChanged();
        invalid();
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        // Ends the edit only if one is open, so a mouse-up after a cancel does not end it twice.
        if (isEditing()) endEdit();
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult onMouseCancel() override
    {
        if (isEditing()) endEdit();
        return VSTGUI::kMouseEventHandled;
    }
    bool onWheel(const VSTGUI::CPoint&, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState&) override
    {
        // Only the vertical axis edits; a horizontal wheel returns false and stays unhandled.
        if (axis != VSTGUI::kMouseWheelAxisY) return false;
        // Called before the value changes, so each step falls inside the single wheel edit.
        onMouseWheelEditing(this);
        // Each unit of distance moves the value 0.05. Example: three steps of 1 from 0.5 give
        // 0.65.
        setValue(getValue() + distance * 0.05f);
        valueChanged();
        invalid();
        return true;
    }
    void draw(VSTGUI::CDrawContext* context) override
    {
        // Maps the normalized value onto red 40 to 240 and blue 215 to 15. Example: 0.5 gives
        // level 140, so red 140 and blue 115.
        const auto level = static_cast<uint8_t>(std::lround(40 + 200 * getValueNormalized()));
        context->setFillColor(VSTGUI::CColor(level, 90, 255 - level, 255));
        context->drawRect(getViewSize(), VSTGUI::kDrawFilled);
        setDirty(false);
    }

private:
    double startY = 0;
    float startValue = 0;
};

class TestEditor : public Steinberg::Vst::VSTGUIEditor, public VSTGUI::IControlListener {
public:
    explicit TestEditor(Steinberg::Vst::EditController* controller, int zoomPercent = 100)
        : VSTGUIEditor(controller, nullptr), percent(zoomPercent)
    {
        // Idles at the meter interval, which the headless test advances its clock by.
        setIdleRate(Larkvane::MeterMessage::kIntervalMs);
        // The initial size follows the zoom. Example: 75 gives 300 × 225.
        Steinberg::ViewRect r(0, 0, scaled(kLayoutWidth), scaled(kLayoutHeight));
        setRect(r);
    }
    ~TestEditor() override { close(); }

    bool PLUGIN_API open(void* parent, const VSTGUI::PlatformType& type) override
    {
        // A second open is refused while a frame exists.
        if (frame) return false;
        // The frame and controls use layout coordinates at 100%; the zoom set below scales them.
        frame = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, kLayoutWidth, kLayoutHeight), this);
        frame->setBackgroundColor(VSTGUI::CColor(30, 34, 36, 255));
        drag = new DragControl(VSTGUI::CRect(20, 20, 120, 220), this, kDragTag);
        drag->setValue(static_cast<float>(controller->getParamNormalized(kDragTag)));
        frame->addView(drag);
        text = new VSTGUI::CTextEdit(VSTGUI::CRect(150, 20, 380, 50), this, kTextTag, "Init");
        text->setBackColor(VSTGUI::CColor(60, 60, 60, 255));
        frame->addView(text);
        frame->setZoom(percent / 100.0);
        // On failure the frame is released and the pointers are cleared, so close and a later open
        // both see no frame.
        if (!frame->open(parent, type)) {
            frame->forget();
            frame = nullptr;
            drag = nullptr;
            text = nullptr;
            return false;
        }
        return true;
    }
    void PLUGIN_API close() override
    {
        if (frame) {
            // Members are cleared before f->close, so getFrame returns null from the moment
            // closing starts.
            VSTGUI::CFrame* f = frame;
            frame = nullptr;
            drag = nullptr;
            text = nullptr;
            f->close();
        }
    }

    void valueChanged(VSTGUI::CControl* control) override
    {
        if (control->getTag() == kDragTag) {
            // The new value is stored in the controller, then reported to the host through
            // performEdit.
            controller->setParamNormalized(kDragTag, control->getValue());
            controller->performEdit(kDragTag, control->getValue());
        } else if (control->getTag() == kTextTag) {
            // Falls back to an empty string when text is null.
            committedText = text ? text->getText() : std::string();
        }
    }

    // As the real editor: the host is asked first, onSize then takes the size.
    bool setZoomPercent(int p)
    {
        // Kept so the percent can be restored if the host refuses.
        const int old = percent;
        percent = p;
        Steinberg::ViewRect next(0, 0, scaled(kLayoutWidth), scaled(kLayoutHeight));
        if (plugFrame && plugFrame->resizeView(this, &next) == Steinberg::kResultTrue) {
            // onSize is called only if the width still differs, so a size that is already in place
            // is not applied twice.
            if (rect.getWidth() != next.getWidth()) onSize(&next);
            return true;
        }
        percent = old;
        return false;
    }
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* r) override
    {
        // Only the current zoom's size passes. Example: at 200 only 800 × 600 is accepted.
        if (!r || r->getWidth() != scaled(kLayoutWidth) || r->getHeight() != scaled(kLayoutHeight))
            return Steinberg::kResultFalse;
        // The zoom is changed only when it differs, and a failed setZoom refuses the size.
        if (frame && frame->getZoom() != percent / 100.0 && !frame->setZoom(percent / 100.0))
            return Steinberg::kResultFalse;
        return CPluginView::onSize(r);
    }

    // Integer division truncates. Example: 75% of 300 is 225, and 33% of 400 is 132.
    int scaled(int v) const { return v * percent / 100; }
    VSTGUI::CFrame* getFrame() const override { return frame; }

    // Raw pointers to views added to the frame; both are null whenever no frame is open.
    DragControl* drag = nullptr;
    VSTGUI::CTextEdit* text = nullptr;
    std::string committedText;
    int percent;
};

} // namespace platformtest
