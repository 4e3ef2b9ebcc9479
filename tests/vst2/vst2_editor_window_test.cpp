// The VST2 module's editor in a real X11 host window (a private Xvfb, see
// xvfb_run.sh), opened, idled and closed the way VST2 hosts do it: the host
// gives its window id to effEditOpen and calls effEditIdle from its own
// loop; the editor's timer runs from those idles; a close in the middle of
// a drag still ends the edit for the host.

#include "tools/editorhost/HostWindow.h"
#include "tools/editorhost/XTestInput.h"

#include "pluginterfaces/fst/aeffectx.h"
#include "temporary_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct HostCall {
    int opcode;
    int index;
};
std::vector<HostCall> gCalls;
Larkvane::HostWindow* gWindow = nullptr;

VstIntPtr host(AEffect*, int opcode, int index, VstIntPtr value, void*, float)
{
    gCalls.push_back({opcode, index});
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterSizeWindow:
        if (gWindow != nullptr) gWindow->resize(index, static_cast<int>(value));
        return 1;
    default: return 0;
    }
}

int count(int opcode, int index)
{
    int n = 0;
    for (const HostCall& c : gCalls) n += c.opcode == opcode && c.index == index;
    return n;
}

class Vst2EditorWindow : public ::testing::Test {
protected:
    // The editor's view size comes from the preference file: the test's own.
    TemporaryHome privateHome;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run through tests/xvfb_run.sh)";
        gCalls.clear();
        module = dlopen(KVX7_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(module, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        effect = entry(&host);
        ASSERT_NE(effect, nullptr);
        std::string error;
        window = Larkvane::HostWindow::create(1200, 940, "VST2 host", error);
        ASSERT_NE(window, nullptr) << error;
        gWindow = window.get();
        input = std::make_unique<Larkvane::XTestInput>(window->connection());
    }
    void TearDown() override
    {
        if (effect != nullptr) dispatch(effClose);
        gWindow = nullptr;
        input.reset();
        window.reset();
        if (module != nullptr) dlclose(module);
    }
    VstIntPtr dispatch(int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.f);
    }
    // The host's loop: its own window's events and the plug-in's idle.
    bool idleUntil(const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            window->sync();
            window->pump();
            dispatch(effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    uint32_t editorWindow() const
    {
        const auto children = window->children();
        return children.size() == 1 ? children[0] : 0;
    }

    void* module = nullptr;
    AEffect* effect = nullptr;
    std::unique_ptr<Larkvane::HostWindow> window;
    std::unique_ptr<Larkvane::XTestInput> input;
};

TEST_F(Vst2EditorWindow, OpensInTheHostWindowAndIdleDrivesItsTimer)
{
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1200);
    EXPECT_EQ(rect->bottom - rect->top, 940);
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window->id()))), 1);
    ASSERT_TRUE(idleUntil([&] { return editorWindow() != 0; }, 2000)) << "no editor window in the host's";
    int w = 0, h = 0;
    ASSERT_TRUE(window->geometry(editorWindow(), w, h));
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 940);

    // Loud audio sets the processor's meters; only the editor's timer, run
    // from effEditIdle, asks for them and brings them to the editor's view
    // (the meters are not host parameters: the picture shows them).
    auto picture = [&] {
        int pw = 0, ph = 0;
        std::vector<uint32_t> pixels;
        window->capture(editorWindow(), pw, ph, pixels);
        return pixels;
    };
    idleUntil([] { return false; }, 300); // first paint, settled
    const std::vector<uint32_t> quiet = picture();
    ASSERT_FALSE(quiet.empty());
    idleUntil([] { return false; }, 100);
    ASSERT_EQ(picture(), quiet) << "the editor changes without audio";
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.f);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.f);
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    for (int block = 0; block < 8; ++block) {
        for (int s = 0; s < 256; ++s)
            left[s] = right[s] = static_cast<float>(0.8 * std::sin((block * 256 + s) * 0.05));
        effect->processReplacing(effect, io, io, 256);
    }
    EXPECT_TRUE(idleUntil([&] { return picture() != quiet; }, 3000)) << "the meters did not move";
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.f);

    EXPECT_EQ(dispatch(effEditClose), 1);
    window->sync();
    EXPECT_TRUE(window->children().empty());
}

TEST_F(Vst2EditorWindow, CloseMidDragEndsTheEdit)
{
    ASSERT_TRUE(input->available());
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window->id()))), 1);
    ASSERT_TRUE(idleUntil([&] { return editorWindow() != 0; }, 2000));
    idleUntil([] { return false; }, 100); // first paint

    // The low/mid crossover knob (parameter 4, the host's index 3), dragged upwards.
    constexpr int kCrossover1 = 3;
    input->moveTo(editorWindow(), 166, 320);
    input->press(1);
    input->moveTo(editorWindow(), 166, 310);
    input->moveTo(editorWindow(), 166, 290);
    input->sync();
    ASSERT_TRUE(idleUntil([&] { return count(audioMasterBeginEdit, kCrossover1) == 1; }, 2000))
        << "the drag did not begin an edit";
    idleUntil([&] { return count(audioMasterAutomate, kCrossover1) > 0; }, 1000);
    EXPECT_EQ(count(audioMasterEndEdit, kCrossover1), 0);

    EXPECT_EQ(dispatch(effEditClose), 1);
    input->release(1);
    input->sync();
    EXPECT_EQ(count(audioMasterEndEdit, kCrossover1), 1);
    idleUntil([] { return false; }, 50);
    EXPECT_EQ(count(audioMasterEndEdit, kCrossover1), 1) << "no second end after the release";
    EXPECT_TRUE(window->children().empty());
}

} // namespace
