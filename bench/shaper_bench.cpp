// The shaper bank alone on noise, per type: both channels through the scalar
// reference (two shapeSample calls), through the paired path one band's
// stereo sample per step, through the block path in runs of 64 frames (and
// four banks in shorter runs, bank after bank or together), and four bands'
// banks one frame per call.
// Arg 0: the distortion type.
#include "engine/dsp/shaper/ShaperBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace Larkvane;

namespace {

std::vector<double> noise(uint32_t seed)
{
    std::vector<double> xs(4096);
    for (double& x : xs) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.25 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    return xs;
}

constexpr double kDrive = 0.5;
const double kInputGain = std::exp(kDrive * std::log(40.0));
const double kOutputGain = 0.92 * std::exp(-0.4 * kDrive * std::log(40.0));

void scalar_channels(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const std::vector<double> left = noise(1), right = noise(2);
    ShaperBank bank;
    bank.prepare(48000.0);
    double sum = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < left.size(); ++i) {
            sum += bank.shapeSample(0, type, left[i], kDrive, kInputGain, kOutputGain);
            sum += bank.shapeSample(1, type, right[i], kDrive, kInputGain, kOutputGain);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * left.size());
}

// Arg 1 of the paired and block cases: 0 stereo noise at a held drive; 1 the
// right channel silent (a one-sided source, which resets that channel on
// every frame); 2 a drive that glides on every frame (0.3 to 0.7).
std::vector<double> rightChannel(const benchmark::State& state)
{
    return state.range(1) == 1 ? std::vector<double>(4096, 0.0) : noise(2);
}

struct Controls {
    std::vector<double> drive, inputGain, outputGain;
};

Controls controls(const benchmark::State& state)
{
    Controls c;
    for (int i = 0; i < 4096; ++i) {
        const double d = state.range(1) == 2 ? 0.3 + 0.4 * i / 4096.0 : kDrive;
        c.drive.push_back(d);
        c.inputGain.push_back(std::exp(d * std::log(40.0)));
        c.outputGain.push_back(0.92 * std::exp(-0.4 * d * std::log(40.0)));
    }
    return c;
}

void paired(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const std::vector<double> left = noise(1), right = rightChannel(state);
    const Controls c = controls(state);
    ShaperBank bank;
    bank.prepare(48000.0);
    double sum = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < left.size(); ++i) {
            double l = left[i], r = right[i];
            bank.shapePair(type, l, r, c.drive[i], c.inputGain[i], c.outputGain[i]);
            sum += l + r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * left.size());
}

