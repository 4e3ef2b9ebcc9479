// The shaper's curve stage with AVX2 registers. This file alone is built with
// -mavx2 and with floating-point contraction off, so every lane does exactly
// the adds, multiplies, divides and bit operations of the paired path
// (ShaperBankPair.h, LaneMathShort2.h) in the same order, unfused. Its lane
// functions (LaneMathShort4.h and the ones below) have internal linkage: the
// SSE2 ones are inline functions of shared headers, and an AVX-compiled
// instance of them must not stand in for theirs at link time. It runs only
// where shaperCurvesAvxSupported() found AVX2.
#include "engine/dsp/shaper/ShaperCurvesAvx2.h"

#include <immintrin.h>

#include "engine/dsp/math/LaneMathShort4.h"
#include "engine/dsp/shaper/ShaperBrokenHalf4.h"

namespace Larkvane {

namespace {

// Valve Push-Pull's constants, as the paired path's.
constexpr double kPushPullTwiceSechSquared = 1.889083503898602;
constexpr double kPushPullTanhSquared = 0.055458248050698954;

// Frames k and k + 1 of an array of lane pairs; frame k twice for the last
// frame of an odd run.
inline Lanes4 frames(const __m128d* v, int32_t k, bool both)
{
    return both ? _mm256_loadu_pd(reinterpret_cast<const double*>(v + k)) : _mm256_set_m128d(v[k], v[k]);
}

// A per-frame scalar in both lanes of its frame.
inline Lanes4 perFrame(double first, double second) { return _mm256_set_pd(second, second, first, first); }

// v[k] and v[k + 1] so, or v[k] in all four lanes for the last frame of an odd run.
inline Lanes4 perFrame(const double* v, int32_t k, bool both)
{
    if (!both) return _mm256_set1_pd(v[k]);
    return _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(v + k)), 0x50);
}

inline void store(__m128d* to, int32_t k, bool both, Lanes4 v)
{
    if (both)
        _mm256_storeu_pd(reinterpret_cast<double*>(to + k), v);
    else
        to[k] = _mm256_castpd256_pd128(v);
}

} // namespace

namespace {

// The curves that nest one function in another: the inner one for every
// frame of the range first (kept in y), then the outer one, so that the
// frames' chains run side by side instead of each frame's two in a row.
template <int32_t Type>
void nestedCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t m)
{
    for (int32_t k = begin; k < m; k += 2) {
        const bool both = k + 1 < m;
        const int32_t k1 = both ? k + 1 : k;
        const Lanes4 Y = frames(f.Y, k, both);
        if constexpr (Type == DistortionType::ValveWarm) {
            const Lanes4 b = perFrame(0.25 * f.d[k] + 0.12, 0.25 * f.d[k1] + 0.12);
            const Lanes4 bias = perFrame(f.valveBias, k, both);
            store(f.y, k, both, add(mul(1.4, sub(tanh(add(mul(0.8, Y), b)), bias)), 0.12));
        }
        if constexpr (Type == DistortionType::ValvePushPull)
            store(f.y, k, both,
                  tanhSumAtOffsets(mul(0.9, Y), kPushPullTwiceSechSquared, kPushPullTanhSquared));
        if constexpr (Type == DistortionType::SiliconFuzz) store(f.y, k, both, atan(mul(1.5, Y)));
    }
    for (int32_t k = begin; k < m; k += 2) {
        const bool both = k + 1 < m;
        const Lanes4 inner = frames(f.y, k, both);
        const Lanes4 og = perFrame(f.outputGain, k, both);
        if constexpr (Type == DistortionType::ValveWarm)
            store(f.y, k, both, mul(mul(1.15, sub(tanh(inner), broadcast(f.tanhOfValveRest))), og));
        if constexpr (Type == DistortionType::ValvePushPull)
            store(f.y, k, both, mul(mul(0.72, tanh(mul(1.2, inner))), og));
        if constexpr (Type == DistortionType::SiliconFuzz)
            store(f.y, k, both, mul(mul(0.82, tanh(mul(2.4, inner))), og));
    }
}

