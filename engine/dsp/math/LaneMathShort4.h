#pragma once
// Short tanh, atan, expm1 (of x <= 0) and sin, and the lane helpers they use,
// on four AVX2 lanes: the operations of LaneMathShort2.h's two-lane functions
// in the same order, so each lane gives their bits. For the files built with
// -mavx2 and with floating-point contraction off only; everything here has
// internal linkage, so no AVX2-compiled copy stands in for an SSE2 one at
// link time.
#ifndef __AVX2__
#error "LaneMathShort4.h is for the files built with -mavx2"
#endif

#include <immintrin.h>

#include "engine/dsp/math/LaneMath.h"

namespace Larkvane {

namespace {

using Lanes4 = __m256d;

inline Lanes4 broadcast(double x) { return _mm256_set1_pd(x); }
inline Lanes4 add(Lanes4 a, Lanes4 b) { return _mm256_add_pd(a, b); }
inline Lanes4 sub(Lanes4 a, Lanes4 b) { return _mm256_sub_pd(a, b); }
inline Lanes4 mul(Lanes4 a, Lanes4 b) { return _mm256_mul_pd(a, b); }
inline Lanes4 div(Lanes4 a, Lanes4 b) { return _mm256_div_pd(a, b); }
inline Lanes4 mul(double a, Lanes4 b) { return _mm256_mul_pd(broadcast(a), b); }
inline Lanes4 add(Lanes4 a, double b) { return _mm256_add_pd(a, broadcast(b)); }
// mask is a comparison's result, all bits or none per lane, so the blend
// gives the bits of the SSE2 form's and/andnot/or.
inline Lanes4 select(Lanes4 mask, Lanes4 whenTrue, Lanes4 whenFalse)
{
    return _mm256_blendv_pd(whenFalse, whenTrue, mask);
}
inline Lanes4 absolute(Lanes4 x) { return _mm256_andnot_pd(broadcast(-0.0), x); }
inline Lanes4 signOf(Lanes4 x) { return _mm256_and_pd(broadcast(-0.0), x); }
// The SSE2 comparisons' predicates: ordered and signalling as cmplt/cmpge are.
inline Lanes4 less(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
inline Lanes4 greater(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
inline Lanes4 greaterOrEqual(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }

// LaneMathShort::tanh, in two parts for callers that know more of their
// argument: tanhOfMagnitude(a) is tanh's quotient for a = min(22, |x|),
// before the sign, and tanh(x) = tanhOfMagnitude(min(22, |x|)) | signOf(x).
// (For any a in [0, 22] it is tanh a, +0 at +0, NaN for NaN.)
inline Lanes4 tanhOfMagnitude(Lanes4 a)
{
    const Lanes4 magic = broadcast(LaneMath::kRoundMagic);
    const Lanes4 shifted = _mm256_add_pd(_mm256_mul_pd(a, broadcast(2.0 * LaneMath::kLog2e)), magic);
    const Lanes4 k = _mm256_sub_pd(shifted, magic);
    const Lanes4 s = _mm256_sub_pd(a, _mm256_mul_pd(k, broadcast(0.5 * 0.693147180559945309417)));
    const Lanes4 s2 = _mm256_mul_pd(s, s);
    const Lanes4 s4 = _mm256_mul_pd(s2, s2);
    const Lanes4 s6 = _mm256_mul_pd(s2, s4);
    const Lanes4 p01 = _mm256_add_pd(broadcast(4.0 / 2.0), _mm256_mul_pd(broadcast(8.0 / 6.0), s));
    const Lanes4 p23 = _mm256_add_pd(broadcast(16.0 / 24.0), _mm256_mul_pd(broadcast(32.0 / 120.0), s));
    const Lanes4 p45 = _mm256_add_pd(broadcast(64.0 / 720.0), _mm256_mul_pd(broadcast(128.0 / 5040.0), s));
    const Lanes4 p67 =
        _mm256_add_pd(broadcast(256.0 / 40320.0), _mm256_mul_pd(broadcast(512.0 / 362880.0), s));
    const Lanes4 p89 =
        _mm256_add_pd(broadcast(1024.0 / 3628800.0), _mm256_mul_pd(broadcast(2048.0 / 39916800.0), s));
    const Lanes4 q03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, s2));
    const Lanes4 q47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, s2));
    const Lanes4 high = _mm256_add_pd(q47, _mm256_mul_pd(p89, s4));
    const Lanes4 m =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s, s), _mm256_mul_pd(s2, q03)), _mm256_mul_pd(s6, high));
    const __m256i kBits = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(magic));
    const Lanes4 scale =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(kBits, _mm256_set1_epi64x(1023)), 52));
    const Lanes4 ms = _mm256_mul_pd(m, scale);
    const Lanes4 numerator = _mm256_add_pd(ms, _mm256_sub_pd(scale, broadcast(1.0)));
    const Lanes4 denominator = _mm256_add_pd(ms, _mm256_add_pd(scale, broadcast(1.0)));
    return _mm256_div_pd(numerator, denominator);
}

