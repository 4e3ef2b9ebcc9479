// Parameter changes a host announces on its own thread while the editor's
// idle tick runs on the user-interface thread: they reach the controls only
// through the mailbox, and the newest value of each wins.

#include "editor_test_support.h"

#include <atomic>
#include <thread>

using namespace EditorTest;
using namespace Larkvane;

// Under ThreadSanitizer: pango initialises fontconfig on a thread of its own,
// through glib's locks, which the sanitizer cannot see; nothing of ours is in
// those reports.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\ncalled_from_lib:libfontconfig.so\n";
}

namespace {

TEST_F(EditorRig, HostThreadChangesReachTheControlsThroughTheTick)
{
    ASSERT_TRUE(openEditor());
    // The first and the last id too: the mailbox has a slot for every parameter.
    const int32_t ids[] = {
        0, kInputGainId, kOutputGainId, kMixId, bandParameterId(2, kBandDrive), kNumParameters - 1};
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; round <= 400; ++round)
            for (int32_t id : ids) controller->setParamNormalized(id, round / 400.0);
        done = true;
    });
    while (!done) tick();
    host.join();
    tick();
    for (int32_t id : ids) EXPECT_FLOAT_EQ(editor->controlOf(id)->getValue(), 1.0f) << id;
    // Closing while nothing is pending leaves nothing behind for a later open.
    editor->close();
    ASSERT_TRUE(openEditor());
    EXPECT_FLOAT_EQ(editor->controlOf(kMixId)->getValue(), 1.0f);
}

} // namespace
