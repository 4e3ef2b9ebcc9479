#pragma once
#include <cstdint>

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

} // namespace Larkvane
