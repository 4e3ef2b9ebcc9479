// Our exp, expm1, log and tanh against the C library over the whole double
// range: the error, measured against the long double library function, stays
// within the stated bound in units in the last place; the special values
// match the library; each SSE2 lane gives the scalar function's bits.
#include "engine/dsp/math/LaneMath2.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <cstdio>
#include <vector>

using namespace Larkvane;

namespace {

// Error of `got` in units in the last place of the correctly rounded value.
double ulpError(double got, long double reference)
{
    const double rounded = static_cast<double>(reference);
    if (std::isnan(rounded)) return std::isnan(got) ? 0.0 : 1e300;
    if (std::isinf(rounded)) return got == rounded ? 0.0 : 1e300;
    const double magnitude = std::fabs(rounded);
    double ulp = std::nextafter(magnitude, INFINITY) - magnitude;
    if (!std::isfinite(ulp)) ulp = magnitude - std::nextafter(magnitude, 0.0);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - reference) / ulp);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Function {
    const char* name;
    double (*own)(double);
    __m128d (*lanes)(__m128d);
    long double (*reference)(long double);
    double (*library)(double);
    double boundUlp;
    // Arguments: random magnitudes spread over every binary exponent in
    // [minExponent, maxExponent], both signs unless positiveOnly, plus
    // uniform ones in [-uniformSpan, uniformSpan].
    double minExponent, maxExponent, uniformSpan;
    bool positiveOnly;
};

const Function kFunctions[] = {
    {"exp", [](double x) { return LaneMath::exp(x); }, [](__m128d x) { return LaneMath::exp(x); },
     [](long double x) { return expl(x); }, [](double x) { return std::exp(x); }, 1.5, -1074, 10, 750, false},
    {"expm1", [](double x) { return LaneMath::expm1(x); }, [](__m128d x) { return LaneMath::expm1(x); },
     [](long double x) { return expm1l(x); }, [](double x) { return std::expm1(x); }, 2.5, -1074, 10, 60,
     false},
    {"log", [](double x) { return LaneMath::log(x); }, [](__m128d x) { return LaneMath::log(x); },
     [](long double x) { return logl(x); }, [](double x) { return std::log(x); }, 1.5, -1074, 1023, 4, true},
    {"tanh", [](double x) { return LaneMath::tanh(x); }, [](__m128d x) { return LaneMath::tanh(x); },
     [](long double x) { return tanhl(x); }, [](double x) { return std::tanh(x); }, 3.0, -1074, 10, 25,
     false},
};

std::vector<double> arguments(const Function& f)
{
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> exponent(f.minExponent, f.maxExponent);
    std::uniform_real_distribution<double> uniform(-f.uniformSpan, f.uniformSpan);
    std::vector<double> xs;
    for (int i = 0; i < 400000; ++i) {
        const double magnitude = std::exp2(exponent(random));
        xs.push_back(f.positiveOnly || (i & 1) ? magnitude : -magnitude);
        const double u = uniform(random);
        xs.push_back(f.positiveOnly ? std::fabs(u) : u);
    }
    // Ends of the range and the points where the reductions change branch.
    for (double x : {0.0,
                     1.0,
                     2.0,
                     0.5,
                     0.34657359027997264,
                     0.7071067811865476,
                     1.4142135623730951,
                     709.78,
                     709.7827128933840,
                     709.79,
                     710.0,
                     745.13,
                     745.2,
                     746.0,
                     22.0,
                     21.99,
                     40.0,
                     3.7252902984619140625e-09,
                     5.5511151231257827e-17,
                     2.2250738585072014e-308,
                     4.9406564584124654e-324,
                     1.7976931348623157e308}) {
        for (double scaled : {x, std::nextafter(x, 0.0), std::nextafter(x, INFINITY)}) {
            xs.push_back(scaled);
            if (!f.positiveOnly) xs.push_back(-scaled);
        }
    }
    return xs;
}

TEST(LaneMath, ErrorWithinBoundOverTheWholeRange)
{
    for (const Function& f : kFunctions) {
        double worst = 0.0, worstAt = 0.0, worstAgainstLibrary = 0.0;
        for (double x : arguments(f)) {
            const double got = f.own(x);
            const double error = ulpError(got, f.reference(x));
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
            worstAgainstLibrary = std::max(worstAgainstLibrary, ulpError(got, f.library(x)));
        }
        EXPECT_LE(worst, f.boundUlp) << f.name << " at " << worstAt;
        // The library itself is within one unit of the true value.
        EXPECT_LE(worstAgainstLibrary, f.boundUlp + 1.0) << f.name;
    }
}

