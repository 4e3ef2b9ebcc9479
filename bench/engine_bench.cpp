#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

constexpr int kBlock = 512;

std::vector<double> sineBlock(double amplitude)
{
    std::vector<double> block(kBlock);
    for (int n = 0; n < kBlock; ++n) block[n] = amplitude * std::sin(2.0 * kPi * 441.0 * n / 48000.0);
    return block;
}

void processBlock(DspEngine& engine, const std::vector<double>& input)
{
    double l = 0.0, r = 0.0;
    for (double x : input) {
        engine.processSample(x, x, l, r, true);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
}

void measure(benchmark::State& state, DspEngine& engine, const std::vector<double>& input)
{
    for (auto _ : state) processBlock(engine, input);
    state.SetItemsProcessed(state.iterations() * kBlock); // frames
}

std::unique_ptr<DspEngine> hardCompressing()
{
    auto engine = std::make_unique<DspEngine>();
    for (int32_t b = 0; b < kNumBands; ++b) {
        engine->setValue(bandParameterId(b, kBandThreshold), 0.0); // -60 dB
        engine->setValue(bandParameterId(b, kBandRatio), 1.0);     // 20:1
    }
    engine->applyParameters();
    engine->reset();
    return engine;
}

} // namespace

// Cost per frame at default settings with ordinary audio.
static void BM_EngineDefaultSettings(benchmark::State& state)
{
    DspEngine engine;
    measure(state, engine, sineBlock(0.25));
}
BENCHMARK(BM_EngineDefaultSettings);

// All four bands compressing hard on a loud input.
static void BM_EngineAllBandsCompressingHard(benchmark::State& state)
{
    auto engine = hardCompressing();
    measure(state, *engine, sineBlock(0.9));
}
BENCHMARK(BM_EngineAllBandsCompressingHard);

// Silence after loud audio, measured after 300 s of zeros: compare with the
// loud case below; denormal tails would make this one far slower.
static void BM_EngineSilenceAfter300sOfZeros(benchmark::State& state)
{
    auto engine = hardCompressing();
    const std::vector<double> loud = sineBlock(0.9);
    const std::vector<double> silence(kBlock, 0.0);
    for (int i = 0; i < 48000 / kBlock; ++i) processBlock(*engine, loud);
    for (int i = 0; i < 300 * 48000 / kBlock; ++i) processBlock(*engine, silence);
    measure(state, *engine, silence);
}
BENCHMARK(BM_EngineSilenceAfter300sOfZeros)->Unit(benchmark::kNanosecond);

// The same engine while the loud audio plays, for comparison.
static void BM_EngineLoudAudio(benchmark::State& state)
{
    auto engine = hardCompressing();
    measure(state, *engine, sineBlock(0.9));
}
BENCHMARK(BM_EngineLoudAudio);

// The decaying tail right after the audio stops (first second of silence).
static void BM_EngineSilenceRightAfterAudio(benchmark::State& state)
{
    auto engine = hardCompressing();
    const std::vector<double> loud = sineBlock(0.9);
    const std::vector<double> silence(kBlock, 0.0);
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (blocks % 94 == 0)
            for (int i = 0; i < 20; ++i) processBlock(*engine, loud);
        state.ResumeTiming();
        processBlock(*engine, silence);
        ++blocks;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EngineSilenceRightAfterAudio);
