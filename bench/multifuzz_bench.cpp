#include "engine/dsp/multifuzz/MultiFuzzChannel.h"
#include "engine/dsp/multifuzz/MultiFuzzPairCache.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <vector>

using namespace Larkvane;

namespace {

// range(0): oversampling factor 1, 2, 4 or 8.
void prepare(MultiFuzzChannel& ch, int64_t factor)
{
    ch.reset(48000.0);
    ch.setParam(MultiFuzzChannel::kOversampling, factor == 1   ? 0.0f
                                                 : factor == 2 ? 0.5f
                                                 : factor == 4 ? 0.8f
                                                               : 1.0f);
}

std::vector<float> signal(size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    return x;
}

// The distortion unit's way: four drive updates and one sample per call.
void BM_MultiFuzzPerSample(benchmark::State& state)
{
    MultiFuzzChannel ch;
    prepare(ch, state.range(0));
    const std::vector<float> x = signal(4096);
    size_t i = 0;
    for (auto _ : state) {
        for (int32_t index = MultiFuzzChannel::kFirstBandDrive; index <= MultiFuzzChannel::kLastBandDrive;
             ++index)
            ch.setParam(index, 0.7f);
        float s = x[i++ & 4095];
        ch.process(&s, &s, 1);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiFuzzPerSample)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// Blocks of 512 samples, reported per sample.
void BM_MultiFuzzBlock(benchmark::State& state)
{
    MultiFuzzChannel ch;
    prepare(ch, state.range(0));
    std::vector<float> x = signal(512);
    for (auto _ : state) {
        ch.process(x.data(), x.data(), static_cast<int32_t>(x.size()));
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_MultiFuzzBlock)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// count channel pairs at the base rate, their band filters designed, pair
// g's bands at drive 0.2 + 0.2 g.
std::vector<MultiFuzzChannel> pairsAtTheBaseRate(int32_t count)
{
    std::vector<MultiFuzzChannel> channels(static_cast<size_t>(2 * count));
    for (int32_t c = 0; c < 2 * count; ++c) {
        MultiFuzzChannel& ch = channels[static_cast<size_t>(c)];
        prepare(ch, 1);
        for (int32_t index = MultiFuzzChannel::kFirstBandDrive; index <= MultiFuzzChannel::kLastBandDrive;
             ++index)
            ch.setParam(index, 0.2f + 0.2f * static_cast<float>(c / 2));
        float s = 0.0f;
        ch.process(&s, &s, 1); // designs the band filters
    }
    return channels;
}

// Frame i of pair g from the 4096-sample signal x: each pair and channel
// at its own offset, lanes 2 and 3 zero.
__m128 pairFrame(const std::vector<float>& x, size_t i, int32_t g)
{
    const size_t offset = i + 97 * static_cast<size_t>(g);
    return _mm_setr_ps(x[offset & 4095], x[(offset + 31) & 4095], 0.0f, 0.0f);
}

} // namespace

// One frame of four bands' channel pairs through processPairLanes, as
// blocks of one run them, the band states carried from frame to frame and
// every band at its own drive: the one-frame step's cost without the engine.
void BM_MultiFuzzFourPairsOneFrame(benchmark::State& state)
{
    constexpr int32_t kPairs = 4;
    std::vector<MultiFuzzChannel> channels = pairsAtTheBaseRate(kPairs);
    const std::vector<float> x = signal(4096);
    size_t i = 0;
    for (auto _ : state) {
        for (int32_t g = 0; g < kPairs; ++g) {
            __m128 y = MultiFuzzChannel::processPairLanes(channels[static_cast<size_t>(2 * g)],
                                                          channels[static_cast<size_t>(2 * g + 1)],
                                                          pairFrame(x, i, g));
            benchmark::DoNotOptimize(y);
        }
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiFuzzFourPairsOneFrame);

// The same four pairs lent to pair caches, as a unit keeps them while blocks
// of one come call after call; range(0): 1 for the AVX form (where the CPU
// runs it), 0 for SSE2.
void BM_MultiFuzzFourPairCachesOneFrame(benchmark::State& state)
{
    constexpr int32_t kPairs = 4;
    std::vector<MultiFuzzChannel> channels = pairsAtTheBaseRate(kPairs);
    std::vector<MultiFuzzPairCache> caches(kPairs);
    for (int32_t g = 0; g < kPairs; ++g) {
        caches[static_cast<size_t>(g)].useAvx(state.range(0) != 0);
        caches[static_cast<size_t>(g)].lend(channels[static_cast<size_t>(2 * g)],
                                            channels[static_cast<size_t>(2 * g + 1)],
                                            0.2f + 0.2f * static_cast<float>(g));
    }
    const std::vector<float> x = signal(4096);
    size_t i = 0;
    for (auto _ : state) {
        for (int32_t g = 0; g < kPairs; ++g) {
            __m128 y = caches[static_cast<size_t>(g)].process(pairFrame(x, i, g));
            benchmark::DoNotOptimize(y);
        }
        ++i;
    }
    for (MultiFuzzPairCache& cache : caches) cache.giveBack();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiFuzzFourPairCachesOneFrame)->Arg(0)->Arg(1);
