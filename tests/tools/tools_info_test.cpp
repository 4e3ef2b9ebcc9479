// kvx7-info and kvx7-bench run as a user runs them: what they print for the
// built bundle, and their refusals.
#include "tool_run_support.h"

#include "core/model/PluginIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the tool path is quoted; the arguments go in as shell text, so a bundle path must carry its
// own quotes, as below.
RunResult runTool(const std::string& tool, const std::string& args)
{
    return runCommand("'" KVX7_TOOLS_DIR "/" + tool + "' " + args);
}

// Each expected line only has to appear somewhere in the output, in any order.
TEST(InfoTool, ListsFactoryClassesAndParameters)
{
    // --parameters is what adds the parameter listing and its "Parameters: 65" count.
    const RunResult result = runTool("kvx7-info", "--parameters '" KVX7_BUNDLE_PATH "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The version line is built from kVersionText, so it tracks the identity header instead of a
    // literal.
    const std::string version =
        std::string("version \"") + Larkvane::PluginIdentity::kVersionText + "\", SDK \"VST 3.7.2\"";
    for (const std::string& line : std::vector<std::string>{
             "Factory: vendor \"Larkvane\", url \"\", email \"\", flags 0x10",
             "Classes: 2",
             "[0] \"KVX7\"",
             "category \"Audio Module Class\", subcategories \"Fx|Distortion|Dynamics\", flags 0x1",
             "[1] \"KVX7Controller\"",
             "category \"Component Controller Class\", subcategories \"\", flags 0x0",
             version,
             "class ID 80C7A932-E314-47B6-9A65-1B2DC47F083E",
             "class ID 29B871D4-6AF3-4092-BFC6-2785A381E05D",
             "Parameters: 65",
         })
        EXPECT_TRUE(contains(result.output, line)) << line << "\n" << result.output;
}

// Only a non-zero exit is required, not a particular code, with the message anywhere in stdout or
// stderr.
TEST(InfoTool, RefusesMissingBundleAndBadOptions)
{
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"/no/such/KVX7.vst3", "module not found"},
        {"--frobnicate", "unknown option"},
    };
    for (const Case& c : cases) {
        const RunResult result = runTool("kvx7-info", c.args);
        EXPECT_NE(result.exitCode, 0) << c.args;
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
    }
}

// The loop runs twice, once as is and once with " --meters" appended, its leading space keeping it
// apart from the last argument.
TEST(BenchTool, ReportsItsThreeFigures)
{
    // With and without meter requests (the processor then captures frames).
    for (const char* meters : {"", " --meters"}) {
        // 4800 frames in blocks of 64 make 75 blocks; parameter 15 is set by its typed text,
        // quoted because it holds a space.
        const RunResult result = runTool(
            "kvx7-bench", std::string("-b 64 -n 4800 --precision 64 --set '15=Tape Saturation'") + meters);
        ASSERT_EQ(result.exitCode, 0) << meters << "\n" << result.output;
        const std::string version =
            std::string("version \"") + Larkvane::PluginIdentity::kVersionText + "\", SDK \"VST 3.7.2\"";
        // No --rate is given, so the settings line must report 48000 Hz; the three figures are
        // checked only by their labels, since their values depend on the machine.
        for (const std::string& line : {"4800 stereo frames at 48000 Hz, 64-bit, blocks of 64",
                                        "ns per stereo frame:", "real-time factor:", "worst block:"})
            EXPECT_TRUE(contains(result.output, line)) << line << "\n" << result.output;
    }
}

// Each bad argument must give a non-zero exit and a message naming the option or the rejected
// value.
TEST(BenchTool, RefusesBadArguments)
{
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"-b 0", "-b needs"},
        {"-n -5", "-n needs"},
        {"--rate 500 -n 100", "sample rate of 500 Hz"},
        {"--rate fast", "--rate needs"},
        {"--precision 8", "--precision needs"},
        {"--set 99=1 -n 100", "no parameter 99"},
        {"--bundle /no/such.vst3", "module not found"},
    };
    for (const Case& c : cases) {
        const RunResult result = runTool("kvx7-bench", c.args);
        EXPECT_NE(result.exitCode, 0) << c.args;
        EXPECT_TRUE(contains(result.output, c.message)) << c.args << "\n" << result.output;
    }
}

} // namespace
