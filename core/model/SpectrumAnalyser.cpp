/*
 * Turns stereo output frames into 256 smoothed band levels in dB. receiveFrames and
 * receiveNoFrames are the entry points: they check the rate, restart through reset when it
 * changes, drop history after a pause, and pass frames to pushFrames. pushFrames fills an
 * 8192-frame ring and calls analyseFrame every 2048 frames once the ring is full. analyseFrame
 * windows the ring oldest first, runs one complex FFT for both channels, keeps the louder channel
 * per bin and maps bins to bands through spectrumBandBins.
 */
#include "core/model/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include "core/model/MathConstants.h"
#include "core/model/SampleRateRange.h"

namespace Larkvane {
namespace {

constexpr uint32_t kLog2Size = 13;

// Accepts any finite rate of at least kMinSampleRate; NaN and infinities fail isfinite, and the
// negated comparison keeps exactly 1000 Hz usable.
bool isUsableRate(double rate) { return std::isfinite(rate) && !(rate < kMinSampleRate); }

// Index of v in 13-bit reversed order, the permutation the in-place radix-2 FFT needs before its
// butterflies; for example 1 maps to 4096.
uint32_t reverseBits13(uint32_t v)
{
    uint32_t r = 0;
    for (uint32_t b = 0; b < kLog2Size; ++b) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

float sanitize(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

double spectrumBandCentre(uint32_t band) { return 20.0 * std::pow(1000.0, band / 255.0); }

// Worked case at 48 kHz, band 0: f = 20 Hz at about 0.1707 bins per Hz gives first = ceil(3.37) =
// 4 and last = floor(3.46) = 3; first > last, so the band reads only bin round(3.41) = 3.
bool spectrumBandBins(uint32_t band, double rate, uint32_t& lo, uint32_t& hi)
{
    const double f = spectrumBandCentre(band);
    if (f > rate / 2.0) return false;
    // Half a band step either side of the centre.
    const double t = std::pow(1000.0, 1.0 / 510.0);
    const double binsPerHz = SpectrumAnalyser::kSize / rate;
    const double top = SpectrumAnalyser::kSize / 2;
    const double first = std::max(1.0, std::ceil(f / t * binsPerHz));
    const double last = std::min(top, std::floor(f * t * binsPerHz));
    if (first > last) {
        // Narrower than a bin: the nearest bin alone.
        const double c = std::min(top, std::max(1.0, std::round(f * binsPerHz)));
        lo = hi = static_cast<uint32_t>(c);
        return true;
    }
    lo = static_cast<uint32_t>(first);
    hi = static_cast<uint32_t>(last);
    return true;
}

SpectrumAnalyser::SpectrumAnalyser()
    : sampleRate(48000.0), writeIndex(0), fill(0),
      hop(0), ring{}, window{}, bins{}, magnitudes{}, bandLevels{}, lastFramesSeconds(-1.0), analyses(0)
{
    reset(48000.0);
}

void SpectrumAnalyser::reset(double rate)
{
    sampleRate = rate;
    writeIndex = 0;
    fill = 0;
    hop = 0;
    std::fill(std::begin(ring), std::end(ring), StereoFrame{0.0f, 0.0f});
    std::fill(std::begin(bandLevels), std::end(bandLevels), kFloorDb);
    for (uint32_t i = 0; i < kSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kSize);
}

void SpectrumAnalyser::analyseFrame()
{
    // Left as real part, right as imaginary part of one complex signal.
    for (uint32_t k = 0; k < kSize; ++k) {
        // writeIndex is the next slot to write and so the oldest frame, which puts k = 0 on the
        // oldest sample and lines the window up with time order.
        const StereoFrame& f = ring[(writeIndex + k) & kMask];
        bins[k].re = static_cast<double>(f.left) * window[k];
        bins[k].im = static_cast<double>(f.right) * window[k];
    }

    for (uint32_t i = 0; i < kSize; ++i) {
        const uint32_t j = reverseBits13(i);
        if (j > i) std::swap(bins[i], bins[j]);
    }
    for (uint32_t span = 2; span <= kSize; span <<= 1) {
        const uint32_t half = span / 2;
        const double angle = -2.0 * kPi / span;
        const double stepRe = std::cos(angle);
        const double stepIm = std::sin(angle);
        for (uint32_t group = 0; group < kSize; group += span) {
            double wRe = 1.0;
            double wIm = 0.0;
            for (uint32_t j = 0; j < half; ++j) {
                SpectrumBin& a = bins[group + j];
                SpectrumBin& b = bins[group + j + half];
                const double tRe = b.re * wRe - b.im * wIm;
                const double tIm = b.re * wIm + b.im * wRe;
                b.re = a.re - tRe;
                b.im = a.im - tIm;
                a.re += tRe;
                a.im += tIm;
                const double nRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nRe;
            }
        }
    }

    // Split the two real spectra: L = (X + conj Y) / 2, R = (X - conj Y) / 2i.
    constexpr double kScale = 4.0 / kSize;
    // Bin k pairs with its mirror kSize - k to separate the channels; at k = 4096 the mirror is
    // the same bin, and bin 0 is not computed.
    for (uint32_t k = 1; k <= kSize / 2; ++k) {
        const SpectrumBin& x = bins[k];
        const SpectrumBin& y = bins[(kSize - k) & kMask];
        const double lRe = (x.re + y.re) * 0.5;
        const double lIm = (x.im - y.im) * 0.5;
        // (a + bi) / 2i = (b - ai) / 2 with a + bi = X - conj Y.
        const double dRe = x.re - y.re;
        const double dIm = x.im + y.im;
        const double rRe = dIm * 0.5;
        const double rIm = -dRe * 0.5;
        // 4/kSize undoes a bin's N/2 gain and the Hann window's 0.5 mean, so a full-scale sine on
        // a bin centre reads about 1.0, which is 0 dB.
        magnitudes[k] = std::max(std::hypot(lRe, lIm), std::hypot(rRe, rIm)) * kScale;
    }

    // Fast rise; fall with a 0.25 s time constant at one analysis per hop.
    const double fall = 1.0 - std::exp(-static_cast<double>(kHop) / (sampleRate * 0.25));
    for (uint32_t b = 0; b < kBands; ++b) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        if (!spectrumBandBins(b, sampleRate, lo, hi)) {
            bandLevels[b] = kFloorDb;
            continue;
        }
        double peak = 0.0;
        for (uint32_t k = lo; k <= hi; ++k) peak = std::max(peak, magnitudes[k]);
        double level = 20.0 * std::log10(std::max(peak, 1e-12));
        level = std::min(static_cast<double>(kCeilingDb), std::max(static_cast<double>(kFloorDb), level));
        const double prev = bandLevels[b];
        // A rising level closes 70% of the gap per analysis; a falling one uses the time-constant
        // coefficient.
        const double coefficient = level > prev ? 0.7 : fall;
        bandLevels[b] = static_cast<float>(prev + (level - prev) * coefficient);
    }
    ++analyses;
}

void SpectrumAnalyser::pushFrames(const StereoFrame* frames, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        ring[writeIndex] = StereoFrame{sanitize(frames[i].left), sanitize(frames[i].right)};
        writeIndex = (writeIndex + 1) & kMask;
        // fill saturates at kSize while hop counts from the start; kSize is four hops, so the
        // first analysis lands on exactly the 8192nd frame.
        fill = std::min(fill + 1, kSize);
        if (++hop == kHop) {
            hop = 0;
            if (fill == kSize) analyseFrame();
        }
    }
}

void SpectrumAnalyser::clearHistory()
{
    // The frames stay in the ring but no longer count.
    writeIndex = 0;
    // With fill at 0 the old samples cannot be analysed again: kSize new frames, overwriting all
    // of them, must arrive before analyseFrame runs.
    fill = 0;
    hop = 0;
}

void SpectrumAnalyser::forgetStaleHistory(double nowSeconds)
{
    // Skipped before any frames have arrived; a gap over kCaptureSeconds, or a NaN gap, fails the
    // negated test and clears the history, while a clock that went backwards keeps it.
    if (lastFramesSeconds >= 0.0 && !(nowSeconds - lastFramesSeconds <= kCaptureSeconds)) clearHistory();
}

void SpectrumAnalyser::applyRate(double rate)
{
    if (rate != sampleRate) reset(rate);
}

void SpectrumAnalyser::receiveFrames(const StereoFrame* frames, uint32_t count, double rate,
                                     double nowSeconds)
{
    if (frames == nullptr || count == 0 || count > kMaxIntakeFrames || !isUsableRate(rate)) return;
    if (rate != sampleRate) {
        reset(rate);
        // Only the timestamp is recorded, so the next answer at this rate is not judged stale;
        // this answer's frames are dropped.
        lastFramesSeconds = nowSeconds;
        return;
    }
    forgetStaleHistory(nowSeconds);
    pushFrames(frames, count);
    lastFramesSeconds = nowSeconds;
}

void SpectrumAnalyser::receiveNoFrames(double rate, double nowSeconds)
{
    // Two dB per empty answer whatever the rate; a band at -60 dB reaches the -90 dB floor after
    // 15 such answers.
    for (float& level : bandLevels) level = std::max(level - 2.0f, kFloorDb);
    if (isUsableRate(rate)) applyRate(rate);
    forgetStaleHistory(nowSeconds);
}

} // namespace Larkvane
