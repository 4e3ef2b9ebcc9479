// The editor in a real X11 host window (a private Xvfb, see xvfb_run.sh):
// attached as Linux hosts attach it, driven by real X events through XTEST,
// edits seen by the host's component handler, and nothing left behind after
// detach.

#include "platform_editor_harness.h"
#include "platform_test_editor.h"

#include "viewframework/ViewFramework.h"

#include <gtest/gtest.h>

using namespace platformtest;

namespace {

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run through tests/xvfb_run.sh)";
        VSTGUI::setFontFolder(KVX7_BUNDLE_PATH "/Contents/Resources/fonts");
        controller->setComponentHandler(&spy);
        editor = Steinberg::owned(new TestEditor(controller));
    }
    void TearDown() override
    {
        if (host) host->detach();
        editor = nullptr;
        controller->setComponentHandler(nullptr);
    }
    void attach(bool acceptResize = true)
    {
        host = std::make_unique<WindowHost>(acceptResize);
        std::string error;
        ASSERT_TRUE(host->attach(editor, error)) << error;
        ASSERT_TRUE(host->input->available());
        ASSERT_NE(host->editorWindow(), 0u);
    }
    // Pointer to (x, y) of the editor's window, as the user would.
    void moveTo(int x, int y) { host->input->moveTo(host->editorWindow(), x, y); }

    SpyComponentHandler spy;
    Steinberg::IPtr<PlainController> controller = Steinberg::owned(new PlainController());
    Steinberg::IPtr<TestEditor> editor;
    std::unique_ptr<WindowHost> host;
};

} // namespace

TEST_F(EditorWindow, ClickAndDragEditsThroughBeginPerformEnd)
{
    attach();
    int w = 0, h = 0;
    ASSERT_TRUE(host->window->geometry(host->editorWindow(), w, h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    moveTo(70, 150);
    host->input->press(1);
    moveTo(70, 140);
    moveTo(70, 120);
    host->input->release(1);
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('e') == 1; }, 2000));
    ASSERT_GE(spy.calls.size(), 3u);
    EXPECT_EQ(spy.calls.front().kind, 'b');
    EXPECT_EQ(spy.calls.front().id, static_cast<Steinberg::Vst::ParamID>(kDragTag));
    EXPECT_GE(spy.count('p'), 1u);
    EXPECT_TRUE(spy.balanced());
    EXPECT_NEAR(controller->getParamNormalized(kDragTag), 0.8, 1e-6);

    // Detach: no window of ours left in the host's, nothing registered.
    host->detach();
    EXPECT_TRUE(host->window->children().empty());
    EXPECT_EQ(host->hostLoop->handlerCount(), 0u);
    EXPECT_EQ(host->hostLoop->timerCount(), 0u);
    EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(EditorWindow, WheelEditsAndEndsAfterHalfASecond)
{
    attach();
    moveTo(70, 150);
    for (int i = 0; i < 3; ++i) {
        host->input->press(4);
        host->input->release(4);
    }
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('p') == 3; }, 5000)) << spy.count('p') << " steps";
    EXPECT_EQ(spy.count('b'), 1u);
    EXPECT_EQ(spy.count('e'), 0u) << "the wheel edit stays open between steps";
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('e') == 1; }, 1500));
    EXPECT_TRUE(spy.balanced());
    EXPECT_NEAR(controller->getParamNormalized(kDragTag), 0.65, 1e-6);
}

