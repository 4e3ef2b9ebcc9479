// Our exp, log and tanh, scalar and on two SSE2 lanes, against the library's.
#include "engine/dsp/math/LaneMath2.h"
#include "engine/dsp/math/LaneMathShort2.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Larkvane;

namespace {

// Returns 4096 values spread over [offset - 4, offset + 4) in golden-ratio steps; for example, i =
// 1 gives 0.618 * 8 - 4, about 0.944. The offset of 4.5 keeps log's inputs in [0.5, 8.5), and -4
// keeps expm1's inputs in [-8, 0).
std::vector<double> inputs(double offset)
{
    std::vector<double> xs(4096);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = std::fmod(i * 0.61803398875, 1.0) * 8.0 - 4.0 + offset;
    return xs;
}

// The function is a template argument so each call can be inlined. Items are counted as iterations
// times 4096, so the reported rate is per value.
template <double (*F)(double)>
void scalar(benchmark::State& state, double offset)
{
    const std::vector<double> xs = inputs(offset);
    std::vector<double> out(xs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < xs.size(); ++i) out[i] = F(xs[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * xs.size());
}

// Loads and stores two doubles at a time, unaligned. Because the size of 4096 is even, &xs[i + 1]
// is always in range.
template <__m128d (*F)(__m128d)>
void lanes(benchmark::State& state, double offset)
{
    const std::vector<double> xs = inputs(offset);
    std::vector<double> out(xs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < xs.size(); i += 2) _mm_storeu_pd(&out[i], F(_mm_loadu_pd(&xs[i])));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * xs.size());
}

// These wrappers give the overloaded library functions and the lane functions a single plain
// signature that fits the template parameters.
double libraryTanh(double x) { return std::tanh(x); }
double libraryExp(double x) { return std::exp(x); }
double libraryLog(double x) { return std::log(x); }
double ownTanh(double x) { return LaneMath::tanh(x); }
double ownExp(double x) { return LaneMath::exp(x); }
double ownLog(double x) { return LaneMath::log(x); }
__m128d laneTanh(__m128d x) { return LaneMath::tanh(x); }
__m128d laneExp(__m128d x) { return LaneMath::exp(x); }
__m128d laneLog(__m128d x) { return LaneMath::log(x); }
__m128d shortTanh(__m128d x) { return LaneMathShort::tanh(x); }
__m128d shortExpm1(__m128d x) { return LaneMathShort::expm1NonPositive(x); }
__m128d shortAtan(__m128d x) { return LaneMathShort::atan(x); }
__m128d shortSin(__m128d x) { return LaneMathShort::sin(x); }
double libraryExpm1(double x) { return std::expm1(x); }
double libraryAtan(double x) { return std::atan(x); }
double librarySin(double x) { return std::sin(x); }

// Each library function is registered next to the own scalar and lane forms, on the same inputs,
// so their figures compare directly.
void library_tanh(benchmark::State& state) { scalar<libraryTanh>(state, 0.0); }
BENCHMARK(library_tanh);
void own_tanh(benchmark::State& state) { scalar<ownTanh>(state, 0.0); }
BENCHMARK(own_tanh);
void lanes_tanh(benchmark::State& state) { lanes<laneTanh>(state, 0.0); }
BENCHMARK(lanes_tanh);
void short_tanh(benchmark::State& state) { lanes<shortTanh>(state, 0.0); }
BENCHMARK(short_tanh);
// The expm1 benchmarks use offset -4, so both forms see only inputs below zero.
void library_expm1(benchmark::State& state) { scalar<libraryExpm1>(state, -4.0); }
BENCHMARK(library_expm1);
void short_expm1(benchmark::State& state) { lanes<shortExpm1>(state, -4.0); }
BENCHMARK(short_expm1);
void library_atan(benchmark::State& state) { scalar<libraryAtan>(state, 0.0); }
BENCHMARK(library_atan);
void short_atan(benchmark::State& state) { lanes<shortAtan>(state, 0.0); }
BENCHMARK(short_atan);
void library_sin(benchmark::State& state) { scalar<librarySin>(state, 0.0); }
BENCHMARK(library_sin);
void short_sin(benchmark::State& state) { lanes<shortSin>(state, 0.0); }
BENCHMARK(short_sin);
void library_exp(benchmark::State& state) { scalar<libraryExp>(state, 0.0); }
BENCHMARK(library_exp);
void own_exp(benchmark::State& state) { scalar<ownExp>(state, 0.0); }
BENCHMARK(own_exp);
void lanes_exp(benchmark::State& state) { lanes<laneExp>(state, 0.0); }
BENCHMARK(lanes_exp);
// The log benchmarks use offset 4.5, so every input is positive.
void library_log(benchmark::State& state) { scalar<libraryLog>(state, 4.5); }
BENCHMARK(library_log);
void own_log(benchmark::State& state) { scalar<ownLog>(state, 4.5); }
BENCHMARK(own_log);
void lanes_log(benchmark::State& state) { lanes<laneLog>(state, 4.5); }
BENCHMARK(lanes_log);

} // namespace
