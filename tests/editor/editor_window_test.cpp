// The plug-in's own editor in a real X11 host window (a private Xvfb, see
// xvfb_run.sh): the bundle loaded as a host loads it, the view asked for by
// name, attached as Linux hosts attach it, and a knob dragged and reset
// with real X events.

#include "platform_editor_harness.h"
#include "temporary_home.h"

#include "core/model/ParameterTable.h"
#include "host/HostedPlugin.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace platformtest;

namespace {

class PluginEditorWindow : public ::testing::Test {
protected:
    // The editor's view size comes from the preference file: the test's own.
    TemporaryHome privateHome;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run through tests/xvfb_run.sh)";
        std::string error;
        plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->controller()->setComponentHandler(&spy);
        view = Steinberg::owned(plugin->controller()->createView(Steinberg::Vst::ViewType::kEditor));
        ASSERT_NE(view, nullptr);
        host = std::make_unique<WindowHost>(true);
        ASSERT_TRUE(host->attach(view, error)) << error;
        ASSERT_TRUE(host->input->available());
        ASSERT_NE(host->editorWindow(), 0u);
    }
    void TearDown() override
    {
        if (host) host->detach();
        host.reset();
        view = nullptr;
        if (plugin) plugin->controller()->setComponentHandler(nullptr);
        plugin.reset();
    }
    void moveTo(int x, int y) { host->input->moveTo(host->editorWindow(), x, y); }
    double param(int32_t id) const { return plugin->controller()->getParamNormalized(id); }

    SpyComponentHandler spy;
    std::unique_ptr<Larkvane::HostedPlugin> plugin;
    Steinberg::IPtr<Steinberg::IPlugView> view;
    std::unique_ptr<WindowHost> host;
};

TEST_F(PluginEditorWindow, DraggingTheInputGainKnobIsOneEditAndCtrlClickResetsIt)
{
    int w = 0, h = 0;
    ASSERT_TRUE(host->window->geometry(host->editorWindow(), w, h));
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 940);

    // The INPUT GAIN knob is centred at (741, 311); 40 pixels up raise it by 0.2.
    const double start = param(Larkvane::kInputGainId);
    moveTo(741, 311);
    host->input->press(1);
    moveTo(741, 301);
    moveTo(741, 271);
    host->input->release(1);
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('e') == 1; }, 3000));
    EXPECT_TRUE(spy.balanced());
    EXPECT_EQ(spy.count('b'), 1u);
    EXPECT_GE(spy.count('p'), 1u);
    for (const auto& call : spy.calls)
        EXPECT_EQ(call.id, static_cast<Steinberg::Vst::ParamID>(Larkvane::kInputGainId));
    EXPECT_NEAR(param(Larkvane::kInputGainId), start + 0.2, 1e-6);
    EXPECT_NEAR(spy.calls[spy.calls.size() - 2].value, start + 0.2, 1e-6);

    // Ctrl-click puts the default back, as one more edit.
    host->input->keyDown(XK_Control_L);
    moveTo(741, 311);
    host->input->press(1);
    host->input->release(1);
    host->input->keyUp(XK_Control_L);
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('e') == 2; }, 3000));
    EXPECT_TRUE(spy.balanced());
    EXPECT_NEAR(param(Larkvane::kInputGainId), Larkvane::defaultNormalized(Larkvane::kInputGainId), 1e-6);

    // Detach leaves nothing of the editor in the host's window or loop.
    host->detach();
    EXPECT_TRUE(host->window->children().empty());
    EXPECT_EQ(host->hostLoop->handlerCount(), 0u);
    EXPECT_EQ(host->hostLoop->timerCount(), 0u);
}

TEST_F(PluginEditorWindow, DetachingMidDragEndsTheEdit)
{
    moveTo(911, 311); // OUTPUT GAIN
    host->input->press(1);
    moveTo(911, 290);
    ASSERT_TRUE(host->pumpUntil([&] { return spy.count('p') >= 1; }, 3000));
    host->detach();
    host->input->release(1);
    EXPECT_TRUE(spy.balanced());
    EXPECT_EQ(spy.count('e'), 1u);
}

} // namespace
