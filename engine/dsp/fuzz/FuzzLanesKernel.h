#pragma once
// The Disto Fuzz run over several channels at once, for FuzzLanes.cpp (SSE2)
// and FuzzLanesAvx.cpp (AVX), and the circuit's constants and lane helpers
// that Fuzz.cpp shares with them. Everything here has internal linkage, so
// each file gets its own copy built with its own instruction set.
// Per lane the same IEEE operations in the same order as Fuzz::processPairRun.
#include "engine/dsp/fuzz/Fuzz.h"
#include "engine/dsp/fuzz/FuzzLanes.h"
#include "engine/dsp/fuzz/FuzzTransferTable.h"

#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Larkvane {

namespace {

namespace fuzzlanes {

// GCC cannot see that the runs read the network coefficients before their
// first frame.
#pragma GCC diagnostic push
#if !defined(__clang__) // clang has no such warning (and warns of the unknown group)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The steps of one frame must be inlined into the run's loop, so the states
// stay in registers (GCC would otherwise call stageStep per stage).
#define KVX7_FUZZ_LANES_INLINE inline __attribute__((always_inline))

// The circuit's constants, as in Fuzz.cpp.
constexpr double kLowPassInput = 0.9302847925323914;
constexpr double kLowPassPole = 0.8605695850647829;
constexpr double kTwoPole1 = 1.8405051250752198;
constexpr double kTwoPole2 = 0.8612942439318627;
constexpr double kTwoPoleGain = 0.9254498422517706;
constexpr double kBias = -3.571981;
constexpr double kRestLevel = 117.70440740740739;
constexpr double kPotSmoothing = 0.993;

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
    f.drivePot = kPotSmoothing * f.drivePot + driveStep;
    f.volumePot = kPotSmoothing * f.volumePot + volumeStep;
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
// Fields o and o + 1 of two channels (p[0], p[1]) as two registers, lane j
// from p[j]: one unaligned load per channel, then the transposition.
inline void gatherPair(__m128d& a, __m128d& b, const double* const* p, int o)
{
    const __m128d r0 = _mm_loadu_pd(p[0] + o);
    const __m128d r1 = _mm_loadu_pd(p[1] + o);
    a = _mm_unpacklo_pd(r0, r1);
    b = _mm_unpackhi_pd(r0, r1);
}
inline void scatterPair(double* const* p, int o, __m128d a, __m128d b)
{
    _mm_storeu_pd(p[0] + o, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(p[1] + o, _mm_unpackhi_pd(a, b));
}
inline void scatterOne(double* const* p, int o, __m128d a)
{
    _mm_storel_pd(p[0] + o, a);
    _mm_storeh_pd(p[1] + o, a);
}
inline __m128d magnitude(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
inline __m128d flushTiny(__m128d x)
{
    return _mm_andnot_pd(_mm_cmplt_pd(magnitude(x), _mm_set1_pd(1e-24)), x);
}
inline __m128d finiteMask(__m128d x) { return _mm_cmple_pd(magnitude(x), _mm_set1_pd(DBL_MAX)); }
inline int laneBits(__m128d mask) { return _mm_movemask_pd(mask); }
inline void loadFloats(__m128d& r, const float* p)
{
    r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// The float32 results stored; returns them widened again for the finite check.
inline __m128d storeFloats(float* p, __m128d e)
{
    const __m128 narrowed = _mm_cvtpd_ps(e);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(narrowed));
    return _mm_cvtps_pd(narrowed);
}

KVX7_FUZZ_LANES_INLINE __m128d lookup(__m128d t)
{
    const FuzzTransferTable& table = kFuzzTransferTable;
    const __m128d position =
        _mm_mul_pd(_mm_sub_pd(t, _mm_set1_pd(static_cast<double>(kFuzzTransferMinimumInput))),
                   _mm_set1_pd(static_cast<double>(kFuzzTransferPointsPerUnit)));
    constexpr int32_t count = kFuzzTransferPointCount;
    const __m128i index = _mm_cvttpd_epi32(position);
    const int32_t i0 = _mm_cvtsi128_si32(index) & kFuzzTransferWideMask;
    const int32_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)) & kFuzzTransferWideMask;
    const __m128d points0 = _mm_loadu_pd(&kFuzzTransferWide.values[i0]);
    const __m128d points1 = _mm_loadu_pd(&kFuzzTransferWide.values[i1]);
    const __m128d lower = _mm_unpacklo_pd(points0, points1);
    const __m128d upper = _mm_unpackhi_pd(points0, points1);
    const __m128d r = _mm_sub_pd(position, _mm_cvtepi32_pd(index));
    const __m128d oneMinusR = _mm_sub_pd(_mm_cvtepi32_pd(_mm_add_epi32(index, _mm_set1_epi32(1))), position);
    const __m128d between = _mm_add_pd(_mm_mul_pd(lower, oneMinusR), _mm_mul_pd(upper, r));

    const __m128d top = _mm_set1_pd(static_cast<double>(count - 1));
    const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(position, _mm_set1_pd(-1.0)), _mm_cmplt_pd(position, top));
    if (_mm_movemask_pd(inside) == 3) return between;
    const __m128d below = _mm_cmple_pd(position, _mm_set1_pd(-1.0));
    const __m128d above = _mm_cmpge_pd(position, top);
    const __m128d unordered = _mm_cmpunord_pd(position, position);
    __m128d outside = _mm_and_pd(unordered, position);
    outside = _mm_or_pd(outside, _mm_and_pd(below, _mm_set1_pd(static_cast<double>(table.values[0]))));
    outside =
        _mm_or_pd(outside, _mm_and_pd(above, _mm_set1_pd(static_cast<double>(table.values[count - 1]))));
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
// The same for four channels p[0..3].
inline void gatherPair(__m256d& a, __m256d& b, const double* const* p, int o)
{
    const __m256d r02 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[0] + o)), _mm_loadu_pd(p[2] + o), 1);
    const __m256d r13 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[1] + o)), _mm_loadu_pd(p[3] + o), 1);
    a = _mm256_unpacklo_pd(r02, r13);
    b = _mm256_unpackhi_pd(r02, r13);
}
inline void scatterPair(double* const* p, int o, __m256d a, __m256d b)
{
    const __m256d r02 = _mm256_unpacklo_pd(a, b);
    const __m256d r13 = _mm256_unpackhi_pd(a, b);
    _mm_storeu_pd(p[0] + o, _mm256_castpd256_pd128(r02));
    _mm_storeu_pd(p[2] + o, _mm256_extractf128_pd(r02, 1));
    _mm_storeu_pd(p[1] + o, _mm256_castpd256_pd128(r13));
    _mm_storeu_pd(p[3] + o, _mm256_extractf128_pd(r13, 1));
}
inline void scatterOne(double* const* p, int o, __m256d a)
{
    scatterOne(p, o, _mm256_castpd256_pd128(a));
    scatterOne(p + 2, o, _mm256_extractf128_pd(a, 1));
}
inline __m256d magnitude(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
inline __m256d flushTiny(__m256d x)
{
    return _mm256_andnot_pd(_mm256_cmp_pd(magnitude(x), _mm256_set1_pd(1e-24), _CMP_LT_OS), x);
}
inline __m256d finiteMask(__m256d x)
{
    return _mm256_cmp_pd(magnitude(x), _mm256_set1_pd(DBL_MAX), _CMP_LE_OS);
}
inline int laneBits(__m256d mask) { return _mm256_movemask_pd(mask); }
inline void loadFloats(__m256d& r, const float* p) { r = _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d storeFloats(float* p, __m256d e)
{
    const __m128 narrowed = _mm256_cvtpd_ps(e);
    _mm_storeu_ps(p, narrowed);
    return _mm256_cvtps_pd(narrowed);
}

KVX7_FUZZ_LANES_INLINE __m256d lookup(__m256d t)
{
    const FuzzTransferTable& table = kFuzzTransferTable;
    const __m256d position =
        _mm256_mul_pd(_mm256_sub_pd(t, _mm256_set1_pd(static_cast<double>(kFuzzTransferMinimumInput))),
                      _mm256_set1_pd(static_cast<double>(kFuzzTransferPointsPerUnit)));
    constexpr int32_t count = kFuzzTransferPointCount;
    const __m128i index = _mm256_cvttpd_epi32(position);
    const __m128i masked = _mm_and_si128(index, _mm_set1_epi32(kFuzzTransferWideMask));
    const __m128d points0 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_cvtsi128_si32(masked)]);
    const __m128d points1 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 1)]);
    const __m128d points2 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 2)]);
    const __m128d points3 = _mm_loadu_pd(&kFuzzTransferWide.values[_mm_extract_epi32(masked, 3)]);
    const __m256d even = _mm256_set_m128d(points2, points0);
    const __m256d odd = _mm256_set_m128d(points3, points1);
    const __m256d lower = _mm256_unpacklo_pd(even, odd);
    const __m256d upper = _mm256_unpackhi_pd(even, odd);
    // The index and its successor as doubles are exact, so index + 1.0 is
    // the converted successor.
    const __m256d indexAsDouble = _mm256_cvtepi32_pd(index);
    const __m256d r = _mm256_sub_pd(position, indexAsDouble);
    const __m256d oneMinusR = _mm256_sub_pd(_mm256_add_pd(indexAsDouble, _mm256_set1_pd(1.0)), position);
    const __m256d between = _mm256_add_pd(_mm256_mul_pd(lower, oneMinusR), _mm256_mul_pd(upper, r));

    // Inside (-1, count - 1) exactly when the truncated index is 0..count - 2
    // (a NaN or a position beyond the int32 range converts to INT32_MIN):
    // one unsigned comparison on the integers.
    const __m128i flipped = _mm_xor_si128(index, _mm_set1_epi32(INT32_MIN));
    const __m128i insideIndex = _mm_cmplt_epi32(flipped, _mm_set1_epi32((count - 1) ^ INT32_MIN));
    if (_mm_movemask_ps(_mm_castsi128_ps(insideIndex)) == 15) return between;
    const __m256d top = _mm256_set1_pd(static_cast<double>(count - 1));
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(position, _mm256_set1_pd(-1.0), _CMP_GT_OS),
                                         _mm256_cmp_pd(position, top, _CMP_LT_OS));
    const __m256d below = _mm256_cmp_pd(position, _mm256_set1_pd(-1.0), _CMP_LE_OS);
    const __m256d above = _mm256_cmp_pd(position, top, _CMP_GE_OS);
    const __m256d unordered = _mm256_cmp_pd(position, position, _CMP_UNORD_Q);
    __m256d outside = _mm256_and_pd(unordered, position);
    outside =
        _mm256_or_pd(outside, _mm256_and_pd(below, _mm256_set1_pd(static_cast<double>(table.values[0]))));
    outside = _mm256_or_pd(
        outside, _mm256_and_pd(above, _mm256_set1_pd(static_cast<double>(table.values[count - 1]))));
    return _mm256_or_pd(_mm256_and_pd(inside, between), outside);
}

