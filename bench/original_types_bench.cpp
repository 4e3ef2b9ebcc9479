// Per-sample cost of the original distortion types, called one sample at a
// time as the distortion unit calls them.
#include "engine/dsp/clip/BitReducer.h"
#include "engine/dsp/fuzz/Fuzz.h"
#include "engine/dsp/clip/OverDrive.h"
#include "engine/dsp/clip/RageClip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Larkvane;

namespace {

// Samples per pass; items are counted as iterations times kBlock, so the figures are per sample.
constexpr int kBlock = 4096;

// The peak is at most 0.7 * 1.3 = 0.91, so the signal stays inside full scale.
std::vector<float> signal()
{
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[i] = 0.7f * static_cast<float>(std::sin(i * 0.0577) + 0.3 * std::sin(i * 0.91));
    return x;
}

// Each sample is copied into x and processed in place on its own, so the input is the same on
// every pass.
void BM_Fuzz(benchmark::State& state)
{
    const std::vector<float> in = signal();
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    fuzz.drive = 0.8f;
    for (auto _ : state) {
        for (float x : in) {
            fuzz.processInPlace(&x, 1);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Fuzz);

void BM_RageClip(benchmark::State& state)
{
    const std::vector<float> in = signal();
    RageClipState s;
    s.reset(48000.0);
    for (auto _ : state) {
        for (float x : in) {
            // The drive is written before every sample, so the cost of that parameter write is
            // included in the figure.
            s.drive = 0.8f;
            processRageClip(s, &x, 1);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RageClip);

// Four bands' Rage Clip pairs, one frame each per step, states carried, as
// blocks of one run them: pair by pair (arg 0), lent to lanes side by side
// (arg 1), the same in AVX registers (arg 2, where the CPU runs AVX).
void BM_RageClipFourPairsOneFrame(benchmark::State& state)
{
    const std::vector<float> in = signal();
    const int64_t form = state.range(0);
    // On a CPU without AVX the AVX form is reported as skipped instead of being run.
    if (form == 2 && !rageClipLanesAvxSupported()) {
        state.SkipWithError("no AVX");
        return;
    }
    // Pair p runs both of its channels at drive 0.2 + 0.2p. Each pair is reset and lent to its
    // lanes before timing starts, so only per-frame work is timed.
    RageClipState channels[2 * kMaxRageClipPairs];
    RageClipPairLanes lanes[kMaxRageClipPairs];
    RageClipPairLanes* pointers[kMaxRageClipPairs];
    for (int p = 0; p < kMaxRageClipPairs; ++p) {
        const float drive = 0.2f + 0.2f * static_cast<float>(p);
        for (int c = 0; c < 2; ++c) {
            channels[2 * p + c].reset(48000.0);
            channels[2 * p + c].drive = drive;
        }
        lendRageClipPair(channels[2 * p], channels[2 * p + 1], lanes[p]);
        lanes[p].drive = drive;
        pointers[p] = &lanes[p];
    }
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            __m128 frames[kMaxRageClipPairs];
            // The same sample goes to every lane, and pair p reads the signal 97p samples ahead,
            // wrapping at kBlock.
            for (int p = 0; p < kMaxRageClipPairs; ++p) frames[p] = _mm_set1_ps(in[(i + 97 * p) % kBlock]);
            if (form == 1) {
                processRageClipLanesFrames(pointers, frames, kMaxRageClipPairs);
            } else if (form == 2) {
                processRageClipLanesFramesAvx(pointers, frames, kMaxRageClipPairs);
            } else {
                // Pair by pair, lanes 0 and 1 are processed as left and right and stored back;
                // lanes 2 and 3 pass through unchanged.
                for (int p = 0; p < kMaxRageClipPairs; ++p) {
                    alignas(16) float lr[4];
                    _mm_store_ps(lr, frames[p]);
                    processRageClipPair(channels[2 * p], channels[2 * p + 1], lr[0], lr[1]);
                    frames[p] = _mm_load_ps(lr);
                }
            }
            benchmark::DoNotOptimize(frames);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RageClipFourPairsOneFrame)->Arg(0)->Arg(1)->Arg(2);

// Timed the same way as BM_RageClip, with the drive written before every sample.
void BM_OverDrive(benchmark::State& state)
{
    const std::vector<float> in = signal();
    OverDriveState s;
    s.reset(48000.0);
    for (auto _ : state) {
        for (float x : in) {
            s.drive = 0.8f;
            processOverDrive(s, &x, 1);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OverDrive);

// One stereo sample per call.
void BM_BitReducer(benchmark::State& state)
{
    // The right channel gets the negated left sample, and holdLength is worked out again from 0.6
    // before each sample.
    const std::vector<float> in = signal();
    BitReducerState s;
    for (auto _ : state) {
        for (float x : in) {
            float l = x, r = -x;
            s.holdLength = bitReducerHoldLength(0.6);
            processBitReducer(s, &l, &r, 1);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BitReducer);

} // namespace
