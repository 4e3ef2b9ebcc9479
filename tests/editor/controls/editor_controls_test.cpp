// The editor's own controls on their own: knob gestures and geometry, the
// buttons, and the meter faces, checked on the recording draw context.

#include "editor/controls/ActionButtons.h"
#include "editor/controls/Knob.h"
#include "editor/controls/KnobGeometry.h"
#include "editor/controls/RackMeter.h"
#include "editor/controls/TabButton.h"

#include "viewframework/CFrame.h"
#include "viewframework/CRecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace VSTGUI;
namespace KG = Larkvane::KnobGeometry;

namespace {

// Records what a control reports: "b" begin, "v<value>" value change, "e" end.
struct SpyListener : IControlListener {
    // Every listener call in order; value changes use std::to_string on the float, so a value of 1
    // is logged as "v1.000000".
    std::vector<std::string> calls;
    void valueChanged(CControl* control) override
    {
        calls.push_back("v" + std::to_string(control->getValue()));
    }
    void controlBeginEdit(CControl*) override { calls.push_back("b"); }
    void controlEndEdit(CControl*) override { calls.push_back("e"); }
    // Counts only value changes, skipping begin and end entries.
    size_t changes() const
    {
        size_t n = 0;
        for (const auto& c : calls) n += c[0] == 'v';
        return n;
    }
};

// Colour of unlit ticks; lit ticks use kKnobColor, which the fixture gives the knob.
const CColor kOffTick(99, 105, 102, 255);
const CColor kKnobColor(140, 201, 153, 255);

struct KnobFixture : ::testing::Test {
    // An 86 by 83 pixel knob with tag 7 that reports to the spy; the fixture holds the creation
    // reference and drops it with forget in the destructor.
    KnobFixture() : knob(new Knob(CRect(100, 200, 186, 283), &listener, 7)) { knob->color = kKnobColor; }
    ~KnobFixture() override { knob->forget(); }

    // The mouse helpers press, move and release at x = 143, the knob's horizontal centre, so only
    // the vertical position drives a gesture.
    CMouseEventResult down(double y, int32_t buttons = kLButton)
    {
        CPoint p(143, y);
        return knob->onMouseDown(p, CButtonState(buttons));
    }
    CMouseEventResult moved(double y, int32_t buttons = kLButton)
    {
        CPoint p(143, y);
        return knob->onMouseMoved(p, CButtonState(buttons));
    }
    void up(double y)
    {
        CPoint p(143, y);
        knob->onMouseUp(p, CButtonState(kLButton));
    }
    // Sets the value, draws into a fresh recording context and returns its draw calls in order.
    std::vector<CRecordingContext::Record> drawn(float value)
    {
        knob->setValue(value);
        CRecordingContext context;
        knob->draw(&context);
        return context.records();
    }

    SpyListener listener;
    Knob* knob;
};

TEST_F(KnobFixture, DragsCoverTheRangeInTwoHundredPixels)
{
    // The full range takes 200 pixels: moving up from 500 to 300 takes 0 to 1, so each pixel is
    // 0.005.
    knob->setValue(0);
    ASSERT_EQ(down(500), kMouseEventHandled);
    moved(300);
    EXPECT_FLOAT_EQ(knob->getValue(), 1.0f);
    const size_t reported = listener.changes();
    moved(250); // further up: stays at 1, reports nothing
    EXPECT_EQ(listener.changes(), reported);
    moved(251); // the first pixel back down lowers it at once
    // One pixel down from 250 gives 1 - 0.005 = 0.995, so travel past the end is not stored and
    // does not have to be undone first.
    EXPECT_FLOAT_EQ(knob->getValue(), 0.995f);
    up(251);
    // The whole drag is wrapped in one begin and one end.
    EXPECT_EQ(listener.calls.front(), "b");
    EXPECT_EQ(listener.calls.back(), "e");

    // Shift: ten times finer.
    knob->setValue(0.5f);
    // With shift held, the same 200-pixel drag adds 0.1 instead of 1, taking 0.5 to 0.6.
    down(500, kLButton | kShift);
    moved(300, kLButton | kShift);
    up(300);
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-6);
}