TEST(LaneMath, SpecialValuesAsTheLibrary)
{
    const double inf = INFINITY, nan = NAN;
    for (const Function& f : kFunctions) {
        for (double x : {0.0, -0.0, inf, -inf, nan, -1.0, 1e-320, -1e-320, 800.0, -800.0}) {
            const double own = f.own(x), library = f.library(x);
            if (std::isnan(library)) {
                EXPECT_TRUE(std::isnan(own)) << f.name << "(" << x << ")";
            } else {
                EXPECT_TRUE(own == library) << f.name << "(" << x << ") = " << own << ", not " << library;
                if (own == 0.0 || std::isinf(own))
                    EXPECT_EQ(std::signbit(own), std::signbit(library)) << f.name << "(" << x << ")";
            }
        }
    }
}

TEST(LaneMath, EachLaneGivesTheScalarBits)
{
    for (const Function& f : kFunctions) {
        std::vector<double> xs = arguments(f);
        for (double x : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN), -1.0}) xs.push_back(x);
        if (xs.size() % 2) xs.push_back(1.0);
        size_t mismatches = 0;
        for (size_t i = 0; i < xs.size(); i += 2) {
            alignas(16) double out[2];
            _mm_store_pd(out, f.lanes(_mm_set_pd(xs[i + 1], xs[i])));
            for (int lane = 0; lane < 2; ++lane) {
                const double scalar = f.own(xs[i + lane]);
                if (!sameBits(out[lane], scalar) && !(std::isnan(out[lane]) && std::isnan(scalar))) {
                    if (mismatches++ < 5) ADD_FAILURE() << f.name << "(" << xs[i + lane] << ")";
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << f.name;
    }
}

} // namespace

// The short functions LaneMathShort gives the shaper curves: within 1e-12
// relative of the long double library over each one's whole domain, the
// library's special values, and an exact 0 where the true value is 0.
#include "engine/dsp/math/LaneMathShort2.h"

