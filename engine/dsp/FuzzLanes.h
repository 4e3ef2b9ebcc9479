#pragma once
// Disto Fuzz runs of several channels at once (two or four bands' left and
// right channels), so their long per-sample chains overlap in the CPU.
#include <cstdint>

#include "engine/dsp/Fuzz.h"

namespace Larkvane {

// n frames of `lanes` channels (4 or 8), frame s of channel j in
// frames[s * lanes + j], processed in place. Each channel ends bit for bit as
// Fuzz::processPairRun over the same frames leaves it, with the same outputs:
// the same operations per lane, each channel's drive and volume held.
// Runs of up to kFuzzLanesMaxFrames frames take the fastest path.
constexpr int32_t kFuzzLanesMaxFrames = 64;
using FuzzLanesRun = void (*)(Fuzz* const* channels, float* frames, int32_t n);

void runFuzzLanes4(Fuzz* const* channels, float* frames, int32_t n);
void runFuzzLanes8(Fuzz* const* channels, float* frames, int32_t n);
// The same with AVX registers; needs an AVX CPU (see bestFuzzLanesRuns).
void runFuzzLanes4Avx(Fuzz* const* channels, float* frames, int32_t n);
void runFuzzLanes8Avx(Fuzz* const* channels, float* frames, int32_t n);

// The forms for this CPU (the same bits either way), chosen once.
struct FuzzLanesRuns {
    FuzzLanesRun four;
    FuzzLanesRun eight;
};
FuzzLanesRuns bestFuzzLanesRuns();

} // namespace Larkvane