TEST_F(KnobFixture, CtrlClickResetsToTheDefaultOnceAndTheDragGoesOn)
{
    knob->setDefaultValue(0.25f);
    knob->setValue(0.8f);
    // A left press with control jumps to the default 0.25 at once and reports one change; the drag
    // then goes on from there: 10 pixels up adds 10 * 0.005 = 0.05, giving 0.3.
    ASSERT_EQ(down(400, kLButton | kControl), kMouseEventHandled);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.25f);
    EXPECT_EQ(listener.changes(), 1u);
    moved(390, kLButton | kControl);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.3f);
    up(390);
    EXPECT_EQ(listener.calls.front(), "b");
    EXPECT_EQ(listener.calls.back(), "e");
}

TEST_F(KnobFixture, OtherButtonsAreNotHandledAndOpenNoEdit)
{
    // Right, middle, and left together with right or a fourth button are all refused; none may
    // open an edit or reach the listener.
    for (int32_t buttons :
         {int32_t(kRButton), int32_t(kLButton | kRButton), int32_t(kLButton | kButton4), int32_t(kMButton)})
        EXPECT_EQ(down(400, buttons), kMouseEventNotHandled) << buttons;
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_FALSE(knob->isEditing());
}

TEST_F(KnobFixture, CancelledAndRemovedDragsEndTheirEdit)
{
    ASSERT_EQ(down(400), kMouseEventHandled);
    moved(380);
    // Cancelling in the middle of a drag ends the edit and leaves the knob not editing.
    knob->onMouseCancel();
    EXPECT_EQ(listener.calls.back(), "e");
    EXPECT_FALSE(knob->isEditing());
    // A release after the cancel ends nothing twice.
    up(380);
    size_t ends = 0;
    for (const auto& c : listener.calls) ends += c == "e";
    EXPECT_EQ(ends, 1u);
}

TEST_F(KnobFixture, WheelStepsAndBounds)
{
    // Each wheel unit moves 0.02, or 0.002 with shift; the X axis is handled too, with -1 lowering
    // the value. A step past 1 or 0 is clamped and reports nothing.
    struct Case {
        float start;
        float distance;
        int32_t buttons;
        CMouseWheelAxis axis;
        float expected;
        bool reports;
    } cases[] = {
        {0.5f, 1, 0, kMouseWheelAxisY, 0.52f, true},  {0.5f, 1, kShift, kMouseWheelAxisY, 0.502f, true},
        {0.5f, -1, 0, kMouseWheelAxisX, 0.48f, true}, {1.0f, 1, 0, kMouseWheelAxisY, 1.0f, false},
        {0.0f, -3, 0, kMouseWheelAxisY, 0.0f, false},
    };
    for (const Case& c : cases) {
        knob->setValue(c.start);
        listener.calls.clear();
        EXPECT_TRUE(knob->onWheel(CPoint(143, 230), c.axis, c.distance, CButtonState(c.buttons)));
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-6);
        EXPECT_EQ(listener.changes(), c.reports ? 1u : 0u);
    }
    knob->endMouseWheelEditing();
}

// A frame that records the areas its views ask to have redrawn.
struct RedrawSpyFrame : CFrame {
    // A 400 by 400 pixel frame with no parent.
    RedrawSpyFrame() : CFrame(CRect(0, 0, 400, 400), nullptr) {}
    // Logs each rectangle before passing it on to CFrame.
    void invalidRect(const CRect& rect) override
    {
        redrawn.push_back(rect);
        CFrame::invalidRect(rect);
    }
    std::vector<CRect> redrawn;
};

TEST_F(KnobFixture, SetValueRedrawsWithoutReporting)
{
    auto* frame = new RedrawSpyFrame;
    // addView gives the frame a reference that it releases when forgotten, so remember keeps the
    // fixture's own forget in the destructor balanced.
    knob->remember(); // the fixture's reference stays
    ASSERT_TRUE(frame->addView(knob));
    frame->redrawn.clear();
    // setValue must invalidate the knob's own rectangle exactly once and call no listener method.
    knob->setValue(0.3f);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.3f);
    ASSERT_EQ(frame->redrawn.size(), 1u);
    EXPECT_EQ(frame->redrawn[0], knob->getViewSize());
    EXPECT_TRUE(listener.calls.empty());
    frame->forget();
}