inline Lanes4 tanh(Lanes4 x)
{
    return _mm256_or_pd(tanhOfMagnitude(_mm256_min_pd(broadcast(22.0), absolute(x))), signOf(x));
}

// LaneMathShort::tanhWithHalf; tanhWithHalfFrom(x, h) is its value for
// h = tanh(0.5 x), which tanhWithHalf stores in half.
inline Lanes4 tanhWithHalfFrom(Lanes4 x, Lanes4 h)
{
    const Lanes4 full =
        _mm256_div_pd(_mm256_add_pd(h, h), _mm256_add_pd(_mm256_mul_pd(h, h), broadcast(1.0)));
    return select(less(absolute(x), broadcast(0x1p-511)), x, full);
}

inline Lanes4 tanhWithHalf(Lanes4 x, Lanes4& half)
{
    const Lanes4 h = tanh(_mm256_mul_pd(broadcast(0.5), x));
    half = h;
    return tanhWithHalfFrom(x, h);
}

// LaneMathShort::tanhSumAtOffsets.
// In two parts, so a caller may run the tanh of several frames before the
// rest: tanhSumFromTanh(tanh(x), ...) is tanhSumAtOffsets(x, ...).
inline Lanes4 tanhSumFromTanh(Lanes4 t, double twiceSechSquared, double tanhSquared)
{
    const Lanes4 denominator =
        _mm256_sub_pd(broadcast(1.0), _mm256_mul_pd(_mm256_mul_pd(t, t), broadcast(tanhSquared)));
    return _mm256_div_pd(_mm256_mul_pd(t, broadcast(twiceSechSquared)), denominator);
}

inline Lanes4 tanhSumAtOffsets(Lanes4 x, double twiceSechSquared, double tanhSquared)
{
    return tanhSumFromTanh(tanh(x), twiceSechSquared, tanhSquared);
}

// LaneMathShort::atan.
// In two parts, so a caller may run the reduction of several frames before
// their polynomials: atanReduced(x) is the reduced argument z, atanFrom(x, z)
// the rest.
inline Lanes4 atanReduced(Lanes4 x)
{
    const Lanes4 a = absolute(x);
    const Lanes4 big = greater(a, broadcast(2.41421356237309504880));
    const Lanes4 mid = _mm256_andnot_pd(big, greater(a, broadcast(0.66)));
    const Lanes4 one = broadcast(1.0);
    const Lanes4 numerator = select(big, broadcast(-1.0), select(mid, _mm256_sub_pd(a, one), a));
    const Lanes4 denominator = select(big, a, select(mid, _mm256_add_pd(a, one), one));
    return _mm256_div_pd(numerator, denominator);
}

