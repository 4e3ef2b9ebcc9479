/*
 * Runs the fuzz over four or eight channels in parallel lanes. runLanes copies each channel's
 * filter state into Pack registers once, steps every frame with the same formulas as the
 * one-channel model, and writes the registers back after the last frame; during the run only the
 * pots and coefficient cache are updated in the Fuzz objects, by advancePots. The register
 * wrappers and lookup exist in an SSE2 and an AVX form, and Pack repeats them over K registers, so
 * one template serves both widths and both lane counts. A lane whose output turns non-finite is
 * reset to rest while the other lanes go on.
 */
#pragma once
// The Disto Fuzz run over several channels at once, for FuzzLanes.cpp (SSE2)
// and FuzzLanesAvx.cpp (AVX) only. Everything here has internal linkage, so
// each of the two files gets its own copy built with its own instruction set.
// Per lane the same IEEE operations in the same order as Fuzz::processPairRun.
#include "engine/dsp/Fuzz.h"
#include "engine/dsp/FuzzTransferTable.h"

#include <immintrin.h>

#include <cfloat>
#include <cstring>

namespace Larkvane {

namespace {

namespace fuzzlanes {

// The circuit's constants, as in Fuzz.cpp.
constexpr double kLowPassInput = 0.9302847925323914;
constexpr double kLowPassPole = 0.8605695850647829;
constexpr double kTwoPole1 = 1.8405051250752198;
constexpr double kTwoPole2 = 0.8612942439318627;
constexpr double kTwoPoleGain = 0.9254498422517706;
constexpr double kBias = -3.571981;
constexpr double kRestLevel = 117.70440740740739;
constexpr double kPotSmoothing = 0.993;

// Bitwise comparison, so 0.0 and -0.0 count as different and a NaN matches an identical NaN,
// unlike ==.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline double limitUnit(float v)
{
    if (!(v >= 0.0f)) return 0.0;
    return v > 1.0f ? 1.0 : static_cast<double>(v);
}

// Fuzz's pot step: both pots one sample on, the coefficients computed anew
// when a pot's bits changed or the cache was invalid. True when they were.
inline bool advancePots(Fuzz& f, double driveStep, double volumeStep)
{
    // The same smoothing step as Fuzz::processInPlace, written straight into the channel.
    f.drivePot = kPotSmoothing * f.drivePot + driveStep;
    f.volumePot = kPotSmoothing * f.volumePot + volumeStep;
    // Once neither pot changes in its last bit from one sample to the next, the cached
    // coefficients are reused instead of re-evaluating the quadratics.
    if (f.cacheValid && sameBits(f.drivePot, f.cachedDrivePot) && sameBits(f.volumePot, f.cachedVolumePot))
        return false;
    f.networkCoefficients(f.drivePot, f.volumePot, f.cachedA, f.cachedB);
    f.cachedDrivePot = f.drivePot;
    f.cachedVolumePot = f.volumePot;
    f.cacheValid = true;
    return true;
}

// ---- two lanes in an SSE2 register ----

inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
inline __m128d div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
inline __m128d bitAnd(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
inline void splat(__m128d& r, double v) { r = _mm_set1_pd(v); }
inline void gather(__m128d& r, const double* v) { r = _mm_loadu_pd(v); }
inline void scatter(double* v, __m128d r) { _mm_storeu_pd(v, r); }
inline __m128d magnitude(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
// A lane with |x| below 1e-24 is masked to +0.0; NaN fails the comparison and passes through, as
// with the scalar fabs test.
inline __m128d flushTiny(__m128d x) { return _mm_andnot_pd(_mm_cmplt_pd(magnitude(x), _mm_set1_pd(1e-24)), x); }
// All-ones for finite lanes: infinity exceeds DBL_MAX and NaN fails the comparison.
inline __m128d finiteMask(__m128d x) { return _mm_cmple_pd(magnitude(x), _mm_set1_pd(DBL_MAX)); }
inline int laneBits(__m128d mask) { return _mm_movemask_pd(mask); }
inline void loadFloats(__m128d& r, const float* p)
{
    // Loads exactly two floats (64 bits) and widens them, so the read stays within this register's
    // lanes of the frame.
    r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// The float32 results stored; returns them widened again for the finite check.
inline __m128d storeFloats(float* p, __m128d e)
{
    // Narrowing first turns a double too large for float into infinity, and the widened result
    // lets finiteMask catch it, as a check on the stored float would.
    const __m128 narrowed = _mm_cvtpd_ps(e);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(narrowed));
    return _mm_cvtps_pd(narrowed);
}

inline __m128d lookup(__m128d t)
{
    const FuzzTransferTable& table = kFuzzTransferTable;
    // Example: position 3.25 gives index 3, r = 0.25 and 0.75 * v[3] + 0.25 * v[4]; position -0.5
    // truncates to index 0, r = -0.5, giving 1.5 * v[0] - 0.5 * v[1].
    const __m128d position = _mm_mul_pd(_mm_sub_pd(t, _mm_set1_pd(static_cast<double>(table.minimumInput))),
                                        _mm_set1_pd(static_cast<double>(table.pointsPerUnit)));
    const int32_t count = table.pointCount;
    const __m128i index = _mm_cvttpd_epi32(position);
    // Truncation is toward zero; masking keeps the pair load inside the wide table for any index,
    // including out-of-range and NaN conversions whose interpolated results are replaced below.
    const int32_t i0 = _mm_cvtsi128_si32(index) & kFuzzTransferWideMask;
    const int32_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)) & kFuzzTransferWideMask;
    const __m128d points0 = _mm_loadu_pd(&kFuzzTransferWide.values[i0]);
    const __m128d points1 = _mm_loadu_pd(&kFuzzTransferWide.values[i1]);
    // lower holds v[i0] and v[i1], upper v[i0 + 1] and v[i1 + 1], one lane per input.
    const __m128d lower = _mm_unpacklo_pd(points0, points1);
    const __m128d upper = _mm_unpackhi_pd(points0, points1);
    const __m128d r = _mm_sub_pd(position, _mm_cvtepi32_pd(index));
    // Computed as (index + 1) - position rather than 1 - r, which can round differently.
    const __m128d oneMinusR = _mm_sub_pd(_mm_cvtepi32_pd(_mm_add_epi32(index, _mm_set1_epi32(1))), position);
    const __m128d between = _mm_add_pd(_mm_mul_pd(lower, oneMinusR), _mm_mul_pd(upper, r));

    const __m128d top = _mm_set1_pd(static_cast<double>(count - 1));
    // Inside means -1 < position < pointCount - 1; when every lane is inside, the interpolation is
    // returned as it is.
    const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(position, _mm_set1_pd(-1.0)), _mm_cmplt_pd(position, top));
    if (_mm_movemask_pd(inside) == 3) return between;
    // The outside masks exclude one another: below takes the first table value, above the last,
    // and a NaN position passes on as NaN.
    const __m128d below = _mm_cmple_pd(position, _mm_set1_pd(-1.0));
    const __m128d above = _mm_cmpge_pd(position, top);
    const __m128d unordered = _mm_cmpunord_pd(position, position);
    __m128d outside = _mm_and_pd(unordered, position);
    outside = _mm_or_pd(outside, _mm_and_pd(below, _mm_set1_pd(static_cast<double>(table.values[0]))));
    outside = _mm_or_pd(outside, _mm_and_pd(above, _mm_set1_pd(static_cast<double>(table.values[count - 1]))));
    // Each lane keeps either its interpolation or its outside value, never both.
    return _mm_or_pd(_mm_and_pd(inside, between), outside);
}

// ---- four lanes in an AVX register ----
#ifdef __AVX__

inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m256d div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
inline __m256d bitAnd(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
inline void splat(__m256d& r, double v) { r = _mm256_set1_pd(v); }
inline void gather(__m256d& r, const double* v) { r = _mm256_loadu_pd(v); }
inline void scatter(double* v, __m256d r) { _mm256_storeu_pd(v, r); }
inline __m256d magnitude(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
inline __m256d flushTiny(__m256d x)
{
    return _mm256_andnot_pd(_mm256_cmp_pd(magnitude(x), _mm256_set1_pd(1e-24), _CMP_LT_OS), x);
}
inline __m256d finiteMask(__m256d x) { return _mm256_cmp_pd(magnitude(x), _mm256_set1_pd(DBL_MAX), _CMP_LE_OS); }
inline int laneBits(__m256d mask) { return _mm256_movemask_pd(mask); }
// Four floats, this register's lanes of the frame.
inline void loadFloats(__m256d& r, const float* p) { r = _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d storeFloats(float* p, __m256d e)
{
    const __m128 narrowed = _mm256_cvtpd_ps(e);
    _mm_storeu_ps(p, narrowed);
    return _mm256_cvtps_pd(narrowed);
}

inline __m256d lookup(__m256d t)
{
    const FuzzTransferTable& table = kFuzzTransferTable;
    const __m256d position =
        _mm256_mul_pd(_mm256_sub_pd(t, _mm256_set1_pd(static_cast<double>(table.minimumInput))),
                      _mm256_set1_pd(static_cast<double>(table.pointsPerUnit)));
    const int32_t count = table.pointCount;
    const __m128i index = _mm256_cvttpd_epi32(position);
    // All four indices are masked at once before the four pair loads.
    const __m128i masked = _mm_and_si128(index, _mm_set1_epi32(kFuzzTransferWideMask));
    const __m128d points0 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_cvtsi128_si32(masked)]);
    const __m128d points1 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 1)]);
    const __m128d points2 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 2)]);
    const __m128d points3 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 3)]);
    // even holds the pairs for lanes 0 and 2, odd for 1 and 3; the per-half unpacks then put the
    // four lower values, and the four upper ones, in lane order 0..3.
    const __m256d even = _mm256_set_m128d(points2, points0);
    const __m256d odd = _mm256_set_m128d(points3, points1);
    const __m256d lower = _mm256_unpacklo_pd(even, odd);
    const __m256d upper = _mm256_unpackhi_pd(even, odd);
    const __m256d r = _mm256_sub_pd(position, _mm256_cvtepi32_pd(index));
    const __m256d oneMinusR =
        _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(index, _mm_set1_epi32(1))), position);
    const __m256d between = _mm256_add_pd(_mm256_mul_pd(lower, oneMinusR), _mm256_mul_pd(upper, r));

    const __m256d top = _mm256_set1_pd(static_cast<double>(count - 1));
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(position, _mm256_set1_pd(-1.0), _CMP_GT_OS),
                                         _mm256_cmp_pd(position, top, _CMP_LT_OS));
    if (_mm256_movemask_pd(inside) == 15) return between;
    const __m256d below = _mm256_cmp_pd(position, _mm256_set1_pd(-1.0), _CMP_LE_OS);
    const __m256d above = _mm256_cmp_pd(position, top, _CMP_GE_OS);
    const __m256d unordered = _mm256_cmp_pd(position, position, _CMP_UNORD_Q);
    __m256d outside = _mm256_and_pd(unordered, position);
    outside = _mm256_or_pd(outside, _mm256_and_pd(below, _mm256_set1_pd(static_cast<double>(table.values[0]))));
    outside = _mm256_or_pd(outside,
                           _mm256_and_pd(above, _mm256_set1_pd(static_cast<double>(table.values[count - 1]))));
    return _mm256_or_pd(_mm256_and_pd(inside, between), outside);
}

