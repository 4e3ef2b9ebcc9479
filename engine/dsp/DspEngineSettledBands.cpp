// Blocks of one whose units the last call found settled: the same groups
// again without sorting the units (DspEngine::settledBands).
#include "engine/dsp/DspEngine.h"
#include "engine/dsp/UnitGroup.h"

namespace Larkvane {

void DspEngine::recordSettledBands()
{
    using SettledFrame = DistortionUnit::SettledFrame;
    // (Processing a frame changes no unit's kind: that takes a tick.)
    for (int b = 0; b < kNumBands; ++b) {
        const DistortionUnit* unit = distortionUnits[b].get();
        settledBands.kind[b] = chunk.unitActive[b] ? unit->settledFrame() : SettledFrame::None;
        settledBands.period[b] = chunk.unitActive[b] ? unit->currentSettledPeriod() : 0;
    }
}

bool DspEngine::runSettledBandsAgain()
{
    using SettledFrame = DistortionUnit::SettledFrame;
    UnitGroup shapers, rageClips, fuzzes;
    // Every unit checked before anything changes, so a refusal leaves the
    // call to the full path.
    for (int b = 0; b < kNumBands; ++b) {
        DistortionUnit* unit = distortionUnits[b].get();
        const SettledFrame kind = settledBands.kind[b];
        if (kind == SettledFrame::None) {
            if (unit && !unit->isIdle()) return false;
            continue;
        }
        if (!unit->inSettledPeriod(settledBands.period[b])) return false;
        if (kind == SettledFrame::Shapers) shapers.add(unit, chunk.unitBefore[b]);
        if (kind == SettledFrame::RageClips) rageClips.add(unit, chunk.unitBefore[b]);
        if (kind == SettledFrame::Fuzzes) fuzzes.add(unit, chunk.unitBefore[b]);
    }
    if (fuzzes.count > 0 && !DistortionUnit::fuzzChannelsLent(fuzzes.units, fuzzes.count, fuzzLanesCache))
        return false;
    for (int b = 0; b < kNumBands; ++b) {
        const SettledFrame kind = settledBands.kind[b];
        chunk.unitActive[b] = kind != SettledFrame::None;
        if (kind == SettledFrame::None) continue;
        chunk.unitBefore[b][0] = chunk.bands[0][b];
        chunk.firstRunEnd[b] = 1;
        // Kept shaper frames and the lent lanes read nothing of the run but
        // its wet gain and weight, which hold through the settled period;
        // the other ways record the frame's run as the full path does.
        if (kind == SettledFrame::RageClips || shapers.count == 1) distortionUnits[b]->recordSettledFrame();
    }
    if (shapers.count >= 2)
        DistortionUnit::shapeKeptFrames(shapers.units, shapers.frames, shapers.count, settledShapers);
    else if (shapers.count == 1)
        DistortionUnit::processSettledFramesTogether(SettledFrame::Shapers, shapers.units, shapers.frames, 1,
                                                     &settledShapers);
    if (rageClips.count > 0)
        DistortionUnit::processSettledFramesTogether(SettledFrame::RageClips, rageClips.units, rageClips.frames,
                                                     rageClips.count);
    // (At least one band is active.)
    if (fuzzes.count > 0)
        DistortionUnit::processLentFuzzFrames(fuzzes.units, fuzzes.frames, fuzzes.count, fuzzLanesCache);
    else
        fuzzLanesCache.noteOtherCall();
    return true;
}

} // namespace Larkvane
