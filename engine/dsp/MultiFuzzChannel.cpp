/*
 * Runs one Multi Fuzz channel: input is scaled by the pre and input gains, oversampled when the
 * factor is above 1, and split into four biquad bands. Each band is shaped, the bands are summed
 * and decimated, and the result is mixed with the dry signal. setParam stores the values, and
 * process dispatches on the oversampling factor. The band filters are redesigned whenever the
 * factor differs from designedFactor. Band states and the active factor's FIR are emptied together
 * by clearRunningState.
 */
#include "engine/dsp/MultiFuzzChannel.h"

#include "engine/dsp/OversamplingDesign.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Larkvane {

namespace {

// Values in Hz, lowest band first, each divided by the oversampled Nyquist in designBandFilters.
constexpr double kBandFrequencies[4] = {147.0, 587.0, 2490.0, 4980.0};
constexpr double kBandPassQ = 0.7071067811865476;

// -40 dB at 0, 0 dB at 0.8, +10 dB at 1, in float32.
float levelToGain(float level) { return std::pow(10.0f, (50.0f * level - 40.0f) * 0.05f); }

} // namespace

MultiFuzzChannel::MultiFuzzChannel()
{
    // The FIRs are designed only here; later factor changes only clear the one in use.
    designOversamplingFir2x(fir2x, 0.5f);
    designOversamplingFir4x(fir4x, 0.5f);
    designOversamplingFir8x(fir8x, 0.5f);
    sampleRate = 44100.0;
    // Goes through setParam so each level stays paired with its gain; 0.8 gives 0 dB and 0.0 gives
    // -40 dB (gain 0.01).
    const float initial[kParamCount] = {0.0f, 0.8f, 0.8f, 0.0f, 0.8f, 0.6f, 0.6f, 0.4f, 0.6f, 1.0f};
    for (int32_t index = 0; index < kParamCount; ++index) setParam(index, initial[index]);
}

MultiFuzzChannel::~MultiFuzzChannel() = default;

void MultiFuzzChannel::reset(double fs)
{
    if (!(std::isfinite(fs) && fs > 0.0)) return;
    sampleRate = fs;
    oversampling = 1;
    // Forces a redesign for the new rate on the next process call, which also clears the band and
    // FIR state.
    designedFactor = 0;
    // Every reset drops dry to level 0, gain 0.01, whatever setParam last set.
    dryLevel = 0.0f;
    dryGain = levelToGain(0.0f);
}

void MultiFuzzChannel::setParam(int32_t index, float value)
{
    if (!std::isfinite(value)) return;
    // The level and gain change only together and only for a finite gain, so a value too large for
    // pow keeps the old pair.
    auto setLevel = [value](float& level, float& gain) {
        const float g = levelToGain(value);
        if (!std::isfinite(g)) return;
        level = value;
        gain = g;
    };
    switch (index) {
    case kBypass: bypass = value > 0.5f; break;
    case kInput: setLevel(inputLevel, inputGain); break;
    case kWet: setLevel(wetLevel, wetGain); break;
    case kDry: setLevel(dryLevel, dryGain); break;
    case kPre: setLevel(preLevel, preGain); break;
    case kFirstBandDrive:
    case kFirstBandDrive + 1:
    case kFirstBandDrive + 2:
    case kLastBandDrive:
        // A negative drive would let the shaper's denominator reach zero.
        if (value >= 0.0f && std::isfinite(150.0f * value)) bandDrive[index - kFirstBandDrive] = value;
        break;
    case kOversampling: {
        // Truncation toward zero: 0 -> 1x, 1 -> 2x, 2 -> 4x, 3 -> 8x. The
        // range check comes first so no value converts out of range.
        const float m = value * 3.0f;
        // Example: 0.5 gives m = 1.5, truncated to 1, so 2x; -0.2 gives m = -0.6, still 1x; 1.0
        // gives 8x.
        if (m > -1.0f && m < 4.0f) oversampling = 1 << static_cast<int32_t>(m);
        break;
    }
    default: break;
    }
}

void MultiFuzzChannel::process(const float* in, float* out, int32_t count)
{
    switch (oversampling) {
    case 1: process1x(in, out, count); break;
    case 2: process2x(in, out, count); break;
    case 4: process4x(in, out, count); break;
    case 8: process8x(in, out, count); break;
    default: break;
    }
}

void MultiFuzzChannel::process1x(const float* in, float* out, int32_t count)
{
    processAtFactor<1>(in, out, count);
}
void MultiFuzzChannel::process2x(const float* in, float* out, int32_t count)
{
    processAtFactor<2>(in, out, count);
}
void MultiFuzzChannel::process4x(const float* in, float* out, int32_t count)
{
    processAtFactor<4>(in, out, count);
}
void MultiFuzzChannel::process8x(const float* in, float* out, int32_t count)
{
    processAtFactor<8>(in, out, count);
}