// Console Drive: the tanh term and atan's reduction for the frames of the
// range first, then atan's polynomial, for the same reason.
void consoleCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t m)
{
    constexpr int32_t kChunk = 8;
    for (; begin < m; begin += kChunk) {
        const int32_t end = begin + kChunk < m ? begin + kChunk : m;
        Lanes4 scaled[kChunk / 2], reduced[kChunk / 2];
        for (int32_t k = begin, j = 0; k < end; k += 2, ++j) {
            const bool both = k + 1 < end;
            const Lanes4 x = frames(f.xs + 1, k, both);
            const Lanes4 p = frames(f.xs, k, both);
            const Lanes4 d = perFrame(f.d, k, both);
            const Lanes4 g = perFrame(f.inputGain, k, both);
            const Lanes4 edge = add(mul(mul(mul(sub(x, p), broadcast(0.22)), d), g), frames(f.Y, k, both));
            scaled[j] = mul(1.3, edge);
            reduced[j] = atanReduced(scaled[j]);
            store(f.y, k, both, mul(0.08, tanh(mul(3.0, edge))));
        }
        for (int32_t k = begin, j = 0; k < end; k += 2, ++j) {
            const bool both = k + 1 < end;
            const Lanes4 r = add(frames(f.y, k, both), mul(0.82, atanFrom(scaled[j], reduced[j])));
            store(f.y, k, both, mul(r, perFrame(f.outputGain, k, both)));
        }
    }
}

} // namespace

template <int32_t Type>
void shapeCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t m)
{
    static_assert(hasCurvesAvx(Type), "the AVX2 curve stage is for the types hasCurvesAvx names");
    if constexpr (Type == DistortionType::ValveWarm || Type == DistortionType::ValvePushPull ||
                  Type == DistortionType::SiliconFuzz) {
        nestedCurvesAvx<Type>(f, begin, m);
        return;
    }
    if constexpr (Type == DistortionType::ConsoleDrive) {
        consoleCurvesAvx(f, begin, m);
        return;
    }
    for (int32_t k = begin; k < m; k += 2) {
        const bool both = k + 1 < m;
        const int32_t k1 = both ? k + 1 : k;
        const Lanes4 Y = frames(f.Y, k, both);
        const Lanes4 og = perFrame(f.outputGain, k, both);
        if constexpr (Type == DistortionType::ValveStarved) {
            const double d0 = f.d[k], d1 = f.d[k1];
            const Lanes4 e = frames(f.e, k, both);
            const Lanes4 g = perFrame(f.inputGain, k, both);
            const Lanes4 h = div(Y, add(mul(mul(perFrame(0.6 * d0, 0.6 * d1), e), g), 1.0));
            const Lanes4 sag = div(e, add(add(perFrame(0.012 * d0 * d0, 0.012 * d1 * d1), e), 0.001));
            const Lanes4 positive = greaterOrEqual(h, _mm256_setzero_pd());
            const Lanes4 t = tanh(select(positive, mul(1.7, h), mul(2.4, h)));
            store(f.y, k, both,
                  mul(mul(mul(select(positive, broadcast(0.85), broadcast(0.55)), t), sag), og));
        }
        if constexpr (Type == DistortionType::GermaniumBroken) {
            const double d0 = f.d[k], d1 = f.d[k1];
            const Lanes4 e = frames(f.e, k, both);
            const Lanes4 v = mul(perFrame(0.25 * d0, 0.25 * d1), _mm256_min_pd(mul(5.0, e), broadcast(1.0)));
            const Lanes4 u = perFrame(0.3 * d0 * d0 + 0.04, 0.3 * d1 * d1 + 0.04);
            // brokenHalf(v, u) is +0 where |v| <= u (v >= 0), and y - +0 is y.
            const Lanes4 shaped = _mm256_movemask_pd(greater(absolute(v), u)) == 0
                                      ? brokenHalf(add(Y, v), u)
                                      : sub(brokenHalf(add(Y, v), u), brokenHalf(v, u));
            const Lanes4 r =
                div(mul(shaped, e), add(add(perFrame(0.025 * d0 * d0, 0.025 * d1 * d1), e), 0.001));
            store(f.y, k, both, mul(r, og));
        }
        if constexpr (Type == DistortionType::JfetDrive) {
            const Lanes4 t = tanh(Y);
            const Lanes4 shifted = tanh(add(Y, 0.25));
            const Lanes4 r = add(mul(0.9, sub(shifted, broadcast(f.tanhOfJfetBias))), mul(mul(0.18, t), t));
            store(f.y, k, both, mul(r, og));
        }
        if constexpr (Type == DistortionType::MosfetDrive) {
            const Lanes4 knee =
                select(greaterOrEqual(Y, _mm256_setzero_pd()), broadcast(0.88), broadcast(0.43));
            store(f.y, k, both, mul(mul(knee, tanh(div(Y, knee))), og));
        }
        if constexpr (Type == DistortionType::TransformerIron) store(f.t, k, both, tanh(Y));
        if constexpr (Type == DistortionType::TapeSaturation || Type == DistortionType::ConsoleDrive) {
            const Lanes4 x = frames(f.xs + 1, k, both);
            const Lanes4 p = frames(f.xs, k, both);
            const Lanes4 d = perFrame(f.d, k, both);
            const Lanes4 g = perFrame(f.inputGain, k, both);
            if constexpr (Type == DistortionType::TapeSaturation) {
                Lanes4 half;
                store(f.t, k, both, tanhWithHalf(Y, half));
                store(f.u, k, both, add(mul(mul(mul(sub(x, p), broadcast(0.28)), d), g), Y));
                store(f.y, k, both, mul(0.22, half));
            } else { // Console Drive
                const Lanes4 edge = add(mul(mul(mul(sub(x, p), broadcast(0.22)), d), g), Y);
                const Lanes4 r = add(mul(0.08, tanh(mul(3.0, edge))), mul(0.82, atan(mul(1.3, edge))));
                store(f.y, k, both, mul(r, og));
            }
        }
    }
}

