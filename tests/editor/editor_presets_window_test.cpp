// Saving and opening a preset end to end: the real editor in an X11 host
// window (a private Xvfb, see xvfb_run.sh), SAVE and LOAD clicked through
// XTEST, the system's file dialog played by a stub zenity on PATH (and once
// by the real zenity, typed into with xdotool), and the saved file rendered
// by kvx7-render as a host would load it.

#include "platform_editor_harness.h"
#include "platform_stub_programs.h"

#include "core/DialbenchController.h"
#include "core/state/PresetFileReader.h"
#include "core/model/FactoryPresetTable.h"
#include "core/model/ParameterTable.h"
#include "editor/DialbenchEditor.h"
#include "editor/EditorLayout.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "viewframework/CTextEdit.h"
#include "viewframework/ViewFramework.h"
#include "viewframework/linux/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <csignal>
#include <sys/wait.h>

using namespace platformtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::vector<unsigned char> readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a WAV file: everything from its "data" chunk on (the
// header's PEAK chunk carries the time of writing).
std::vector<unsigned char> samplesOf(const fs::path& p)
{
    const std::vector<unsigned char> all = readAll(p);
    const std::string text(all.begin(), all.end());
    const size_t at = text.find("data");
    return at == std::string::npos ? std::vector<unsigned char>()
                                   : std::vector<unsigned char>(all.begin() + at, all.end());
}

// Runs kvx7-render in `folder` (no shell); its exit code.
int render(const fs::path& folder, std::vector<std::string> args)
{
    args.insert(args.begin(), KVX7_TOOLS_DIR "/kvx7-render");
    args.insert(args.begin() + 1, {"--bundle", KVX7_BUNDLE_PATH});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program started without a shell that the test waits for while the
// editor's run loop goes on; stopped (by its pid) if it is still running at
// the end.
struct Running {
    explicit Running(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    }
    ~Running()
    {
        if (pid > 0 && !done()) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    bool done()
    {
        if (pid <= 0 || exited) return true;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        return exited;
    }
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

// Centre of the preset-bar control with `tag`, in the unzoomed editor.
bool centreOf(int32_t tag, int& x, int& y)
{
    for (const Larkvane::LayoutEntry& row : Larkvane::editorLayout()) {
        if (row.tag != tag) continue;
        x = static_cast<int>((row.rect.left + row.rect.right) / 2);
        y = static_cast<int>((row.rect.top + row.rect.bottom) / 2);
        return true;
    }
    return false;
}

// One plug-in controller with its editor in a host window.
struct EditorInWindow {
    EditorInWindow()
    {
        controller = Steinberg::owned(new Larkvane::DialbenchController());
        ok = controller->initialize(&hostApp) == Steinberg::kResultOk;
        controller->setComponentHandler(&spy);
        Steinberg::ViewRect rect(0, 0, Larkvane::kEditorWidth, Larkvane::kEditorHeight);
        editor = Steinberg::owned(new DialbenchEditor(controller.get(), &rect));
        std::string error;
        ok = ok && host.attach(editor, error);
    }
    ~EditorInWindow()
    {
        host.detach();
        editor = nullptr;
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }
    void clickTag(int32_t tag)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(centreOf(tag, x, y));
        host.input->click(host.editorWindow(), x, y);
    }

    Steinberg::Vst::HostApplication hostApp;
    SpyComponentHandler spy;
    Steinberg::IPtr<Larkvane::DialbenchController> controller;
    Steinberg::IPtr<DialbenchEditor> editor;
    WindowHost host;
    bool ok = false;
};

class PresetWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run through tests/xvfb_run.sh)";
        VSTGUI::setFontFolder(KVX7_BUNDLE_PATH "/Contents/Resources/fonts");
        char pattern[] = "/tmp/kvx7-preset-window-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? value : "");
        }
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        stubs.add("zenity");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    std::vector<std::pair<std::string, std::string>> saved;
    StubPrograms stubs;
};

} // namespace

