// Per-frame cost of one distortion unit, per type: one tick and the two
// position calls the band engine makes for every frame.
#include "engine/dsp/unit/DistortionUnit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>
#include "core/model/MathConstants.h"

namespace {

void BM_DistortionUnitFrame(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    auto unit = std::make_unique<Larkvane::DistortionUnit>();
    unit->setSampleRate(48000.0);
    unit->setParams(type, false, 0.6, 1.0, 1.0);
    unit->reset();

    std::vector<double> input(4096);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = 0.8 * std::sin(2.0 * Larkvane::kPi * 220.0 * static_cast<double>(n) / 48000.0);

    size_t n = 0;
    for (auto _ : state) {
        double l = input[n], r = -input[n];
        unit->tick();
        unit->processSample(l, r, Larkvane::kBeforeCompressor);
        unit->processSample(l, r, Larkvane::kAfterCompressor);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        n = (n + 1) & (input.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_DistortionUnitFrame)->DenseRange(0, Larkvane::DistortionType::LastShaper)->ArgName("type");
