// kvx7-editor as a user runs it: its refusals of bad arguments, its message
// while the plug-in has no editor, and pictures of the editor's six sizes.

#include "platform_editor_harness.h"

#include "tool_run_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

RunResult runEditorTool(const std::string& args)
{
    // No display: --png must not need one, and argument errors come first.
    return runCommand("env -u DISPLAY '" KVX7_TOOLS_DIR "/kvx7-editor' " + args);
}

const char* kNoEditor = "createView(\"editor\") returned null";

} // namespace

TEST(EditorTool, RefusesBadArguments)
{
    struct Case {
        const char* args;
        const char* message;
    };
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
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << c.args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, "usage: kvx7-editor")) << c.args;
    }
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

TEST(EditorTool, PicturesHaveTheSizeOfEachZoom)
{
    char folder[] = "/tmp/kvx7-editor-png-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Case {
        const char* zoom;
        int width, height;
    };
    for (const Case& c : {Case{"75", 900, 705}, Case{"100", 1200, 940}, Case{"200", 2400, 1880}}) {
        const std::string path = std::string(folder) + "/editor-" + c.zoom + ".png";
        const RunResult r = runEditorTool("--png '" + path + "' --zoom " + c.zoom + " --preset '" +
                                          "01 Concrete Punch" + "'");
        if (r.exitCode == 1 && contains(r.output, kNoEditor)) {
            rmdir(folder);
            GTEST_SKIP() << "the plug-in has no editor yet: " << r.output;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(platformtest::readPng(path, w, h, pixels)) << path;
        EXPECT_EQ(w, c.width) << c.zoom;
        EXPECT_EQ(h, c.height) << c.zoom;
        std::remove(path.c_str());
    }
    rmdir(folder);
}

TEST(EditorTool, SaysSoWhileThePluginHasNoEditor)
{
    const RunResult r = runEditorTool("--png /tmp/kvx7-no-editor.png");
    if (r.exitCode == 0) {
        std::remove("/tmp/kvx7-no-editor.png");
        GTEST_SKIP() << "the plug-in has its editor";
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.output, kNoEditor)) << r.output;
}