#endif

// ---- K registers of R side by side: K * (lanes of R) lanes ----

template <class R>
constexpr int kRegisterLanes = sizeof(R) / sizeof(double);

template <class R, int K>
struct Pack {
    static constexpr int kLanes = K * kRegisterLanes<R>;
    R r[K];

    // Copied register by register: as a plain struct GCC copies a Pack in
    // memory 16 bytes at a time, twice the moves.
    Pack() = default;
    Pack(const Pack& o)
    {
        for (int i = 0; i < K; ++i) r[i] = o.r[i];
    }
    Pack& operator=(const Pack& o)
    {
        for (int i = 0; i < K; ++i) r[i] = o.r[i];
        return *this;
    }
};

template <class R, int K>
inline Pack<R, K> operator+(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = add(a.r[i], b.r[i]);
    return o;
}
template <class R, int K>
inline Pack<R, K> operator-(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = sub(a.r[i], b.r[i]);
    return o;
}
template <class R, int K>
inline Pack<R, K> operator*(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = mul(a.r[i], b.r[i]);
    return o;
}
template <class R, int K>
inline Pack<R, K> operator/(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = div(a.r[i], b.r[i]);
    return o;
}
template <class R, int K>
inline Pack<R, K> operator&(const Pack<R, K>& a, const Pack<R, K>& b)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = bitAnd(a.r[i], b.r[i]);
    return o;
}
template <class R, int K>
inline Pack<R, K> splatPack(double v)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) splat(o.r[i], v);
    return o;
}
template <class R, int K>
inline Pack<R, K> flushTiny(const Pack<R, K>& a)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = flushTiny(a.r[i]);
    return o;
}
template <class R, int K>
KVX7_FUZZ_LANES_INLINE Pack<R, K> lookup(const Pack<R, K>& a)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = lookup(a.r[i]);
    return o;
}

