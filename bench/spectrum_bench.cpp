/*
 * Runs one full spectrum analysis per benchmark iteration on a ring that has already been filled
 * with uniform noise in the range -1 to 1.
 */
#include "core/model/SpectrumAnalyser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Larkvane;

// One analysis of a full ring of noise: window, 8192-point FFT, bands.
static void BM_AnalyseFrame(benchmark::State& state)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<StereoFrame> frames(SpectrumAnalyser::kSize);
    for (StereoFrame& f : frames) f = {dist(rng), dist(rng)};
    // The two pushes add up to kSize frames, so the ring is full before timing starts.
    analyser->pushFrames(frames.data(), SpectrumAnalyser::kSize - 1);
    analyser->pushFrames(frames.data(), 1);
    for (auto _ : state) {
        analyser->analyseFrame();
        // Reading one band level and clobbering memory keeps the compiler from dropping
        // analyseFrame as unused work.
        benchmark::DoNotOptimize(analyser->bandLevels[100]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnalyseFrame);
