#pragma once
#include <cstdint>
#include <memory>

namespace Larkvane {

// Resampling filters and states for one oversampling factor (2, 4 or 8):
// a polyphase interpolator with its input history and a decimator with its
// own ring of oversampled samples. All lengths are powers of two so the
// indices wrap with bit masks.
struct OversamplingFir {
    // factor 2, 4 or 8 (anything else is taken as 2). Allocates the two heap
    // buffers and zeroes every state; the taps stay 0 until designed.
    explicit OversamplingFir(uint32_t factor);
    OversamplingFir(const OversamplingFir&) = delete;
    OversamplingFir& operator=(const OversamplingFir&) = delete;

    uint32_t historyMask = 15;                 // history length - 1
    uint32_t historyIndex = 0;                 // where the next input sample goes
    std::unique_ptr<float[]> interpolatorTaps; // factor * history length taps
    std::unique_ptr<float[]> history;          // past input samples
    uint32_t decimatorMask = 31;               // decimator ring length - 1
    float decimatorTaps[64] = {};              // room for the longest decimator
    float decimatorRing[64] = {};
    uint32_t decimatorIndex = 0;
    uint32_t factor = 2;

    uint32_t historyLength() const { return historyMask + 1; }
    uint32_t interpolatorTapCount() const { return factor * historyLength(); }
    uint32_t decimatorLength() const { return decimatorMask + 1; }
};

// Zeroes the history and the decimator ring and their indices; taps stay.
void clearOversamplingFir(OversamplingFir& fir);

// Interpolates count input samples to count * factor output samples.
// out must not overlap in.
void interpolateOversampled(OversamplingFir& fir, const float* in, int32_t count, float* out);

// Push one oversampled sample into the decimator ring and return the filtered
// sample (newest sample meets tap 0). decimate32Tap serves the 2x record,
// decimate64Tap the 4x and 8x records.
float decimate32Tap(OversamplingFir& fir, float sample);
float decimate64Tap(OversamplingFir& fir, float sample);
// Push one oversampled sample into the ring without computing a result.
void decimatorPush(OversamplingFir& fir, float sample);

} // namespace Larkvane
