#pragma once
// Short tanh, expm1 (of x <= 0), atan and sin on two SSE2 lanes for the shaper curves.
//
// LaneMath2's functions are within a few units in the last place, but their
// long Horner chains make each call latency-bound. These trade accuracy the
// signal path cannot hear for short dependency chains: each is within 1e-12
// relative of the true value over its whole domain (the LaneMath test checks
// this against the long double library), uses only IEEE adds, multiplies,
// divides, square roots and bit operations in a fixed order, and so gives the
// same bits on every x86-64 CPU. Polynomials are evaluated in Estrin's scheme.

#include <emmintrin.h>

#include "engine/dsp/math/LaneMath2.h"

namespace Larkvane {
namespace LaneMathShort {

using LaneMath::broadcast;
using LaneMath::Lanes2;
using LaneMath::select;

inline Lanes2 absolute(Lanes2 x) { return _mm_andnot_pd(broadcast(-0.0), x); }
inline Lanes2 signOf(Lanes2 x) { return _mm_and_pd(broadcast(-0.0), x); }

// e^r - 1 for |r| <= ln2/2 + a little: Taylor terms to r^11, truncation below
// 2e-14 relative; r + r^2 * q keeps the small results' relative accuracy.
inline Lanes2 expm1Reduced(Lanes2 r)
{
    const Lanes2 r2 = _mm_mul_pd(r, r);
    const Lanes2 r4 = _mm_mul_pd(r2, r2);
    const Lanes2 r6 = _mm_mul_pd(r2, r4);
    const Lanes2 p01 = _mm_add_pd(broadcast(1.0 / 2.0), _mm_mul_pd(broadcast(1.0 / 6.0), r));
    const Lanes2 p23 = _mm_add_pd(broadcast(1.0 / 24.0), _mm_mul_pd(broadcast(1.0 / 120.0), r));
    const Lanes2 p45 = _mm_add_pd(broadcast(1.0 / 720.0), _mm_mul_pd(broadcast(1.0 / 5040.0), r));
    const Lanes2 p67 = _mm_add_pd(broadcast(1.0 / 40320.0), _mm_mul_pd(broadcast(1.0 / 362880.0), r));
    const Lanes2 p89 = _mm_add_pd(broadcast(1.0 / 3628800.0), _mm_mul_pd(broadcast(1.0 / 39916800.0), r));
    const Lanes2 q03 = _mm_add_pd(p01, _mm_mul_pd(p23, r2));
    const Lanes2 q47 = _mm_add_pd(p45, _mm_mul_pd(p67, r2));
    // r + r^2 (q03 + r^4 (q47 + r^4 p89)), grouped so the last step waits least.
    const Lanes2 high = _mm_add_pd(q47, _mm_mul_pd(p89, r4));
    return _mm_add_pd(_mm_add_pd(r, _mm_mul_pd(r2, q03)), _mm_mul_pd(r6, high));
}

// Hyperbolic tangent, odd, +-1 from |x| = 22 on (where tanh rounds to 1),
// -0 for -0, NaN for NaN. tanh = (E - 1) / (E + 1) with E = e^(2|x|), both
// terms formed from 2^k and e^r - 1 so that neither waits on the other. The
// reduction 2|x| = k ln2 + 2s is done on |x| itself: s = |x| - k ln2/2, and
// e^(2s) - 1 = 2s + (2s)^2 q(2s) with powers of two folded into q's
// coefficients, which is exact scaling. k ln2/2 in one rounded product errs
// below 4e-15 absolute, which the large results for k > 0 make negligible.
inline Lanes2 tanh(Lanes2 x)
{
    // min(22, a) lets a NaN through.
    const Lanes2 a = _mm_min_pd(broadcast(22.0), absolute(x));
    // k = round(2|x| log2 e) by the round magic; the shifted value's low bits
    // are k itself, so 2^k below needs no second shift (same bits as
    // LaneMath::powerOfTwo(k), one dependent add fewer).
    const Lanes2 magic = broadcast(LaneMath::kRoundMagic);
    const Lanes2 shifted = _mm_add_pd(_mm_mul_pd(a, broadcast(2.0 * LaneMath::kLog2e)), magic);
    const Lanes2 k = _mm_sub_pd(shifted, magic);
    const Lanes2 s = _mm_sub_pd(a, _mm_mul_pd(k, broadcast(0.5 * 0.693147180559945309417)));
    const Lanes2 s2 = _mm_mul_pd(s, s);
    const Lanes2 s4 = _mm_mul_pd(s2, s2);
    const Lanes2 s6 = _mm_mul_pd(s2, s4);
    // q(2s) * 4 = sum over n >= 2 of 2^n s^(n-2) / n!, to n = 11.
    const Lanes2 p01 = _mm_add_pd(broadcast(4.0 / 2.0), _mm_mul_pd(broadcast(8.0 / 6.0), s));
    const Lanes2 p23 = _mm_add_pd(broadcast(16.0 / 24.0), _mm_mul_pd(broadcast(32.0 / 120.0), s));
    const Lanes2 p45 = _mm_add_pd(broadcast(64.0 / 720.0), _mm_mul_pd(broadcast(128.0 / 5040.0), s));
    const Lanes2 p67 = _mm_add_pd(broadcast(256.0 / 40320.0), _mm_mul_pd(broadcast(512.0 / 362880.0), s));
    const Lanes2 p89 =
        _mm_add_pd(broadcast(1024.0 / 3628800.0), _mm_mul_pd(broadcast(2048.0 / 39916800.0), s));
    const Lanes2 q03 = _mm_add_pd(p01, _mm_mul_pd(p23, s2));
    const Lanes2 q47 = _mm_add_pd(p45, _mm_mul_pd(p67, s2));
    const Lanes2 high = _mm_add_pd(q47, _mm_mul_pd(p89, s4));
    const Lanes2 m = _mm_add_pd(_mm_add_pd(_mm_add_pd(s, s), _mm_mul_pd(s2, q03)), _mm_mul_pd(s6, high));
    // k in 0..64: 2^k is one normal power of two, and E - 1 = 2^k m + (2^k - 1)
    // is m itself at k = 0.
    const __m128i kBits = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(magic));
    const Lanes2 scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(kBits, _mm_set1_epi64x(1023)), 52));
    const Lanes2 ms = _mm_mul_pd(m, scale);
    const Lanes2 numerator = _mm_add_pd(ms, _mm_sub_pd(scale, broadcast(1.0)));
    const Lanes2 denominator = _mm_add_pd(ms, _mm_add_pd(scale, broadcast(1.0)));
    return _mm_or_pd(_mm_div_pd(numerator, denominator), signOf(x));
}

