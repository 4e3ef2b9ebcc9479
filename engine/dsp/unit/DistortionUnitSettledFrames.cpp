// Settled units' single frames taken again the way the last call took
// them: through their kept shaper frames or the lent Disto Fuzz lanes.
#include <emmintrin.h>

#include "engine/dsp/unit/DistortionUnit.h"
#include "engine/dsp/unit/UnitLaneTails.h"

namespace Larkvane {

using namespace UnitLaneTails;

void DistortionUnit::shapeKeptFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                     SettledShapers& kept)
{
    alignas(16) __m128d x[kMaxUnitsTogether];
    for (int32_t u = 0; u < count; ++u) x[u] = lr[u][0];
    ShaperBank::shapeFramesTogether(kept.frames, x);
    for (int32_t u = 0; u < count; ++u) {
        const Run& r = units[u]->run;
        lr[u][0] = shapedMixed(lr[u][0], x[u], r.wetGain[0], r.weight[0]);
    }
}

bool DistortionUnit::fuzzChannelsLent(DistortionUnit* const* units, int32_t count,
                                      const FuzzLanesCache& cache)
{
    if (count != 2 && count != 4) return false;
    Fuzz* channels[2 * kMaxUnitsTogether];
    for (int32_t g = 0; g < count; ++g) {
        channels[2 * g] = &units[g]->fuzz[0];
        channels[2 * g + 1] = &units[g]->fuzz[1];
    }
    return cache.holds(channels, 2 * count);
}

void DistortionUnit::processLentFuzzFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                           FuzzLanesCache& cache)
{
    // processHeldFuzzTogether's lent single frame: the channels' drives
    // already hold the units' settled drives, which their runs set.
    alignas(16) float frames[2 * kMaxUnitsTogether];
    for (int32_t g = 0; g < count; ++g)
        _mm_storel_pi(reinterpret_cast<__m64*>(frames + 2 * g), narrowedLanes(lr[g][0]));
    const FuzzLanesRuns& lanesRuns = units[0]->fuzzLanesRuns;
    (count == 4 ? lanesRuns.frameEight : lanesRuns.frameFour)(cache, frames);
    for (int32_t g = 0; g < count; ++g) {
        const Run& r = units[g]->run;
        lr[g][0] =
            mixedLanes(lr[g][0], _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frames + 2 * g))),
                       r.wetGain[0], r.weight[0]);
    }
}

} // namespace Larkvane