TEST_F(PresetWindow, SaveWritesWhatTheRendererPlaysAndLoadRestoresItInAFreshEditor)
{
    const fs::path target = root / "home/.vst3/presets/Larkvane/KVX7/Silk Half.vstpreset";
    stubs.set("zenity", "reply", target.string() + "\n");
    std::vector<double> savedValues;
    {
        EditorInWindow session;
        ASSERT_TRUE(session.ok);
        // Factory row 6, as the arrows reach it.
        for (int i = 0; i < 7; ++i) session.editor->stepPreset(+1);
        ASSERT_EQ(session.controller->getPresetName(), Larkvane::FactoryPresetTable[6].name);
        for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
            savedValues.push_back(session.controller->getParamNormalized(id));

        session.clickTag(Larkvane::kTagSave);
        ASSERT_TRUE(session.host.pumpUntil(
            [&] { return session.controller->getPresetPath() == target.string(); }, 5000));
        EXPECT_EQ(session.editor->presetNameView()->getText(), "Silk Half");
        EXPECT_EQ(session.controller->getPresetName(), "Silk Half");
        EXPECT_EQ(zombieChildren(), 0);

        const std::vector<std::string> args = stubs.lastArguments("zenity");
        EXPECT_NE(std::find(args.begin(), args.end(), "--save"), args.end());
    }
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 560u);

    // The host's renderer plays the saved file exactly like the state it came from.
    const fs::path work = root / "render";
    fs::create_directories(work);
    ASSERT_EQ(render(work, {"--preset-file", target.string()}), 0);
    fs::rename(work / "kvx7-demo.wav", work / "from-file.wav");
    ASSERT_EQ(render(work, {"--preset", Larkvane::FactoryPresetTable[6].name}), 0);
    const auto fromFile = samplesOf(work / "from-file.wav");
    EXPECT_GT(fromFile.size(), 100000u);
    EXPECT_TRUE(fromFile == samplesOf(work / "kvx7-demo.wav"));

    // LOAD in a fresh editor brings every value back.
    {
        EditorInWindow session;
        ASSERT_TRUE(session.ok);
        session.clickTag(Larkvane::kTagLoad);
        ASSERT_TRUE(session.host.pumpUntil(
            [&] { return session.controller->getPresetPath() == target.string(); }, 5000));
        for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
            EXPECT_EQ(session.controller->getParamNormalized(id), savedValues[static_cast<size_t>(id)]) << id;
        EXPECT_EQ(session.editor->presetNameView()->getText(), "Silk Half");
        EXPECT_EQ(session.spy.count('p'), static_cast<size_t>(Larkvane::kNumAutomatable));
        const std::vector<std::string> args = stubs.lastArguments("zenity");
        EXPECT_EQ(std::find(args.begin(), args.end(), "--save"), args.end());
        // The dialog started where the saved preset lies.
        const std::string startArg = "--filename=" + target.parent_path().string() + "/";
        EXPECT_NE(std::find(args.begin(), args.end(), startArg), args.end());
        EXPECT_EQ(zombieChildren(), 0);
    }
}

// Plays the user at the real dialog titled `title`: focuses it and sends
// `keys` (xdotool commands) and Return until `answered` holds. A dialog that is mapped
// but not yet set up loses the first keys, so the keys go again (they start
// by replacing what is in the field) until the answer comes or the deadline
// passes.
bool answerDialog(EditorInWindow& session, const std::string& title, const std::vector<std::string>& keys,
                  const std::function<bool()>& answered, int deadlineMs = 60000)
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(deadlineMs)) {
        std::vector<std::string> args{"xdotool",     "search", "--sync", "--onlyvisible", "--name", title,
                                      "windowfocus", "--sync", "%1"};
        args.insert(args.end(), keys.begin(), keys.end());
        // Return as a key press of its own, after the typed text has arrived.
        for (const std::vector<std::string>& step :
             {args, std::vector<std::string>{"xdotool", "key", "Return"}}) {
            Running user(step);
            if (user.pid <= 0) return false;
            if (!session.host.pumpUntil([&] { return answered() || user.done(); }, deadlineMs)) return false;
        }
        // The dialog answers soon after, or it lost the keys.
        if (session.host.pumpUntil(answered, 2000)) return true;
    }
    return false;
}

