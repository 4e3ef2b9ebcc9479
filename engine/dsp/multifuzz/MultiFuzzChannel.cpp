/*
 * A fuzz channel splits the pre- and input-scaled signal into four bands (low-pass, two
 * band-passes, high-pass), saturates each band with its own drive, sums them and mixes in the dry
 * signal. setParam turns levels into gains and picks an oversampling factor. process dispatches on
 * that factor to processAtFactor, which redesigns the band filters only when the factor differs
 * from designedFactor, then runs fixed-size chunks through the matching FIR. processPair and
 * processPairRun repeat processOne's steps for two channels in SSE2 lanes, but only while both
 * channels are at 1x, designed for 1x and not bypassed. Otherwise they fall back to process.
 */
#include "engine/dsp/multifuzz/MultiFuzzChannel.h"

#include "engine/dsp/math/ChannelLanes.h"
#include "engine/dsp/multifuzz/MultiFuzzTailCut.h"
#include "engine/dsp/multifuzz/OversamplingDesign.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Larkvane {

namespace {

// Values are in Hz. designBandFilters divides them by the Nyquist frequency of the oversampled
// rate, so at 44100 Hz and 1x the low-pass gets w = 147/22050 ≈ 0.0067.
constexpr double kBandFrequencies[4] = {147.0, 587.0, 2490.0, 4980.0};
constexpr double kBandPassQ = 0.7071067811865476;

// -40 dB at 0, 0 dB at 0.8, +10 dB at 1, in float32.
float levelToGain(float level) { return std::pow(10.0f, (50.0f * level - 40.0f) * 0.05f); }

} // namespace

MultiFuzzChannel::MultiFuzzChannel()
{
    // All three FIRs are designed once here, so a later change of oversampling factor only has to
    // clear one of them, not build it.
    designOversamplingFir2x(fir2x, 0.5f);
    designOversamplingFir4x(fir4x, 0.5f);
    designOversamplingFir8x(fir8x, 0.5f);
    sampleRate = 44100.0;
    // Set through setParam so the initial gains and drives come from the same conversion and
    // checks as later changes.
    const float initial[kParamCount] = {0.0f, 0.8f, 0.8f, 0.0f, 0.8f, 0.6f, 0.6f, 0.4f, 0.6f, 1.0f};
    for (int32_t index = 0; index < kParamCount; ++index) setParam(index, initial[index]);
}

MultiFuzzChannel::~MultiFuzzChannel() = default;

void MultiFuzzChannel::reset(double fs)
{
    // A rate that is not finite or not positive is ignored, and every field keeps its value.
    if (!(std::isfinite(fs) && fs > 0.0)) return;
    sampleRate = fs;
    oversampling = 1;
    // 0 matches no factor, so the next processAtFactor redesigns the band filters for the new rate
    // and clears their state. Until then, process never takes its single-sample short path.
    designedFactor = 0;
    dryLevel = 0.0f;
    // levelToGain(0) is 10^-2 = 0.01, which is -40 dB.
    dryGain = levelToGain(0.0f);
}

void MultiFuzzChannel::setParam(int32_t index, float value)
{
    // Non-finite values are dropped for every index, including bypass and oversampling.
    if (!std::isfinite(value)) return;
    auto setLevel = [value](float& level, float& gain) {
        const float g = levelToGain(value);
        // A level whose gain overflows float is rejected, and the old level and gain stay paired.
        // Level 10 gives 10^23 and is kept. Level 20 gives 10^48, which is infinite in float, and
        // is refused.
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
    // A drive is also refused when 150·drive overflows float, for example 3e36. An infinite k
    // would turn the shaper's quotient into NaN.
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
        // Examples: 0.5 gives m = 1.5 and 2x; -0.2 gives -0.6, which truncates to 0 and 1x; 1.4
        // gives 4.2 and is ignored. The filters are only redesigned on the next processAtFactor.
        if (m > -1.0f && m < 4.0f) oversampling = 1 << static_cast<int32_t>(m);
        break;
    }
    default: break;
    }
}

