// The Disto Fuzz lanes with AVX registers. This file alone is built with
// -mavx and with floating-point contraction off, so every lane does exactly
// the operations of the SSE2 form, unfused; it runs only where
// bestFuzzLanesRuns found AVX.
#include "engine/dsp/fuzz/FuzzLanes.h"

#include "engine/dsp/fuzz/FuzzLanesKernel.h"

namespace Larkvane {

void runFuzzLanes4Avx(Fuzz* const* channels, float* frames, int32_t n)
{
    fuzzlanes::runLanes<__m256d, 1>(channels, frames, n);
}

void runFuzzLanes8Avx(Fuzz* const* channels, float* frames, int32_t n)
{
    fuzzlanes::runLanes<__m256d, 2>(channels, frames, n);
}

void runFuzzLanesFrame4Avx(FuzzLanesCache& cache, float* frame)
{
    fuzzlanes::runLentFrame<__m256d, 1>(cache, frame);
}

void runFuzzLanesFrame8Avx(FuzzLanesCache& cache, float* frame)
{
    fuzzlanes::runLentFrame<__m256d, 2>(cache, frame);
}

bool runFuzzLanesLent4Avx(FuzzLanesCache& cache, float* frames, int32_t n)
{
    return fuzzlanes::runLentFrames<__m256d, 1>(cache, frames, n);
}

bool runFuzzLanesLent8Avx(FuzzLanesCache& cache, float* frames, int32_t n)
{
    return fuzzlanes::runLentFrames<__m256d, 2>(cache, frames, n);
}

} // namespace Larkvane