void block(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const std::vector<double> left = noise(1), right = rightChannel(state);
    const Controls c = controls(state);
    constexpr int32_t kRun = ShaperBank::kMaxBlock;
    ShaperBank bank;
    bank.prepare(48000.0);
    __m128d sum = _mm_setzero_pd();
    for (auto _ : state) {
        for (size_t i = 0; i < left.size(); i += kRun) {
            __m128d lr[kRun];
            for (int32_t k = 0; k < kRun; ++k) lr[k] = _mm_set_pd(right[i + k], left[i + k]);
            bank.shapeBlock(type, lr, &c.drive[i], &c.inputGain[i], &c.outputGain[i], kRun);
            for (int32_t k = 0; k < kRun; ++k) sum = _mm_add_pd(sum, lr[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * left.size());
}

// Four bands' banks in runs of Arg 1 frames, bank after bank, as host blocks
// of that length run them; Arg 2: 1 the AVX2 curve stage where the CPU runs
// it, 0 the SSE2 form. What a run costs beyond its frames (its set-up, and
// the chains of its first and last frames, which nothing overlaps) shows as
// the difference to runs of 64 frames. Arg 3: 1 the four banks' runs
// together (shapeRunsTogether), as the engine runs the types that have an
// AVX2 curve stage.
void block_runs(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const int32_t run = static_cast<int32_t>(state.range(1));
    constexpr int32_t kBanks = ShaperBank::kMaxTogether;
    std::vector<double> left[kBanks], right[kBanks];
    ShaperBank banks[kBanks];
    for (int32_t b = 0; b < kBanks; ++b) {
        left[b] = noise(1 + 2 * b);
        right[b] = noise(2 + 2 * b);
        banks[b].prepare(48000.0);
        banks[b].useWideCurves(state.range(2) != 0);
    }
    const std::vector<double> drive(left[0].size(), kDrive), inputGain(left[0].size(), kInputGain),
        outputGain(left[0].size(), kOutputGain);
    const bool together = state.range(3) != 0;
    ShaperBank* pointers[kBanks];
    for (int32_t b = 0; b < kBanks; ++b) pointers[b] = &banks[b];
    __m128d sum = _mm_setzero_pd();
    for (auto _ : state) {
        for (size_t i = 0; i + run <= left[0].size(); i += run) {
            __m128d lr[kBanks][ShaperBank::kMaxBlock];
            __m128d* frames[kBanks];
            const double *drives[kBanks], *inputGains[kBanks], *outputGains[kBanks];
            for (int32_t b = 0; b < kBanks; ++b) {
                for (int32_t k = 0; k < run; ++k) lr[b][k] = _mm_set_pd(right[b][i + k], left[b][i + k]);
                frames[b] = lr[b];
                drives[b] = &drive[i];
                inputGains[b] = &inputGain[i];
                outputGains[b] = &outputGain[i];
                if (!together)
                    banks[b].shapeBlock(type, lr[b], &drive[i], &inputGain[i], &outputGain[i], run);
            }
            if (together)
                ShaperBank::shapeRunsTogether(pointers, type, frames, drives, inputGains, outputGains, kBanks,
                                              run);
            for (int32_t b = 0; b < kBanks; ++b)
                for (int32_t k = 0; k < run; ++k) sum = _mm_add_pd(sum, lr[b][k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * left[0].size());
}

// Four bands' banks one frame per call, as one-frame host blocks run them,
// each bank's state carried from call to call. Arg 1: 1 the AVX2 form where
// the CPU runs it and the type has one, 0 the SSE2 form.
void frames_together(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    constexpr int32_t kBanks = ShaperBank::kMaxTogether;
    std::vector<double> left[kBanks], right[kBanks];
    ShaperBank banks[kBanks];
    ShaperBank* pointers[kBanks];
    double drive[kBanks], inputGain[kBanks], outputGain[kBanks];
    for (int32_t b = 0; b < kBanks; ++b) {
        left[b] = noise(1 + 2 * b);
        right[b] = noise(2 + 2 * b);
        banks[b].prepare(48000.0);
        banks[b].useWideCurves(state.range(1) != 0);
        pointers[b] = &banks[b];
        drive[b] = 0.35 + 0.1 * b;
        inputGain[b] = std::exp(drive[b] * std::log(40.0));
        outputGain[b] = 0.92 * std::exp(-0.4 * drive[b] * std::log(40.0));
    }
    // Arg 2 (chained): 1 feeds each frame's summed output, times a zero the
    // compiler cannot see, into the next frame's inputs, so a call waits for
    // the one before, as one-frame host blocks do through the engine's chain.
    const bool chained = state.range(2) != 0;
    double zero = 0.0;
    benchmark::DoNotOptimize(zero);
    const __m128d hidden = _mm_set1_pd(zero);
    __m128d sum = _mm_setzero_pd(), last = _mm_setzero_pd();
    for (auto _ : state) {
        for (size_t i = 0; i < left[0].size(); ++i) {
            __m128d x[kBanks];
            const __m128d carried = _mm_mul_pd(last, hidden);
            for (int32_t b = 0; b < kBanks; ++b)
                x[b] = chained ? _mm_add_pd(_mm_set_pd(right[b][i], left[b][i]), carried)
                               : _mm_set_pd(right[b][i], left[b][i]);
            ShaperBank::shapeLanesTogether(pointers, type, x, drive, inputGain, outputGain, kBanks);
            last = _mm_add_pd(_mm_add_pd(x[0], x[1]), _mm_add_pd(x[2], x[3]));
            sum = _mm_add_pd(sum, last);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * left[0].size());
}

void togetherTypes(benchmark::internal::Benchmark* b)
{
    for (int64_t type : {6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 22, 25, 26, 27, 29, 31, 32})
        for (int64_t wide : {0, 1})
            for (int64_t chained : {0, 1}) b->Args({type, wide, chained});
}

void allTypes(benchmark::internal::Benchmark* b)
{
    for (int64_t type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type)
        b->Args({type, 0});
    for (int64_t type : {6, 16, 19}) b->Args({type, 1});
    for (int64_t type : {6, 19, 28, 31}) b->Args({type, 2});
}

BENCHMARK(scalar_channels)->DenseRange(DistortionType::FirstShaper, DistortionType::LastShaper);
BENCHMARK(paired)->Apply(allTypes);
BENCHMARK(block)->Apply(allTypes);
BENCHMARK(frames_together)->Apply(togetherTypes);
BENCHMARK(block_runs)->ArgsProduct({{8, 10, 16, 17, 19, 22}, {8, 16, 32, 64}, {0, 1}, {0}});
BENCHMARK(block_runs)->ArgsProduct({{8, 10, 16, 17}, {8, 16, 32, 64}, {1}, {1}});

} // namespace