template <int32_t Type>
void shapeMemoryCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t m)
{
    for (int32_t k = begin; k < m; k += 2) {
        const bool both = k + 1 < m;
        const int32_t k1 = both ? k + 1 : k;
        const Lanes4 memory = frames(f.memories, k, both);
        const Lanes4 og = perFrame(f.outputGain, k, both);
        if constexpr (Type == DistortionType::TapeSaturation) {
            const Lanes4 scaled = mul(perFrame(0.22 * f.d[k], 0.22 * f.d[k1]), memory);
            const Lanes4 shaped =
                add(mul(0.78, tanh(add(frames(f.u, k, both), scaled))), frames(f.y, k, both));
            store(f.y, k, both, mul(shaped, og));
        }
        if constexpr (Type == DistortionType::TransformerIron) {
            const Lanes4 scaled = mul(perFrame(0.5 * f.d[k], 0.5 * f.d[k1]), memory);
            const Lanes4 shaped = sub(tanh(add(scaled, frames(f.Y, k, both))),
                                      mul(perFrame(0.16 * f.d[k], 0.16 * f.d[k1]), memory));
            store(f.y, k, both, mul(shaped, og));
        }
    }
}

// The stage of every type hasCurvesAvx names (the block path's calls fail
// to link without theirs), and the memory curves of Tape and Iron.
template void shapeMemoryCurvesAvx<DistortionType::TapeSaturation>(const ShaperCurveFrames&, int32_t,
                                                                   int32_t);
template void shapeMemoryCurvesAvx<DistortionType::TransformerIron>(const ShaperCurveFrames&, int32_t,
                                                                    int32_t);
template void shapeCurvesAvx<DistortionType::TransformerIron>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::ValveWarm>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::ValvePushPull>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::ValveStarved>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::GermaniumBroken>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::SiliconFuzz>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::JfetDrive>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::MosfetDrive>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::TapeSaturation>(const ShaperCurveFrames&, int32_t, int32_t);
template void shapeCurvesAvx<DistortionType::ConsoleDrive>(const ShaperCurveFrames&, int32_t, int32_t);

} // namespace Larkvane