// tanh x together with h = tanh(x/2) (stored in half, the bits of tanh(0.5 x)),
// for curves that read both: tanh x = 2h / (1 + h^2), one division instead of
// a second tanh. d ln(2h/(1+h^2)) / d ln h = (1 - h^2) / (1 + h^2) lies in
// [0, 1], so h's relative error passes on at most once, plus three roundings.
// Below 2^-511 tanh x is x (0.5 x may lose its last bit as a subnormal there).
inline Lanes2 tanhWithHalf(Lanes2 x, Lanes2& half)
{
    const Lanes2 h = tanh(_mm_mul_pd(broadcast(0.5), x));
    half = h;
    const Lanes2 full = _mm_div_pd(_mm_add_pd(h, h), _mm_add_pd(_mm_mul_pd(h, h), broadcast(1.0)));
    return select(_mm_cmplt_pd(absolute(x), broadcast(0x1p-511)), x, full);
}

// tanh(x + b) + tanh(x - b) from one tanh, t = tanh x, by the addition theorem:
// 2 t (1 - tb^2) / (1 - t^2 tb^2) with tb = tanh b; the caller passes
// twiceSechSquared = 2 (1 - tb^2) and tanhSquared = tb^2, each correctly rounded.
// For |tb| < 1 the denominator lies in [1 - tb^2, 1], so nothing cancels: t's
// relative error grows by at most 2 tb^2 / (1 - tb^2), plus five roundings
// (for |x| from 2^-1022 on; below it the result is a subnormal, exact only to
// its few bits, as any double there is).
inline Lanes2 tanhSumAtOffsets(Lanes2 x, double twiceSechSquared, double tanhSquared)
{
    const Lanes2 t = tanh(x);
    const Lanes2 denominator =
        _mm_sub_pd(broadcast(1.0), _mm_mul_pd(_mm_mul_pd(t, t), broadcast(tanhSquared)));
    return _mm_div_pd(_mm_mul_pd(t, broadcast(twiceSechSquared)), denominator);
}

