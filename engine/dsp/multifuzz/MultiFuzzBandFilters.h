#pragma once
#include <cmath>
#include <cstdint>

#include "core/model/MathConstants.h"

namespace Larkvane {

// Direct-form biquad of one Multi Fuzz band, computed in float64 on float32
// samples. Constructed as a pass-through.
struct BandBiquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0; // previous inputs
    double y1 = 0.0, y2 = 0.0; // previous outputs

    // in and out may be the same buffer. Once the input has gone silent, a
    // tail below the smallest normal float32 is cut to exact 0.
    void processBlock(const float* in, float* out, int32_t count);
    // processBlock of a single sample, inline for the per-sample path.
    float processOne(float in)
    {
        const double x = in;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        float out = static_cast<float>(y);
        constexpr double kSmallestNormal = 1.1754943508222875e-38;
        if (x1 == 0.0 && x2 == 0.0 && !(y1 == 0.0 && y2 == 0.0) && std::fabs(y1) < kSmallestNormal &&
            std::fabs(y2) < kSmallestNormal) {
            y1 = 0.0;
            y2 = 0.0;
            if (std::fabs(out) < 1.1754944e-38f) out = 0.0f;
        }
        return out;
    }
    void clearState() { x1 = x2 = y1 = y2 = 0.0; }
};

// w is the frequency divided by half the design rate.
// Low-pass with Q 1.0848; passes everything at w >= 1, nothing at w <= 0.
void designBandLowPass(BandBiquad& filter, double w);
// High-pass with Q 1.0848; passes nothing at w >= 1, everything at w <= 0.
void designBandHighPass(BandBiquad& filter, double w);
// Band-pass with 0 dB peak; nothing outside 0 < w < 1, pass-through for Q <= 0.
void designBandPass(BandBiquad& filter, double w, double q);

// Soft saturation of one band, in place: slope (k + 3) / 9 at zero with
// k = 150 * drive, tending to +-c / k for large input.
void bandShaper(float* buffer, float drive, uint32_t count);
// bandShaper of a single sample.
inline float bandShapeOne(float x, float drive)
{
    const float k = 150.0f * drive;
    const double c = static_cast<double>(k + 3.0f) * 0.3490658654106988;
    const float denominator = static_cast<float>(kPi) + k * std::fabs(x);
    return static_cast<float>(static_cast<double>(x) * c / static_cast<double>(denominator));
}

} // namespace Larkvane
