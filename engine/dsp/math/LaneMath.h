#pragma once
// exp, expm1, log and tanh of our own for the per-sample signal path.
//
// Why not the C library's: its versions are calls the compiler cannot inline
// or run across lanes, glibc's tanh is slow, and glibc picks an FMA variant of
// exp and log at run time, so its results may differ between x86-64 CPUs.
// These use only IEEE double adds, multiplies and divides in a fixed order and
// integer bit operations, with no table and no data-dependent branch in the
// main path, so they inline, vectorise and give the same bits on every x86-64
// CPU (with contraction off). Accuracy, tested against the library over the
// whole double range: a few units in the last place (bounds in LaneMath test).

#include <cstdint>
#include <cstring>

namespace Larkvane {
namespace LaneMath {

inline uint64_t bitsOf(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double fromBits(uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// ln 2 split so that k * kLn2High is exact for |k| < 2^11.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kLog2e = 1.44269504088896338700e+00;
// Adding and subtracting this rounds a double below 2^51 to an integer.
constexpr double kRoundMagic = 6755399441055744.0; // 1.5 * 2^52

// 2^k for an integer-valued k in [-1022, 1023]. Adding kRoundMagic puts k in
// the low bits of the sum, so the exponent is built with integer adds alone.
inline double powerOfTwo(double k)
{
    const uint64_t low = bitsOf(k + kRoundMagic) - bitsOf(kRoundMagic); // k modulo 2^64
    return fromBits((low + 1023) << 52);
}

// An integer in [0, 2^52) as a double, without an integer conversion.
inline double fromSmallInteger(uint64_t n)
{
    return fromBits(0x4330000000000000ull + n) - 4503599627370496.0;
}

// e^r - 1 for |r| <= ln2/2 + a little: Taylor terms to r^13, whose
// truncation is below 1e-18 relative; r + r^2 * q keeps the small result's
// relative accuracy.
inline double expm1Reduced(double r)
{
    double q = 1.0 / 6227020800.0; // 1/13!
    q = q * r + 1.0 / 479001600.0;
    q = q * r + 1.0 / 39916800.0;
    q = q * r + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    return r + (r * r) * q;
}

// e^x. Overflows to +inf above 709.78, underflows through the subnormals to 0
// below -745.13; NaN gives NaN.
inline double exp(double x)
{
    // Outside this range the result is inf or 0 anyway; the clamp keeps k small.
    const double xc = x > 710.0 ? 710.0 : (x < -746.0 ? -746.0 : x);
    const double k = (xc * kLog2e + kRoundMagic) - kRoundMagic;
    const double r = (xc - k * kLn2High) - k * kLn2Low;
    const double p = 1.0 + expm1Reduced(r);
    // Two factors so that results near the ends of the range (k down to -1075
    // or up to 1024) stay exact powers of two each.
    const double k1 = (k * 0.5 + kRoundMagic) - kRoundMagic;
    const double y = p * powerOfTwo(k1) * powerOfTwo(k - k1);
    return x != x ? x : y;
}

// e^x - 1, accurate in relative terms for small x too. Above 709.78 +inf,
// below -38 it is -1 to double precision; NaN gives NaN.
inline double expm1(double x)
{
    const double xc = x > 710.0 ? 710.0 : (x < -40.0 ? -40.0 : x);
    const double k = (xc * kLog2e + kRoundMagic) - kRoundMagic;
    const double r = (xc - k * kLn2High) - k * kLn2Low;
    const double m = expm1Reduced(r);
    // 2^k * (m + 1) - 1 as 2^k * m + (2^k - 1): both terms share a sign for
    // 0 < k, and for k < 0 the subtraction loses at most a bit or two.
    const double k1 = (k * 0.5 + kRoundMagic) - kRoundMagic;
    const double scale1 = powerOfTwo(k1);
    const double scale2 = powerOfTwo(k - k1);
    const double result = (m * scale1) * scale2 + ((scale1 * scale2) - 1.0);
    // Beyond 2^56 the 1 is below half a unit; scaling 1 + m in steps keeps
    // results near the top of the range from overflowing in 2^k alone.
    const double large = ((1.0 + m) * scale1) * scale2;
    // Below 2^-54 e^x - 1 rounds to x (this also keeps the sign of -0).
    const bool keep = (x < 5.5511151231257827e-17 && x > -5.5511151231257827e-17) || x != x;
    return keep ? x : (k == 0.0 ? m : (k > 56.0 ? large : result));
}

// Natural logarithm. 0 gives -inf, a negative number or NaN gives NaN, +inf +inf.
inline double log(double x)
{
    // Subnormals are scaled into the normal range first.
    const bool tiny = x < 2.2250738585072014e-308;
    const double xs = tiny ? x * 18014398509481984.0 : x; // 2^54
    const uint64_t u = bitsOf(xs);
    // Mantissa m in [sqrt(1/2), sqrt(2)): offsetting the bits by the pattern of
    // sqrt(1/2) before taking the exponent moves the boundary there.
    const uint64_t offset = u - 0x3FE6A09E667F3BCDull;
    const uint64_t biased = (offset + 0x3FF0000000000000ull) >> 52; // exponent + 1023
    const double ed = fromSmallInteger(biased) - (tiny ? 1077.0 : 1023.0);
    const double m = fromBits(u - (offset & 0xFFF0000000000000ull));
    const double f = m - 1.0;
    // log(1 + f) = 2 atanh(s) with s = f / (2 + f), |s| < 0.1716: the series in
    // odd powers of s to s^21, truncation below 1e-17 relative.
    const double s = f / (2.0 + f);
    const double z = s * s;
    double q = 2.0 / 21.0;
    q = q * z + 2.0 / 19.0;
    q = q * z + 2.0 / 17.0;
    q = q * z + 2.0 / 15.0;
    q = q * z + 2.0 / 13.0;
    q = q * z + 2.0 / 11.0;
    q = q * z + 2.0 / 9.0;
    q = q * z + 2.0 / 7.0;
    q = q * z + 2.0 / 5.0;
    q = q * z + 2.0 / 3.0;
    // 2s = f - f*s, written so the large part f is added last.
    const double hfsq = 0.5 * f * f;
    const double tail = s * (hfsq + z * q);
    const double y = ed * kLn2High - ((hfsq - (tail + ed * kLn2Low)) - f);
    // x = +inf or NaN comes through as itself; 0 and below are the poles.
    const double special = x == 0.0 ? -__builtin_inf() : (x < 0.0 ? __builtin_nan("") : x);
    return (x > 0.0 && x <= 1.7976931348623157e308) ? y : special;
}

// Hyperbolic tangent. Odd, exact 0 at +-0, +-1 from |x| = 22 on; NaN gives NaN.
inline double tanh(double x)
{
    const double a = x < 0.0 ? -x : x;
    const double ac = a > 22.0 ? 22.0 : a;
    const double t = LaneMath::expm1(2.0 * ac);
    const double y = a >= 22.0 ? 1.0 : t / (t + 2.0);
    // Below 2^-28 tanh(x) = x - x^3/3 rounds to x; NaN stays NaN.
    const bool keep = a < 3.7252902984619140625e-09 || x != x;
    return keep ? x : (x < 0.0 ? -y : y);
}

} // namespace LaneMath
} // namespace Larkvane