// Each channel's running state and its stage coefficients lie in one row of
// consecutive doubles (the history, the network output, the three stages'
// states, S, U, G, Z, then the drive pot's cache), and so do its network
// coefficients (a, then b): the lanes are gathered two fields at a time
// and transposed, instead of one double at a time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kRowStart = offsetof(Fuzz, inputHistory);
constexpr size_t rowOffset(int k) { return kRowStart + static_cast<size_t>(k) * sizeof(double); }
static_assert(sizeof(FuzzStage) == 7 * sizeof(double), "a stage is seven doubles");
static_assert(offsetof(Fuzz, networkOutput) == rowOffset(5) && offsetof(Fuzz, stages) == rowOffset(6) &&
                  offsetof(Fuzz, feedbackGain) == rowOffset(27) &&
                  offsetof(Fuzz, feedbackPole) == rowOffset(28) &&
                  offsetof(Fuzz, couplingGain) == rowOffset(29) &&
                  offsetof(Fuzz, couplingPole) == rowOffset(30) &&
                  offsetof(Fuzz, cachedDrivePot) == rowOffset(31),
              "the state row is 31 consecutive doubles and one more to read");
static_assert(offsetof(Fuzz, cachedB) == offsetof(Fuzz, cachedA) + 6 * sizeof(double), "a and b are one row");
static_assert(offsetof(Fuzz, volume) == offsetof(Fuzz, drive) + sizeof(float) &&
                  offsetof(Fuzz, volumePot) == offsetof(Fuzz, drivePot) + sizeof(double) &&
                  offsetof(Fuzz, cachedVolumePot) == offsetof(Fuzz, cachedDrivePot) + sizeof(double),
              "the drive's and the volume's values side by side");
#pragma GCC diagnostic pop
constexpr int kStateFields = 27; // written back after a run; 27..30 are read only

template <int L>
struct Rows {
    double* state[L];
    double* network[L];
    explicit Rows(Fuzz* const* channels)
    {
        for (int j = 0; j < L; ++j) {
            state[j] = reinterpret_cast<double*>(reinterpret_cast<char*>(channels[j]) + kRowStart);
            network[j] = channels[j]->cachedA;
        }
    }
};