// e^x - 1 for x <= 0 (the curves' use): -1 below -38, x itself for
// |x| < 2^-54 (keeping -0), NaN for NaN; arguments above 0 are outside its
// domain (clamped at 40). Down to -40, 2^k is one normal power of two, and k ln2 in one
// rounded product errs below 5e-15 absolute, negligible against results of
// magnitude above 0.29 once k < 0.
inline Lanes2 expm1NonPositive(Lanes2 x)
{
    const Lanes2 xc = _mm_min_pd(_mm_max_pd(x, broadcast(-40.0)), broadcast(40.0));
    const Lanes2 k = LaneMath::roundToInteger(_mm_mul_pd(xc, broadcast(LaneMath::kLog2e)));
    const Lanes2 r = _mm_sub_pd(xc, _mm_mul_pd(k, broadcast(0.693147180559945309417)));
    const Lanes2 m = expm1Reduced(r);
    const Lanes2 scale = LaneMath::powerOfTwo(k);
    const Lanes2 result = _mm_add_pd(_mm_mul_pd(m, scale), _mm_sub_pd(scale, broadcast(1.0)));
    const Lanes2 keep =
        _mm_or_pd(_mm_cmplt_pd(absolute(x), broadcast(5.5511151231257827e-17)), _mm_cmpunord_pd(x, x));
    return select(keep, x, result);
}

// Arc tangent, odd, +-pi/2 at +-inf, -0 for -0, NaN for NaN. The magnitude is
// reduced to |z| <= 0.66 by atan a = pi/2 + atan(-1/a) above tan(3pi/8) and
// atan a = pi/4 + atan((a-1)/(a+1)) above 0.66, then a rational function of
// z^2 of degree 4 over 5 (below 1e-16 relative on that interval).
inline Lanes2 atan(Lanes2 x)
{
    const Lanes2 a = absolute(x);
    const Lanes2 big = _mm_cmpgt_pd(a, broadcast(2.41421356237309504880));
    const Lanes2 mid = _mm_andnot_pd(big, _mm_cmpgt_pd(a, broadcast(0.66)));
    const Lanes2 one = broadcast(1.0);
    const Lanes2 numerator = select(big, broadcast(-1.0), select(mid, _mm_sub_pd(a, one), a));
    const Lanes2 denominator = select(big, a, select(mid, _mm_add_pd(a, one), one));
    const Lanes2 z = _mm_div_pd(numerator, denominator);
    const Lanes2 offset =
        select(big, broadcast(1.57079632679489661923), _mm_and_pd(mid, broadcast(0.78539816339744830962)));
    // The low part of pi/2 and pi/4 beyond double precision.
    const Lanes2 offsetLow = select(big, broadcast(6.123233995736765886130e-17),
                                    _mm_and_pd(mid, broadcast(3.061616997868382943065e-17)));
    const Lanes2 w = _mm_mul_pd(z, z);
    const Lanes2 w2 = _mm_mul_pd(w, w);
    const Lanes2 w4 = _mm_mul_pd(w2, w2);
    // P(w) = p0 w^4 + p1 w^3 + p2 w^2 + p3 w + p4, Q(w) = w^5 + q0 w^4 + ... + q4.
    const Lanes2 pLow = _mm_add_pd(broadcast(-6.485021904942025371773e1),
                                   _mm_mul_pd(broadcast(-1.228866684490136173410e2), w));
    const Lanes2 pMid = _mm_add_pd(broadcast(-7.500855792314704667340e1),
                                   _mm_mul_pd(broadcast(-1.615753718733365076637e1), w));
    const Lanes2 p = _mm_add_pd(_mm_add_pd(pLow, _mm_mul_pd(pMid, w2)),
                                _mm_mul_pd(broadcast(-8.750608600031904122785e-1), w4));
    const Lanes2 qLow =
        _mm_add_pd(broadcast(1.945506571482613964425e2), _mm_mul_pd(broadcast(4.853903996359136964868e2), w));
    const Lanes2 qMid =
        _mm_add_pd(broadcast(4.328810604912902668951e2), _mm_mul_pd(broadcast(1.650270098316988542046e2), w));
    const Lanes2 qHigh = _mm_add_pd(broadcast(2.485846490142306297962e1), w);
    const Lanes2 q = _mm_add_pd(_mm_add_pd(qLow, _mm_mul_pd(qMid, w2)), _mm_mul_pd(qHigh, w4));
    const Lanes2 tail = _mm_div_pd(_mm_mul_pd(w, p), q);
    const Lanes2 y = _mm_add_pd(offset, _mm_add_pd(_mm_add_pd(_mm_mul_pd(z, tail), z), offsetLow));
    return _mm_or_pd(y, signOf(x));
}

