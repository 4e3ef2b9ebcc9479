// Per-sample cost of the original distortion types, called one sample at a
// time as the distortion unit calls them.
#include "engine/dsp/BitReducer.h"
#include "engine/dsp/Fuzz.h"
#include "engine/dsp/OverDrive.h"
#include "engine/dsp/RageClip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Larkvane;

namespace {

constexpr int kBlock = 4096;

std::vector<float> signal()
{
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[i] = 0.7f * static_cast<float>(std::sin(i * 0.0577) + 0.3 * std::sin(i * 0.91));
    return x;
}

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
            s.drive = 0.8f;
            processRageClip(s, &x, 1);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RageClip);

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