// Fields o and o + 1 of every channel's row.
template <class R, int K>
inline void gatherPairs(Pack<R, K>& a, Pack<R, K>& b, double* const* rows, int o)
{
    for (int i = 0; i < K; ++i) gatherPair(a.r[i], b.r[i], rows + i * kRegisterLanes<R>, o);
}
template <class R, int K>
inline void scatterField(double* const* rows, int o, const Pack<R, K>& a)
{
    for (int i = 0; i < K; ++i) scatterOne(rows + i * kRegisterLanes<R>, o, a.r[i]);
}
template <class R, int K>
inline void scatterPairs(double* const* rows, int o, const Pack<R, K>& a, const Pack<R, K>& b)
{
    for (int i = 0; i < K; ++i) scatterPair(rows + i * kRegisterLanes<R>, o, a.r[i], b.r[i]);
}

// Every lane's running state, in registers through a run.
template <class R, int K>
struct LaneStates {
    using P = Pack<R, K>;
    P w1[5];
    P networkOutput;
    P lowPassPrev[3], twoPolePrev1[3], twoPolePrev2[3], feedbackPrev[3], curvePrev1[3], curvePrev2[3],
        outputPrev[3];

    // Field k of the state row (k < kStateFields).
    KVX7_FUZZ_LANES_INLINE P& field(int k)
    {
        if (k < 5) return w1[k];
        if (k == 5) return networkOutput;
        const int i = (k - 6) / 7;
        switch ((k - 6) % 7) {
        case 0: return lowPassPrev[i];
        case 1: return twoPolePrev1[i];
        case 2: return twoPolePrev2[i];
        case 3: return feedbackPrev[i];
        case 4: return curvePrev1[i];
        case 5: return curvePrev2[i];
        default: return outputPrev[i];
        }
    }

    // The states and the stage coefficients S, U, G, Z.
    template <int L>
    void load(const Rows<L>& rows, Pack<R, K> stageCoefficients[4])
    {
#pragma GCC unroll 16
        for (int k = 0; k < kStateFields - 1; k += 2) gatherPairs(field(k), field(k + 1), rows.state, k);
        P unused;
        gatherPairs(field(26), stageCoefficients[0], rows.state, 26);
        gatherPairs(stageCoefficients[1], stageCoefficients[2], rows.state, 28);
        gatherPairs(stageCoefficients[3], unused, rows.state, 30);
    }

    // The states; S (field 27, never changed by a run) goes back as it came.
    template <int L>
    void store(const Rows<L>& rows, const P& feedbackGain)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kStateFields - 1; k += 2) scatterPairs(rows.state, k, field(k), field(k + 1));
        scatterPairs(rows.state, 26, field(26), feedbackGain);
    }

    // Lanes outside the mask back to rest (+0).
    void keep(const P& mask)
    {
        for (int k = 0; k < 5; ++k) w1[k] = w1[k] & mask;
        networkOutput = networkOutput & mask;
        for (int i = 0; i < 3; ++i) {
            lowPassPrev[i] = lowPassPrev[i] & mask;
            twoPolePrev1[i] = twoPolePrev1[i] & mask;
            twoPolePrev2[i] = twoPolePrev2[i] & mask;
            feedbackPrev[i] = feedbackPrev[i] & mask;
            curvePrev1[i] = curvePrev1[i] & mask;
            curvePrev2[i] = curvePrev2[i] & mask;
            outputPrev[i] = outputPrev[i] & mask;
        }
    }
};

// Every lane's coefficients.
template <class R, int K>
struct LaneCoefficients {
    using P = Pack<R, K>;
    // Read by loadNetwork before the first frame (not zeroed first: for
    // runs of one frame that would cost as much as the frame).
    P a[6], b[6];
    P feedbackGain, feedbackPole, couplingGain, couplingPole;
    P lowPassInput = splatPack<R, K>(kLowPassInput);
    P lowPassPole = splatPack<R, K>(kLowPassPole);
    P twoPole1 = splatPack<R, K>(kTwoPole1);
    P twoPole2 = splatPack<R, K>(kTwoPole2);
    P twoPoleGain = splatPack<R, K>(kTwoPoleGain);
    P two = splatPack<R, K>(2.0);
    P bias = splatPack<R, K>(kBias);
    P restLevel = splatPack<R, K>(kRestLevel);

    // Loads the lanes' states into s, and S, U, G, Z here.
    template <int L>
    void loadWithStates(const Rows<L>& rows, LaneStates<R, K>& s)
    {
        P stage[4];
        s.load(rows, stage);
        feedbackGain = stage[0];
        feedbackPole = stage[1];
        couplingGain = stage[2];
        couplingPole = stage[3];
    }

    template <int L>
    void loadNetwork(const Rows<L>& rows)
    {
        for (int k = 0; k < 6; k += 2) {
            gatherPairs(a[k], a[k + 1], rows.network, k);
            gatherPairs(b[k], b[k + 1], rows.network, k + 6);
        }
    }
};

