// The editor's idle tick: its rate, the meter request through the
// controller, the spectrum copy into the crossover display.

#include "editor_test_support.h"

#include "editor/controls/FilterView.h"

using namespace EditorTest;
using namespace Larkvane;

namespace {

TEST_F(EditorRig, TickRequestsMetersAndCopiesTheSpectrum)
{
    ASSERT_TRUE(openEditor());
    for (int k = 0; k < SpectrumAnalyser::kBands; ++k)
        DialbenchControllerTestAccess::spectrumDisplay(*controller)[k] = -90.0f + 0.25f * k;
    tick();
    ASSERT_EQ(peer.ids.size(), 1u);
    EXPECT_EQ(peer.ids[0], "KVX7.MeterRequest");
    FilterView* display = editor->crossoverDisplay();
    ASSERT_NE(display, nullptr);
    for (int k = 0; k < FilterView::kSpectrumBands; ++k)
        ASSERT_EQ(display->spectrumLevels[k], -90.0f + 0.25f * k) << k;
    tick();
    EXPECT_EQ(peer.ids.size(), 2u);
}

// Meters and spectrum move at 30 Hz: the open editor's timer fires every 33 ms.
TEST_F(EditorRig, TheIdleTimerFiresEvery33Milliseconds)
{
    ASSERT_TRUE(editor->openHeadless()); // opened as the tools open it: with its timer
    runLoop.advance(32);
    EXPECT_TRUE(peer.ids.empty());
    runLoop.advance(1);
    EXPECT_EQ(peer.ids.size(), 1u);
    runLoop.advance(33 * 29);
    EXPECT_EQ(peer.ids.size(), 30u);
    editor->closeHeadless();
    runLoop.advance(1000);
    EXPECT_EQ(peer.ids.size(), 30u);
}

TEST_F(EditorRig, OnlyTheTimerMessageOfAnOpenEditorTicks)
{
    tick(); // closed
    EXPECT_TRUE(peer.ids.empty());
    ASSERT_TRUE(openEditor());
    editor->notify(nullptr, "timer fire");
    editor->notify(nullptr, nullptr);
    EXPECT_TRUE(peer.ids.empty());
    editor->close();
    tick();
    EXPECT_TRUE(peer.ids.empty());
}

} // namespace