TEST_F(KnobFixture, TicksPointerAndValueText)
{
    // Values 0, 0.5 and 1 light 1, 6 and 11 of the 11 ticks and point at 135, 270 and 405 degrees:
    // a 270-degree sweep, 135 degrees per half of the range.
    struct Case {
        float value;
        int litTicks;
        double pointerDegrees;
    } cases[] = {{0.0f, 1, 135}, {0.5f, 6, 270}, {1.0f, 11, 405}};
    // 143 is the middle of 100 to 186; 232 is where the dial is centred, above the middle of the
    // 200 to 283 height.
    const double cx = 143, cy = 232;
    for (const Case& c : cases) {
        const auto records = drawn(c.value);
        ASSERT_GE(records.size(), 11u);
        // The first eleven lines are the ticks, lit in the knob's colour.
        int lit = 0;
        for (int i = 0; i < 11; ++i) {
            const auto& tick = records[i];
            ASSERT_EQ(tick.op, "line");
            const double a = KG::tickAngle(i) * M_PI / 180.0;
            // Each tick runs from radius 31 out to tickOuterRadius(i), with angles converted from
            // degrees to radians; ticks 0, 5 and 10 are 1.7 wide, the rest 1.0.
            EXPECT_NEAR(tick.points[0].x, cx + 31 * std::cos(a), 1e-9);
            EXPECT_NEAR(tick.points[1].y, cy + KG::tickOuterRadius(i) * std::sin(a), 1e-9);
            EXPECT_DOUBLE_EQ(tick.state.lineWidth, (i % 5 == 0) ? 1.7 : 1.0);
            if (tick.state.frameColor == kKnobColor)
                ++lit;
            else
                EXPECT_EQ(tick.state.frameColor, kOffTick);
        }
        EXPECT_EQ(lit, c.litTicks) << c.value;
        // The pointer is the last line, from radius 8 to 20.
        const CRecordingContext::Record* pointer = nullptr;
        // The pointer is taken as the last line record, which comes after the ticks.
        for (const auto& r : records)
            if (r.op == "line") pointer = &r;
        ASSERT_NE(pointer, nullptr);
        const double a = c.pointerDegrees * M_PI / 180.0;
        EXPECT_NEAR(pointer->points[1].x, cx + 20 * std::cos(a), 1e-6);
        EXPECT_NEAR(pointer->points[1].y, cy + 20 * std::sin(a), 1e-6);
        EXPECT_EQ(pointer->state.frameColor, CColor(235, 231, 216, 255));
    }
    // Without a formatter the value text is the "%f" form; with one, its text.
    const auto plain = drawn(0.5f);
    EXPECT_EQ(plain.back().op, "string");
    EXPECT_EQ(plain.back().text, "0.500000");
    // A formatter replaces the default text, and drawing must leave the knob not dirty.
    knob->formatter = [](float v) { return std::string("+3.0 dB"); };
    EXPECT_EQ(drawn(0.5f).back().text, "+3.0 dB");
    EXPECT_FALSE(knob->isDirty());
}

TEST(TabButton, ClickTogglesInsideOneEdit)
{
    SpyListener listener;
    auto* button = new TabButton(CRect(10, 10, 92, 41), &listener, 0);
    CPoint p(50, 20);
    // Each left click sends begin, one value change and end across its press and release, flipping
    // 0 to 1 and back.
    EXPECT_EQ(button->onMouseDown(p, CButtonState(kLButton)), kMouseEventHandled);
    button->onMouseUp(p, CButtonState(kLButton));
    EXPECT_EQ(button->getValue(), 1.0f);
    button->onMouseDown(p, CButtonState(kLButton));
    button->onMouseUp(p, CButtonState(kLButton));
    EXPECT_EQ(button->getValue(), 0.0f);
    const std::vector<std::string> twoClicks = {"b", "v1.000000", "e", "b", "v0.000000", "e"};
    EXPECT_EQ(listener.calls, twoClicks);

    // Right-click and hover do nothing.
    listener.calls.clear();
    EXPECT_EQ(button->onMouseDown(p, CButtonState(kRButton)), kMouseEventNotHandled);
    button->onMouseMoved(p, CButtonState(0));
    EXPECT_TRUE(listener.calls.empty());

    // A press whose gesture is cancelled still ends its edit.
    button->onMouseDown(p, CButtonState(kLButton));
    button->onMouseCancel();
    EXPECT_EQ(listener.calls.back(), "e");
    EXPECT_FALSE(button->isEditing());
    button->forget();
}