// The input network on one frame: returns y, leaves w in the history.
template <class R, int K>
KVX7_FUZZ_LANES_INLINE Pack<R, K> networkStep(const LaneCoefficients<R, K>& c, LaneStates<R, K>& s,
                                              const Pack<R, K>& x)
{
    using P = Pack<R, K>;
    P feedback = c.a[1] * s.w1[0];
    for (int k = 2; k < 6; ++k) feedback = feedback + c.a[k] * s.w1[k - 1];
    const P w = x - feedback / c.a[0];
    P forward = c.b[0] * w;
    for (int k = 1; k < 6; ++k) forward = forward + c.b[k] * s.w1[k - 1];
    const P y = forward / c.a[0];
    for (int k = 4; k > 0; --k) s.w1[k] = s.w1[k - 1];
    s.w1[0] = flushTiny(w);
    return y;
}

// Gain stage i on one frame: input e, the previous input ePrev; returns the
// output h and sets ePrev to this stage's previous output (the next stage's
// ePrev).
template <class R, int K>
KVX7_FUZZ_LANES_INLINE Pack<R, K> stageStep(const LaneCoefficients<R, K>& c, LaneStates<R, K>& s, int i,
                                            const Pack<R, K>& e, Pack<R, K>& ePrev)
{
    using P = Pack<R, K>;
    const P u = c.lowPassInput * (e + ePrev) - c.lowPassPole * s.lowPassPrev[i];
    const P v = (u - c.twoPole1 * s.twoPolePrev1[i]) - c.twoPole2 * s.twoPolePrev2[i];
    const P l = c.twoPoleGain * ((v + c.two * s.twoPolePrev1[i]) + s.twoPolePrev2[i]);
    const P f = c.feedbackGain * (s.curvePrev1[i] + s.curvePrev2[i]) + c.feedbackPole * s.feedbackPrev[i];
    const P W = lookup((l + f) + c.bias) - c.restLevel;
    const P h = c.couplingGain * (W - s.curvePrev1[i]) + c.couplingPole * s.outputPrev[i];
    s.lowPassPrev[i] = flushTiny(u);
    s.twoPolePrev2[i] = s.twoPolePrev1[i];
    s.twoPolePrev1[i] = flushTiny(v);
    s.feedbackPrev[i] = flushTiny(f);
    s.curvePrev2[i] = s.curvePrev1[i];
    s.curvePrev1[i] = W;
    ePrev = s.outputPrev[i];
    s.outputPrev[i] = flushTiny(h);
    return h;
}

template <class R, int K>
inline void loadFrame(Pack<R, K>& x, const float* frame)
{
    for (int i = 0; i < K; ++i) loadFloats(x.r[i], frame + i * kRegisterLanes<R>);
}

// The network on one frame's samples: returns its output y, the first
// stage's input, with ePrev the network output of the frame before, and
// keeps y (flushed) as the network output.
template <class R, int K>
KVX7_FUZZ_LANES_INLINE Pack<R, K> networkFrame(const LaneCoefficients<R, K>& c, LaneStates<R, K>& s,
                                               const float* frame, Pack<R, K>& ePrev)
{
    Pack<R, K> x;
    loadFrame(x, frame);
    const Pack<R, K> y = networkStep(c, s, x);
    ePrev = s.networkOutput;
    s.networkOutput = flushTiny(y);
    return y;
}

// Stores the float32 outputs of e; returns them widened again.
template <class R, int K>
inline Pack<R, K> storeOutputs(float* frame, const Pack<R, K>& e)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = storeFloats(frame + i * kRegisterLanes<R>, e.r[i]);
    return o;
}

// All ones in the lanes where v is finite.
template <class R, int K>
inline Pack<R, K> finiteLanes(const Pack<R, K>& v)
{
    Pack<R, K> o;
    for (int i = 0; i < K; ++i) o.r[i] = finiteMask(v.r[i]);
    return o;
}

// A bit per lane (lane j in bit j) where the mask is clear.
template <class R, int K>
inline int clearLanes(const Pack<R, K>& mask)
{
    int bits = 0;
    for (int i = 0; i < K; ++i)
        bits |= (laneBits(mask.r[i]) ^ ((1 << kRegisterLanes<R>)-1)) << (i * kRegisterLanes<R>);
    return bits;
}

// The channels' own rows: gathered before a run, scattered after it.
template <int L>
struct RowsPlace {
    const Rows<L>& rows;
    template <class R, int K>
    void loadNetwork(LaneCoefficients<R, K>& c) const
    {
        c.loadNetwork(rows);
    }
    template <class R, int K>
    void store(LaneStates<R, K>& s, const LaneCoefficients<R, K>& c) const
    {
        s.store(rows, c.feedbackGain);
    }
};

// Field lanes side by side in the lent channels' cache, as a pack.
template <class R, int K>
inline void loadLanes(Pack<R, K>& p, const double* lanes)
{
    for (int i = 0; i < K; ++i) gather(p.r[i], lanes + i * kRegisterLanes<R>);
}
template <class R, int K>
inline void storeLanes(double* lanes, const Pack<R, K>& p)
{
    for (int i = 0; i < K; ++i) scatter(lanes + i * kRegisterLanes<R>, p.r[i]);
}

