#include "core/model/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

constexpr uint32_t N = SpectrumAnalyser::kSize;

std::unique_ptr<SpectrumAnalyser> makeAnalyser() { return std::make_unique<SpectrumAnalyser>(); }

// Continuous sine source, so successive calls join without a seam.
struct Sine {
    double freq;
    double rate;
    double amplitudeLeft = 1.0;
    double amplitudeRight = 1.0;
    uint64_t n = 0;
    std::vector<StereoFrame> next(uint32_t count)
    {
        std::vector<StereoFrame> out(count);
        for (StereoFrame& f : out) {
            const double s = std::sin(2.0 * kPi * freq * static_cast<double>(n++) / rate);
            f.left = static_cast<float>(amplitudeLeft * s);
            f.right = static_cast<float>(amplitudeRight * s);
        }
        return out;
    }
};

double binFrequency(uint32_t bin, double rate) { return bin * rate / N; }

// Index of the band whose bins hold `bin` at `rate`.
int bandHolding(uint32_t bin, double rate)
{
    for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b) {
        uint32_t lo, hi;
        if (spectrumBandBins(b, rate, lo, hi) && lo <= bin && bin <= hi) return static_cast<int>(b);
    }
    return -1;
}

} // namespace

TEST(SpectrumAnalyser, StartsEmptyAtFortyEightKilohertz)
{
    auto a = makeAnalyser();
    EXPECT_EQ(a->sampleRate, 48000.0);
    EXPECT_EQ(a->writeIndex, 0u);
    EXPECT_EQ(a->fill, 0u);
    EXPECT_EQ(a->hop, 0u);
    for (float level : a->bandLevels) ASSERT_EQ(level, -90.0f);
    EXPECT_EQ(a->window[0], 0.0);
    EXPECT_NEAR(a->window[N / 4], 0.5, 1e-15);
    EXPECT_EQ(a->window[N / 2], 1.0);
    EXPECT_NEAR(a->window[N - 1], a->window[1], 1e-15); // periodic
}

TEST(SpectrumAnalyser, BandBinsAndCentres)
{
    struct Case {
        uint32_t band;
        double rate;
        bool inside;
        uint32_t lo, hi;
    };
    const Case cases[] = {
        {0, 48000, true, 3, 3}, // narrower than a bin: nearest bin
        {100, 48000, true, 51, 51},     {144, 48000, true, 167, 171}, {255, 48000, true, 3368, 3459},
        {255, 44100, true, 3666, 3765}, {246, 32000, true, 0, 0}, // still below 16 kHz
        {247, 32000, false, 0, 0},      {255, 32000, false, 0, 0},    {0, 1000, true, 162, 166},
    };
    for (const Case& c : cases) {
        uint32_t lo = 0, hi = 0;
        const bool inside = spectrumBandBins(c.band, c.rate, lo, hi);
        EXPECT_EQ(inside, c.inside) << c.band << " at " << c.rate;
        if (c.inside && c.hi != 0) {
            EXPECT_EQ(lo, c.lo) << c.band << " at " << c.rate;
            EXPECT_EQ(hi, c.hi) << c.band << " at " << c.rate;
        }
        if (inside) {
            EXPECT_GE(lo, 1u);
            EXPECT_LE(hi, N / 2);
            EXPECT_LE(lo, hi);
        }
    }
    EXPECT_NEAR(spectrumBandCentre(0), 20.0, 1e-12);
    EXPECT_NEAR(spectrumBandCentre(100), 300.26, 0.01);
    EXPECT_NEAR(spectrumBandCentre(144), 988.9, 0.05);
    EXPECT_NEAR(spectrumBandCentre(255), 20000.0, 1e-9);
}

