/*
 * Every function here is branchless: each lane computes all the paths, and `select` picks a result
 * per lane through the all-ones or all-zeros masks that the SSE2 compares produce. `exp` and
 * `expm1` share `clamp` and `reduce`, and build 2^k with `powerOfTwo`. `log` works on the raw bits
 * through integer lanes. `tanh` calls the two-lane `expm1`. Callers pack and unpack lanes
 * themselves.
 */
#pragma once
// LaneMath's exp, expm1, log and tanh on two lanes at once in SSE2 registers,
// the baseline of every x86-64 CPU. Each lane performs exactly the operations
// of the scalar function in LaneMath.h in the same order, so a lane's result
// equals the scalar result bit for bit (the LaneMath test checks this).

#include <emmintrin.h>

#include "engine/dsp/math/LaneMath.h"

namespace Larkvane {
namespace LaneMath {

using Lanes2 = __m128d;

inline Lanes2 select(Lanes2 mask, Lanes2 whenTrue, Lanes2 whenFalse)
{
    // A mask lane must be all ones or all zeros, as the `_mm_cmp*_pd` results are; a mixed mask
    // would splice bits of both inputs.
    return _mm_or_pd(_mm_and_pd(mask, whenTrue), _mm_andnot_pd(mask, whenFalse));
}

inline Lanes2 broadcast(double x) { return _mm_set1_pd(x); }

// Rounds lanes below 2^51 to integers, as (x + kRoundMagic) - kRoundMagic.
inline Lanes2 roundToInteger(Lanes2 x)
{
    const Lanes2 magic = broadcast(kRoundMagic);
    return _mm_sub_pd(_mm_add_pd(x, magic), magic);
}

inline Lanes2 powerOfTwo(Lanes2 k)
{
    // Subtracting the magic's bits leaves k as a 64-bit integer. For example, k = 3 gives low = 3,
    // and (3 + 1023) << 52 is the bit pattern of 8.0. This holds only for k in [-1022, 1023].
    const __m128i low = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(k, broadcast(kRoundMagic))),
                                      _mm_castpd_si128(broadcast(kRoundMagic)));
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(low, _mm_set1_epi64x(1023)), 52));
}

inline Lanes2 expm1Reduced(Lanes2 r)
{
    Lanes2 q = broadcast(1.0 / 6227020800.0);
    const double c[] = {1.0 / 479001600.0,
                        1.0 / 39916800.0,
                        1.0 / 3628800.0,
                        1.0 / 362880.0,
                        1.0 / 40320.0,
                        1.0 / 5040.0,
                        1.0 / 720.0,
                        1.0 / 120.0,
                        1.0 / 24.0,
                        1.0 / 6.0,
                        0.5};
    // Horner from 1/13! down to 1/2, in the scalar order, so the rounding in each lane matches
    // `LaneMath::expm1Reduced`.
    for (double coefficient : c) q = _mm_add_pd(_mm_mul_pd(q, r), broadcast(coefficient));
    return _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, r), q));
}

inline Lanes2 clamp(Lanes2 x, double lo, double hi)
{
    // x > hi ? hi : (x < lo ? lo : x), NaN passing through as in the scalar code.
    const Lanes2 low = select(_mm_cmplt_pd(x, broadcast(lo)), broadcast(lo), x);
    // A compare with NaN is false, so a NaN lane keeps x through both selects. The upper test is
    // applied last, matching the outer ternary of the scalar clamp.
    return select(_mm_cmpgt_pd(x, broadcast(hi)), broadcast(hi), low);
}

// k and the reduced argument r of x = k ln2 + r.
inline void reduce(Lanes2 xc, Lanes2& k, Lanes2& r)
{
    k = roundToInteger(_mm_mul_pd(xc, broadcast(kLog2e)));
    // Subtracting k·kLn2High before k·kLn2Low follows the scalar order; swapping them would change
    // the bits of r.
    r = _mm_sub_pd(_mm_sub_pd(xc, _mm_mul_pd(k, broadcast(kLn2High))), _mm_mul_pd(k, broadcast(kLn2Low)));
}

inline Lanes2 exp(Lanes2 x)
{
    Lanes2 k, r;
    reduce(clamp(x, -746.0, 710.0), k, r);
    const Lanes2 p = _mm_add_pd(broadcast(1.0), expm1Reduced(r));
    // Splitting 2^k into 2^k1 · 2^(k−k1) keeps both factors inside `powerOfTwo`'s range. For
    // example, k = −1075 gives k1 = round(−537.5) = −538, the tie going to even, and k − k1 =
    // −537.
    const Lanes2 k1 = roundToInteger(_mm_mul_pd(k, broadcast(0.5)));
    const Lanes2 y = _mm_mul_pd(_mm_mul_pd(p, powerOfTwo(k1)), powerOfTwo(_mm_sub_pd(k, k1)));
    // `cmpunord` of x with itself is true only in NaN lanes, which return x unchanged.
    return select(_mm_cmpunord_pd(x, x), x, y);
}