// The lent cache: plain vector loads and stores, lane j channel j.
struct CachePlace {
    FuzzLanesCache& cache;
    template <class R, int K>
    void loadNetwork(LaneCoefficients<R, K>& c) const
    {
#pragma GCC unroll 6
        for (int k = 0; k < 6; ++k) {
            loadLanes(c.a[k], cache.network[k]);
            loadLanes(c.b[k], cache.network[6 + k]);
        }
    }
    template <class R, int K>
    void store(LaneStates<R, K>& s, const LaneCoefficients<R, K>&) const
    {
#pragma GCC unroll 27
        for (int k = 0; k < kStateFields; ++k) storeLanes(cache.state[k], s.field(k));
    }
};

// The settled run with the network and the three stages one frame apart:
// in one pass the third stage works on frame t - 3, the second on t - 2,
// the first on t - 1 and the network on frame t, so the four chains are
// independent and overlap, where frame by frame each waits for the one
// before it. Every state still sees its frames in order, so the results are
// the same. A lane that fails would have to restart from rest at its frame,
// which the stages ahead have passed: then nothing is kept (false), and the
// caller runs the frames in order.
// Where keeps the lanes' network coefficients and running states between
// runs: RowsPlace (the channels) or CachePlace (the lent cache).
template <class R, int K, class Where>
bool runSkewed(const Where& where, LaneCoefficients<R, K>& c, LaneStates<R, K>& s, float* frames, int32_t n)
{
    using P = Pack<R, K>;
    constexpr int L = P::kLanes;
    where.loadNetwork(c);
    alignas(32) float out[kFuzzLanesMaxFrames * L];
    // Each stage's input and previous input, handed on from the stage
    // before it one pass earlier.
    P e1{}, ePrev1{}, e2{}, ePrev2{}, e3{}, ePrev3{};
    int failedAny = 0;
    for (int32_t t = 0; t < n + 3; ++t) {
        if (t >= 3) {
            P ePrev = ePrev3;
            const P h = stageStep(c, s, 2, e3, ePrev);
            failedAny |= clearLanes(finiteLanes(storeOutputs(out + static_cast<ptrdiff_t>(t - 3) * L, h)));
        }
        if (t >= 2 && t - 2 < n) {
            P ePrev = ePrev2;
            e3 = stageStep(c, s, 1, e2, ePrev);
            ePrev3 = ePrev;
        }
        if (t >= 1 && t - 1 < n) {
            P ePrev = ePrev1;
            e2 = stageStep(c, s, 0, e1, ePrev);
            ePrev2 = ePrev;
        }
        if (t < n) {
            const P y = networkFrame(c, s, frames + static_cast<ptrdiff_t>(t) * L, ePrev1);
            e1 = y;
            failedAny |= clearLanes(finiteLanes(y));
        }
    }
    if (failedAny != 0) return false;
    where.store(s, c);
    for (int32_t k = 0; k < n * L; ++k) frames[k] = out[k];
    return true;
}

// One frame (the pots stepped already): each part reads its states just
// before it and writes them back just after it, so few values are live at
// once; the same steps as a frame of runLanes. A lane that fails ends at
// rest, as there.
template <class R, int K>
KVX7_FUZZ_LANES_INLINE void runOneFrame(Fuzz* const* channels, const Rows<Pack<R, K>::kLanes>& rows,
                                        float* frame)
{
    using P = Pack<R, K>;
    constexpr int L = P::kLanes;
    LaneCoefficients<R, K> c;
    LaneStates<R, K> s;
    P unused;
    c.loadNetwork(rows);
    for (int k = 0; k < 6; k += 2) gatherPairs(s.field(k), s.field(k + 1), rows.state, k);
    P ePrev;
    const P y = networkFrame(c, s, frame, ePrev);
    P e = y;
    for (int k = 0; k < 6; k += 2) scatterPairs(rows.state, k, s.field(k), s.field(k + 1));

    gatherPairs(c.feedbackGain, c.feedbackPole, rows.state, 27);
    gatherPairs(c.couplingGain, c.couplingPole, rows.state, 29);
    // Stage 0: fields 6..12.
    for (int k = 6; k < 12; k += 2) gatherPairs(s.field(k), s.field(k + 1), rows.state, k);
    gatherPairs(s.field(12), unused, rows.state, 12);
    e = stageStep(c, s, 0, e, ePrev);
    for (int k = 6; k < 12; k += 2) scatterPairs(rows.state, k, s.field(k), s.field(k + 1));
    scatterField(rows.state, 12, s.field(12));
    // Stage 1: fields 13..19.
    for (int k = 13; k < 19; k += 2) gatherPairs(s.field(k), s.field(k + 1), rows.state, k);
    gatherPairs(s.field(19), unused, rows.state, 19);
    e = stageStep(c, s, 1, e, ePrev);
    for (int k = 13; k < 19; k += 2) scatterPairs(rows.state, k, s.field(k), s.field(k + 1));
    scatterField(rows.state, 19, s.field(19));
    // Stage 2: fields 20..26; S (27) goes back as it came.
    for (int k = 20; k < 26; k += 2) gatherPairs(s.field(k), s.field(k + 1), rows.state, k);
    gatherPairs(s.field(26), unused, rows.state, 26);
    e = stageStep(c, s, 2, e, ePrev);
    for (int k = 20; k < 26; k += 2) scatterPairs(rows.state, k, s.field(k), s.field(k + 1));
    scatterPairs(rows.state, 26, s.field(26), c.feedbackGain);

    const P keep = finiteLanes(storeOutputs(frame, e)) & finiteLanes(y);
    const int failed = clearLanes(keep);
    if (failed != 0) {
        for (int j = 0; j < L; ++j) {
            if ((failed >> j) & 1) {
                channels[j]->clearState();
                frame[j] = 0.0f;
            }
        }
    }
}