#endif

// ---- K registers of R side by side: K * (lanes of R) lanes ----

template <class R> constexpr int kRegisterLanes = sizeof(R) / sizeof(double);

// Lane j is element j % width of r[j / width]. runFuzzLanes4 uses two 128-bit registers,
// runFuzzLanes8 four; each operator below works on every register on its own, so their chains can
// overlap.
template <class R, int K> struct Pack {
    static constexpr int kLanes = K * kRegisterLanes<R>;
    R r[K];
};

template <class R, int K> inline Pack<R, K> operator+(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = add(a.r[i], b.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> operator-(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = sub(a.r[i], b.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> operator*(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = mul(a.r[i], b.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> operator/(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = div(a.r[i], b.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> operator&(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = bitAnd(a.r[i], b.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> splatPack(double v)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) splat(o.r[i], v);
    return o;
}
template <class R, int K> inline Pack<R, K> flushTiny(const Pack<R, K>& a)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = flushTiny(a.r[i]);
    return o;
}
template <class R, int K> inline Pack<R, K> lookup(const Pack<R, K>& a)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = lookup(a.r[i]);
    return o;
}

// One field of every channel, lane j from channel j.
template <class R, int K, class Field> inline Pack<R, K> lanesOf(Fuzz* const* channels, Field field)
{
    constexpr int L = Pack<R, K>::kLanes;
    alignas(32) double v[L];
    for (int j = 0; j < L; ++j) v[j] = field(*channels[j]);
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) gather(o.r[i], v + i * kRegisterLanes<R>);
    return o;
}
// The reverse of lanesOf: registers to a buffer, then lane j's value into channel j.
template <class R, int K, class Field> inline void storeLanes(Fuzz* const* channels, const Pack<R, K>& p, Field field)
{
    constexpr int L = Pack<R, K>::kLanes;
    alignas(32) double v[L];
    for (int i = 0; i < K; ++i) scatter(v + i * kRegisterLanes<R>, p.r[i]);
    for (int j = 0; j < L; ++j) field(*channels[j]) = v[j];
}

// Fuzz::processPairRun's steps on every lane: n frames, frame s of channel j
// in frames[s * L + j], in place; each channel's drive and volume held.
template <class R, int K> void runLanes(Fuzz* const* channels, float* frames, int32_t n)
{
    using P = Pack<R, K>;
    constexpr int L = P::kLanes;
    // Targets are read once for the whole run, so each channel's drive and volume hold until it
    // ends.
    double driveStep[L], volumeStep[L];
    for (int j = 0; j < L; ++j) {
        driveStep[j] = (1.0 - kPotSmoothing) * (1.0 - limitUnit(channels[j]->drive));
        volumeStep[j] = (1.0 - kPotSmoothing) * (1.0 - limitUnit(channels[j]->volume));
    }

    // Filter state lives in registers for the run; the Fuzz fields are written back only after the
    // last frame.
    P w1[5];
    for (int k = 0; k < 5; ++k) w1[k] = lanesOf<R, K>(channels, [k](Fuzz& f) { return f.inputHistory[k]; });
    P networkOutput = lanesOf<R, K>(channels, [](Fuzz& f) { return f.networkOutput; });
    P lowPassPrev[3], twoPolePrev1[3], twoPolePrev2[3], feedbackPrev[3], curvePrev1[3], curvePrev2[3],
        outputPrev[3];
    for (int i = 0; i < 3; ++i) {
        lowPassPrev[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].lowPassPrev; });
        twoPolePrev1[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].twoPolePrev1; });
        twoPolePrev2[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].twoPolePrev2; });
        feedbackPrev[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].feedbackPrev; });
        curvePrev1[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].curvePrev1; });
        curvePrev2[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].curvePrev2; });
        outputPrev[i] = lanesOf<R, K>(channels, [i](Fuzz& f) { return f.stages[i].outputPrev; });
    }
    // Rate-dependent gains and poles differ per channel; the fixed circuit constants below are the
    // same in every lane.
    const P feedbackGain = lanesOf<R, K>(channels, [](Fuzz& f) { return f.feedbackGain; });
    const P feedbackPole = lanesOf<R, K>(channels, [](Fuzz& f) { return f.feedbackPole; });
    const P couplingGain = lanesOf<R, K>(channels, [](Fuzz& f) { return f.couplingGain; });
    const P couplingPole = lanesOf<R, K>(channels, [](Fuzz& f) { return f.couplingPole; });
    const P lowPassInput = splatPack<R, K>(kLowPassInput);
    const P lowPassPole = splatPack<R, K>(kLowPassPole);
    const P twoPole1 = splatPack<R, K>(kTwoPole1);
    const P twoPole2 = splatPack<R, K>(kTwoPole2);
    const P twoPoleGain = splatPack<R, K>(kTwoPoleGain);
    const P two = splatPack<R, K>(2.0);
    const P bias = splatPack<R, K>(kBias);
    const P restLevel = splatPack<R, K>(kRestLevel);

    // The coefficients are read again only when a pot step computed them anew.
    P a[6] = {}, b[6] = {};
    // false forces the first frame to gather the coefficients even when no pot step recomputed
    // them, since a valid cache from an earlier run may hold them.
    bool loaded = false;
    for (int32_t s = 0; s < n; ++s) {
        bool fresh = !loaded;
        // advancePots comes before || so every channel's pots advance every frame; the other way
        // round, short-circuiting would skip channels once fresh was true.
        for (int j = 0; j < L; ++j) fresh = advancePots(*channels[j], driveStep[j], volumeStep[j]) || fresh;
        // One channel's change reloads all lanes, because the coefficients are gathered as whole
        // registers.
        if (fresh) {
            for (int k = 0; k < 6; ++k) {
                a[k] = lanesOf<R, K>(channels, [k](Fuzz& f) { return f.cachedA[k]; });
                b[k] = lanesOf<R, K>(channels, [k](Fuzz& f) { return f.cachedB[k]; });
            }
            loaded = true;
        }
        // Frames are interleaved: channel j of frame s is at s * L + j, so an eight-lane frame
        // takes eight floats.
        float* frame = frames + static_cast<ptrdiff_t>(s) * L;
        P x;
        for (int i = 0; i < K; ++i) loadFloats(x.r[i], frame + i * kRegisterLanes<R>);
        // The sum starts at a[1] * w1[0] and adds the later terms in order before dividing by
        // a[0], the same order as the sum in Fuzz::processInPlace.
        P feedback = a[1] * w1[0];
        for (int k = 2; k < 6; ++k) feedback = feedback + a[k] * w1[k - 1];
        const P w = x - feedback / a[0];
        P forward = b[0] * w;
        for (int k = 1; k < 6; ++k) forward = forward + b[k] * w1[k - 1];
        const P y = forward / a[0];
        // After the shift, w1[k] holds the value from k + 1 samples back.
        for (int k = 4; k > 0; --k) w1[k] = w1[k - 1];
        w1[0] = flushTiny(w);

        P e = y;
        P ePrev = networkOutput;
        networkOutput = flushTiny(y);
        for (int i = 0; i < 3; ++i) {
            const P u = lowPassInput * (e + ePrev) - lowPassPole * lowPassPrev[i];
            // The parentheses fix the left-to-right order of the scalar expression, so every lane
            // rounds identically.
            const P v = (u - twoPole1 * twoPolePrev1[i]) - twoPole2 * twoPolePrev2[i];
            const P l = twoPoleGain * ((v + two * twoPolePrev1[i]) + twoPolePrev2[i]);
            const P f = feedbackGain * (curvePrev1[i] + curvePrev2[i]) + feedbackPole * feedbackPrev[i];
            const P W = lookup((l + f) + bias) - restLevel;
            const P h = couplingGain * (W - curvePrev1[i]) + couplingPole * outputPrev[i];
            lowPassPrev[i] = flushTiny(u);
            twoPolePrev2[i] = twoPolePrev1[i];
            twoPolePrev1[i] = flushTiny(v);
            feedbackPrev[i] = flushTiny(f);
            curvePrev2[i] = curvePrev1[i];
            curvePrev1[i] = W;
            // Read before outputPrev is overwritten below, so the next stage sees its input's
            // previous value.
            ePrev = outputPrev[i];
            e = h;
            outputPrev[i] = flushTiny(h);
        }

        // A lane whose float32 output or network output is not finite
        // starts again from rest, as processPairRun's channels do.
        int failed = 0;
        P keep;
        for (int i = 0; i < K; ++i) {
            // keep is all-ones in a lane only when its stored float and its y are both finite, and
            // failed gets one bit per lane that is not. Example with two SSE2 registers: if only
            // lane 0 of r[1] fails, laneBits gives 0b10, xor 0b11 leaves 0b01, and the shift by 2
            // sets bit 2, channel 2.
            keep.r[i] = bitAnd(finiteMask(storeFloats(frame + i * kRegisterLanes<R>, e.r[i])), finiteMask(y.r[i]));
            failed |= (laneBits(keep.r[i]) ^ ((1 << kRegisterLanes<R>) - 1)) << (i * kRegisterLanes<R>);
        }
        if (failed != 0) {
            // ANDing with keep zeroes the failed lanes' register state, which the final write-back
            // then stores into the channel; other lanes keep their bits.
            for (int k = 0; k < 5; ++k) w1[k] = w1[k] & keep;
            networkOutput = networkOutput & keep;
            for (int i = 0; i < 3; ++i) {
                lowPassPrev[i] = lowPassPrev[i] & keep;
                twoPolePrev1[i] = twoPolePrev1[i] & keep;
                twoPolePrev2[i] = twoPolePrev2[i] & keep;
                feedbackPrev[i] = feedbackPrev[i] & keep;
                curvePrev1[i] = curvePrev1[i] & keep;
                curvePrev2[i] = curvePrev2[i] & keep;
                outputPrev[i] = outputPrev[i] & keep;
            }
            for (int j = 0; j < L; ++j) {
                if ((failed >> j) & 1) {
                    // clearState sets the channel's pots back to 0 at once, so its next
                    // advancePots starts from rest; the zero replaces the float stored above.
                    channels[j]->clearState();
                    frame[j] = 0.0f;
                }
            }
        }
    }

    // Writes back all register-held state; the pots and coefficient cache were already kept
    // current by advancePots.
    for (int k = 0; k < 5; ++k) storeLanes(channels, w1[k], [k](Fuzz& f) -> double& { return f.inputHistory[k]; });
    storeLanes(channels, networkOutput, [](Fuzz& f) -> double& { return f.networkOutput; });
    for (int i = 0; i < 3; ++i) {
        storeLanes(channels, lowPassPrev[i], [i](Fuzz& f) -> double& { return f.stages[i].lowPassPrev; });
        storeLanes(channels, twoPolePrev1[i], [i](Fuzz& f) -> double& { return f.stages[i].twoPolePrev1; });
        storeLanes(channels, twoPolePrev2[i], [i](Fuzz& f) -> double& { return f.stages[i].twoPolePrev2; });
        storeLanes(channels, feedbackPrev[i], [i](Fuzz& f) -> double& { return f.stages[i].feedbackPrev; });
        storeLanes(channels, curvePrev1[i], [i](Fuzz& f) -> double& { return f.stages[i].curvePrev1; });
        storeLanes(channels, curvePrev2[i], [i](Fuzz& f) -> double& { return f.stages[i].curvePrev2; });
        storeLanes(channels, outputPrev[i], [i](Fuzz& f) -> double& { return f.stages[i].outputPrev; });
    }
}

} // namespace fuzzlanes

} // namespace

} // namespace Larkvane