void MultiFuzzChannel::process(const float* in, float* out, int32_t count)
{
    // The engine's per-sample call at the base rate takes the short path.
    if (count == 1 && oversampling == 1 && designedFactor == 1 && !bypass && in != nullptr &&
        out != nullptr) {
        // The short path requires designedFactor == 1, because processOne uses the band filters
        // without designing them. It also requires no bypass, because processOne does not check
        // bypass.
        out[0] = processOne(in[0]);
        return;
    }
    switch (oversampling) {
    case 1: process1x(in, out, count); break;
    case 2: process2x(in, out, count); break;
    case 4: process4x(in, out, count); break;
    case 8: process8x(in, out, count); break;
    // setParam and reset only ever store 1, 2, 4 or 8, so this branch leaves out unwritten only if
    // oversampling held some other value.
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
    // At 48000 Hz and 4x, the Nyquist frequency is 96000 Hz, so the high-pass gets w = 4980/96000
    // ≈ 0.052.
    const double nyquist = factor * sampleRate * 0.5;
    designBandLowPass(bands[0], kBandFrequencies[0] / nyquist);
    designBandPass(bands[1], kBandFrequencies[1] / nyquist, kBandPassQ);
    designBandPass(bands[2], kBandFrequencies[2] / nyquist, kBandPassQ);
    designBandHighPass(bands[3], kBandFrequencies[3] / nyquist);
    // State left over from the old coefficients, or from another factor's FIR, would otherwise
    // feed the new design.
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
    // Empty or null buffers leave out and all state untouched.
    if (count <= 0 || in == nullptr || out == nullptr) return;
    if (bypass) {
        // Bypass copies the input and does not advance the filters. They resume later with the
        // state they held before the bypass.
        if (in != out) std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    if (designedFactor != L) {
        designBandFilters(L);
        designedFactor = L;
    }
    int32_t remaining = count;
    while (remaining > 0) {
        // Chunks of at most kChunkSize frames bound processChunk's stack arrays, which hold
        // kChunkSize·L floats each.
        const int32_t n = remaining < kChunkSize ? remaining : kChunkSize;
        processChunk<L>(in, out, n);
        in += n;
        out += n;
        remaining -= n;
    }
}

float MultiFuzzChannel::processOne(float in)
{
    const float dryIn = in;
    // Steps run in processChunk's order: pre times input gain first, bands 0 to 3 summed in turn,
    // then wet plus dry.
    const float inputScale = preGain * inputGain;
    const float scaled = inputScale * dryIn;
    float sum = bandShapeOne(bands[0].processOne(scaled), bandDrive[0]);
    for (int32_t b = 1; b < 4; ++b) sum += bandShapeOne(bands[b].processOne(scaled), bandDrive[b]);
    const float dry = (inputGain * dryIn) * dryGain;
    const float y = sum * wetGain + dry;
    // Finite output is returned as it is. Otherwise factor 1 clears only the band states, since
    // this path has no FIR.
    if (std::isfinite(y)) return y;
    // As in processChunk: a non-finite result restarts the filters from silence.
    clearRunningState(1);
    return 0.0f;
}

template <int32_t L>
void MultiFuzzChannel::processChunk(const float* in, float* out, int32_t n)
{
    // The chunk's input is read once, so out may be the same buffer as in.
    float dryIn[kChunkSize];
    float scaled[kChunkSize];
    const float inputScale = preGain * inputGain;
    for (int32_t i = 0; i < n; ++i) {
        dryIn[i] = in[i];
        scaled[i] = inputScale * dryIn[i];
    }

    const int32_t m = n * L;
    // With L = 8 there are three stack arrays of 8·kChunkSize floats each.
    float oversampled[kChunkSize * L];
    OversamplingFir* fir = firForFactor(L);
    const float* bandInput = scaled;
    if constexpr (L > 1) {
        // Produces n·L samples from the n scaled ones. firForFactor returns a FIR for every L
        // above 1.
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
            // Only the first of each group of L oversampled samples yields a base-rate output. The
            // other L−1 are passed to decimatorPush.
            decimated[i] = L == 2 ? decimate32Tap(*fir, s[0]) : decimate64Tap(*fir, s[0]);
            for (int32_t j = 1; j < L; ++j) decimatorPush(*fir, s[j]);
        }
        wet = decimated;
    }

    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
        const float dry = (inputGain * dryIn[i]) * dryGain;
        float y = wet[i] * wetGain + dry;
        // A bad sample becomes 0. The state is cleared only after the whole chunk, because the
        // filters have already run over all of it.
        if (!std::isfinite(y)) {
            y = 0.0f;
            failed = true;
        }
        out[i] = y;
    }
    // A non-finite result would stay in the filter states for good: start
    // again from silence.
    if (failed) clearRunningState(L);
}

