#pragma once
#include <cstdint>

namespace Larkvane {

// The crossover display's mapping between frequencies, levels and pixels, on
// the view rectangle (left, top)-(right, bottom). The frequency axis is
// logarithmic from 20 Hz to 20 kHz with 16 pixels free at each side.
struct FilterGeometry {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }

    // The mappings divide by width - 32 and the responses by height - 71:
    // narrower or lower views draw only their background and ignore the mouse.
    bool usable() const;

    // x = left + 16 + (W - 32) * ln(f / 20) / ln(1000); unclamped.
    double frequencyToX(double hz) const;
    // The exact inverse, 20 * 1000^((x - left - 16) / (W - 32)) Hz; unclamped.
    double xToFrequency(double x) const;

    // Spectrum level in dB to y: -90 dB (or below, or not finite) at bottom - 25,
    // +6 dB (or above) at top + 32.
    double spectrumY(float levelDb) const;
    // Band response gain 0..1 to y: 1 at top + 42, 0 at bottom - 29.
    double responseY(double gain) const;
};

// Gain of band 0..3 at `hz`, the product of the fourth-order Linkwitz-Riley
// low and high-pass magnitudes of the sections that feed the band.
double bandResponse(int32_t band, double hz, const double crossoverHz[3]);

// The handle a press at `x` picks: the nearest of the three handle positions
// closer than 18 pixels horizontally, the lower one on a tie; -1 for none.
int32_t pickHandle(double x, const double handleX[3]);

constexpr double kHandlePickDistance = 18.0;
constexpr float kSpectrumFloorDb = -90.0f;

} // namespace Larkvane