// The fast transform and channel split against a direct DFT of each channel.
TEST(SpectrumAnalyser, MagnitudesMatchDirectTransform)
{
    auto a = makeAnalyser();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<StereoFrame> frames(N);
    for (StereoFrame& f : frames) f = {dist(rng), dist(rng)};
    a->pushFrames(frames.data(), N);
    ASSERT_EQ(a->analyses, 1u);
    for (uint32_t k : {1u, 2u, 3u, 171u, 1000u, 4095u, 4096u}) {
        std::complex<double> l, r;
        for (uint32_t n = 0; n < N; ++n) {
            const std::complex<double> e = std::polar(1.0, -2.0 * kPi * double(k) * double(n) / N);
            l += e * (double(frames[n].left) * a->window[n]);
            r += e * (double(frames[n].right) * a->window[n]);
        }
        const double expected = std::max(std::abs(l), std::abs(r)) * 4.0 / N;
        EXPECT_NEAR(a->magnitudes[k], expected, 1e-9 * (1.0 + expected)) << k;
    }
}

TEST(SpectrumAnalyser, FirstAnalysisAtFullRingThenEveryHop)
{
    auto a = makeAnalyser();
    Sine sine{binFrequency(171, 48000), 48000};
    auto first = sine.next(N - 1);
    a->pushFrames(first.data(), N - 1);
    EXPECT_EQ(a->analyses, 0u);
    EXPECT_EQ(a->fill, N - 1);
    EXPECT_EQ(a->bandLevels[144], -90.0f);

    // Full scale at bin 171 (1001.953125 Hz): band 144 rises by 70 % a time.
    const double expected[] = {-27.0, -8.1, -2.43, -0.729};
    auto one = sine.next(1);
    a->pushFrames(one.data(), 1);
    EXPECT_EQ(a->analyses, 1u);
    EXPECT_NEAR(a->bandLevels[144], expected[0], 0.01);
    for (int i = 1; i < 4; ++i) {
        auto almost = sine.next(SpectrumAnalyser::kHop - 1);
        a->pushFrames(almost.data(), SpectrumAnalyser::kHop - 1);
        EXPECT_EQ(a->analyses, static_cast<uint32_t>(i));
        auto last = sine.next(1);
        a->pushFrames(last.data(), 1);
        EXPECT_EQ(a->analyses, static_cast<uint32_t>(i + 1));
        EXPECT_NEAR(a->bandLevels[144], expected[i], 0.01);
    }
    EXPECT_EQ(a->bandLevels[200], a->bandLevels[200]); // finite
    EXPECT_LT(a->bandLevels[200], -60.0f);
}

TEST(SpectrumAnalyser, LevelsFallSlowlyAndStayInRange)
{
    auto a = makeAnalyser();
    Sine loud{binFrequency(171, 48000), 48000, 8.0, 8.0}; // +18 dB clips to +6
    auto frames = loud.next(N);
    a->pushFrames(frames.data(), N);
    for (int i = 0; i < 20; ++i) {
        auto more = loud.next(SpectrumAnalyser::kHop);
        a->pushFrames(more.data(), SpectrumAnalyser::kHop);
    }
    EXPECT_NEAR(a->bandLevels[144], 6.0f, 1e-3);
    // Silence: the level falls by the 0.25 s coefficient toward -90.
    std::vector<StereoFrame> silence(SpectrumAnalyser::kHop, StereoFrame{0, 0});
    for (int i = 0; i < 4; ++i) a->pushFrames(silence.data(), SpectrumAnalyser::kHop);
    const float before = a->bandLevels[144];
    a->pushFrames(silence.data(), SpectrumAnalyser::kHop);
    const double fall = 1.0 - std::exp(-2048.0 / (48000.0 * 0.25));
    EXPECT_NEAR(fall, 0.15690, 1e-5);
    EXPECT_NEAR(a->bandLevels[144], before + (-90.0 - before) * fall, 1e-3);
    for (float level : a->bandLevels) {
        ASSERT_GE(level, -90.0f);
        ASSERT_LE(level, 6.0f);
    }
}

TEST(SpectrumAnalyser, SplitsChannelsAndMutesBandsAboveNyquist)
{
    auto a = makeAnalyser();
    a->reset(32000);
    // Left: bin 500; right: bin 4000 (15625 Hz, just under half the rate).
    std::vector<StereoFrame> frames(N);
    for (uint32_t n = 0; n < N; ++n) {
        frames[n].left = static_cast<float>(std::sin(2.0 * kPi * 500.0 * n / N));
        frames[n].right = static_cast<float>(std::sin(2.0 * kPi * 4000.0 * n / N));
    }
    a->pushFrames(frames.data(), N);
    ASSERT_EQ(a->analyses, 1u);
    EXPECT_NEAR(a->bandLevels[bandHolding(500, 32000)], -27.0, 0.01);
    EXPECT_NEAR(a->bandLevels[bandHolding(4000, 32000)], -27.0, 0.01);
    for (uint32_t b = 247; b < 256; ++b) EXPECT_EQ(a->bandLevels[b], -90.0f) << b;
    EXPECT_EQ(a->sampleRate, 32000.0);
}