// Per channel (steps[j]) its drive and volume pots' steps; true when all
// of them have settled: both pots sit where a step leaves them and the
// cached coefficients belong to them (with the drive and volume held that
// stays so, and the steps can be left out). Both pots in one register:
// limitUnit as a maximum with 0 (which a NaN does not pass) and a minimum
// with 1 (its one other difference, +0 for -0, leaves 1 - limit the same).
template <int L>
KVX7_FUZZ_LANES_INLINE bool potSteps(Fuzz* const* channels, double (*steps)[2])
{
    __m128i same = _mm_set1_epi32(-1);
    bool cached = true;
    for (int j = 0; j < L; ++j) {
        const Fuzz& f = *channels[j];
        const __m128d setting =
            _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&f.drive))));
        const __m128d limited = _mm_min_pd(_mm_max_pd(setting, _mm_setzero_pd()), _mm_set1_pd(1.0));
        const __m128d step =
            _mm_mul_pd(_mm_set1_pd(1.0 - kPotSmoothing), _mm_sub_pd(_mm_set1_pd(1.0), limited));
        _mm_store_pd(steps[j], step);
        const __m128d pots = _mm_loadu_pd(&f.drivePot);
        const __m128d next = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kPotSmoothing), pots), step);
        const __m128i potBits = _mm_castpd_si128(pots);
        same =
            _mm_and_si128(same, _mm_cmpeq_epi32(potBits, _mm_castpd_si128(_mm_loadu_pd(&f.cachedDrivePot))));
        same = _mm_and_si128(same, _mm_cmpeq_epi32(potBits, _mm_castpd_si128(next)));
        cached = cached & f.cacheValid;
    }
    return cached && _mm_movemask_epi8(same) == 0xFFFF;
}

// A channel's drive and volume, their bits side by side.
inline uint64_t potSettings(const Fuzz& f)
{
    uint64_t bits;
    std::memcpy(&bits, &f.drive, sizeof bits);
    return bits;
}

// Whether every lent channel's pots have settled (see potSteps), with each
// channel's steps in steps where not. Settled pots stay settled while every
// channel's drive and volume keep their bits (nothing else moves a lent
// channel's pots): then the test is a comparison of the settings.
template <int L>
KVX7_FUZZ_LANES_INLINE bool lentPotsSettled(FuzzLanesCache& cache, double (*steps)[2])
{
    Fuzz* const* channels = cache.channels;
    bool settled = cache.potsSettled;
    for (int j = 0; j < L && settled; ++j) settled = potSettings(*channels[j]) == cache.settledSettings[j];
    if (settled) return true;
    cache.potsSettled = potSteps<L>(channels, steps);
    if (cache.potsSettled)
        for (int j = 0; j < L; ++j) cache.settledSettings[j] = potSettings(*channels[j]);
    return cache.potsSettled;
}

// runLanes on one frame of the channels lent to the cache: the same pot
// steps on the channels, then runOneFrame's steps with the states
// read from and written to the cache. A lane that fails gives every channel
// back, and then ends at rest, as there.
template <class R, int K>
void runLentFrame(FuzzLanesCache& cache, float* frame)
{
    using P = Pack<R, K>;
    constexpr int L = P::kLanes;
    Fuzz* const* channels = cache.channels;
    alignas(16) double steps[L][2];
    if (!lentPotsSettled<L>(cache, steps)) {
        // A step that computes the coefficients anew copies them too.
        for (int j = 0; j < L; ++j) {
            const Fuzz& f = *channels[j];
            if (!advancePots(*channels[j], steps[j][0], steps[j][1])) continue;
            for (int k = 0; k < 6; ++k) {
                cache.network[k][j] = f.cachedA[k];
                cache.network[6 + k][j] = f.cachedB[k];
            }
        }
    }
    LaneCoefficients<R, K> c;
    LaneStates<R, K> s;
    // (Every loop unrolled, so the packs are registers, not stack arrays.)
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) {
        loadLanes(c.a[k], cache.network[k]);
        loadLanes(c.b[k], cache.network[6 + k]);
    }
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) loadLanes(s.field(k), cache.state[k]);
    P ePrev;
    const P y = networkFrame(c, s, frame, ePrev);
    P e = y;
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) storeLanes(cache.state[k], s.field(k));

    loadLanes(c.feedbackGain, cache.stage[0]);
    loadLanes(c.feedbackPole, cache.stage[1]);
    loadLanes(c.couplingGain, cache.stage[2]);
    loadLanes(c.couplingPole, cache.stage[3]);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const int first = 6 + 7 * i;