// atanMagnitudeFrom(x, z) is atanFrom's value before the sign, atan |x|
// (+0 at +-0), and atanFrom(x, z) = atanMagnitudeFrom(x, z) | signOf(x).
inline Lanes4 atanMagnitudeFrom(Lanes4 x, Lanes4 z)
{
    const Lanes4 a = absolute(x);
    const Lanes4 big = greater(a, broadcast(2.41421356237309504880));
    const Lanes4 mid = _mm256_andnot_pd(big, greater(a, broadcast(0.66)));
    const Lanes4 offset =
        select(big, broadcast(1.57079632679489661923), _mm256_and_pd(mid, broadcast(0.78539816339744830962)));
    const Lanes4 offsetLow = select(big, broadcast(6.123233995736765886130e-17),
                                    _mm256_and_pd(mid, broadcast(3.061616997868382943065e-17)));
    const Lanes4 w = _mm256_mul_pd(z, z);
    const Lanes4 w2 = _mm256_mul_pd(w, w);
    const Lanes4 w4 = _mm256_mul_pd(w2, w2);
    const Lanes4 pLow = _mm256_add_pd(broadcast(-6.485021904942025371773e1),
                                      _mm256_mul_pd(broadcast(-1.228866684490136173410e2), w));
    const Lanes4 pMid = _mm256_add_pd(broadcast(-7.500855792314704667340e1),
                                      _mm256_mul_pd(broadcast(-1.615753718733365076637e1), w));
    const Lanes4 p = _mm256_add_pd(_mm256_add_pd(pLow, _mm256_mul_pd(pMid, w2)),
                                   _mm256_mul_pd(broadcast(-8.750608600031904122785e-1), w4));
    const Lanes4 qLow = _mm256_add_pd(broadcast(1.945506571482613964425e2),
                                      _mm256_mul_pd(broadcast(4.853903996359136964868e2), w));
    const Lanes4 qMid = _mm256_add_pd(broadcast(4.328810604912902668951e2),
                                      _mm256_mul_pd(broadcast(1.650270098316988542046e2), w));
    const Lanes4 qHigh = _mm256_add_pd(broadcast(2.485846490142306297962e1), w);
    const Lanes4 q = _mm256_add_pd(_mm256_add_pd(qLow, _mm256_mul_pd(qMid, w2)), _mm256_mul_pd(qHigh, w4));
    const Lanes4 tail = _mm256_div_pd(_mm256_mul_pd(w, p), q);
    return _mm256_add_pd(offset, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(z, tail), z), offsetLow));
}

inline Lanes4 atanFrom(Lanes4 x, Lanes4 z) { return _mm256_or_pd(atanMagnitudeFrom(x, z), signOf(x)); }

inline Lanes4 atan(Lanes4 x) { return atanFrom(x, atanReduced(x)); }

// LaneMath::roundToInteger and LaneMath::powerOfTwo.
inline Lanes4 roundToInteger(Lanes4 x)
{
    const Lanes4 magic = broadcast(LaneMath::kRoundMagic);
    return _mm256_sub_pd(_mm256_add_pd(x, magic), magic);
}

inline Lanes4 powerOfTwo(Lanes4 k)
{
    const Lanes4 magic = broadcast(LaneMath::kRoundMagic);
    const __m256i low =
        _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(k, magic)), _mm256_castpd_si256(magic));
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(low, _mm256_set1_epi64x(1023)), 52));
}

// LaneMathShort::expm1Reduced.
inline Lanes4 expm1Reduced(Lanes4 r)
{
    const Lanes4 r2 = _mm256_mul_pd(r, r);
    const Lanes4 r4 = _mm256_mul_pd(r2, r2);
    const Lanes4 r6 = _mm256_mul_pd(r2, r4);
    const Lanes4 p01 = _mm256_add_pd(broadcast(1.0 / 2.0), _mm256_mul_pd(broadcast(1.0 / 6.0), r));
    const Lanes4 p23 = _mm256_add_pd(broadcast(1.0 / 24.0), _mm256_mul_pd(broadcast(1.0 / 120.0), r));
    const Lanes4 p45 = _mm256_add_pd(broadcast(1.0 / 720.0), _mm256_mul_pd(broadcast(1.0 / 5040.0), r));
    const Lanes4 p67 = _mm256_add_pd(broadcast(1.0 / 40320.0), _mm256_mul_pd(broadcast(1.0 / 362880.0), r));
    const Lanes4 p89 =
        _mm256_add_pd(broadcast(1.0 / 3628800.0), _mm256_mul_pd(broadcast(1.0 / 39916800.0), r));
    const Lanes4 q03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, r2));
    const Lanes4 q47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, r2));
    const Lanes4 high = _mm256_add_pd(q47, _mm256_mul_pd(p89, r4));
    return _mm256_add_pd(_mm256_add_pd(r, _mm256_mul_pd(r2, q03)), _mm256_mul_pd(r6, high));
}

