/*
 * Designs the tap sets of the 2x, 4x and 8x oversampling filters. A sinc table is built by a sine
 * recursion, shaped by a Kaiser window, and normalised so the decimator taps sum to 1. The
 * interpolator taps are the same taps times the factor, because interpolateOversampled splits them
 * into factor phases of taps[m * L + j]. A record whose design fails keeps its previous taps.
 */
#include "engine/dsp/multifuzz/OversamplingDesign.h"

#include "engine/dsp/multifuzz/OversamplingFir.h"

#include <cmath>
#include "core/model/MathConstants.h"

namespace Larkvane {

namespace {

constexpr double kKaiserBeta = 6.4;

void designForFactor(OversamplingFir& fir, uint32_t factor, float cutoff)
{
    if (fir.factor != factor || !(std::isfinite(cutoff) && cutoff > 0.0f)) return;
    const int32_t n = static_cast<int32_t>(fir.interpolatorTapCount());
    // Needs the record's interpolator tap count to be at most 64, the size of this table.
    float taps[64];
    // Radians per tap: factor 2 with cutoff 0.5 gives omega = pi / 4.
    const double omega = static_cast<double>(cutoff) * kPi * (1.0 / factor);
    generateSincTable(omega, taps, n);
    kaiserWindow(taps, n, kKaiserBeta, 1.0);

    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += taps[k];
    // A zero or non-finite sum would make the scale infinite, so the design stops before any tap
    // is written.
    if (!std::isfinite(sum) || sum == 0.0) return;
    const double a = 1.0 / sum;
    const double interpolatorScale = a * factor;
    for (int32_t k = 0; k < n; ++k) {
        fir.decimatorTaps[k] = static_cast<float>(taps[k] * a);
        fir.interpolatorTaps[k] = static_cast<float>(taps[k] * interpolatorScale);
    }
}

} // namespace

void designOversamplingFir2x(OversamplingFir& fir, float cutoff) { designForFactor(fir, 2, cutoff); }
void designOversamplingFir4x(OversamplingFir& fir, float cutoff) { designForFactor(fir, 4, cutoff); }
void designOversamplingFir8x(OversamplingFir& fir, float cutoff) { designForFactor(fir, 8, cutoff); }

void generateSincTable(double omega, float* out, int32_t n)
{
    if (n <= 0) return;
    const int32_t centre = n / 2;
    const double theta0 = static_cast<double>(-centre) * omega;
    // Sines by recursion: three trigonometric calls for the whole table.
    const double twoCos = 2.0 * std::cos(omega);
    // Seeds at theta0 - 2 omega and theta0 - omega; sin(a + w) = 2 cos w sin a - sin(a - w) then
    // gives sin(theta0) at k = 0 and steps one omega per tap.
    double older = std::sin(theta0 - 2.0 * omega);
    double previous = std::sin(theta0 - omega);
    for (int32_t k = 0; k < n; ++k) {
        const double s = twoCos * previous - older;
        const double theta = static_cast<double>(k - centre) * omega;
        // theta runs from -n/2 * omega to (n - 1 - n/2) * omega. The 1e-9 test keeps the centre
        // tap from dividing 0 by 0.
        out[k] = std::fabs(theta) < 1e-9 ? 1.0f : static_cast<float>(s / theta);
        older = previous;
        previous = s;
    }
}

void kaiserWindow(float* taps, int32_t n, double beta, double positionStep)
{
    if (n <= 0) return;
    const double i0Beta = besselI0(beta);
    // With positionStep 1, e runs from -(n - 1)/2 to (n - 1)/2: for n = 4 it takes -1.5, -0.5,
    // 0.5, 1.5, so r goes from -1 to 1.
    const double first = 0.5 - n * 0.5;
    for (int32_t k = 0; k < n; ++k) {
        const double e = first + k * positionStep;
        // A single tap gets r = 0 and weight 1, avoiding a division by zero.
        const double r = n > 1 ? 2.0 * e / (n - 1) : 0.0;
        const double q = 1.0 - r * r;
        // q below 0, from a positionStep above 1 or from rounding at the ends, is clamped so the
        // square root stays real.
        const double g = q < 0.0 ? 0.0 : std::sqrt(q);
        const float w = static_cast<float>(besselI0(beta * g) / i0Beta);
        taps[k] = w * taps[k];
    }
}

double besselI0(double x)
{
    const double ax = std::fabs(x);
    // Polynomial in (x/3.75)^2 below 3.75 (it gives 1 at 0), and e^|x|/sqrt|x| times a series in
    // 3.75/|x| above. Both use only |x| or x squared, so the result is even.
    if (ax < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0 +
               t * (3.5156229 +
                    t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double u = 3.75 / ax;
    return std::exp(ax) / std::sqrt(ax) *
           (0.39894228 +
            u * (0.01328592 +
                 u * (0.00225319 +
                      u * (-0.00157565 +
                           u * (0.00916281 + u * (-0.02057706 +
                                                  u * (0.02635537 + u * (-0.01647633 + u * 0.00392377))))))));
}

} // namespace Larkvane
