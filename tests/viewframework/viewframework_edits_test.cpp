// Every edit a control begins reaches the editor with exactly one end, also
// when its gesture is interrupted.

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VSTGUI;
using namespace ViewTest;

namespace {

// Input sequences that open the control's edit; the two mixed ones start the second kind of
// gesture while the first one's edit is still open, and it must still reach the editor as a single
// begin.
enum class Gesture { kDrag, kWheel, kDragThenWheel, kWheelThenDrag };
// Ways the gesture is cut short before the user finishes it; each row of kCases pairs one of them
// with a gesture.
enum class Interruption { kModalSession, kClose, kRemoval, kWheelTimer, kCaptureLoss, kFocusOnOtherPress };

// One test parameter; name becomes the test name's suffix through the instantiation's name
// generator, so each must be unique and hold only letters, digits and underscores.
struct Case {
    const char* name;
    Gesture gesture;
    Interruption interruption;
};

// Not the full cross product: every timer row uses a gesture with a wheel step, and the press on
// the other view is paired only with a drag.
const Case kCases[] = {
    {"drag_modal", Gesture::kDrag, Interruption::kModalSession},
    {"drag_close", Gesture::kDrag, Interruption::kClose},
    {"drag_removal", Gesture::kDrag, Interruption::kRemoval},
    {"drag_captureLoss", Gesture::kDrag, Interruption::kCaptureLoss},
    {"drag_secondPress", Gesture::kDrag, Interruption::kFocusOnOtherPress},
    {"wheel_modal", Gesture::kWheel, Interruption::kModalSession},
    {"wheel_close", Gesture::kWheel, Interruption::kClose},
    {"wheel_removal", Gesture::kWheel, Interruption::kRemoval},
    {"wheel_timer", Gesture::kWheel, Interruption::kWheelTimer},
    {"wheel_captureLoss", Gesture::kWheel, Interruption::kCaptureLoss},
    {"dragThenWheel_timer", Gesture::kDragThenWheel, Interruption::kWheelTimer},
    {"dragThenWheel_captureLoss", Gesture::kDragThenWheel, Interruption::kCaptureLoss},
    {"dragThenWheel_removal", Gesture::kDragThenWheel, Interruption::kRemoval},
    {"wheelThenDrag_timer", Gesture::kWheelThenDrag, Interruption::kWheelTimer},
    {"wheelThenDrag_close", Gesture::kWheelThenDrag, Interruption::kClose},
    {"wheelThenDrag_captureLoss", Gesture::kWheelThenDrag, Interruption::kCaptureLoss},
};

class EditBalance : public ::testing::TestWithParam<Case> {};

TEST_P(EditBalance, EveryBeginHasOneEnd)
{
    const Case& c = GetParam();
    // Declared before the frame so it is destroyed after it; every timer the control starts runs
    // only when advance() is called.
    ManualRunLoop runLoop;
    RecordingEditor editor;
    RecordingListener listener;
    {
        // Scoped to this block so the frame is already destroyed when the final balance checks
        // run.
        HeadlessFrame f(CRect(0, 0, 400, 300), &editor);
        ASSERT_TRUE(f.opened);
        // Tag 7 is what the editor and listener logs record, as in "begin 7".
        auto* control = new DragControl(CRect(10, 10, 110, 110), &listener, 7);
        f.frame->addView(control);
        // A plain view right of the control; the press at (250, 50) lands on it.
        f.frame->addView(new CView(CRect(200, 10, 300, 110)));
        SharedPointer<DragControl> keep(control); // outlives removal, to check it stays quiet

        // The point (50, 50) lies inside the control's rectangle, which spans 10 to 110 on both
        // axes.
        auto wheel = [&] { f.frame->platformOnMouseWheel(CPoint(50, 50), kMouseWheelAxisY, 1.f, 0); };
        switch (c.gesture) {
        // The comma operator runs the calls in order: the press, then a 10-pixel move up, which
        // begins the drag edit.
        case Gesture::kDrag: f.down(50, 50), f.move(50, 40); break;
        case Gesture::kWheel: wheel(); break;
        case Gesture::kDragThenWheel: f.down(50, 50), f.move(50, 40), wheel(); break;
        case Gesture::kWheelThenDrag: wheel(), f.down(50, 50), f.move(50, 40); break;
        }
        // Checked before the interruption: the mixed gestures must still hold only one open edit.
        ASSERT_EQ(editor.open, 1) << "the gesture opened one edit";

        switch (c.interruption) {
        case Interruption::kModalSession:
            // A container covering the whole 400 x 300 frame becomes the modal view.
            ASSERT_TRUE(f.frame->beginModalViewSession(new CViewContainer(CRect(0, 0, 400, 300))));
            break;
        case Interruption::kClose: f.closeFrame(); break;
        case Interruption::kRemoval: f.frame->removeView(control); break;
        // 600 ms exceeds the 500 ms of stillness after which a wheel edit ends.
        case Interruption::kWheelTimer: runLoop.advance(600); break;
        case Interruption::kCaptureLoss: f.frame->platformOnMouseCancel(); break;
        case Interruption::kFocusOnOtherPress: f.down(250, 50); break;
        }
        // The rest of the gesture, as the user would go on with it.
        if (f.frame) {
            // Skipped after kClose, when the frame pointer is null.
            f.move(50, 30);
            f.up(50, 30);
        }
        // Lets any timer still pending fire while the frame exists.
        runLoop.advance(1000);
        // The pointer is still valid after removal or close because keep holds a reference.
        EXPECT_EQ(control->isEditing(), false);
    }
    // After the frame is gone, a timer left running could still add a late begin or end.
    runLoop.advance(1000);
    EXPECT_EQ(editor.count("begin 7"), 1) << ::testing::PrintToString(editor.log);
    EXPECT_EQ(editor.count("end 7"), 1) << ::testing::PrintToString(editor.log);
    EXPECT_EQ(editor.open, 0);
    int begins = 0, ends = 0;
    // The listener is only required to balance its begins and ends, not to see a single pair.
    for (const auto& e : listener.log) begins += e == "begin 7", ends += e == "end 7";
    EXPECT_EQ(begins, ends);
}

INSTANTIATE_TEST_SUITE_P(ControlKindByInterruption, EditBalance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Nested begins are counted: only the outermost begin and the matching last end reach the editor.
TEST(EditCounting, NestedBeginsReachTheHostOnceAndStrayEndsAreIgnored)
{
    RecordingEditor editor;
    HeadlessFrame f(CRect(0, 0, 100, 100), &editor);
    auto* control = new CControl(CRect(0, 0, 10, 10), nullptr, 3);
    f.frame->addView(control);
    // With no edit open the count does not go below zero, so the later ends still balance exactly.
    control->endEdit(); // nothing open: ignored
    control->beginEdit();
    control->beginEdit();
    // The end is still reported as "end 3", not with the new tag.
    control->setTag(4); // the open edit keeps the tag it began with
    // Two begins, one end: the edit stays open and nothing reaches the editor.
    control->endEdit();
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 3"}));
    control->endEdit();
    // A stray end after the balance is back at zero is ignored.
    control->endEdit();
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 3", "end 3"}));
}

// No frame and no editor here; the listener alone sees the edit.
TEST(EditCounting, WheelEditOfAnUnattachedControlEndsAtDestruction)
{
    ManualRunLoop runLoop;
    RecordingListener listener;
    auto* control = new DragControl(CRect(0, 0, 10, 10), &listener, 9);
    control->onWheel(CPoint(), kMouseWheelAxisY, 1.f, 0);
    EXPECT_TRUE(control->isEditing());
    // The wheel edit starts one timer to end it after stillness.
    EXPECT_EQ(runLoop.activeTimers(), 1u);
    // Releasing the test's reference stops the timer and reports the end.
    control->forget();
    EXPECT_EQ(runLoop.activeTimers(), 0u);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin 9", "value 9", "end 9"}));
}

TEST(EditCounting, WheelEditEndsAfterHalfASecondOfStillness)
{
    ManualRunLoop runLoop;
    RecordingEditor editor;
    HeadlessFrame f(CRect(0, 0, 100, 100), &editor);
    auto* control = new DragControl(CRect(0, 0, 50, 50), nullptr, 5);
    f.frame->addView(control);
    // Each wheel step 400 ms after the last restarts the stillness timer, so only one begin is
    // logged.
    for (int i = 0; i < 3; ++i) {
        f.frame->platformOnMouseWheel(CPoint(10, 10), kMouseWheelAxisY, 1.f, 0);
        runLoop.advance(400);
    }
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 5"}));
    // 400 + 99 = 499 ms since the last wheel step: still open.
    runLoop.advance(99);
    EXPECT_EQ(editor.log.size(), 1u);
    // Exactly 500 ms: the edit ends.
    runLoop.advance(1);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 5", "end 5"}));
    // Three wheel steps of distance 1 from the starting value give 0.06.
    EXPECT_FLOAT_EQ(control->getValue(), 0.06f);
}

// The default range is 0 to 1; values outside it are clamped and a NaN leaves the value unchanged.
TEST(ControlValue, ClampsAndRefusesNaN)
{
    auto* control = new CControl(CRect(0, 0, 10, 10));
    control->setValue(2.f);
    EXPECT_EQ(control->getValue(), 1.f);
    control->setValue(-1.f);
    EXPECT_EQ(control->getValue(), 0.f);
    control->setValue(0.25f);
    control->setValue(std::nanf(""));
    EXPECT_EQ(control->getValue(), 0.25f);
    control->setMax(4.f);
    // With minimum 0 and maximum 4, normalized 0.5 maps to 0.5 * 4 = 2.
    control->setValueNormalized(0.5f);
    EXPECT_EQ(control->getValue(), 2.f);
    // The default value stays 0.5 after the range changes.
    EXPECT_EQ(control->getDefaultValue(), 0.5f);
    control->forget();
}

} // namespace