// LaneMathShort::expm1NonPositive.
inline Lanes4 expm1NonPositive(Lanes4 x)
{
    const Lanes4 xc = _mm256_min_pd(_mm256_max_pd(x, broadcast(-40.0)), broadcast(40.0));
    const Lanes4 k = roundToInteger(_mm256_mul_pd(xc, broadcast(LaneMath::kLog2e)));
    const Lanes4 r = _mm256_sub_pd(xc, _mm256_mul_pd(k, broadcast(0.693147180559945309417)));
    const Lanes4 m = expm1Reduced(r);
    const Lanes4 scale = powerOfTwo(k);
    const Lanes4 result = _mm256_add_pd(_mm256_mul_pd(m, scale), _mm256_sub_pd(scale, broadcast(1.0)));
    const Lanes4 keep =
        _mm256_or_pd(less(absolute(x), broadcast(5.5511151231257827e-17)), _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
    return select(keep, x, result);
}

// LaneMathShort::sin.
inline Lanes4 sin(Lanes4 x)
{
    const Lanes4 magic = broadcast(LaneMath::kRoundMagic);
    const Lanes4 shifted = _mm256_add_pd(_mm256_mul_pd(x, broadcast(0.63661977236758134308)), magic);
    const Lanes4 k = _mm256_sub_pd(shifted, magic);
    const Lanes4 r =
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, broadcast(1.57079632673412561417e+00))),
                                    _mm256_mul_pd(k, broadcast(6.07710050630396597660e-11))),
                      _mm256_mul_pd(k, broadcast(2.02226624879595063154e-21)));
    const __m256i quadrant = _mm256_castpd_si256(shifted); // k modulo 2^51 in the low bits
    const __m256i odd = _mm256_and_si256(quadrant, _mm256_set1_epi64x(1));
    const Lanes4 useCosine = _mm256_castsi256_pd(
        _mm256_shuffle_epi32(_mm256_cmpeq_epi32(odd, _mm256_set1_epi64x(1)), _MM_SHUFFLE(2, 2, 0, 0)));
    const Lanes4 negate = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(quadrant, 1), 63));

    const Lanes4 z = _mm256_mul_pd(r, r);
    const Lanes4 z2 = _mm256_mul_pd(z, z);
    const Lanes4 z4 = _mm256_mul_pd(z2, z2);
    const Lanes4 s01 = _mm256_add_pd(broadcast(-1.0 / 6.0), _mm256_mul_pd(broadcast(1.0 / 120.0), z));
    const Lanes4 s23 = _mm256_add_pd(broadcast(-1.0 / 5040.0), _mm256_mul_pd(broadcast(1.0 / 362880.0), z));
    const Lanes4 s45 =
        _mm256_add_pd(broadcast(-1.0 / 39916800.0), _mm256_mul_pd(broadcast(1.0 / 6227020800.0), z));
    const Lanes4 sp = _mm256_add_pd(_mm256_add_pd(s01, _mm256_mul_pd(s23, z2)), _mm256_mul_pd(s45, z4));
    const Lanes4 sine = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), sp));
    const Lanes4 c01 = _mm256_add_pd(broadcast(1.0 / 24.0), _mm256_mul_pd(broadcast(-1.0 / 720.0), z));
    const Lanes4 c23 = _mm256_add_pd(broadcast(1.0 / 40320.0), _mm256_mul_pd(broadcast(-1.0 / 3628800.0), z));
    const Lanes4 c45 =
        _mm256_add_pd(broadcast(1.0 / 479001600.0), _mm256_mul_pd(broadcast(-1.0 / 87178291200.0), z));
    const Lanes4 cp = _mm256_add_pd(_mm256_add_pd(c01, _mm256_mul_pd(c23, z2)), _mm256_mul_pd(c45, z4));
    const Lanes4 cosine =
        _mm256_add_pd(_mm256_sub_pd(broadcast(1.0), _mm256_mul_pd(broadcast(0.5), z)), _mm256_mul_pd(z2, cp));
    const Lanes4 keep = less(absolute(x), broadcast(1.4901161193847656e-08));
    return select(keep, x, _mm256_xor_pd(select(useCosine, cosine, sine), negate));
}

} // namespace

} // namespace Larkvane