inline Lanes2 expm1(Lanes2 x)
{
    Lanes2 k, r;
    reduce(clamp(x, -40.0, 710.0), k, r);
    const Lanes2 m = expm1Reduced(r);
    const Lanes2 k1 = roundToInteger(_mm_mul_pd(k, broadcast(0.5)));
    const Lanes2 scale1 = powerOfTwo(k1);
    const Lanes2 scale2 = powerOfTwo(_mm_sub_pd(k, k1));
    const Lanes2 result = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(m, scale1), scale2),
                                     _mm_sub_pd(_mm_mul_pd(scale1, scale2), broadcast(1.0)));
    const Lanes2 large = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(broadcast(1.0), m), scale1), scale2);
    const Lanes2 keep = _mm_or_pd(_mm_and_pd(_mm_cmplt_pd(x, broadcast(5.5511151231257827e-17)),
                                             _mm_cmpgt_pd(x, broadcast(-5.5511151231257827e-17))),
                                  _mm_cmpunord_pd(x, x));
    // The nested selects test keep first, then k == 0, then k > 56, in the same priority as the
    // scalar ternary chain.
    return select(keep, x,
                  select(_mm_cmpeq_pd(k, _mm_setzero_pd()), m,
                         select(_mm_cmpgt_pd(k, broadcast(56.0)), large, result)));
}

inline Lanes2 log(Lanes2 x)
{
    const Lanes2 tiny = _mm_cmplt_pd(x, broadcast(2.2250738585072014e-308));
    const Lanes2 xs = select(tiny, _mm_mul_pd(x, broadcast(18014398509481984.0)), x);
    const __m128i u = _mm_castpd_si128(xs);
    const __m128i offset = _mm_sub_epi64(u, _mm_set1_epi64x(0x3FE6A09E667F3BCDll));
    const __m128i biased = _mm_srli_epi64(_mm_add_epi64(offset, _mm_set1_epi64x(0x3FF0000000000000ll)), 52);
    // `biased` becomes a double by the same 2^52 bit trick as `fromSmallInteger`, with no integer
    // conversion instruction.
    const Lanes2 asDouble =
        _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(_mm_set1_epi64x(0x4330000000000000ll), biased)),
                   broadcast(4503599627370496.0));
    const Lanes2 ed = _mm_sub_pd(asDouble, select(tiny, broadcast(1077.0), broadcast(1023.0)));
    const __m128i exponentBits =
        _mm_and_si128(offset, _mm_set1_epi64x(static_cast<long long>(0xFFF0000000000000ull)));
    // Subtracting the masked exponent bits from u leaves the mantissa rescaled into [sqrt(1/2),
    // sqrt(2)).
    const Lanes2 m = _mm_castsi128_pd(_mm_sub_epi64(u, exponentBits));
    const Lanes2 f = _mm_sub_pd(m, broadcast(1.0));
    const Lanes2 s = _mm_div_pd(f, _mm_add_pd(broadcast(2.0), f));
    const Lanes2 z = _mm_mul_pd(s, s);
    Lanes2 q = broadcast(2.0 / 21.0);
    const double c[] = {2.0 / 19.0, 2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0,
                        2.0 / 9.0,  2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0};
    for (double coefficient : c) q = _mm_add_pd(_mm_mul_pd(q, z), broadcast(coefficient));
    const Lanes2 hfsq = _mm_mul_pd(_mm_mul_pd(broadcast(0.5), f), f);
    const Lanes2 tail = _mm_mul_pd(s, _mm_add_pd(hfsq, _mm_mul_pd(z, q)));
    const Lanes2 y =
        _mm_sub_pd(_mm_mul_pd(ed, broadcast(kLn2High)),
                   _mm_sub_pd(_mm_sub_pd(hfsq, _mm_add_pd(tail, _mm_mul_pd(ed, broadcast(kLn2Low)))), f));
    // Zero lanes give −inf and negative lanes give NaN. Any other lane, that is +inf or NaN,
    // passes x through.
    const Lanes2 special = select(_mm_cmpeq_pd(x, _mm_setzero_pd()), broadcast(-__builtin_inf()),
                                  select(_mm_cmplt_pd(x, _mm_setzero_pd()), broadcast(__builtin_nan("")), x));
    const Lanes2 regular =
        _mm_and_pd(_mm_cmpgt_pd(x, _mm_setzero_pd()), _mm_cmple_pd(x, broadcast(1.7976931348623157e308)));
    // A NaN lane fails both compares in `regular`, so it takes `special`, which is NaN itself.
    return select(regular, y, special);
}

inline Lanes2 tanh(Lanes2 x)
{
    const Lanes2 signBit = broadcast(-0.0);
    const Lanes2 negative = _mm_cmplt_pd(x, _mm_setzero_pd());
    // XOR with −0.0 flips only the sign bit. A −0 lane fails the `< 0` test and then returns x
    // through `keep`, so its sign survives.
    const Lanes2 a = select(negative, _mm_xor_pd(x, signBit), x);
    const Lanes2 ac = select(_mm_cmpgt_pd(a, broadcast(22.0)), broadcast(22.0), a);
    const Lanes2 t = LaneMath::expm1(_mm_mul_pd(broadcast(2.0), ac));
    const Lanes2 y = select(_mm_cmpge_pd(a, broadcast(22.0)), broadcast(1.0),
                            _mm_div_pd(t, _mm_add_pd(t, broadcast(2.0))));
    const Lanes2 keep =
        _mm_or_pd(_mm_cmplt_pd(a, broadcast(3.7252902984619140625e-09)), _mm_cmpunord_pd(x, x));
    // The sign is put back by the same XOR, only in lanes that were negative.
    return select(keep, x, select(negative, _mm_xor_pd(y, signBit), y));
}

} // namespace LaneMath
} // namespace Larkvane
