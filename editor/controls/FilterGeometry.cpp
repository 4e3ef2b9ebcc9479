/*
 * Maps frequencies, spectrum levels and band gains to pixel positions inside the crossover
 * display's rectangle. It also computes each band's gain from the three crossover frequencies and
 * picks the handle nearest a press. Every call works only on the values passed in, so the view can
 * rebuild a geometry from its current rectangle each time.
 */
#include "editor/controls/FilterGeometry.h"

#include <cmath>

namespace Larkvane {

namespace {
// ln(1000) is the span of the axis, the three decades from 20 Hz to 20 kHz.
const double kLogRange = std::log(1000.0);
}

bool FilterGeometry::usable() const
{
    // Written so that NaN rectangles count as unusable too.
    return width() > 32.0 && height() > 71.0;
}

double FilterGeometry::frequencyToX(double hz) const
{
    return left + 16.0 + (width() - 32.0) * std::log(hz / 20.0) / kLogRange;
}

double FilterGeometry::xToFrequency(double x) const
{
    return 20.0 * std::pow(1000.0, (x - left - 16.0) / (width() - 32.0));
}

double FilterGeometry::spectrumY(float levelDb) const
{
    const double yBottom = bottom - 25.0;
    const double yTop = top + 32.0;
    // Example: -42 dB gives (−42 + 90) / 96 = 0.5, so y lies halfway between bottom - 25 and top +
    // 32. A NaN gives 0, which is the bottom line.
    double v = std::isfinite(levelDb) ? (static_cast<double>(levelDb) + 90.0) / 96.0 : 0.0;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return yBottom - (yBottom - yTop) * v;
}

// Gain 1 gives bottom - 29 - (height - 71) = top + 42.
double FilterGeometry::responseY(double gain) const { return (bottom - 29.0) - (height() - 71.0) * gain; }

double bandResponse(int32_t band, double hz, const double crossoverHz[3])
{
    double h[3];
    for (int c = 0; c < 3; ++c) {
        // h is 1 / (1 + (f / fc)^4): 1 far below the crossover, 0.5 at it, and close to 0 far
        // above it.
        const double ratio = hz / crossoverHz[c];
        const double square = ratio * ratio;
        h[c] = 1.0 / (1.0 + square * square);
    }
    // A band is the low-pass part of its own crossover times the high-pass parts (1 - h) of all
    // crossovers below it. Band 3, and any other number, gets the high-pass parts of all three.
    switch (band) {
    case 0: return h[0];
    case 1: return (1.0 - h[0]) * h[1];
    case 2: return (1.0 - h[0]) * (1.0 - h[1]) * h[2];
    default: return (1.0 - h[0]) * (1.0 - h[1]) * (1.0 - h[2]);
    }
}

int32_t pickHandle(double x, const double handleX[3])
{
    int32_t picked = -1;
    double best = kHandlePickDistance;
    for (int32_t c = 0; c < 3; ++c) {
        const double distance = std::fabs(x - handleX[c]);
        // The comparison is strict, so on a tie the lower index is kept, and a press exactly 18
        // pixels away picks nothing.
        if (distance < best) {
            picked = c;
            best = distance;
        }
    }
    return picked;
}

} // namespace Larkvane
