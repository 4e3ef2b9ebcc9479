#pragma once
// The compressor's two transcendental steps, the detector level in dB and
// the gain of a reduction in dB, on two lanes at once (SSE2) with our own
// log and exp. The C library's are out-of-line calls taking one value at a
// time, and they pick an FMA variant by CPU; these use only IEEE double
// adds, multiplies, one division and integer bit operations in a fixed
// order, so they give the same bits on every x86-64 CPU, and they inline.
//
// Accuracy against the library, tested over the whole domain in
// dsp_engine_test: within 1e-12 relative (measured: 1.4e-15 and 5e-16).

#include <emmintrin.h>

namespace Larkvane {

constexpr double kDbToLn = 0.11512925464970228420; // ln(10) / 20
constexpr double kLnToDb = 8.68588963806503655302; // 20 / ln(10)

namespace CompressorLanes {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLog2e = 1.44269504088896340736;
constexpr double kLn2High = 6.93147180369123816490e-01; // k * kLn2High exact for |k| < 2^11
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kRoundMagic = 6755399441055744.0; // 1.5 * 2^52: x + it - it rounds x to an integer
// Below this argument e^x is near the smallest normal double; the result is 0.
constexpr double kExpFloor = -708.0;

inline __m128d splat(double x) { return _mm_set1_pd(x); }
inline __m128d madd(__m128d a, __m128d b, __m128d c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }

// ln x for positive normal finite x. x = 2^e m with m in [sqrt(1/2),
// sqrt(2)); ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716: the odd
// series to s^17, truncation below 2e-15 relative.
inline __m128d log(__m128d x)
{
    const __m128i u = _mm_castpd_si128(x);
    // Offsetting the bits by the pattern of sqrt(1/2) moves the exponent's
    // boundary there.
    const __m128i offset = _mm_sub_epi64(u, _mm_set1_epi64x(0x3FE6A09E667F3BCDll));
    const __m128i biased = _mm_srli_epi64(_mm_add_epi64(offset, _mm_set1_epi64x(0x3FF0000000000000ll)), 52);
    // The biased exponent (below 2^11) as a double, less the bias.
    const __m128d e =
        _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(_mm_set1_epi64x(0x4330000000000000ll), biased)),
                   splat(4503599627370496.0 + 1023.0));
    const __m128d m = _mm_castsi128_pd(_mm_sub_epi64(
        u, _mm_and_si128(offset, _mm_set1_epi64x(static_cast<long long>(0xFFF0000000000000ull)))));
    const __m128d s = _mm_div_pd(_mm_sub_pd(m, splat(1.0)), _mm_add_pd(m, splat(1.0)));
    const __m128d z = _mm_mul_pd(s, s);
    const __m128d z2 = _mm_mul_pd(z, z);
    const __m128d z4 = _mm_mul_pd(z2, z2);
    const __m128d low = _mm_add_pd(madd(z, splat(1.0 / 3.0), splat(1.0)),
                                   _mm_mul_pd(z2, madd(z, splat(1.0 / 7.0), splat(1.0 / 5.0))));
    const __m128d high = _mm_add_pd(madd(z, splat(1.0 / 11.0), splat(1.0 / 9.0)),
                                    _mm_mul_pd(z2, madd(z, splat(1.0 / 15.0), splat(1.0 / 13.0))));
    const __m128d series = madd(z4, madd(z4, splat(1.0 / 17.0), high), low);
    return madd(e, splat(kLn2), _mm_mul_pd(_mm_add_pd(s, s), series));
}

// e^x for x <= 0; 0 below kExpFloor. x = k ln2 + r, |r| <= ln2 / 2: Taylor
// terms to r^12, truncation below 2e-16 relative.
inline __m128d exp(__m128d x)
{
    const __m128d xc = _mm_max_pd(x, splat(kExpFloor));
    const __m128d magic = splat(kRoundMagic);
    const __m128d k = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(xc, splat(kLog2e)), magic), magic);
    const __m128d r =
        _mm_sub_pd(_mm_sub_pd(xc, _mm_mul_pd(k, splat(kLn2High))), _mm_mul_pd(k, splat(kLn2Low)));
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d r4 = _mm_mul_pd(r2, r2);
    const __m128d q0 = madd(r2, madd(r, splat(1.0 / 6.0), splat(0.5)), _mm_add_pd(r, splat(1.0)));
    const __m128d q1 = madd(r2, madd(r, splat(1.0 / 5040.0), splat(1.0 / 720.0)),
                            madd(r, splat(1.0 / 120.0), splat(1.0 / 24.0)));
    const __m128d q2 = madd(r2, madd(r, splat(1.0 / 39916800.0), splat(1.0 / 3628800.0)),
                            madd(r, splat(1.0 / 362880.0), splat(1.0 / 40320.0)));
    const __m128d p = madd(r4, madd(r4, madd(r4, splat(1.0 / 479001600.0), q2), q1), q0);
    // 2^k from k's integer bits (k in [-1022, 0]).
    const __m128i kBits = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(k, magic)), _mm_castpd_si128(magic));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(kBits, _mm_set1_epi64x(1023)), 52));
    return _mm_and_pd(_mm_cmpge_pd(x, splat(kExpFloor)), _mm_mul_pd(p, scale));
}

} // namespace CompressorLanes

// 20 log10(level) per lane, for positive normal finite levels.
inline __m128d levelsDb(__m128d level)
{
    return _mm_mul_pd(CompressorLanes::log(level), _mm_set1_pd(kLnToDb));
}

// The linear gain e^(-reduction ln(10) / 20) of a reduction in dB (0 or
// more) per lane; 0 beyond about 6149 dB.
inline __m128d reductionGains(__m128d reductionDb)
{
    const __m128d negated = _mm_xor_pd(reductionDb, _mm_set1_pd(-0.0));
    return CompressorLanes::exp(_mm_mul_pd(negated, _mm_set1_pd(kDbToLn)));
}

} // namespace Larkvane
