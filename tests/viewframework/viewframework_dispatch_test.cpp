// Mouse, wheel and key dispatch through the frame's platform entry points.

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VSTGUI;
using namespace ViewTest;

namespace {

using Log = std::vector<std::string>;

struct DestructionFlag : ProbeView {
    DestructionFlag(const CRect& r, Log* log, std::string name, bool* destroyed)
        : ProbeView(r, log, std::move(name)), flag(destroyed)
    {}
    ~DestructionFlag() override { *flag = true; }
    bool* flag;
};

// Rows share one layout: "lower" covers 0..100 and "upper" covers 50..150, added later so it sits
// on top. At (75,75) both are hit and upper is asked first; at (100,20) and (20,100) the far edge
// of lower is excluded, so nothing is hit; at (50,50) upper's near corner is inside.
TEST(Dispatch, TopmostFirstWithFallThroughInvisibleAndDisabledViews)
{
    // upperAnswer is what upper returns from its mouse-down, and expected is the exact log the
    // press must produce.
    struct Row {
        const char* name;
        CPoint where;
        CMouseEventResult upperAnswer;
        bool upperVisible;
        bool upperEnabled;
        Log expected;
    };
    const Row rows[] = {
        {"overlap goes to the later view", {75, 75}, kMouseEventHandled, true, true, {"upper down"}},
        {"only the lower one is hit", {25, 25}, kMouseEventHandled, true, true, {"lower down"}},
        {"not handled falls through",
         {75, 75},
         kMouseEventNotHandled,
         true,
         true,
         {"upper down", "lower down"}},
        {"invisible is skipped", {75, 75}, kMouseEventHandled, false, true, {"lower down"}},
        {"mouse-disabled is skipped", {75, 75}, kMouseEventHandled, true, false, {"lower down"}},
        {"right edge is outside", {100, 20}, kMouseEventHandled, true, true, {}},
        {"bottom edge is outside", {20, 100}, kMouseEventHandled, true, true, {}},
        {"left/top edges are inside", {50, 50}, kMouseEventHandled, true, true, {"upper down"}},
    };
    // Each row builds a fresh frame and log, so no capture or hit state carries from one row into
    // the next.
    for (const Row& row : rows) {
        Log log;
        HeadlessFrame f;
        f.frame->addView(new ProbeView(CRect(0, 0, 100, 100), &log, "lower"));
        // A kMouseEventNotHandled answer lets the press continue to the view underneath, which
        // gives the two-entry log in the fall-through row.
        auto* upper = new ProbeView(CRect(50, 50, 150, 150), &log, "upper", row.upperAnswer);
        upper->setVisible(row.upperVisible);
        upper->setMouseEnabled(row.upperEnabled);
        f.frame->addView(upper);
        f.down(row.where.x, row.where.y);
        EXPECT_EQ(log, row.expected) << row.name;
    }
}

// While a press is captured, every move and the release go to the pressed view, with points given
// in its parent's coordinates and not its own.
TEST(Dispatch, CaptureKeepsThePressedViewInItsParentsCoordinates)
{
    Log log;
    HeadlessFrame f;
    // The container's origin (100,50) is the offset for the probe's points: a press at (120,70)
    // reaches the probe as (20,20), not its own local (10,10).
    auto* container = new CViewContainer(CRect(100, 50, 300, 250));
    auto* probe = new ProbeView(CRect(10, 10, 60, 60), &log, "probe");
    container->addView(probe);
    f.frame->addView(container);
    f.frame->addView(new ProbeView(CRect(0, 0, 400, 40), &log, "other"));

    f.down(120, 70);
    EXPECT_EQ(probe->lastWhere, CPoint(20, 20));
    EXPECT_TRUE(f.platform()->isMouseCaptured());
    // 395-100 and 5-50 give (295,-45). The point lies over "other" and outside the container, yet
    // capture keeps it with the probe.
    f.move(395, 5); // over another view and outside the container: still the probe's
    EXPECT_EQ(probe->lastWhere, CPoint(295, -45));
    f.up(395, 5);
    EXPECT_FALSE(f.platform()->isMouseCaptured());
    // After the release the capture is gone, so this move hit-tests again and lands on "other"
    // (0..400 by 0..40), which adds "other moved".
    f.move(395, 5, 0); // hover after release: the view under the pointer
    EXPECT_EQ(log, (Log{"probe down", "probe moved", "probe up", "other moved"}));
}

// Zoom resizes the device surface by the factor and divides device input by it. At 0.75, 400x300
// becomes 300x225 and a press at (75,75) becomes (100,100). At 2.0, 800x600 and (200,200) map to
// the same point inside the probe's 90..110 square.
TEST(Dispatch, ZoomScalesDeviceSizeAndDividesInput)
{
    struct Row {
        double zoom;
        CRect device;
        CPoint devicePress;
    };
    const Row rows[] = {{0.75, CRect(0, 0, 300, 225), CPoint(75, 75)},
                        {2.0, CRect(0, 0, 800, 600), CPoint(200, 200)}};
    for (const Row& row : rows) {
        Log log;
        HeadlessFrame f;
        auto* probe = new ProbeView(CRect(90, 90, 110, 110), &log, "probe");
        f.frame->addView(probe);
        ASSERT_TRUE(f.frame->setZoom(row.zoom));
        EXPECT_EQ(f.platform()->sizeRequests().back(), row.device);
        EXPECT_EQ(f.platform()->getSurface()->getWidth(), row.device.getWidth());
        f.down(row.devicePress.x, row.devicePress.y);
        EXPECT_EQ(probe->lastWhere, CPoint(100, 100)) << row.zoom;
        probe->invalid();
        // Invalid rects are scaled and rounded outward to whole device pixels. At 0.75, 90..110
        // scales to 67.5..82.5 and is reported as 67..83.
        const CRect scaled = CRect(90, 90, 110, 110).scale(row.zoom);
        EXPECT_EQ(f.platform()->invalidRects().back(),
                  CRect(std::floor(scaled.left), std::floor(scaled.top), std::ceil(scaled.right),
                        std::ceil(scaled.bottom)));
    }
    HeadlessFrame f;
    // Factors outside the accepted range are refused; 0.5 and 2.5 both fail.
    EXPECT_FALSE(f.frame->setZoom(0.5));
    EXPECT_FALSE(f.frame->setZoom(2.5));
    // The headless options are global, so they are reset at once; otherwise every later frame
    // would refuse resizing too. A refused resize leaves the zoom at 1.0.
    HeadlessPlatformFrame::options().refuseResize = true;
    EXPECT_FALSE(f.frame->setZoom(1.5));
    HeadlessPlatformFrame::options().refuseResize = false;
    EXPECT_EQ(f.frame->getZoom(), 1.0);
}

// Modal sessions stack: only the top session's view gets input, and presses outside it reach
// nobody. Ending a session releases its view and hands input back to the session below, or to the
// frame once none is left.
TEST(Dispatch, ModalSessionsTakeAllInputAndStack)
{
    Log log;
    HeadlessFrame f;
    f.frame->addView(new ProbeView(CRect(0, 0, 400, 300), &log, "base"));
    bool firstGone = false;
    auto* first = new CViewContainer(CRect(0, 0, 400, 300));
    first->setTransparency(true);
    first->addView(new DestructionFlag(CRect(10, 10, 50, 50), &log, "first", &firstGone));
    auto* second = new CViewContainer(CRect(100, 100, 200, 200));
    second->addView(new ProbeView(CRect(0, 0, 50, 50), &log, "second"));

    // The comma operator keeps each press and release pair on one line.
    f.down(20, 20), f.up(20, 20);
    auto one = f.frame->beginModalViewSession(first);
    ASSERT_TRUE(one);
    // The same view cannot open a second session while its first is active.
    EXPECT_FALSE(f.frame->beginModalViewSession(first)) << "one session per view";
    f.down(20, 20), f.up(20, 20);
    f.down(300, 250); // inside the modal layer but on nothing: the base does not get it
    auto two = f.frame->beginModalViewSession(second);
    ASSERT_TRUE(two);
    f.down(20, 20); // outside the top session: nobody
    // Second's child sits at (0,0..50,50) inside a container at (100,100), so the press at
    // (110,110) is (10,10) for the child and hits it.
    f.down(110, 110), f.up(110, 110);
    EXPECT_TRUE(f.frame->endModalViewSession(*two));
    // An already-ended session cannot be ended twice.
    EXPECT_FALSE(f.frame->endModalViewSession(*two));
    f.down(20, 20), f.up(20, 20);
    EXPECT_TRUE(f.frame->endModalViewSession(*one));
    EXPECT_TRUE(firstGone) << "ending a session releases its view";
    f.down(20, 20);
    EXPECT_EQ(log, (Log{"base down", "base up", "first down", "first up", "second down", "second up",
                        "first down", "first up", "base down"}));
}

// Opening a session during a press cancels it: base gets "cancel", and the later release is not
// delivered to it. Keys go to the modal view.
TEST(Dispatch, ModalSessionCancelsTheRunningPressAndTakesKeys)
{
    Log log;
    HeadlessFrame f;
    f.frame->addView(new ProbeView(CRect(0, 0, 100, 100), &log, "base"));
    struct KeyView : CViewContainer {
        using CViewContainer::CViewContainer;
        int keys = 0;
        // Counts each key and returns 1, so f.key reports the key as handled.
        int32_t onKeyDown(VstKeyCode&) override { return ++keys, 1; }
    };
    auto* modal = new KeyView(CRect(0, 0, 400, 300));
    f.down(10, 10);
    ASSERT_TRUE(f.frame->beginModalViewSession(modal));
    f.up(10, 10);
    EXPECT_EQ(log, (Log{"base down", "base cancel"}));
    EXPECT_TRUE(f.key(VKEY_ESCAPE));
    EXPECT_EQ(modal->keys, 1);
}

// Removing a view from inside its own handler only defers its destruction. The view must stay
// valid until the dispatch returns, or the name write in the handler would use freed memory.
TEST(Dispatch, ViewRemovedInItsOwnHandlerLivesUntilTheDispatchReturns)
{
    Log log;
    HeadlessFrame f;
    bool destroyed = false;
    auto* probe = new DestructionFlag(CRect(0, 0, 100, 100), &log, "probe", &destroyed);
    probe->onDown = [&] {
        f.frame->removeView(probe);
        EXPECT_FALSE(destroyed);
        probe->name = "still usable";
    };
    f.frame->addView(probe);
    f.down(10, 10);
    EXPECT_TRUE(destroyed);
    f.up(10, 10);
}

// This result asks for no move or up events, so nothing else is sent to the button. Ending the
// session inside its own handler destroys the button only after the handler returns, and it leaves
// no modal view.
TEST(Dispatch, ButtonEndingItsOwnModalSessionFromItsHandler)
{
    Log log;
    HeadlessFrame f;
    bool destroyed = false;
    auto* layer = new CViewContainer(CRect(0, 0, 400, 300));
    auto* button = new DestructionFlag(CRect(10, 10, 50, 50), &log, "close", &destroyed);
    button->result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    layer->addView(button);
    auto session = f.frame->beginModalViewSession(layer);
    ASSERT_TRUE(session);
    button->onDown = [&] {
        f.frame->endModalViewSession(*session);
        button->name = "touched after the session ended";
    };
    f.down(20, 20);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(f.frame->getModalView(), nullptr);
}

// A frame closed from a handler dies when the dispatch returns. The wheel on the control before
// that leaves the editor exactly one begin/end pair, tagged with the value 2 the control was built
// with.
TEST(Dispatch, FrameClosedFromInsideAHandler)
{
    RecordingEditor editor;
    Log log;
    HeadlessFrame f(CRect(0, 0, 400, 300), &editor);
    auto* control = new DragControl(CRect(0, 0, 100, 100), nullptr, 2);
    f.frame->addView(control);
    auto* closer = new ProbeView(CRect(200, 0, 300, 100), &log, "closer");
    closer->onDown = [&] { f.closeFrame(); };
    f.frame->addView(closer);
    // The extra reference keeps the platform frame inspectable after the CFrame is gone.
    SharedPointer<IPlatformFrame> platform(f.platform());
    f.frame->platformOnMouseWheel(CPoint(10, 10), kMouseWheelAxisY, 1.f, 0);
    // f.frame is nulled by closeFrame, so the call goes through a saved raw pointer.
    CFrame* frame = f.frame;
    frame->platformOnMouseDown(CPoint(250, 50), kLButton); // the frame dies when this returns
    EXPECT_EQ(f.frame, nullptr);
    EXPECT_TRUE(static_cast<HeadlessPlatformFrame*>(platform.get())->isClosed());
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 2", "end 2"}));
}

// Open fails for a platform type with no factory here (kHWND), when the headless platform refuses,
// and when the frame is already open. The registration for X11EmbedWindowID returns the previous
// factory, which is put back afterwards.
TEST(Dispatch, OpenFailsWithoutPlatformAndWhenRefused)
{
    auto* frame = new CFrame(CRect(0, 0, 10, 10), nullptr);
    EXPECT_FALSE(frame->open(nullptr, PlatformType::kHWND));
    HeadlessPlatformFrame::options().refuseOpen = true;
    EXPECT_FALSE(frame->open(nullptr, PlatformType::kHeadless));
    HeadlessPlatformFrame::options().refuseOpen = false;
    EXPECT_FALSE(frame->isOpen());
    EXPECT_TRUE(frame->open(nullptr, PlatformType::kHeadless));
    EXPECT_FALSE(frame->open(nullptr, PlatformType::kHeadless));
    auto previous = registerPlatformFrameFactory("X11EmbedWindowID", &HeadlessPlatformFrame::create);
    auto* other = new CFrame(CRect(0, 0, 10, 10), nullptr);
    EXPECT_TRUE(other->open(nullptr, PlatformType::kX11EmbedWindowID));
    registerPlatformFrameFactory("X11EmbedWindowID", previous);
    other->close();
    frame->close();
}

// The first paint updates the whole 400x300 frame. After one container changes, idle updates only
// its 10..60 square, and pixels outside it keep the frame background.
TEST(Dispatch, RepaintCoversOnlyTheDirtyRegion)
{
    HeadlessFrame f;
    f.frame->setBackgroundColor(CColor(10, 20, 30));
    auto* a = new CViewContainer(CRect(10, 10, 60, 60));
    a->setBackgroundColor(CColor(200, 0, 0));
    f.frame->addView(a);
    f.platform()->paint();
    EXPECT_EQ(f.platform()->updatedRects().back(), CRect(0, 0, 400, 300));
    EXPECT_TRUE(f.frame->getDirtyRect().isEmpty());
    a->setBackgroundColor(CColor(0, 200, 0));
    f.frame->idle();
    EXPECT_EQ(f.platform()->updatedRects().back(), CRect(10, 10, 60, 60));
    EXPECT_EQ(f.platform()->getSurface()->getPixel(30, 30), CColor(0, 200, 0));
    EXPECT_EQ(f.platform()->getSurface()->getPixel(5, 5), CColor(10, 20, 30));
}

// The 33 ms repeating timer fires at 33, 66 and 99, giving 3 in 100 ms. While a second loop exists
// the timer moves to it, leaving first with none, and it moves back once second is gone. After
// stop, no further time fires it.
TEST(Timer, ServedByTheRunLoopInUseAndMovedWhenItChanges)
{
    int fired = 0;
    auto timer = makeOwned<CVSTGUITimer>([&](CVSTGUITimer*) { ++fired; }, 33, true);
    {
        ManualRunLoop first;
        first.advance(100);
        EXPECT_EQ(fired, 3);
        {
            ManualRunLoop second;
            EXPECT_EQ(first.activeTimers(), 0u);
            second.advance(33);
            EXPECT_EQ(fired, 4);
        }
        EXPECT_EQ(first.activeTimers(), 1u);
        timer->stop();
        first.advance(100);
        EXPECT_EQ(fired, 4);
    }
    struct Target : CBaseObject {
        std::string last;
        CMessageResult notify(CBaseObject*, IdStringPtr message) override
        {
            return last = message, kMessageNotified;
        }
    };
    ManualRunLoop loop;
    auto target = makeOwned<Target>();
    // A timer built with a target notifies it with the message "timer fired" each period.
    auto objectTimer = makeOwned<CVSTGUITimer>(target.get(), 10, true);
    loop.advance(10);
    EXPECT_EQ(target->last, "timer fired");
}

} // namespace
