// Four bands' Disto Fuzz channels one frame at a time, as blocks of one run
// them, the states carried from frame to frame and every band at its own
// drive: the one-frame step gathering the states from the channels and
// scattering them back (0), with the channels lent to a lanes cache (1), and
// lent and given back around every frame (2: what a lending that does not
// last costs).
#include "engine/dsp/fuzz/FuzzLanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Larkvane;

namespace {

void BM_FuzzLanesEightOneFrame(benchmark::State& state)
{
    const int64_t form = state.range(0);
    const FuzzLanesRuns runs = bestFuzzLanesRuns();
    Fuzz channels[8];
    Fuzz* lanes[8];
    for (int j = 0; j < 8; ++j) {
        channels[j].setSampleRate(48000.0);
        channels[j].drive = 0.2f + 0.2f * static_cast<float>(j / 2);
        lanes[j] = &channels[j];
    }
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7f * static_cast<float>(std::sin(static_cast<double>(i) * 0.0577) +
                                         0.3 * std::sin(static_cast<double>(i) * 0.91));
    FuzzLanesCache cache; // after the channels: gives them back before they go
    if (form == 1) cache.lend(lanes, 8, nullptr, 0);
    size_t i = 0;
    for (auto _ : state) {
        alignas(16) float frame[8];
        for (int j = 0; j < 8; ++j) frame[j] = x[(i + 97 * static_cast<size_t>(j)) & 4095];
        if (form == 0) {
            runs.eight(lanes, frame, 1);
        } else {
            if (form == 2) cache.lend(lanes, 8, nullptr, 0);
            runs.frameEight(cache, frame);
            if (form == 2) cache.giveBack();
        }
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FuzzLanesEightOneFrame)->Arg(0)->Arg(1)->Arg(2);

} // namespace
