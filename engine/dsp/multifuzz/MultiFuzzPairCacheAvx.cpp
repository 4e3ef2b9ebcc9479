// Built with AVX (see engine/dsp/CMakeLists.txt); called only where the CPU runs it.
#include "engine/dsp/multifuzz/MultiFuzzPairCache.h"

#include <immintrin.h>

namespace Larkvane {

__m128 multiFuzzPairBandsAvx(MultiFuzzPairLanes& lanes, __m128d x)
{
    // Bands 2p and 2p + 1 in one register each step, lanes (2p left, 2p
    // right, 2p + 1 left, 2p + 1 right): the SSE2 form's operations per lane.
    const __m256d x2Bands = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
    const __m128 pi = _mm_set1_ps(static_cast<float>(kPi));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 shaped[2];
    for (int32_t p = 0; p < 2; ++p) {
        double* const x1 = reinterpret_cast<double*>(&lanes.x1[2 * p]);
        double* const x2 = reinterpret_cast<double*>(&lanes.x2[2 * p]);
        double* const y1 = reinterpret_cast<double*>(&lanes.y1[2 * p]);
        double* const y2 = reinterpret_cast<double*>(&lanes.y2[2 * p]);
        const __m256d oldX1 = _mm256_loadu_pd(x1), oldY1 = _mm256_loadu_pd(y1);
        __m256d y =
            _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.b0[2 * p])), x2Bands);
        y = _mm256_add_pd(
            y, _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.b1[2 * p])), oldX1));
        y = _mm256_add_pd(y, _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.b2[2 * p])),
                                           _mm256_loadu_pd(x2)));
        y = _mm256_sub_pd(
            y, _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.a1[2 * p])), oldY1));
        y = _mm256_sub_pd(y, _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.a2[2 * p])),
                                           _mm256_loadu_pd(y2)));
        const __m128 out = _mm256_cvtpd_ps(y);
        _mm256_storeu_pd(x2, oldX1);
        _mm256_storeu_pd(x1, x2Bands);
        _mm256_storeu_pd(y2, oldY1);
        _mm256_storeu_pd(y1, y);
        const __m128 denominator = _mm_add_ps(pi, _mm_mul_ps(lanes.kTwo[p], _mm_and_ps(out, absMask)));
        shaped[p] = _mm256_cvtpd_ps(
            _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(out),
                                        _mm256_loadu_pd(reinterpret_cast<const double*>(&lanes.c[2 * p]))),
                          _mm256_cvtps_pd(denominator)));
    }
    // The SSE2 form's sum in band order, in lanes 0 and 1; lanes 2 and 3 zero.
    __m128 sum = _mm_add_ps(shaped[0], _mm_movehl_ps(shaped[0], shaped[0]));
    sum = _mm_add_ps(sum, shaped[1]);
    sum = _mm_add_ps(sum, _mm_movehl_ps(shaped[1], shaped[1]));
    return _mm_movelh_ps(sum, _mm_setzero_ps());
}

} // namespace Larkvane