TEST(TabButton, OnFromOneHalfAndTitleWithoutRedraw)
{
    auto* button = new TabButton(CRect(0, 0, 82, 31), nullptr, 0);
    button->accentColor = CColor(226, 177, 104, 255);
    button->setTitle("SOLO");
    // The button is on from 0.5 up: at 0.5 the stroked outline and the dot use accentColor, at
    // 0.49 neither does. The title is drawn last either way.
    for (float value : {0.5f, 0.49f}) {
        button->setValue(value);
        CRecordingContext context;
        button->draw(&context);
        const auto& records = context.records();
        // Box outline and indicator dot in the accent colour when on.
        const bool on = value >= 0.5f;
        bool sawStroke = false;
        for (const auto& r : records) {
            if (r.op == "path" && r.pathMode == kPathStroked) {
                sawStroke = true;
                EXPECT_EQ(r.state.frameColor == button->accentColor, on);
            }
            if (r.op == "ellipse") EXPECT_EQ(r.state.fillColor == button->accentColor, on);
        }
        EXPECT_TRUE(sawStroke);
        EXPECT_EQ(records.back().op, "string");
        EXPECT_EQ(records.back().text, "SOLO");
    }
    // Clearing the dirty flag first shows that setTitle does not itself request a redraw.
    button->setDirty(false);
    button->setTitle("POST COMPRESSION");
    EXPECT_FALSE(button->isDirty());
    button->forget();
}