void MultiFuzzChannel::designBandFilters(int32_t factor)
{
    if (factor != 1 && factor != 2 && factor != 4 && factor != 8) return;
    // Example: at 44100 Hz and 2x, 147 Hz gives w ≈ 0.0033; at 8000 Hz and 1x, 4980 Hz gives w >
    // 1, so the high-pass passes nothing.
    const double nyquist = factor * sampleRate * 0.5;
    designBandLowPass(bands[0], kBandFrequencies[0] / nyquist);
    designBandPass(bands[1], kBandFrequencies[1] / nyquist, kBandPassQ);
    designBandPass(bands[2], kBandFrequencies[2] / nyquist, kBandPassQ);
    designBandHighPass(bands[3], kBandFrequencies[3] / nyquist);
    clearRunningState(factor);
}

OversamplingFir* MultiFuzzChannel::firForFactor(int32_t factor)
{
    switch (factor) {
    case 2: return &fir2x;
    case 4: return &fir4x;
    case 8: return &fir8x;
    default: return nullptr;
    }
}

void MultiFuzzChannel::clearRunningState(int32_t factor)
{
    for (BandBiquad& band : bands) band.clearState();
    // Factor 1 has no FIR, so only the bands are cleared.
    if (OversamplingFir* fir = firForFactor(factor)) clearOversamplingFir(*fir);
}

template <int32_t L>
void MultiFuzzChannel::processAtFactor(const float* in, float* out, int32_t count)
{
    // Empty or null buffers leave all state alone, including a pending redesign.
    if (count <= 0 || in == nullptr || out == nullptr) return;
    if (bypass) {
        // Bypass leaves the filter state and designedFactor untouched.
        if (in != out) std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    if (designedFactor != L) {
        designBandFilters(L);
        designedFactor = L;
    }
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t n = remaining < kChunkSize ? remaining : kChunkSize;
        processChunk<L>(in, out, n);
        in += n;
        out += n;
        remaining -= n;
    }
}

template <int32_t L>
void MultiFuzzChannel::processChunk(const float* in, float* out, int32_t n)
{
    // The chunk's input is read once, so out may be the same buffer as in.
    float dryIn[kChunkSize];
    float scaled[kChunkSize];
    // The wet path gets both pre and input gain; the dry path below gets input gain only.
    const float inputScale = preGain * inputGain;
    for (int32_t i = 0; i < n; ++i) {
        dryIn[i] = in[i];
        scaled[i] = inputScale * dryIn[i];
    }

    const int32_t m = n * L;
    float oversampled[kChunkSize * L];
    OversamplingFir* fir = firForFactor(L);
    const float* bandInput = scaled;
    if constexpr (L > 1) {
        interpolateOversampled(*fir, scaled, n, oversampled);
        bandInput = oversampled;
    }

    float sum[kChunkSize * L];
    float band[kChunkSize * L];
    // Band 0 writes straight into sum, so sum needs no zeroing before the other bands are added.
    bands[0].processBlock(bandInput, sum, m);
    bandShaper(sum, bandDrive[0], static_cast<uint32_t>(m));
    for (int32_t b = 1; b < 4; ++b) {
        bands[b].processBlock(bandInput, band, m);
        bandShaper(band, bandDrive[b], static_cast<uint32_t>(m));
        for (int32_t i = 0; i < m; ++i) sum[i] += band[i];
    }

    float decimated[kChunkSize];
    const float* wet = sum;
    if constexpr (L > 1) {
        for (int32_t i = 0; i < n; ++i) {
            const float* s = sum + i * L;
            // Per group of L oversampled samples, the first goes to decimate32Tap (2x) or
            // decimate64Tap (4x, 8x) for the output; the other L - 1 are only fed in with
            // decimatorPush.
            decimated[i] = L == 2 ? decimate32Tap(*fir, s[0]) : decimate64Tap(*fir, s[0]);
            for (int32_t j = 1; j < L; ++j) decimatorPush(*fir, s[j]);
        }
        wet = decimated;
    }

    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
        const float dry = (inputGain * dryIn[i]) * dryGain;
        float y = wet[i] * wetGain + dry;
        if (!std::isfinite(y)) {
            // The rest of the chunk still runs on the current state; clearing waits until the loop
            // ends.
            y = 0.0f;
            failed = true;
        }
        out[i] = y;
    }
    // A non-finite result would stay in the filter states for good: start
    // again from silence.
    if (failed) clearRunningState(L);
}

} // namespace Larkvane