// Sine for |x| <= 2^19 (the shaper uses |x| <= 64), odd, -0 for -0. The
// argument is reduced by the nearest multiple k of pi/2 in three exact-ish
// steps (pi/2 split into 33-bit parts), then the sine or cosine Taylor
// polynomial on |r| <= pi/4 by the quadrant k mod 4.
inline Lanes2 sin(Lanes2 x)
{
    const Lanes2 magic = broadcast(LaneMath::kRoundMagic);
    const Lanes2 shifted = _mm_add_pd(_mm_mul_pd(x, broadcast(0.63661977236758134308)), magic);
    const Lanes2 k = _mm_sub_pd(shifted, magic);
    const Lanes2 r =
        _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, broadcast(1.57079632673412561417e+00))),
                              _mm_mul_pd(k, broadcast(6.07710050630396597660e-11))),
                   _mm_mul_pd(k, broadcast(2.02226624879595063154e-21)));
    const __m128i quadrant = _mm_castpd_si128(shifted); // k modulo 2^51 in the low bits
    const __m128i odd = _mm_and_si128(quadrant, _mm_set1_epi64x(1));
    const Lanes2 useCosine = _mm_castsi128_pd(
        _mm_shuffle_epi32(_mm_cmpeq_epi32(odd, _mm_set1_epi64x(1)), _MM_SHUFFLE(2, 2, 0, 0)));
    const Lanes2 negate = _mm_castsi128_pd(_mm_slli_epi64(_mm_srli_epi64(quadrant, 1), 63));

    const Lanes2 z = _mm_mul_pd(r, r);
    const Lanes2 z2 = _mm_mul_pd(z, z);
    const Lanes2 z4 = _mm_mul_pd(z2, z2);
    // sin r = r + r z (s1 + s2 z + ... + s6 z^5), truncation below 3e-14 relative.
    const Lanes2 s01 = _mm_add_pd(broadcast(-1.0 / 6.0), _mm_mul_pd(broadcast(1.0 / 120.0), z));
    const Lanes2 s23 = _mm_add_pd(broadcast(-1.0 / 5040.0), _mm_mul_pd(broadcast(1.0 / 362880.0), z));
    const Lanes2 s45 = _mm_add_pd(broadcast(-1.0 / 39916800.0), _mm_mul_pd(broadcast(1.0 / 6227020800.0), z));
    const Lanes2 sp = _mm_add_pd(_mm_add_pd(s01, _mm_mul_pd(s23, z2)), _mm_mul_pd(s45, z4));
    const Lanes2 sine = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), sp));
    // cos r = 1 - z/2 + z^2 (c1 + c2 z + ... + c6 z^5), truncation below 2e-15.
    const Lanes2 c01 = _mm_add_pd(broadcast(1.0 / 24.0), _mm_mul_pd(broadcast(-1.0 / 720.0), z));
    const Lanes2 c23 = _mm_add_pd(broadcast(1.0 / 40320.0), _mm_mul_pd(broadcast(-1.0 / 3628800.0), z));
    const Lanes2 c45 =
        _mm_add_pd(broadcast(1.0 / 479001600.0), _mm_mul_pd(broadcast(-1.0 / 87178291200.0), z));
    const Lanes2 cp = _mm_add_pd(_mm_add_pd(c01, _mm_mul_pd(c23, z2)), _mm_mul_pd(c45, z4));
    const Lanes2 cosine =
        _mm_add_pd(_mm_sub_pd(broadcast(1.0), _mm_mul_pd(broadcast(0.5), z)), _mm_mul_pd(z2, cp));
    // Below 2^-26 sin x rounds to x; this also keeps the sign of -0.
    const Lanes2 keep = _mm_cmplt_pd(absolute(x), broadcast(1.4901161193847656e-08));
    return select(keep, x, _mm_xor_pd(select(useCosine, cosine, sine), negate));
}

} // namespace LaneMathShort
} // namespace Larkvane
