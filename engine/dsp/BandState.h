#pragma once

namespace Larkvane {

// Compressor settings and smoothed weights of one band.
struct BandState {
    double thresholdDb = -18.0;
    double ratio = 3.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double kneeDb = 6.0;
    double makeup = 1.0;  // smoothed linear makeup gain
    double enabled = 1.0; // smoothed: 1 processed, 0 bypassed
    double audible = 1.0; // smoothed: 1 heard, 0 muted by another band's solo
    double makeupTarget = 1.0;
    double enabledTarget = 1.0;
    double audibleTarget = 1.0;
    double gainReductionDb = 0.0; // compressor envelope, 0 or more
};

} // namespace Larkvane
