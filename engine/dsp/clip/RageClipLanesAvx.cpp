// Built with -mavx and -ffp-contract=off: every lane does the SSE2 form's
// IEEE operations in its order, so the bits are the same. Every helper here
// has internal linkage, so no AVX copy of an inline function stands in for
// an SSE2 one at link time.
#include "engine/dsp/clip/RageClip.h"

#include <immintrin.h>

#include <cfloat>

namespace Larkvane {

namespace {

// Pair a's two lanes of a double field, then pair b's.
inline __m256d fourLanes(const double* a, const double* b)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(a)), _mm_load_pd(b), 1);
}

// Pair a's two lanes of a float field, then pair b's.
inline __m128 fourLanes(const float* a, const float* b)
{
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                        reinterpret_cast<const __m64*>(b));
}

inline __m256d broadcast(double v) { return _mm256_set1_pd(v); }

// The curve on four lanes: the SSE2 form's operations per lane.
inline __m256d rageCurveFour(__m128 y)
{
    const __m256d a = _mm256_cvtps_pd(_mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))));
    const __m256d s = _mm256_cvtps_pd(_mm_mul_ps(y, y));
    __m256d poly = _mm256_add_pd(broadcast(2.39304178773957), _mm256_mul_pd(broadcast(2.42262961841169), a));
    poly = _mm256_add_pd(poly, _mm256_mul_pd(broadcast(0.940350192593669), s));
    poly = _mm256_add_pd(poly, _mm256_mul_pd(_mm256_mul_pd(broadcast(0.88080249764587), a), s));
    const __m256d num = _mm256_mul_pd(_mm256_cvtps_pd(y), poly);
    const __m256d inner =
        _mm256_mul_pd(a, _mm256_add_pd(broadcast(1.0), _mm256_mul_pd(broadcast(0.876604976262445), a)));
    const __m256d den = _mm256_add_pd(broadcast(2.39707251423435),
                                      _mm256_mul_pd(inner, _mm256_add_pd(s, broadcast(2.36431790907668))));
    return _mm256_div_pd(num, den);
}

// Two pairs a, b per register: lanes [a left, a right, b left, b right], in
// floats and in doubles (an odd last pair fills both halves and keeps one).
template <int32_t N>
inline void framesAvx(RageClipPairLanes* const* pairs, __m128* frames)
{
    constexpr int32_t kQuads = (N + 1) / 2;
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    for (int32_t q = 0; q < kQuads; ++q) {
        const int32_t a = 2 * q, b = 2 * q + 1 < N ? 2 * q + 1 : 2 * q;
        RageClipPairLanes& A = *pairs[a];
        RageClipPairLanes& B = *pairs[b];
        const __m128 coefficientsA = _mm_load_ps(A.driveCoefficients);
        const __m128 coefficientsB = _mm_load_ps(B.driveCoefficients);
        const __m128 coefficient = _mm_movelh_ps(coefficientsA, coefficientsB);
        const __m128 complement = _mm_movehl_ps(coefficientsB, coefficientsA);
        const __m128 drive = _mm_shuffle_ps(_mm_load_ss(&A.drive), _mm_load_ss(&B.drive), 0);
        const __m128 limited =
            _mm_min_ps(_mm_and_ps(_mm_cmpge_ps(drive, _mm_setzero_ps()), drive), _mm_set1_ps(1.0f));
        __m128 smoothed = _mm_add_ps(_mm_mul_ps(coefficient, fourLanes(A.smoothedDrive, B.smoothedDrive)),
                                     _mm_mul_ps(complement, limited));
        const __m128 gain = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(100.0f), smoothed), _mm_set1_ps(4.0f));
        const __m128 scale = fourLanes(A.outputScale, B.outputScale);

        const __m256d step = fourLanes(A.step, B.step);
        __m256d x = _mm256_cvtps_pd(_mm_movelh_ps(frames[a], frames[b]));
        __m256d memory[3];
        for (int k = 0; k < 3; ++k) {
            __m256d m = fourLanes(A.highPassMemory[k], B.highPassMemory[k]);
            m = _mm256_add_pd(m, _mm256_mul_pd(step, _mm256_sub_pd(x, m)));
            x = _mm256_sub_pd(x, m);
            memory[k] =
                _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(m, absMask), broadcast(1e-24), _CMP_LT_OS), m);
        }
        x = _mm256_max_pd(broadcast(-1.0), _mm256_min_pd(broadcast(1.0), x));

        const __m128 y = _mm_mul_ps(_mm256_cvtpd_ps(x), gain);
        __m128 r = _mm256_cvtpd_ps(rageCurveFour(y));
        r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
        __m128 out = _mm_mul_ps(r, scale);
        // |out| <= FLT_MAX is false for inf and NaN.
        const __m128 finite =
            _mm_cmple_ps(_mm_and_ps(out, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(FLT_MAX));
        if (_mm_movemask_ps(finite) != 0xf) {
            // A non-finite result clears that channel's running values and gives 0.
            smoothed = _mm_and_ps(smoothed, finite);
            const __m256d keep =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castps_pd(_mm_unpacklo_ps(finite, finite))),
                                     _mm_castps_pd(_mm_unpackhi_ps(finite, finite)), 1);
            for (__m256d& m : memory) m = _mm256_and_pd(m, keep);
            out = _mm_and_ps(out, finite);
        }
        frames[a] = out;
        _mm_storel_pi(reinterpret_cast<__m64*>(A.smoothedDrive), smoothed);
        for (int k = 0; k < 3; ++k) _mm_store_pd(A.highPassMemory[k], _mm256_castpd256_pd128(memory[k]));
        if (b != a) {
            frames[b] = _mm_movehl_ps(out, out);
            _mm_storeh_pi(reinterpret_cast<__m64*>(B.smoothedDrive), smoothed);
            for (int k = 0; k < 3; ++k)
                _mm_store_pd(B.highPassMemory[k], _mm256_extractf128_pd(memory[k], 1));
        }
    }
}

} // namespace

void processRageClipLanesFramesAvx(RageClipPairLanes* const* pairs, __m128* frames, int32_t count)
{
    switch (count) {
    case 2: framesAvx<2>(pairs, frames); break;
    case 3: framesAvx<3>(pairs, frames); break;
    case 4: framesAvx<4>(pairs, frames); break;
    default: break;
    }
}

} // namespace Larkvane