namespace {

// BandBiquad::processOne on two filters at once.
// inputZero: some lane's x is 0. Otherwise no lane can cut its tail.
inline __m128 processBiquadPair(BandBiquad& l, BandBiquad& r, __m128d x, bool inputZero)
{
    // In float form, channelLanes puts the left value in lane 0, as processPair's extraction
    // shows. The double loads here pair each field the same way.
    const __m128d x1 = channelLanes(l.x1, r.x1), x2 = channelLanes(l.x2, r.x2);
    const __m128d y1 = channelLanes(l.y1, r.y1), y2 = channelLanes(l.y2, r.y2);
    __m128d y = _mm_mul_pd(channelLanes(l.b0, r.b0), x);
    y = _mm_add_pd(y, _mm_mul_pd(channelLanes(l.b1, r.b1), x1));
    y = _mm_add_pd(y, _mm_mul_pd(channelLanes(l.b2, r.b2), x2));
    y = _mm_sub_pd(y, _mm_mul_pd(channelLanes(l.a1, r.a1), y1));
    y = _mm_sub_pd(y, _mm_mul_pd(channelLanes(l.a2, r.a2), y2));
    // The two results land in float lanes 0 and 1.
    __m128 out = _mm_cvtpd_ps(y);
    // If no lane's new input is 0, processOne's cut test fails in both lanes, so plain state
    // updates are enough.
    if (!inputZero) {
        storeChannelLanes(l.x2, r.x2, x1);
        storeChannelLanes(l.x1, r.x1, x);
        storeChannelLanes(l.y2, r.y2, y1);
        storeChannelLanes(l.y1, r.y1, y);
        return out;
    }

    // The silent-tail cut of processOne, per lane: new x1 = x, x2 = old x1,
    // y1 = y, y2 = old y1.
    const __m128d cut = bandTailCut(x, x1, y, y1);
    // Cut lanes have their tiny float outputs zeroed, and their y states are cleared through
    // andnot below.
    out = afterTailCut(out, cut);

    storeChannelLanes(l.x2, r.x2, x1);
    storeChannelLanes(l.x1, r.x1, x);
    storeChannelLanes(l.y2, r.y2, _mm_andnot_pd(cut, y1));
    storeChannelLanes(l.y1, r.y1, _mm_andnot_pd(cut, y));
    return out;
}

// bandShapeOne on two lanes, each with its own drive.
inline __m128 bandShapePair(__m128 x, float leftDrive, float rightDrive)
{
    // As in bandShapeOne, k is formed in float and c in double from the float k + 3, so each lane
    // rounds as the scalar form does.
    const __m128 k = _mm_mul_ps(_mm_set1_ps(150.0f), channelLanes(leftDrive, rightDrive));
    const __m128d c =
        _mm_mul_pd(_mm_cvtps_pd(_mm_add_ps(k, _mm_set1_ps(3.0f))), _mm_set1_pd(0.3490658654106988));
    // Clearing the sign bit gives the same value as std::fabs.
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128 denominator = _mm_add_ps(_mm_set1_ps(static_cast<float>(kPi)), _mm_mul_ps(k, magnitude));
    return _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(x), c), _mm_cvtps_pd(denominator)));
}

} // namespace