TEST(SpectrumAnalyser, NonFiniteSamplesCountAsSilence)
{
    auto a = makeAnalyser();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<StereoFrame> frames(N, StereoFrame{nan, -inf});
    a->pushFrames(frames.data(), N);
    EXPECT_EQ(a->analyses, 1u);
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(a->ring[i].left, 0.0f);
        ASSERT_EQ(a->ring[i].right, 0.0f);
    }
    for (float level : a->bandLevels) ASSERT_EQ(level, -90.0f);
}

TEST(SpectrumAnalyser, AnswerIntake)
{
    auto a = makeAnalyser();
    Sine sine{1000, 48000};
    auto frames = sine.next(3000);

    // Unusable rates and counts leave everything as it was.
    struct Refused {
        double rate;
        uint32_t count;
    };
    const Refused refused[] = {{999.0, 3000},
                               {std::numeric_limits<double>::quiet_NaN(), 3000},
                               {std::numeric_limits<double>::infinity(), 3000},
                               {48000, 0}};
    for (const Refused& r : refused) {
        a->receiveFrames(frames.data(), r.count, r.rate, 1.0);
        EXPECT_EQ(a->fill, 0u);
        EXPECT_EQ(a->sampleRate, 48000.0);
    }
    a->receiveFrames(nullptr, 10, 48000, 1.0);
    EXPECT_EQ(a->fill, 0u);

    a->receiveFrames(frames.data(), 3000, 48000, 1.0);
    EXPECT_EQ(a->fill, 3000u);
    EXPECT_EQ(a->hop, 3000u - 2048u);

    // Empty answers sink the levels by 2 dB but keep a fresh history.
    a->bandLevels[10] = -89.0f;
    a->bandLevels[11] = 0.0f;
    a->receiveNoFrames(48000, 1.1);
    EXPECT_EQ(a->bandLevels[10], -90.0f);
    EXPECT_EQ(a->bandLevels[11], -2.0f);
    EXPECT_EQ(a->bandLevels[12], -90.0f);
    EXPECT_EQ(a->fill, 3000u);
    a->receiveNoFrames(0.0, 1.25); // no rate in that answer
    EXPECT_EQ(a->bandLevels[11], -4.0f);
    EXPECT_EQ(a->fill, 3000u);

    // Once frames stopped longer than the capture time, the history is gone.
    a->receiveNoFrames(48000, 1.26);
    EXPECT_EQ(a->fill, 0u);
    EXPECT_EQ(a->writeIndex, 0u);
    EXPECT_EQ(a->hop, 0u);
    EXPECT_EQ(a->bandLevels[11], -6.0f);

    // Frames after a long pause do not join the old ones.
    a->receiveFrames(frames.data(), 3000, 48000, 2.0);
    a->receiveFrames(frames.data(), 1000, 48000, 3.0);
    EXPECT_EQ(a->fill, 1000u);

    // A new rate starts afresh and drops the frames that announced it.
    a->bandLevels[20] = -3.0f;
    a->receiveFrames(frames.data(), 3000, 44100, 3.01);
    EXPECT_EQ(a->sampleRate, 44100.0);
    EXPECT_EQ(a->fill, 0u);
    EXPECT_EQ(a->bandLevels[20], -90.0f);
    a->receiveFrames(frames.data(), 3000, 44100, 3.02);
    EXPECT_EQ(a->fill, 3000u);

    // An empty answer with a new rate also restarts.
    a->receiveNoFrames(96000, 3.03);
    EXPECT_EQ(a->sampleRate, 96000.0);
    EXPECT_EQ(a->fill, 0u);
    a->receiveNoFrames(500, 3.04);
    EXPECT_EQ(a->sampleRate, 96000.0);

    // The largest answer is taken whole.
    auto many = sine.next(SpectrumAnalyser::kMaxIntakeFrames);
    const uint32_t before = a->analyses;
    a->receiveFrames(many.data(), SpectrumAnalyser::kMaxIntakeFrames, 96000, 3.05);
    EXPECT_EQ(a->fill, N);
    EXPECT_EQ(a->analyses, before + 5); // at 8192, 10240, ..., 16384
}

