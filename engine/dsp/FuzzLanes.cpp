#include "engine/dsp/FuzzLanes.h"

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
    __builtin_cpu_init(); // harmless if done already; needed before any static constructor ran
    if (__builtin_cpu_supports("avx")) return {&runFuzzLanes4Avx, &runFuzzLanes8Avx};
    return {&runFuzzLanes4, &runFuzzLanes8};
}

} // namespace Larkvane