void MultiFuzzChannel::processPair(MultiFuzzChannel& L, MultiFuzzChannel& R, float& leftSample,
                                   float& rightSample)
{
    // Lane 0 carries the left sample and lane 1 the right.
    const __m128 y = processPairLanes(L, R, channelLanes(leftSample, rightSample));
    leftSample = _mm_cvtss_f32(y);
    rightSample = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
}

__m128 MultiFuzzChannel::processPairLanes(MultiFuzzChannel& L, MultiFuzzChannel& R, __m128 samples)
{
    // Mirrors process's short-path test without the count and pointer checks.
    const auto onePath = [](const MultiFuzzChannel& m) {
        return m.oversampling == 1 && m.designedFactor == 1 && !m.bypass;
    };
    // If either channel is off the 1x path, both go through process one frame at a time. After a
    // reset, this first call is also what designs their filters.
    if (!onePath(L) || !onePath(R)) {
        float leftSample = _mm_cvtss_f32(samples);
        float rightSample = _mm_cvtss_f32(_mm_shuffle_ps(samples, samples, _MM_SHUFFLE(1, 1, 1, 1)));
        L.process(&leftSample, &leftSample, 1);
        R.process(&rightSample, &rightSample, 1);
        return channelLanes(leftSample, rightSample);
    }
    // processOne on both lanes.
    const __m128 dryIn = samples;
    const __m128 inputGain = channelLanes(L.inputGain, R.inputGain);
    const __m128 inputScale = _mm_mul_ps(channelLanes(L.preGain, R.preGain), inputGain);
    const __m128d scaled = _mm_cvtps_pd(_mm_mul_ps(inputScale, dryIn));
    // One test for the four bands: with no lane's input at 0 no band can
    // cut its tail, and each band's biquad step is the plain one.
    __m128 sum;
    // If any lane's scaled input is 0, all four bands take the slower path with the tail-cut test.
    if (_mm_movemask_pd(_mm_cmpeq_pd(scaled, _mm_setzero_pd())) == 0) {
        sum = bandShapePair(processBiquadPair(L.bands[0], R.bands[0], scaled, false), L.bandDrive[0],
                            R.bandDrive[0]);
        for (int32_t b = 1; b < 4; ++b)
            sum = _mm_add_ps(sum, bandShapePair(processBiquadPair(L.bands[b], R.bands[b], scaled, false),
                                                L.bandDrive[b], R.bandDrive[b]));
    } else {
        sum = bandShapePair(processBiquadPair(L.bands[0], R.bands[0], scaled, true), L.bandDrive[0],
                            R.bandDrive[0]);
        for (int32_t b = 1; b < 4; ++b)
            sum = _mm_add_ps(sum, bandShapePair(processBiquadPair(L.bands[b], R.bands[b], scaled, true),
                                                L.bandDrive[b], R.bandDrive[b]));
    }
    const __m128 dry = _mm_mul_ps(_mm_mul_ps(inputGain, dryIn), channelLanes(L.dryGain, R.dryGain));
    const __m128 y = _mm_add_ps(_mm_mul_ps(sum, channelLanes(L.wetGain, R.wetGain)), dry);

    // As in processOne: a non-finite result restarts the filters from
    // silence. |y| <= FLT_MAX is false for NaN and both infinities.
    const __m128 finite = _mm_cmple_ps(_mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))),
                                       _mm_set1_ps(std::numeric_limits<float>::max()));
    // Bit 0 is the left channel and bit 1 the right. Masking with 3 ignores the upper lanes.
    const int32_t failed = ~_mm_movemask_ps(finite) & 3;
    if (failed == 0) return y;
    if (failed & 1) L.clearRunningState(1);
    if (failed & 2) R.clearRunningState(1);
    // ANDing with the finite mask zeroes only the failed lanes, so NaN or infinity becomes +0.
    return _mm_and_ps(y, finite);
}