#pragma GCC unroll 7
        for (int k = first; k < first + 7; ++k) loadLanes(s.field(k), cache.state[k]);
        e = stageStep(c, s, i, e, ePrev);
#pragma GCC unroll 7
        for (int k = first; k < first + 7; ++k) storeLanes(cache.state[k], s.field(k));
    }

    const P keep = finiteLanes(storeOutputs(frame, e)) & finiteLanes(y);
    const int failed = clearLanes(keep);
    if (failed != 0) {
        Fuzz* lent[L];
        for (int j = 0; j < L; ++j) lent[j] = channels[j];
        cache.giveBack();
        for (int j = 0; j < L; ++j) {
            if ((failed >> j) & 1) {
                lent[j]->clearState();
                frame[j] = 0.0f;
            }
        }
    }
}

// runLanes on n frames (2..kFuzzLanesMaxFrames) of the channels lent to
// the cache, their pots settled: the skewed run with the states read from
// and written to the cache. False, with nothing changed, where a pot moves
// or a lane fails; the caller then gives the channels back and runs
// runLanes, which takes such frames one by one.
template <class R, int K>
bool runLentFrames(FuzzLanesCache& cache, float* frames, int32_t n)
{
    constexpr int L = Pack<R, K>::kLanes;
    alignas(16) double steps[L][2];
    if (n < 2 || n > kFuzzLanesMaxFrames || !lentPotsSettled<L>(cache, steps)) return false;
    LaneCoefficients<R, K> c;
    LaneStates<R, K> s;
#pragma GCC unroll 27
    for (int k = 0; k < kStateFields; ++k) loadLanes(s.field(k), cache.state[k]);
    loadLanes(c.feedbackGain, cache.stage[0]);
    loadLanes(c.feedbackPole, cache.stage[1]);
    loadLanes(c.couplingGain, cache.stage[2]);
    loadLanes(c.couplingPole, cache.stage[3]);
    return runSkewed(CachePlace{cache}, c, s, frames, n);
}

// Fuzz::processPairRun's steps on every lane: n frames, frame s of channel j
// in frames[s * L + j], in place; each channel's drive and volume held.
template <class R, int K>
void runLanes(Fuzz* const* channels, float* frames, int32_t n)
{
    using P = Pack<R, K>;
    constexpr int L = P::kLanes;
    alignas(16) double steps[L][2];
    bool settled = potSteps<L>(channels, steps);
    const Rows<L> rows(channels);
    if (n == 1) {
        if (!settled)
            for (int j = 0; j < L; ++j) advancePots(*channels[j], steps[j][0], steps[j][1]);
        runOneFrame<R, K>(channels, rows, frames);
        return;
    }
    LaneCoefficients<R, K> c;
    LaneStates<R, K> s;
    c.loadWithStates(rows, s);
    if (settled && n > 1 && n <= kFuzzLanesMaxFrames) {
        if (runSkewed(RowsPlace<L>{rows}, c, s, frames, n)) return;
        c.loadWithStates(rows, s); // the skewed run changed s in registers only
    }
    // The coefficients are read again only when a pot step computed them anew.
    bool loaded = false;
    for (int32_t t = 0; t < n; ++t) {
        bool fresh = !loaded;
        if (!settled)
            for (int j = 0; j < L; ++j) fresh = advancePots(*channels[j], steps[j][0], steps[j][1]) || fresh;
        if (fresh) {
            c.loadNetwork(rows);
            loaded = true;
        }
        float* frame = frames + static_cast<ptrdiff_t>(t) * L;
        P ePrev;
        const P y = networkFrame(c, s, frame, ePrev);
        P e = y;
        for (int i = 0; i < 3; ++i) e = stageStep(c, s, i, e, ePrev);

        // A lane whose float32 output or network output is not finite
        // starts again from rest, as processPairRun's channels do.
        const P keep = finiteLanes(storeOutputs(frame, e)) & finiteLanes(y);
        const int failed = clearLanes(keep);
        if (failed != 0) {
            s.keep(keep);
            settled = false; // a restarted channel's pots move again
            for (int j = 0; j < L; ++j) {
                if ((failed >> j) & 1) {
                    channels[j]->clearState();
                    frame[j] = 0.0f;
                }
            }
        }
    }
    s.store(rows, c.feedbackGain);
}

#undef KVX7_FUZZ_LANES_INLINE
#pragma GCC diagnostic pop

} // namespace fuzzlanes

} // namespace

} // namespace Larkvane
