#pragma once
#include "core/model/MeterProtocol.h"

#include <cstdint>

namespace Larkvane {

struct SpectrumBin {
    double re;
    double im;
};

// 256-band spectrum of the processor's output frames: a Hann-windowed
// 8192-point FFT every 2048 new frames once 8192 are held, with fast rise
// and 0.25 s fall per band. Every buffer is a member; nothing allocates.
struct SpectrumAnalyser {
    static constexpr uint32_t kSize = 8192;
    static constexpr uint32_t kMask = kSize - 1;
    static constexpr uint32_t kHop = 2048;
    static constexpr uint32_t kBands = 256;
    static constexpr uint32_t kMaxIntakeFrames = MeterMessage::kMaxFrames;
    static constexpr float kFloorDb = -90.0f;
    static constexpr float kCeilingDb = 6.0f;
    // Longest pause in the frames that still counts as one continuous
    // capture (the processor captures a quarter second past each request).
    static constexpr double kCaptureSeconds = 0.25;

    SpectrumAnalyser();

    // Starts afresh at `rate`: empty ring, every band at -90 dB.
    void reset(double rate);

    // One analysis of the full ring; only call when fill == kSize.
    void analyseFrame();

    // Appends frames oldest first (non-finite samples become 0), analysing
    // at every hop boundary once the ring is full.
    void pushFrames(const StereoFrame* frames, uint32_t count);

    // An answer that brought `count` frames (1..16384) captured at `rate`,
    // received at `nowSeconds`. A rate below 1000 Hz or not finite drops the
    // frames. A new rate restarts the analysis and drops this answer's frames,
    // which may still come from the old rate. After a pause in the frames
    // longer than the capture time the old history no longer counts.
    void receiveFrames(const StereoFrame* frames, uint32_t count, double rate, double nowSeconds);

    // An answer that drained an empty capture: every band sinks by 2 dB. A
    // valid new `rate` restarts the analysis; pass 0 when the answer had none.
    // The history is kept unless frames stopped longer than the capture time.
    void receiveNoFrames(double rate, double nowSeconds);

    double sampleRate;
    uint32_t writeIndex;
    uint32_t fill;
    uint32_t hop;
    StereoFrame ring[kSize];
    double window[kSize];
    SpectrumBin bins[kSize];
    double magnitudes[kSize / 2 + 1];
    float bandLevels[kBands];

    // When the last frames arrived; negative before any.
    double lastFramesSeconds;
    // Analyses run since construction.
    uint32_t analyses;

private:
    void applyRate(double rate);
    void forgetStaleHistory(double nowSeconds);
    void clearHistory();
};

// Centre frequency of display band b: 20 Hz * 1000^(b/255).
double spectrumBandCentre(uint32_t band);

// FFT bins lo..hi (within 1..4096) that display band b reads at `rate`;
// false when the band lies above half the rate.
bool spectrumBandBins(uint32_t band, double rate, uint32_t& lo, uint32_t& hi);

} // namespace Larkvane