void MultiFuzzChannel::processPairRun(MultiFuzzChannel& L, MultiFuzzChannel& R, float* leftSamples,
                                      float* rightSamples, int32_t n)
{
    const auto onePath = [](const MultiFuzzChannel& m) {
        return m.oversampling == 1 && m.designedFactor == 1 && !m.bypass;
    };
    // A single frame (blocks of one) is processPair itself: gathering the
    // held settings and states into registers would cost more than the frame.
    if (n == 1 || !onePath(L) || !onePath(R)) {
        // This also covers n of 0 or less when a channel is off the 1x path: the loop does not
        // run.
        for (int32_t k = 0; k < n; ++k) processPair(L, R, leftSamples[k], rightSamples[k]);
        return;
    }
    // processPair's steps, with the states and the held settings in
    // registers.
    const __m128 inputGain = channelLanes(L.inputGain, R.inputGain);
    const __m128 inputScale = _mm_mul_ps(channelLanes(L.preGain, R.preGain), inputGain);
    const __m128 dryGain = channelLanes(L.dryGain, R.dryGain);
    const __m128 wetGain = channelLanes(L.wetGain, R.wetGain);
    // Coefficients and states are held in registers for the whole run and written back only after
    // the loop. The BandBiquad fields are stale until then.
    __m128d b0[4], b1[4], b2[4], a1[4], a2[4], x1[4], x2[4], y1[4], y2[4];
    __m128 k[4];
    __m128d c[4];
    for (int32_t b = 0; b < 4; ++b) {
        const BandBiquad& l = L.bands[b];
        const BandBiquad& r = R.bands[b];
        b0[b] = channelLanes(l.b0, r.b0);
        b1[b] = channelLanes(l.b1, r.b1);
        b2[b] = channelLanes(l.b2, r.b2);
        a1[b] = channelLanes(l.a1, r.a1);
        a2[b] = channelLanes(l.a2, r.a2);
        x1[b] = channelLanes(l.x1, r.x1);
        x2[b] = channelLanes(l.x2, r.x2);
        y1[b] = channelLanes(l.y1, r.y1);
        y2[b] = channelLanes(l.y2, r.y2);
        k[b] = _mm_mul_ps(_mm_set1_ps(150.0f), channelLanes(L.bandDrive[b], R.bandDrive[b]));
        c[b] = _mm_mul_pd(_mm_cvtps_pd(_mm_add_ps(k[b], _mm_set1_ps(3.0f))), _mm_set1_pd(0.3490658654106988));
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128 absMaskPs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128d tiny = _mm_set1_pd(1.1754943508222875e-38);
    const __m128 pi = _mm_set1_ps(static_cast<float>(kPi));
    for (int32_t i = 0; i < n; ++i) {
        const __m128 dryIn = channelLanes(leftSamples[i], rightSamples[i]);
        const __m128d x = _mm_cvtps_pd(_mm_mul_ps(inputScale, dryIn));
        // One test decides, for every band of this frame, whether any lane can cut its tail.
        const bool inputZero = _mm_movemask_pd(_mm_cmpeq_pd(x, zero)) != 0;
        __m128 sum = _mm_setzero_ps();
        for (int32_t b = 0; b < 4; ++b) {
            __m128d y = _mm_mul_pd(b0[b], x);
            y = _mm_add_pd(y, _mm_mul_pd(b1[b], x1[b]));
            y = _mm_add_pd(y, _mm_mul_pd(b2[b], x2[b]));
            y = _mm_sub_pd(y, _mm_mul_pd(a1[b], y1[b]));
            y = _mm_sub_pd(y, _mm_mul_pd(a2[b], y2[b]));
            __m128 out = _mm_cvtpd_ps(y);
            if (!inputZero) {
                x2[b] = x1[b];
                y2[b] = y1[b];
                y1[b] = y;
            } else {
                // This is the cut test done inline. Input is silent when the new x1 (x) and the
                // new x2 (old x1) are both 0. Output is at rest when the new y1 and y2 are both 0,
                // and then nothing is cut. Output is tiny when both are below the smallest normal
                // float.
                const __m128d inputSilent = _mm_and_pd(_mm_cmpeq_pd(x, zero), _mm_cmpeq_pd(x1[b], zero));
                const __m128d outputAtRest = _mm_and_pd(_mm_cmpeq_pd(y, zero), _mm_cmpeq_pd(y1[b], zero));
                const __m128d outputTiny = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(y, absMask), tiny),
                                                      _mm_cmplt_pd(_mm_and_pd(y1[b], absMask), tiny));
                const __m128d cut = _mm_andnot_pd(outputAtRest, _mm_and_pd(inputSilent, outputTiny));
                // Each 64-bit mask is all ones or all zeros, so taking the low 32 bits of each
                // gives a float mask for lanes 0 and 1.
                const __m128 cutLanes =
                    _mm_shuffle_ps(_mm_castpd_ps(cut), _mm_castpd_ps(cut), _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 outTiny = _mm_cmplt_ps(_mm_and_ps(out, absMaskPs), _mm_set1_ps(1.1754944e-38f));
                out = _mm_andnot_ps(_mm_and_ps(cutLanes, outTiny), out);
                x2[b] = x1[b];
                y2[b] = _mm_andnot_pd(cut, y1[b]);
                y1[b] = _mm_andnot_pd(cut, y);
            }
            x1[b] = x;
            // bandShapePair with the held drives.
            const __m128 denominator = _mm_add_ps(pi, _mm_mul_ps(k[b], _mm_and_ps(out, absMaskPs)));
            const __m128 shaped =
                _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(out), c[b]), _mm_cvtps_pd(denominator)));
            // Band 0 is assigned rather than added to a zero start. Adding to +0 would turn a -0
            // result into +0, and processPair's sum also begins with band 0's value.
            sum = b == 0 ? shaped : _mm_add_ps(sum, shaped);
        }
        const __m128 dry = _mm_mul_ps(_mm_mul_ps(inputGain, dryIn), dryGain);
        const __m128 yOut = _mm_add_ps(_mm_mul_ps(sum, wetGain), dry);
        const float yLeft = _mm_cvtss_f32(yOut);
        const float yRight = _mm_cvtss_f32(_mm_shuffle_ps(yOut, yOut, _MM_SHUFFLE(1, 1, 1, 1)));
        leftSamples[i] = yLeft;
        rightSamples[i] = yRight;
        // A non-finite result restarts that channel's filters from silence.
        const bool leftFailed = !std::isfinite(yLeft), rightFailed = !std::isfinite(yRight);
        // Zeroing a channel's x1, x2, y1 and y2 in all four bands matches clearRunningState(1),
        // since factor 1 has no FIR.
        if (leftFailed || rightFailed) {
            // _mm_set_epi64x takes the high lane first, so the right channel's flag lands in lane
            // 1.
            const __m128d keep =
                _mm_castsi128_pd(_mm_set_epi64x(rightFailed ? 0 : -1LL, leftFailed ? 0 : -1LL));
            for (int32_t b = 0; b < 4; ++b) {
                x1[b] = _mm_and_pd(x1[b], keep);
                x2[b] = _mm_and_pd(x2[b], keep);
                y1[b] = _mm_and_pd(y1[b], keep);
                y2[b] = _mm_and_pd(y2[b], keep);
            }
            if (leftFailed) leftSamples[i] = 0.0f;
            if (rightFailed) rightSamples[i] = 0.0f;
        }
    }
    // The run's states go back into the bands, so later calls continue from where the run ended.
    for (int32_t b = 0; b < 4; ++b) {
        storeChannelLanes(L.bands[b].x1, R.bands[b].x1, x1[b]);
        storeChannelLanes(L.bands[b].x2, R.bands[b].x2, x2[b]);
        storeChannelLanes(L.bands[b].y1, R.bands[b].y1, y1[b]);
        storeChannelLanes(L.bands[b].y2, R.bands[b].y2, y2[b]);
    }
}

} // namespace Larkvane