TEST_F(EditorWindow, TextEditTakesTypedUtf8)
{
    const std::string typed = "L\xC3\xA9\xE2\x82\xAC"
                              "d"; // Lé€d
    host = std::make_unique<WindowHost>();
    // The characters must be on the keyboard before the editor reads its keymap.
    {
        std::string error;
        auto probe = Larkvane::HostWindow::create(10, 10, "keys", error);
        ASSERT_TRUE(probe) << error;
        Larkvane::XTestInput keys(probe->connection());
        ASSERT_TRUE(keys.prepareText(typed));
    }
    std::string error;
    ASSERT_TRUE(host->attach(editor, error)) << error;
    host->input->click(host->editorWindow(), 200, 35);
    ASSERT_TRUE(host->pumpUntil([&] { return editor->text->isEditingText(); }, 5000));
    // Editing starts with all selected, so typing replaces "Init"; Ctrl+A
    // selects that again and the typed text replaces it.
    ASSERT_TRUE(host->input->type("Old"));
    host->input->keyDown(0xFFE3); // Control_L
    host->input->key('a');
    host->input->keyUp(0xFFE3);
    ASSERT_TRUE(host->input->type(typed));
    host->input->key(0xFF0D); // Return commits
    ASSERT_TRUE(host->pumpUntil([&] { return !editor->committedText.empty(); }, 2000));
    EXPECT_EQ(editor->committedText, typed);
    EXPECT_EQ(editor->text->getText(), typed);
}

TEST_F(EditorWindow, WindowFollowsTheZoomOrStaysWhenTheHostRefuses)
{
    attach(true);
    int w = 0, h = 0;
    auto editorSizeIs = [&](int width, int height) {
        return host->window->geometry(host->editorWindow(), w, h) && w == width && h == height;
    };
    ASSERT_TRUE(editor->setZoomPercent(200));
    ASSERT_TRUE(host->pumpUntil([&] { return editorSizeIs(800, 600); }, 5000)) << w << " x " << h;
    EXPECT_EQ(host->window->width(), 800) << "the host resized its own window";
    ASSERT_TRUE(editor->setZoomPercent(75));
    ASSERT_TRUE(host->pumpUntil([&] { return editorSizeIs(300, 225); }, 5000)) << w << " x " << h;

    // A refusal: nothing to wait for, so a few idle ticks pass, then the
    // window still has its size.
    host->plugFrame->setAcceptResize(false);
    EXPECT_FALSE(editor->setZoomPercent(150));
    host->pump(100);
    ASSERT_TRUE(host->window->geometry(host->editorWindow(), w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 225);
}

TEST_F(EditorWindow, DetachingMidDragEndsTheEdit)
{
    attach();
    moveTo(70, 150);
    host->input->press(1);
    moveTo(70, 130);
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('p') >= 1; }, 5000));
    ASSERT_EQ(spy.count('b'), 1u);
    ASSERT_EQ(spy.count('e'), 0u);
    host->detach();
    host->input->release(1);
    EXPECT_EQ(spy.count('e'), 1u);
    EXPECT_TRUE(spy.balanced());
    EXPECT_TRUE(host->window->children().empty());
}

TEST_F(EditorWindow, ScreenshotMatchesTheHeadlessPicture)
{
    controller->setParamNormalized(kDragTag, 0.3);
    attach();
    auto twin = Steinberg::owned(new TestEditor(controller));
    char path[] = "/tmp/kvx7-shot-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(twin->writePng(path, 100), Steinberg::kResultOk);
    int pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    ASSERT_TRUE(readPng(path, pw, ph, picture));
    std::remove(path);
    // The window's last column and row may sit under a host's border; the
    // rest matches within a small tolerance once the first paint is shown.
    int w = 0, h = 0;
    std::vector<uint32_t> shot;
    EXPECT_TRUE(host->pumpUntil(
        [&] {
            return host->window->capture(host->editorWindow(), w, h, shot) && w == pw && h == ph &&
                   differingShare(shot, picture, 8) < 0.01;
        },
        5000));
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    EXPECT_LT(differingShare(shot, picture, 8), 0.01);
    EXPECT_EQ(shot[static_cast<size_t>(150) * w + 70], picture[static_cast<size_t>(150) * w + 70]);
}

TEST_F(EditorWindow, HostWithoutRunLoopIsRefusedAndLeavesNoWindow)
{
    host = std::make_unique<WindowHost>(true, false);
    std::string error;
    EXPECT_FALSE(host->attach(editor, error));
    ASSERT_TRUE(host->window);
    EXPECT_TRUE(host->window->children().empty());
}
