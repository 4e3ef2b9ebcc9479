#pragma once
#include <xmmintrin.h>

#include <cstdint>

#include "engine/dsp/multifuzz/MultiFuzzBandFilters.h"
#include "engine/dsp/multifuzz/OversamplingFir.h"

namespace Larkvane {

// One channel of the "Multi Fuzz" distortion type: the signal runs through
// four fixed band filters (low-pass 147 Hz, band-passes 587 Hz and 2490 Hz,
// high-pass 4980 Hz), each band is saturated with its own drive, the bands
// are summed and mixed with the dry input. Runs at 1, 2, 4 or 8 times the
// sample rate. All buffers are allocated at construction.
class MultiFuzzChannel {
public:
    static constexpr int32_t kChunkSize = 64;

    MultiFuzzChannel();
    ~MultiFuzzChannel();
    MultiFuzzChannel(const MultiFuzzChannel&) = delete;
    MultiFuzzChannel& operator=(const MultiFuzzChannel&) = delete;

    // Set-up thread. Takes the rate, drops to factor 1 and dry 0; the band
    // filters are designed anew at the next process. A rate that is not
    // finite and positive is refused and nothing changes.
    void reset(double fs);
    // Parameter slots of setParam.
    enum Param : int32_t {
        kBypass = 0,
        kInput = 1,
        kWet = 2,
        kDry = 3,
        kPre = 4,
        kFirstBandDrive = 5, // 5..8: the four band drives, low to high
        kLastBandDrive = 8,
        kOversampling = 9,
        kParamCount = 10,
    };

    // Other indices and non-finite values are ignored.
    void setParam(int32_t index, float value);
    // in and out are the same buffer or do not overlap. A result that is
    // not finite becomes 0 and restarts the filters from silence.
    void process(const float* in, float* out, int32_t count);
    void process1x(const float* in, float* out, int32_t count);
    void process2x(const float* in, float* out, int32_t count);
    void process4x(const float* in, float* out, int32_t count);
    void process8x(const float* in, float* out, int32_t count);
    // One sample of each of two channels, as process(&sample, &sample, 1) on
    // each would give, bit for bit. At the base rate the two run together in
    // SSE2 lanes with the same operations per lane.
    static void processPair(MultiFuzzChannel& left, MultiFuzzChannel& right, float& leftSample,
                            float& rightSample);
    // processPair on the two samples in lanes 0 (left) and 1 (right) of
    // samples, lanes 2 and 3 zero; the results come back in lanes 0 and 1,
    // lanes 2 and 3 zero.
    static __m128 processPairLanes(MultiFuzzChannel& left, MultiFuzzChannel& right, __m128 samples);
    // processPair on n frames in turn (left[k], right[k] in place), the
    // parameters held: bit for bit the same. The band states stay in
    // registers through the frames.
    static void processPairRun(MultiFuzzChannel& left, MultiFuzzChannel& right, float* leftSamples,
                               float* rightSamples, int32_t n);
    // Designs the band filters for factor * sampleRate and clears the band
    // states and that factor's resampling states. Other factors are ignored.
    void designBandFilters(int32_t factor);

    bool bypass = false;
    int32_t oversampling = 8;
    float inputLevel = 0.8f, inputGain = 1.0f;
    float wetLevel = 0.8f, wetGain = 1.0f;
    float dryLevel = 0.0f, dryGain = 0.01f;
    float preLevel = 0.8f, preGain = 1.0f;
    float bandDrive[4] = {0.6f, 0.6f, 0.4f, 0.6f};
    int32_t designedFactor = 0; // 0: not designed yet
    BandBiquad bands[4];        // low-pass, band-pass, band-pass, high-pass
    OversamplingFir fir2x{2};
    OversamplingFir fir4x{4};
    OversamplingFir fir8x{8};
    double sampleRate = 44100.0;

private:
    // Restarts a lent channel that failed (see MultiFuzzPairCache::process).
    friend class MultiFuzzPairCache;

    template <int32_t L>
    void processAtFactor(const float* in, float* out, int32_t count);
    template <int32_t L>
    void processChunk(const float* in, float* out, int32_t n);
    // processChunk<1> of a single sample, without its buffers.
    float processOne(float in);
    OversamplingFir* firForFactor(int32_t factor);
    void clearRunningState(int32_t factor);
};

} // namespace Larkvane
