// Blocks of one whose units the last call found settled: the same groups
// again without sorting the units (DspEngine::settledBands).
#include "engine/dsp/DspEngine.h"

namespace Larkvane {

void DspEngine::recordSettledBands()
{
    using SettledFrame = DistortionUnit::SettledFrame;
    SettledBands& s = settledBands;
    s.shapers.count = s.rageClips.count = s.fuzzes.count = 0;
    // (Processing a frame changes no unit's kind: that takes a tick.)
    for (int b = 0; b < kNumBands; ++b) {
        DistortionUnit* unit = distortionUnits[b].get();
        s.active[b] = chunk.unitActive[b];
        s.period[b] = 0;
        if (!s.active[b]) continue;
        s.period[b] = unit->currentSettledPeriod();
        const SettledFrame kind = unit->settledFrame();
        UnitGroup& group = kind == SettledFrame::Shapers     ? s.shapers
                           : kind == SettledFrame::RageClips ? s.rageClips
                                                             : s.fuzzes;
        group.add(unit, chunk.unitBefore[b]);
    }
    s.fuzzLendings = fuzzLanesCache.lendingCount();
}

bool DspEngine::runSettledBandsAgain()
{
    using SettledFrame = DistortionUnit::SettledFrame;
    SettledBands& s = settledBands;
    // Every unit checked before anything changes, so a refusal leaves the
    // call to the full path. The same lendings count means the fuzzes'
    // channels are still lent as they were.
    bool holds = s.fuzzes.count == 0 || fuzzLanesCache.lendingCount() == s.fuzzLendings;
    for (int b = 0; b < kNumBands; ++b) {
        const DistortionUnit* unit = distortionUnits[b].get();
        holds &= s.active[b] ? unit->inSettledPeriod(s.period[b]) : !unit || unit->isIdle();
    }
    if (!holds) return false;
    for (int b = 0; b < kNumBands; ++b) {
        chunk.unitActive[b] = s.active[b];
        if (!s.active[b]) continue;
        chunk.unitBefore[b][0] = chunk.bands[0][b];
        chunk.firstRunEnd[b] = 1;
    }
    // Kept shaper frames and the lent lanes read nothing of the run but its
    // wet gain and weight, which hold through the settled period; the other
    // ways record the frame's run as the full path does.
    if (s.shapers.count >= 2) {
        DistortionUnit::shapeKeptFrames(s.shapers.units, s.shapers.frames, s.shapers.count, settledShapers);
    } else if (s.shapers.count == 1) {
        s.shapers.units[0]->processSettledFrame(s.shapers.frames[0][0]);
    }
    if (s.rageClips.count > 0) {
        for (int32_t u = 0; u < s.rageClips.count; ++u) s.rageClips.units[u]->recordSettledFrame();
        DistortionUnit::processSettledFramesTogether(SettledFrame::RageClips, s.rageClips.units,
                                                     s.rageClips.frames, s.rageClips.count);
    }
    // (At least one band is active.)
    if (s.fuzzes.count > 0)
        DistortionUnit::processLentFuzzFrames(s.fuzzes.units, s.fuzzes.frames, s.fuzzes.count,
                                              fuzzLanesCache);
    else
        fuzzLanesCache.noteOtherCall();
    return true;
}

} // namespace Larkvane