namespace {

struct ShortFunction {
    const char* name;
    __m128d (*lanes)(__m128d);
    long double (*reference)(long double);
    // Random magnitudes over every binary exponent up to maxExponent, both
    // signs, plus uniform arguments in [-uniformSpan, uniformSpan].
    double maxExponent, uniformSpan;
};

const ShortFunction kShortFunctions[] = {
    {"tanh", [](__m128d x) { return LaneMathShort::tanh(x); }, [](long double x) { return tanhl(x); }, 1023,
     25},
    // Its domain is x <= 0; the arguments' sign is forced below.
    {"expm1NonPositive", [](__m128d x) { return LaneMathShort::expm1NonPositive(x); },
     [](long double x) { return expm1l(x); }, 1023, 100},
    {"atan", [](__m128d x) { return LaneMathShort::atan(x); }, [](long double x) { return atanl(x); }, 1023,
     8},
    // The sine's domain is |x| <= 1024; the shaper needs |x| <= 64.
    {"sin", [](__m128d x) { return LaneMathShort::sin(x); }, [](long double x) { return sinl(x); }, 10, 70},
    // tanh x formed from tanh(x/2) (what Tape Saturation reads both of).
    {"tanhWithHalf",
     [](__m128d x) {
         __m128d half;
         return LaneMathShort::tanhWithHalf(x, half);
     },
     [](long double x) { return tanhl(x); }, 1023, 25},
    // tanh(x + 0.24) + tanh(x - 0.24) from one tanh (Valve Push-Pull's pair),
    // against the same addition theorem evaluated in long double.
    {"tanhSumAtOffsets",
     [](__m128d x) { return LaneMathShort::tanhSumAtOffsets(x, 1.889083503898602, 0.055458248050698954); },
     [](long double x) {
         const long double tb = tanhl(static_cast<long double>(0.24));
         const long double t = tanhl(x);
         return 2.0L * t * (1.0L - tb * tb) / (1.0L - t * t * tb * tb);
     },
     1023, 25},
};

constexpr double kShortBound = 1e-12;

double lane0(__m128d (*f)(__m128d), double x) { return _mm_cvtsd_f64(f(_mm_set_pd(0.5, x))); }

TEST(LaneMathShort, WithinOneInATrillionOverTheWholeDomain)
{
    for (const ShortFunction& f : kShortFunctions) {
        std::mt19937_64 random(20261216);
        std::uniform_real_distribution<double> exponent(-1074, f.maxExponent);
        std::uniform_real_distribution<double> uniform(-f.uniformSpan, f.uniformSpan);
        std::vector<double> xs;
        for (int i = 0; i < 300000; ++i) {
            const double magnitude = std::exp2(exponent(random));
            xs.push_back(i & 1 ? magnitude : -magnitude);
            xs.push_back(uniform(random));
        }
        // Where the reductions change branch, and the ends of the domains.
        for (double x :
             {0.34657359027997264, 0.66, 2.414213562373095, 1.0, 0.7853981633974483, 1.5707963267948966,
              3.141592653589793, 62.83185307179586, 22.0, 40.0, 709.78, 1024.0})
            for (double near : {x, std::nextafter(x, 0.0), std::nextafter(x, INFINITY)}) {
                xs.push_back(near);
                xs.push_back(-near);
            }
        double worst = 0.0, worstAt = 0.0;
        if (std::string(f.name) == "expm1NonPositive")
            for (double& x : xs) x = -std::fabs(x);
        // Its result for a subnormal x is a subnormal, exact only to its few
        // bits; the bound holds from the smallest normal on.
        if (std::string(f.name) == "tanhSumAtOffsets")
            for (double& x : xs)
                if (x != 0.0 && std::fabs(x) < DBL_MIN) x = std::copysign(DBL_MIN, x);
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            alignas(16) double out[2];
            _mm_store_pd(out, f.lanes(_mm_set_pd(xs[i + 1], xs[i])));
            for (int lane = 0; lane < 2; ++lane) {
                const double x = xs[i + lane];
                const long double reference = f.reference(x);
                const double got = out[lane];
                double error;
                if (std::isinf(static_cast<double>(reference)))
                    error = got == static_cast<double>(reference) ? 0.0 : 1e300;
                else if (reference == 0.0L)
                    error = got == 0.0 ? 0.0 : 1e300;
                else
                    error = static_cast<double>(
                        std::fabs((static_cast<long double>(got) - reference) / reference));
                if (!(error <= worst)) {
                    worst = std::isnan(error) ? 1e300 : error;
                    worstAt = x;
                }
            }
        }
        EXPECT_LE(worst, kShortBound) << f.name << " at " << worstAt;
        std::printf("LaneMathShort::%s: worst relative error %.3g at %.17g\n", f.name, worst, worstAt);
    }
}

// tanhWithHalf's second result is tanh(0.5 x) itself, bit for bit.
TEST(LaneMathShort, TanhWithHalfGivesTheBitsOfTheHalfArgumentTanh)
{
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> exponent(-1074, 1023);
    std::uniform_real_distribution<double> uniform(-25.0, 25.0);
    for (int i = 0; i < 100000; ++i) {
        const double a = std::exp2(exponent(random)) * (i & 1 ? 1.0 : -1.0);
        const __m128d x = _mm_set_pd(uniform(random), a);
        __m128d half;
        LaneMathShort::tanhWithHalf(x, half);
        const __m128d expected = LaneMathShort::tanh(_mm_mul_pd(_mm_set1_pd(0.5), x));
        ASSERT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(half), _mm_castpd_si128(expected))),
                  0xFFFF)
            << "at " << a;
    }
}

TEST(LaneMathShort, SpecialValuesAsTheLibrary)
{
    const double inf = INFINITY, nan = NAN;
    for (const ShortFunction& f : kShortFunctions) {
        for (double x : {0.0, -0.0, inf, -inf, nan, 1e-320, -1e-320}) {
            if (std::string(f.name) == "sin" && std::isinf(x)) continue; // outside its domain
            if (std::string(f.name) == "expm1NonPositive" && x > 0.0) continue;
            const double own = lane0(f.lanes, x);
            const double library = static_cast<double>(f.reference(x));
            if (std::isnan(library)) {
                EXPECT_TRUE(std::isnan(own)) << f.name << "(" << x << ")";
            } else {
                EXPECT_TRUE(own == library) << f.name << "(" << x << ") = " << own << ", not " << library;
                EXPECT_EQ(std::signbit(own), std::signbit(library)) << f.name << "(" << x << ")";
            }
        }
    }
}

} // namespace