namespace {

// The processor's capture as seen from outside: capture runs for a quarter
// second of audio after each draining answer, blocks arrive in real time,
// and answers come from a 33 ms timer.
struct CaptureSimulation {
    double rate;
    uint32_t block;
    Sine sine;
    std::vector<StereoFrame> pending;
    int64_t countdown = 0;
    double audioClock = 0.0; // when the next block is done

    CaptureSimulation(double rate, uint32_t block, double freq) : rate(rate), block(block), sine{freq, rate}
    {}

    void runUntil(double now)
    {
        while (audioClock + block / rate <= now) {
            audioClock += block / rate;
            auto frames = sine.next(block);
            if (countdown > 0) {
                countdown -= block;
                for (const StereoFrame& f : frames)
                    if (pending.size() < SpectrumAnalyser::kMaxIntakeFrames) pending.push_back(f);
            }
        }
    }

    void answer(SpectrumAnalyser& a, double now)
    {
        runUntil(now);
        const uint32_t n = static_cast<uint32_t>(pending.size());
        countdown = static_cast<int64_t>(rate * 0.25);
        if (n == 0)
            a.receiveNoFrames(rate, now);
        else
            a.receiveFrames(pending.data(), n, rate, now);
        pending.clear();
    }
};

} // namespace

// Whatever block size the host uses, a steady sine at a bin centre is seen
// at full scale and analyses keep coming at one per 2048 frames. With large
// blocks some answers come empty and sink the display by 2 dB each, so the
// level right after an answer may sit a few dB below full scale.
TEST(SpectrumAnalyser, KeepsAnalysingAtHostBlockSizes)
{
    const double rate = 44100.0;
    const uint32_t bin = 93; // 500.6 Hz
    for (uint32_t block : {64u, 512u, 2048u, 4096u}) {
        SCOPED_TRACE(block);
        auto a = makeAnalyser();
        CaptureSimulation sim(rate, block, binFrequency(bin, rate));
        double now = 0.0;
        for (int tick = 0; tick < 90; ++tick) { // about three seconds
            now += 0.033;
            sim.answer(*a, now);
        }
        EXPECT_EQ(a->sampleRate, rate);
        const double seconds = now - 0.033;
        const double expectedAnalyses = (seconds * rate - N) / SpectrumAnalyser::kHop;
        EXPECT_GT(a->analyses, static_cast<uint32_t>(expectedAnalyses * 0.9));
        const int band = bandHolding(bin, rate);
        ASSERT_GE(band, 0);
        EXPECT_GT(a->bandLevels[band], block <= 512 ? -0.5f : -6.0f);
        EXPECT_LT(a->bandLevels[band], 0.5f);
        for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b)
            if (std::abs(static_cast<int>(b) - band) > 3)
                ASSERT_LT(a->bandLevels[b], a->bandLevels[band] - 20.0f) << b;
    }
}

// A pause in the timer longer than the capture leaves a gap in the frames:
// the analysis starts again from the frames after it.
TEST(SpectrumAnalyser, TimerPauseRestartsTheHistory)
{
    const double rate = 44100.0;
    auto a = makeAnalyser();
    CaptureSimulation sim(rate, 512, binFrequency(93, rate));
    double now = 0.0;
    for (int tick = 0; tick < 30; ++tick) {
        now += 0.033;
        sim.answer(*a, now);
    }
    const uint32_t analyses = a->analyses;
    EXPECT_GT(analyses, 0u);
    // The editor timer stalls; capture runs out a quarter second after the
    // last answer, so the next one brings 11264 frames that follow a gap.
    now += 1.0;
    sim.answer(*a, now);
    EXPECT_EQ(a->fill, N);
    // Counted afresh: analyses at the 8192nd and 10240th new frame only.
    EXPECT_EQ(a->analyses, analyses + 2);
}
