// The editor glue without a window: what hosts may call before or instead of
// attaching, the refusals, the headless opening with its idle timer, edits
// reaching the host through the controller, and pictures at each zoom.

#include "platform_editor_harness.h"
#include "platform_test_editor.h"

#include "viewframework/ViewFramework.h"
#include "viewframework/headless/HeadlessPlatformFrame.h"
#include "viewframework/headless/ManualRunLoop.h"

#include <gtest/gtest.h>

using namespace platformtest;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

namespace {

class EditorGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        VSTGUI::setFontFolder(KVX7_BUNDLE_PATH "/Contents/Resources/fonts");
        controller->setComponentHandler(&spy);
        editor = Steinberg::owned(new TestEditor(controller));
    }
    void TearDown() override
    {
        editor = nullptr;
        controller->setComponentHandler(nullptr);
    }
    SpyComponentHandler spy;
    Steinberg::IPtr<PlainController> controller = Steinberg::owned(new PlainController());
    Steinberg::IPtr<TestEditor> editor;
};

} // namespace

TEST_F(EditorGlue, HostCallsBeforeAndWithoutAttaching)
{
    struct Type {
        const char* name;
        Steinberg::tresult expected;
    };
    for (const Type& t :
         {Type{"X11EmbedWindowID", kResultTrue}, Type{"HWND", kResultFalse}, Type{"NSView", kResultFalse},
          Type{"x11embedwindowid", kResultFalse}, Type{"", kResultFalse}})
        EXPECT_EQ(editor->isPlatformTypeSupported(t.name), t.expected) << t.name;
    EXPECT_EQ(editor->isPlatformTypeSupported(nullptr), kResultFalse);

    Steinberg::ViewRect size;
    ASSERT_EQ(editor->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 400);
    EXPECT_EQ(size.getHeight(), 300);
    EXPECT_EQ(editor->canResize(), kResultFalse);
    Steinberg::ViewRect proposed(10, 20, 50, 60);
    ASSERT_EQ(editor->checkSizeConstraint(&proposed), kResultTrue);
    EXPECT_EQ(proposed.right, 410);
    EXPECT_EQ(proposed.bottom, 320);
    EXPECT_EQ(editor->checkSizeConstraint(nullptr), Steinberg::kInvalidArgument);

    // removed and setFrame(nullptr) without attached (the host failed to make
    // its window) are harmless.
    EXPECT_EQ(editor->setFrame(nullptr), kResultTrue);
    EXPECT_EQ(editor->removed(), kResultOk);
    EXPECT_EQ(editor->removed(), kResultOk);
}

TEST_F(EditorGlue, AttachRefusesHostsWithoutRunLoopOrWithOtherTypes)
{
    // No IPlugFrame at all, an IPlugFrame without IRunLoop, a wrong type, no parent.
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(0x1234), "X11EmbedWindowID"), kResultFalse);
    auto noLoop = Steinberg::owned(new Larkvane::HostPlugFrame(nullptr, nullptr, true));
    editor->setFrame(noLoop);
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(0x1234), "X11EmbedWindowID"), kResultFalse);
    auto loop = Steinberg::owned(new Larkvane::PollRunLoop());
    auto withLoop = Steinberg::owned(new Larkvane::HostPlugFrame(loop, nullptr, true));
    editor->setFrame(withLoop);
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(0x1234), "HWND"), kResultFalse);
    EXPECT_EQ(editor->attached(nullptr, "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(editor->getFrame(), nullptr);
    // A refused attach leaves nothing registered at the host.
    EXPECT_EQ(loop->handlerCount() + loop->timerCount(), 0u);
    editor->setFrame(nullptr);
    editor->removed();
}

TEST_F(EditorGlue, HeadlessOpeningRunsTheIdleTimerAndReportsEdits)
{
    VSTGUI::ManualRunLoop clock;
    ASSERT_TRUE(editor->openHeadless());
    EXPECT_FALSE(editor->openHeadless()) << "already open";
    VSTGUI::HeadlessPlatformFrame* pf = editor->headlessFrame();
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(clock.activeTimers(), 1u) << "the idle timer";
    pf->paint();
    pf->clearRecords();
    // A drag through the frame's platform entry points: begin, perform(s), end.
    VSTGUI::CFrame* frame = editor->getFrame();
    frame->platformOnMouseDown(VSTGUI::CPoint(50, 150), VSTGUI::CButtonState(VSTGUI::kLButton));
    frame->platformOnMouseMoved(VSTGUI::CPoint(50, 130), VSTGUI::CButtonState(VSTGUI::kLButton));
    frame->platformOnMouseUp(VSTGUI::CPoint(50, 130), VSTGUI::CButtonState(VSTGUI::kLButton));
    ASSERT_GE(spy.calls.size(), 3u);
    EXPECT_EQ(spy.calls.front().kind, 'b');
    EXPECT_EQ(spy.calls.front().id, static_cast<Steinberg::Vst::ParamID>(kDragTag));
    EXPECT_EQ(spy.calls.back().kind, 'e');
    EXPECT_TRUE(spy.balanced());
    EXPECT_NEAR(controller->getParamNormalized(kDragTag), 0.7, 1e-6);
    // The idle tick repaints what the drag made dirty.
    EXPECT_TRUE(pf->updatedRects().empty());
    clock.advance(Larkvane::MeterMessage::kIntervalMs);
    EXPECT_FALSE(pf->updatedRects().empty());

    // The view layer asks its editor to begin and end tags; they reach the
    // controller as they are.
    spy.calls.clear();
    editor->beginEdit(5);
    editor->endEdit(5);
    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0].id, 5u);

    editor->closeHeadless();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST_F(EditorGlue, PicturesAtEveryZoomHaveTheZoomedSize)
{
    char folder[] = "/tmp/kvx7-png-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Case {
        int zoom;
        int width, height;
    };
    for (const Case& c : {Case{75, 300, 225}, Case{100, 400, 300}, Case{200, 800, 600}, Case{0, 400, 300}}) {
        const std::string path = std::string(folder) + "/z" + std::to_string(c.zoom) + ".png";
        ASSERT_EQ(editor->writePng(path.c_str(), c.zoom), kResultOk) << c.zoom;
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(readPng(path, w, h, pixels));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The drag control's colour at its centre, the background outside.
        EXPECT_EQ(pixels[static_cast<size_t>(h / 2) * w + w * 70 / 400], 0x8C5A73u) << c.zoom;
        EXPECT_EQ(pixels[static_cast<size_t>(h - 2) * w + w - 2], 0x1E2224u) << c.zoom;
        std::remove(path.c_str());
    }
    EXPECT_EQ(editor->writePng("", 100), Steinberg::kInvalidArgument);
    EXPECT_EQ(editor->writePng("/tmp/x.png", 50), Steinberg::kInvalidArgument);
    EXPECT_EQ(editor->writePng("/nonexistent-folder/x.png", 100), kResultFalse);
    EXPECT_EQ(editor->getFrame(), nullptr) << "the picture leaves the editor closed";
    rmdir(folder);
}
