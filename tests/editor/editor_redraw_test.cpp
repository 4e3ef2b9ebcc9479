// What an open editor asks to redraw: only what changed. A meter set to a
// value that shows the same, the crossover display given the same 256
// levels, and an idle tick with nothing new draw nothing.

#include "editor_test_support.h"

#include "editor/controls/FilterView.h"

using namespace EditorTest;
using namespace Larkvane;

namespace {

struct RedrawRig : EditorRig {
    // Open, the first tick and the first full paint done, records cleared.
    void openAndSettle()
    {
        ASSERT_TRUE(openEditor());
        tick();
        platform()->paint();
        platform()->clearRecords();
        ASSERT_TRUE(frame()->getDirtyRects().empty());
    }
    bool nothingInvalidated() const
    {
        return platform()->invalidRects().empty() && frame()->getDirtyRects().empty();
    }
};

struct MeterCase {
    const char* what;
    int32 id;
    double from, to;
    bool redraws;
};

TEST_F(RedrawRig, AMeterRedrawsOnlyWhenWhatItShowsChanges)
{
    const MeterCase cases[] = {
        {"bar, same value", kFirstReductionId, 0.2, 0.2, false},
        {"bar, 12.0 to 12.006 dB: same segments and text", kFirstReductionId, 0.2, 0.2001, false},
        {"bar, 12.0 to 12.09 dB: text 12.1 dB", kFirstReductionId + 1, 0.2, 0.2015, true},
        {"bar, 12.0 to 12.6 dB: 13 segments", kFirstReductionId + 2, 0.2, 0.21, true},
        {"needle, same value", kInputPeakId, 0.5, 0.5, false},
        {"needle below -60 dBFS: same angle, same reading", kInputPeakId, 0.0, 0.00004, false},
        {"needle below -60 dBFS: reading -89.0 dBFS", kOutputPeakId, 0.0, 0.01, true},
        {"needle, -39.0 dBFS by a hair: the angle moves", kOutputPeakId, 0.5, 0.5000002, true},
    };
    openAndSettle();
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setParamNormalized(c.id, c.from);
        platform()->paint();
        platform()->clearRecords();
        controller->setParamNormalized(c.id, c.to);
        EXPECT_EQ(!nothingInvalidated(), c.redraws);
        platform()->paint();
        platform()->clearRecords();
    }
}

TEST_F(RedrawRig, TheSpectrumRedrawsOnlyWhenALevelDiffers)
{
    openAndSettle();
    float* display = DialbenchControllerTestAccess::spectrumDisplay(*controller);
    for (int k = 0; k < SpectrumAnalyser::kBands; ++k) display[k] = -60.0f + 0.1f * k;
    tick();
    const VSTGUI::CRect area = editor->crossoverDisplay()->getViewSize();
    ASSERT_EQ(frame()->getDirtyRects().size(), 1u);
    EXPECT_EQ(frame()->getDirtyRects()[0], area);
    platform()->paint();
    platform()->clearRecords();

    tick(); // the same 256 levels
    EXPECT_TRUE(nothingInvalidated());

    display[255] = -59.0f; // one level
    tick();
    ASSERT_EQ(frame()->getDirtyRects().size(), 1u);
    EXPECT_EQ(frame()->getDirtyRects()[0], area);
}

TEST_F(RedrawRig, AnIdleTickWithNothingNewDrawsNothing)
{
    openAndSettle();
    for (int i = 0; i < 5; ++i) tick();
    platform()->paint();
    EXPECT_TRUE(nothingInvalidated());
    EXPECT_TRUE(platform()->updatedRects().empty());
    // The meter request still goes out on every tick.
    EXPECT_EQ(peer.ids.size(), 6u);
}

} // namespace
