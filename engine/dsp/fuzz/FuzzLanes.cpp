/*
 * Binds the shared lane kernel to SSE2 registers for four or eight channels and manages the lent
 * cache. lend copies each channel's running states, S, U, G, Z and network coefficients into
 * lane-major arrays and points the owners' holders at the cache. giveBackLent copies only the
 * running states back and clears the holders. bestFuzzLanesRuns picks the AVX or SSE2 set once,
 * with the same results either way.
 */
#include "engine/dsp/fuzz/FuzzLanes.h"
#include "engine/dsp/math/CpuFeatures.h"

#include "engine/dsp/fuzz/FuzzLanesKernel.h"

namespace Larkvane {

void runFuzzLanes4(Fuzz* const* channels, float* frames, int32_t n)
{
    // Two-lane registers, two of them, make four lanes; runFuzzLanes8 below uses four of them for
    // eight.
    fuzzlanes::runLanes<__m128d, 2>(channels, frames, n);
}

void runFuzzLanes8(Fuzz* const* channels, float* frames, int32_t n)
{
    fuzzlanes::runLanes<__m128d, 4>(channels, frames, n);
}

void runFuzzLanesFrame4(FuzzLanesCache& cache, float* frame)
{
    fuzzlanes::runLentFrame<__m128d, 2>(cache, frame);
}

void runFuzzLanesFrame8(FuzzLanesCache& cache, float* frame)
{
    fuzzlanes::runLentFrame<__m128d, 4>(cache, frame);
}

bool runFuzzLanesLent4(FuzzLanesCache& cache, float* frames, int32_t n)
{
    return fuzzlanes::runLentFrames<__m128d, 2>(cache, frames, n);
}

bool runFuzzLanesLent8(FuzzLanesCache& cache, float* frames, int32_t n)
{
    return fuzzlanes::runLentFrames<__m128d, 4>(cache, frames, n);
}

namespace {

// Field k of a channel's state row (the running states, then S, U, G, Z).
inline double* stateRow(Fuzz* f)
{
    return reinterpret_cast<double*>(reinterpret_cast<char*>(f) + fuzzlanes::kRowStart);
}

} // namespace

static_assert(FuzzLanesCache::kStateFields == fuzzlanes::kStateFields, "the running states are one row");

void FuzzLanesCache::lend(Fuzz* const* lentChannels, int32_t count, FuzzLanesCache** const* lentHolders,
                          int32_t lentHolderCount)
{
    // Any earlier lending goes back first, so no channel's states are left stranded in the cache.
    giveBack();
    for (int32_t j = 0; j < count; ++j) {
        Fuzz* f = lentChannels[j];
        channels[j] = f;
        const double* row = stateRow(f);
        for (int32_t k = 0; k < kStateFields; ++k) state[k][j] = row[k];
        // Row fields 27..30 are S, U, G, Z, which follow the 27 running states.
        for (int32_t k = 0; k < 4; ++k) stage[k][j] = row[kStateFields + k];
        for (int32_t k = 0; k < 6; ++k) {
            network[k][j] = f->cachedA[k];
            network[6 + k][j] = f->cachedB[k];
        }
    }
    lanes = count;
    ++lendings;
    // Forces the next lent frame to test the pots again rather than trust old settings.
    potsSettled = false;
    holderCount = lentHolderCount;
    for (int32_t h = 0; h < lentHolderCount; ++h) {
        holders[h] = lentHolders[h];
        *holders[h] = this;
    }
}

void FuzzLanesCache::giveBackLent()
{
    for (int32_t j = 0; j < lanes; ++j) {
        double* row = stateRow(channels[j]);
        // Only the running states return: the lent runs never change the stage coefficients, and
        // the channel keeps its own network coefficients in cachedA and cachedB.
        for (int32_t k = 0; k < kStateFields; ++k) row[k] = state[k][j];
        channels[j] = nullptr;
    }
    for (int32_t h = 0; h < holderCount; ++h) *holders[h] = nullptr;
    lanes = 0;
    holderCount = 0;
    // Bumped again so lendingCount differs from its value while these channels were lent.
    ++lendings;
}

FuzzLanesRuns bestFuzzLanesRuns()
{
    if (cpuRunsAvx())
        return {&runFuzzLanes4Avx,      &runFuzzLanes8Avx,     &runFuzzLanesFrame4Avx,
                &runFuzzLanesFrame8Avx, &runFuzzLanesLent4Avx, &runFuzzLanesLent8Avx};
    return {&runFuzzLanes4,      &runFuzzLanes8,     &runFuzzLanesFrame4,
            &runFuzzLanesFrame8, &runFuzzLanesLent4, &runFuzzLanesLent8};
}

} // namespace Larkvane
