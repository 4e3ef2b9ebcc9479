/*
 * Builds the SSE2 four- and eight-lane runs from the shared kernel with two or four 128-bit
 * registers, and picks the AVX forms when the CPU has AVX.
 */
#include "engine/dsp/FuzzLanes.h"
#include "engine/dsp/CpuFeatures.h"

#include "engine/dsp/FuzzLanesKernel.h"

namespace Larkvane {

void runFuzzLanes4(Fuzz* const* channels, float* frames, int32_t n)
{
    fuzzlanes::runLanes<__m128d, 2>(channels, frames, n);
}

void runFuzzLanes8(Fuzz* const* channels, float* frames, int32_t n)
{
    fuzzlanes::runLanes<__m128d, 4>(channels, frames, n);
}

FuzzLanesRuns bestFuzzLanesRuns()
{
    if (cpuRunsAvx()) return {&runFuzzLanes4Avx, &runFuzzLanes8Avx};
    return {&runFuzzLanes4, &runFuzzLanes8};
}

} // namespace Larkvane
