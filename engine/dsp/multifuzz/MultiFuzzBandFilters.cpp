#include "engine/dsp/multifuzz/MultiFuzzBandFilters.h"

#include <cmath>
#include "core/model/MathConstants.h"

namespace Larkvane {

namespace {

// 1 / (2 Q) scale of the low- and high-pass: 0.5 * 10^(-0.7071 / 20).
const double kShelfAlphaScale = 0.5 * std::pow(10.0, -0.03535533905932738);

// The designers divide every term by a0 = 1 + alpha, so a0 is never stored and the recurrence
// needs only these five values.
void setCoefficients(BandBiquad& f, double b0, double b1, double b2, double a1, double a2)
{
    f.b0 = b0;
    f.b1 = b1;
    f.b2 = b2;
    f.a1 = a1;
    f.a2 = a2;
}

} // namespace

void BandBiquad::processBlock(const float* in, float* out, int32_t count)
{
    // Returning here keeps an empty call from reaching the tail check below, which could otherwise
    // zero y1 and y2.
    if (count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        const double x = in[i];
        // Here a1 and a2 are subtracted, so they are the denominator terms with the sign they have
        // in the transfer function.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    }
    // Silent input: end the decay instead of running through subnormals.
    constexpr double kSmallestNormal = 1.1754943508222875e-38;
    // The cut needs all of these: the last two inputs are exactly 0, the state is not already 0,
    // and both held outputs are below the smallest normal float.
    if (x1 == 0.0 && x2 == 0.0 && !(y1 == 0.0 && y2 == 0.0) && std::fabs(y1) < kSmallestNormal &&
        std::fabs(y2) < kSmallestNormal) {
        y1 = 0.0;
        y2 = 0.0;
        // Works back from the last sample and stops at the first one that is not below the float
        // normal range. For example, a block ending in 3e-39 and 1e-40 has both of those zeroed.
        for (int32_t i = count - 1; i >= 0 && std::fabs(out[i]) < 1.1754944e-38f; --i) out[i] = 0.0f;
    }
}

void designBandLowPass(BandBiquad& f, double w)
{
    // Written as !(w > 0) so that NaN also gives silence.
    if (!(w > 0.0)) {
        setCoefficients(f, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    if (w >= 1.0) {
        setCoefficients(f, 1.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    const double omega = w * kPi;
    const double cosW = std::cos(omega);
    // For w = 0.5: cosW = 0, alpha ≈ 0.461, f0 ≈ 0.684, and b = 0.342, 0.684, 0.342, a2 ≈ 0.369.
    // The DC gain is 1.369 / 1.369 = 1.
    const double alpha = std::sin(omega) * kShelfAlphaScale;
    const double f0 = 1.0 / (1.0 + alpha);
    const double edge = (1.0 - cosW) / 2.0 * f0;
    setCoefficients(f, edge, (1.0 - cosW) * f0, edge, -2.0 * cosW * f0, (1.0 - alpha) * f0);
}

void designBandHighPass(BandBiquad& f, double w)
{
    // This test must come first: NaN fails every comparison below and would otherwise reach the
    // design with NaN coefficients.
    if (w != w) { // not a number: silent
        setCoefficients(f, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    if (w <= 0.0) {
        setCoefficients(f, 1.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    if (w >= 1.0) {
        setCoefficients(f, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    const double omega = w * kPi;
    const double cosW = std::cos(omega);
    const double alpha = std::sin(omega) * kShelfAlphaScale;
    const double f0 = 1.0 / (1.0 + alpha);
    const double edge = (1.0 + cosW) / 2.0 * f0;
    setCoefficients(f, edge, -(1.0 + cosW) * f0, edge, -2.0 * cosW * f0, (1.0 - alpha) * f0);
}

void designBandPass(BandBiquad& f, double w, double q)
{
    if (!(w > 0.0 && w < 1.0)) {
        setCoefficients(f, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    // A NaN q also fails this test and gives pass-through.
    if (!(q > 0.0)) {
        setCoefficients(f, 1.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    const double omega = w * kPi;
    const double alpha = std::sin(omega) / (2.0 * q);
    const double f0 = 1.0 / (1.0 + alpha);
    setCoefficients(f, alpha * f0, 0.0, -alpha * f0, -2.0 * std::cos(omega) * f0, (1.0 - alpha) * f0);
}

void bandShaper(float* buffer, float drive, uint32_t count)
{
    // With drive 0, k = 0 and c ≈ 1.047, so the output is x·1.047/π = x/3. This matches the slope
    // (k + 3)/9.
    const float k = 150.0f * drive;
    // (k + 3) times 20 degrees in radians.
    const double c = static_cast<double>(k + 3.0f) * 0.3490658654106988;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = buffer[i];
        const float denominator = static_cast<float>(kPi) + k * std::fabs(x);
        buffer[i] = static_cast<float>(static_cast<double>(x) * c / static_cast<double>(denominator));
    }
}

} // namespace Larkvane
