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
    // Detector levels below this are so far under the knee that the static
    // curve gives exactly 0 dB, so their logarithm need not be taken.
    double curveFloorLevel = 0.0;
    // Terms of the static curve that depend only on the settings, as
    // compressorGainReductionDb computes them.
    double slope = 2.0 / 3.0; // 1 - 1 / ratio
    double halfKnee = 3.0;    // kneeDb / 2
    double twiceKnee = 12.0;  // 2 kneeDb
};

} // namespace Larkvane
