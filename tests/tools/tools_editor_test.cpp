// kvx7-editor as a user runs it: its refusals of bad arguments and pictures
// of the editor's six sizes.

#include "platform_editor_harness.h"

#include "temporary_home.h"
#include "tool_run_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Only the tool's path is quoted here; the arguments are pasted in as shell text, so each case
// quotes its own, as "--png ''" does to pass an empty name. `env -u DISPLAY` drops DISPLAY for the
// child process only.
RunResult runEditorTool(const std::string& args)
{
    // No display: --png must not need one, and argument errors come first.
    return runCommand("env -u DISPLAY '" KVX7_TOOLS_DIR "/kvx7-editor' " + args);
}

} // namespace

// Every case is a usage error: exit code 2, its own message, and the usage line, all looked for in
// the combined stdout and stderr.
TEST(EditorTool, RefusesBadArguments)
{
    struct Case {
        const char* args;
        const char* message;
    };
    // The zoom cases cover a missing value, a value between listed steps (110), one below them
    // (50) and one that is not a plain number (2x).
    const Case cases[] = {
        {"--frobnicate", "unknown argument \"--frobnicate\""},
        {"--png", "--png needs a file name"},
        {"--png ''", "--png needs a file name"},
        {"--png a.png --zoom", "--zoom needs one of 75, 100, 125, 150, 175, 200"},
        {"--png a.png --zoom 110", "--zoom needs one of 75, 100, 125, 150, 175, 200"},
        {"--png a.png --zoom 50", "--zoom needs one of 75, 100, 125, 150, 175, 200"},
        {"--png a.png --zoom 2x", "--zoom needs one of 75, 100, 125, 150, 175, 200"},
        {"--zoom 100", "--zoom goes with --png"},
        {"--png a.png --refuse-resize", "--refuse-resize has no effect with --png"},
        {"--set", "--set needs ID=VALUE"},
        {"--preset", "--preset needs a factory preset name"},
        {"--bundle", "--bundle needs a path"},
    };
    for (const Case& c : cases) {
        const RunResult r = runEditorTool(c.args);
        // Exit code 2 keeps these apart from the refusals of the next test, which exit with 1.
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << c.args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, "usage: kvx7-editor")) << c.args;
    }
    // --help is the only run here expected to succeed, and its text must describe --png.
    const RunResult help = runEditorTool("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.output, "--png FILE"));
}

TEST(EditorTool, RefusesWhatTheBundleRefuses)
{
    struct Case {
        const char* args;
        const char* message;
    };
    // For the missing bundle only the tool's own prefix is checked, since the rest of that message
    // comes from loading the module.
    const Case cases[] = {
        {"--bundle /nonexistent/KVX7.vst3 --png a.png", "kvx7-editor: "},
        {"--png a.png --preset 'No Such Preset'", "No Such Preset"},
        {"--png a.png --set 9999=1", "--set 9999=1"},
        {"--png a.png --set 1=loud", "--set 1=loud"},
    };
    for (const Case& c : cases) {
        const RunResult r = runEditorTool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << c.args << "\n" << r.output;
    }
}

// The six sizes, and without --zoom the size of the preference file; in a
// home of the test's own, holding a preference of 150 %.
TEST(EditorTool, PicturesHaveTheSizeOfEachZoom)
{
    // The editor is started through popen after TemporaryHome has changed this process's
    // XDG_CONFIG_HOME, so the child inherits it and reads the preference written below.
    TemporaryHome home;
    // The fresh root holds no folders yet; without them the ofstream below fails silently and the
    // case without --zoom would see no preference.
    std::filesystem::create_directories(home.preferenceFile().parent_path());
    std::ofstream(home.preferenceFile()) << "[Graphics]\nSizePercent=150\n";
    struct Case {
        const char* zoom; // empty: no --zoom
        int width, height;
    };
    // Each size is the 100 % size of 1200 by 940 scaled by the percent, e.g. 75 %: 900 by 705, 175
    // %: 2100 by 1645; the last case expects the 150 % held in the preference file.
    const Case cases[] = {{"75", 900, 705},    {"100", 1200, 940},  {"125", 1500, 1175}, {"150", 1800, 1410},
                          {"175", 2100, 1645}, {"200", 2400, 1880}, {"", 1800, 1410}};
    for (const Case& c : cases) {
        const std::string path = (home.root() / (std::string("editor-") + c.zoom + ".png")).string();
        const std::string zoom = *c.zoom ? std::string(" --zoom ") + c.zoom : "";
        const RunResult r = runEditorTool("--png '" + path + "'" + zoom + " --preset '01 Concrete Punch'");
        // ASSERT stops the loop at the first failed run, so readPng is never pointed at a file
        // that was not written.
        ASSERT_EQ(r.exitCode, 0) << zoom << "\n" << r.output;
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        // Only the picture's width and height are checked; its pixels are read but not compared.
        ASSERT_TRUE(platformtest::readPng(path, w, h, pixels)) << path;
        EXPECT_EQ(w, c.width) << zoom;
        EXPECT_EQ(h, c.height) << zoom;
    }
}