// The real zenity, as users meet it: SAVE opens its file chooser, the user
// types a name without the extension and presses Return; LOAD in a fresh
// editor opens the file by its typed path and brings every value back.
TEST_F(PresetWindow, RealZenitySavesAndLoadsAPreset)
{
    stubs.setPathTo(stubs.originalPath());
    ASSERT_TRUE(VSTGUI::Linux::programOnPath("zenity") && VSTGUI::Linux::programOnPath("xdotool"))
        << "the real dialog needs zenity and xdotool (scripts/setup.sh installs both)";
    // GTK without a session bus or an accessibility bus, quietly.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const fs::path target = root / "home/.vst3/presets/Larkvane/KVX7/Real Save.vstpreset";
    std::vector<double> savedValues;
    {
        EditorInWindow session;
        ASSERT_TRUE(session.ok);
        for (int i = 0; i < 4; ++i) session.editor->stepPreset(+1);
        for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
            savedValues.push_back(session.controller->getParamNormalized(id));
        session.clickTag(Larkvane::kTagSave);
        EXPECT_TRUE(answerDialog(session, "Save KVX7 preset",
                                 {"key", "--clearmodifiers", "ctrl+a", "type", "--delay", "20", "Real Save"},
                                 [&] { return session.controller->getPresetPath() == target.string(); }))
            << "the save through zenity did not arrive";
        EXPECT_EQ(session.editor->presetNameView()->getText(), "Real Save");
    }
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 560u);
    double inFile[Larkvane::kNumAutomatable] = {};
    ASSERT_TRUE(Larkvane::readPresetFilePath(target, inFile));
    for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
        EXPECT_EQ(inFile[id], savedValues[static_cast<size_t>(id)]) << id;
    {
        EditorInWindow session;
        ASSERT_TRUE(session.ok);
        ASSERT_NE(session.controller->getParamNormalized(1), savedValues[1])
            << "a fresh editor starts elsewhere";
        session.clickTag(Larkvane::kTagLoad);
        // ctrl+l opens the chooser's location field; ctrl+a there selects what it holds.
        EXPECT_TRUE(answerDialog(
            session, "Open KVX7 preset",
            {"key", "--clearmodifiers", "ctrl+l", "key", "ctrl+a", "type", "--delay", "20", target.string()},
            [&] { return session.controller->getPresetPath() == target.string(); }))
            << "the load through zenity did not arrive";
        for (int32_t id = 0; id < Larkvane::kNumAutomatable; ++id)
            EXPECT_EQ(session.controller->getParamNormalized(id), savedValues[static_cast<size_t>(id)]) << id;
        EXPECT_EQ(session.editor->presetNameView()->getText(), "Real Save");
        EXPECT_EQ(zombieChildren(), 0);
    }
    ::unsetenv("GSETTINGS_BACKEND");
    ::unsetenv("NO_AT_BRIDGE");
}

// A left click while another mouse button is held is no click for the
// controls: BYPASS stays as it was and the host sees no edit.
TEST_F(PresetWindow, LeftPressWithAnotherButtonHeldDoesNothing)
{
    EditorInWindow session;
    ASSERT_TRUE(session.ok);
    int x = 0, y = 0;
    ASSERT_TRUE(centreOf(Larkvane::kBypassId, x, y));
    Larkvane::XTestInput& input = *session.host.input;
    input.moveTo(session.host.editorWindow(), x, y);
    for (int other : {3, 2}) {
        input.press(other);
        input.press(1);
        input.release(1);
        input.release(other);
    }
    // The same click alone toggles: once it has arrived, the earlier ones have too.
    input.click(session.host.editorWindow(), x, y);
    ASSERT_TRUE(session.host.pumpUntil([&] { return session.spy.count('e') >= 1; }, 5000));
    EXPECT_EQ(session.spy.count('b'), 1u);
    EXPECT_EQ(session.spy.count('e'), 1u);
    EXPECT_EQ(session.controller->getParamNormalized(Larkvane::kBypassId), 1.0);
}