TEST(PresetArrow, ActsOnThePressOnly)
{
    SpyListener listener;
    auto* arrow = new PresetArrow(CRect(377, 46, 400, 73), &listener, 1003, -1);
    CPoint p(380, 50);
    // The arrow reports its change on the press and asks for no move or up events; it sends no
    // begin or end, so the listener holds only one call, and a right press is not handled.
    EXPECT_EQ(arrow->onMouseDown(p, CButtonState(kLButton)),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(arrow->onMouseDown(p, CButtonState(kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(listener.changes(), 1u);
    EXPECT_EQ(listener.calls.size(), 1u); // no edit

    // The triangle is the last record and is filled in the light text colour; its box is 6 wide
    // and 8 tall for direction -1 and +1, and 8 wide and 6 tall for direction 0.
    struct Case {
        int32_t direction;
        CRect bounds; // of the triangle path
    } cases[] = {
        {-1, CRect(385.5, 55.5, 391.5, 63.5)},
        {+1, CRect(385.5, 55.5, 391.5, 63.5)},
        {0, CRect(384.5, 56.5, 392.5, 62.5)},
    };
    for (const Case& c : cases) {
        arrow->direction = c.direction;
        CRecordingContext context;
        arrow->draw(&context);
        const auto& triangle = context.records().back();
        ASSERT_EQ(triangle.op, "path");
        EXPECT_EQ(triangle.rect, c.bounds) << c.direction;
        EXPECT_EQ(triangle.state.fillColor, CColor(235, 231, 216, 255));
    }
    arrow->forget();
}

TEST(SettingsAction, BurgerIconOrCaptionAndLitOutline)
{
    // Only the exact caption "burger" draws three lines and no text; a capital letter or a
    // trailing space draws the caption as text instead.
    struct Case {
        const char* caption;
        float value;
        int lines;
        bool bright;
    } cases[] = {
        {"burger", 1, 3, true}, {"Burger", 0.5f, 0, false}, {"burger ", 0, 0, false}, {"X", 0.51f, 0, true}};
    // The stroked outline is bright at 1 and 0.51 but not at 0.5 or 0, so it lights only above
    // 0.5, unlike the tab button, which is on at 0.5.
    for (const Case& c : cases) {
        auto* action = new SettingsAction(CRect(1110, 34, 1142, 65), nullptr, 1100, c.caption);
        action->setValue(c.value);
        CRecordingContext context;
        action->draw(&context);
        int lines = 0;
        std::string text;
        for (const auto& r : context.records()) {
            lines += r.op == "line";
            if (r.op == "string") text = r.text;
            if (r.op == "path" && r.pathMode == kPathStroked)
                EXPECT_EQ(r.state.frameColor == CColor(235, 231, 216, 255), c.bright) << c.caption;
        }
        EXPECT_EQ(lines, c.lines) << c.caption;
        EXPECT_EQ(text, c.lines ? "" : c.caption);
        action->forget();
    }
}

// Draws a 200 by 128 pixel meter in the given mode and value into a fresh context, releases it and
// returns the records; the tests below use mode 1 for the gain reduction bar and mode 0 for the
// needle.
std::vector<CRecordingContext::Record> drawMeter(uint8_t mode, float value)
{
    auto* meter = new Rack::Meter(CRect(698, 125, 898, 253), 63, mode, CColor(104, 196, 216, 255));
    meter->setValue(value);
    CRecordingContext context;
    meter->draw(&context);
    meter->forget();
    return context.records();
}

TEST(RackMeter, GainReductionBarLightsOneSegmentPerDb)
{
    struct Case {
        double db;
        int lit;
        const char* text;
    } cases[] = {{0, 0, "0.0 dB"}, {23.4, 23, "23.4 dB"}, {23.6, 24, "23.6 dB"}, {60, 24, "60.0 dB"}};
    for (const Case& c : cases) {
        int lit = 0, segments = 0;
        std::string text;
        // The value is dB / 60, so 60 dB is full scale. Of 24 segments, 23.4 dB lights 23 and 23.6
        // lights 24, so the lit count is the dB rounded to the nearest whole, capped at 24 as 60
        // dB shows; the text keeps one decimal.
        for (const auto& r : drawMeter(1, static_cast<float>(c.db / 60.0))) {
            if (r.op == "rect") {
                ++segments;
                lit += r.state.fillColor == CColor(104, 196, 216, 255);
            }
            if (r.op == "string") text = r.text;
        }
        EXPECT_EQ(segments, 24);
        EXPECT_EQ(lit, c.lit) << c.db;
        EXPECT_EQ(text, c.text);
    }
}

TEST(RackMeter, NeedleFollowsTheDbfsScale)
{
    // The needle pivot: the horizontal centre 698 + 100 = 798, 25 pixels above the bottom edge at
    // 253.
    const double cx = 798, cy = 253 - 25;
    // The angle is not linear in dB: -90 to -30 turns 28.5 degrees, -30 to 0 turns 66.5, and 0 to
    // 12 turns 19. The reading is red from 0 dBFS up.
    struct Case {
        double dbfs;
        double degrees;
        const char* reading;
        bool red;
    } cases[] = {{-90, -147, "-90.0 dBFS", false},
                 {-30, -118.5, "-30.0 dBFS", false},
                 {0, -52, "0.0 dBFS", true},
                 {12, -33, "12.0 dBFS", true}};
    for (const Case& c : cases) {
        // The value maps -90 dBFS to 0 and +12 to 1 through (dbfs + 90) / 102; -30 gives 60 / 102.
        const auto records = drawMeter(0, static_cast<float>((c.dbfs + 90.0) / 102.0));
        // The needle: the line of width 1.6 from the pivot.
        const CRecordingContext::Record* needle = nullptr;
        std::string reading;
        CColor readingColor;
        for (const auto& r : records) {
            if (r.op == "line" && r.state.lineWidth == 1.6) needle = &r;
            // Keeps the numeric reading and skips the fixed "PEAK / dBFS" label.
            if (r.op == "string" && r.text.find("dBFS") != std::string::npos && r.text != "PEAK / dBFS") {
                reading = r.text;
                readingColor = r.state.fontColor;
            }
        }
        ASSERT_NE(needle, nullptr);
        const double a = c.degrees * M_PI / 180.0;
        EXPECT_NEAR(needle->points[1].x, cx + 75 * std::cos(a), 1e-3) << c.dbfs;
        EXPECT_NEAR(needle->points[1].y, cy + 75 * std::sin(a), 1e-3) << c.dbfs;
        EXPECT_EQ(reading, c.reading);
        EXPECT_EQ(readingColor == CColor(165, 42, 24, 255), c.red) << c.dbfs;
    }
}

} // namespace
