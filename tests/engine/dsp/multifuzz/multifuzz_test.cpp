/*
 * Exercises a per-channel distortion unit that splits its input into four biquad bands, shapes
 * each band with a drive-controlled curve and mixes the bands with a dry path, optionally
 * oversampled by 2, 4 or 8. The first tests pin parameter mapping, lazy filter design and the
 * shaper on their own. Later tests check invariants of the processing path, such as chunking,
 * silence, decay to exact zero, bounded output and restart after non-finite input. The last group
 * requires the paired, register-lane, run and pair-cache paths to reproduce one-channel processing
 * bit for bit, outputs and filter states alike. The helpers build reset channels at a chosen
 * factor, capture every parameter field for comparison and evaluate a biquad's frequency response.
 */
#include "engine/dsp/multifuzz/MultiFuzzBandFilters.h"
#include "engine/dsp/multifuzz/MultiFuzzChannel.h"
#include "engine/dsp/multifuzz/MultiFuzzPairCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

// Oversampling factors the tests sweep; runningChannel maps each to the parameter value that
// selects it.
constexpr int32_t kFactors[] = {1, 2, 4, 8};
// Largest magnitude a band reaches at drive 1: (150 + 3) * 20 degrees / 150.
constexpr double kBandLimitAtFullDrive = 153.0 * 0.3490658654106988 / 150.0;

// Factor 1 at fs after the unit's reset, optionally at another factor.
std::unique_ptr<MultiFuzzChannel> runningChannel(double fs, int32_t factor = 1)
{
    auto ch = std::make_unique<MultiFuzzChannel>();
    // Reset drops the factor back to 1, so a requested factor has to be set after it, never
    // before.
    ch->reset(fs);
    // Indexed by factor: 1, 2, 4 and 8 read 0.0, 0.5, 0.8 and 1.0, which the steps table below
    // maps to those factors; only those four indices are read by the callers here.
    const float factorValue[] = {0.0f, 0.0f, 0.5f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f};
    ch->setParam(MultiFuzzChannel::kOversampling, factorValue[factor]);
    return ch;
}

void setAllDrives(MultiFuzzChannel& ch, float drive)
{
    // Loops over the inclusive range of drive indices, so a single call moves every band's drive
    // together, the way the sweeps need it.
    for (int32_t index = MultiFuzzChannel::kFirstBandDrive; index <= MultiFuzzChannel::kLastBandDrive;
         ++index)
        ch.setParam(index, drive);
}

// Mixes a slow and a fast sine with weights 0.6 and 0.4, so the peak never exceeds the amplitude
// (0.5 by default), and both low and high bands receive energy.
std::vector<float> testSignal(size_t n, float amplitude = 0.5f)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * (0.6f * std::sin(0.031f * i) + 0.4f * std::sin(0.47f * i + 1.0f));
    return x;
}

// One sample per call in place, the reference against which block calls must match, since no
// block-internal split can occur here.
std::vector<float> processOneByOne(MultiFuzzChannel& ch, const std::vector<float>& in)
{
    std::vector<float> out(in);
    for (float& s : out) ch.process(&s, &s, 1);
    return out;
}

// Evaluates H at z = e^{iω}, with z1 = z^-1 and a0 taken as 1; at ω = 0 it reduces to
// (b0+b1+b2)/(1+a1+a2), the DC gain, and at ω = π to (b0−b1+b2)/(1−a1+a2), the Nyquist gain.
std::complex<double> response(const BandBiquad& f, double omega)
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    return (f.b0 + f.b1 * z1 + f.b2 * z1 * z1) / (1.0 + f.a1 * z1 + f.a2 * z1 * z1);
}

// Every parameter-derived field of a channel, so a refused setParam can be shown to have changed
// nothing; levels hold input, wet, dry and pre, each level followed by its gain.
struct ParameterSnapshot {
    bool bypass;
    int32_t oversampling;
    float levels[8];
    float drives[4];
    bool operator==(const ParameterSnapshot& o) const
    {
        if (bypass != o.bypass || oversampling != o.oversampling) return false;
        for (int i = 0; i < 8; ++i)
            if (levels[i] != o.levels[i]) return false;
        for (int i = 0; i < 4; ++i)
            if (drives[i] != o.drives[i]) return false;
        return true;
    }
};

ParameterSnapshot snapshot(const MultiFuzzChannel& ch)
{
    return {ch.bypass,
            ch.oversampling,
            {ch.inputLevel, ch.inputGain, ch.wetLevel, ch.wetGain, ch.dryLevel, ch.dryGain, ch.preLevel,
             ch.preGain},
            {ch.bandDrive[0], ch.bandDrive[1], ch.bandDrive[2], ch.bandDrive[3]}};
}

} // namespace

// Before any reset or processing the bands are identity filters (b0 1, feedback 0) and
// designedFactor 0 marks that no design has run yet.
TEST(MultiFuzzChannel, ConstructionState)
{
    MultiFuzzChannel ch;
    EXPECT_FALSE(ch.bypass);
    EXPECT_EQ(ch.oversampling, 8);
    EXPECT_EQ(ch.inputLevel, 0.8f);
    EXPECT_EQ(ch.inputGain, 1.0f);
    EXPECT_EQ(ch.wetGain, 1.0f);
    EXPECT_EQ(ch.preGain, 1.0f);
    EXPECT_EQ(ch.dryLevel, 0.0f);
    EXPECT_FLOAT_EQ(ch.dryGain, 0.01f);
    const float drives[4] = {0.6f, 0.6f, 0.4f, 0.6f};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(ch.bandDrive[b], drives[b]);
        EXPECT_EQ(ch.bands[b].b0, 1.0);
        EXPECT_EQ(ch.bands[b].a1, 0.0);
        EXPECT_EQ(ch.bands[b].y1, 0.0);
    }
    EXPECT_EQ(ch.designedFactor, 0);
    EXPECT_EQ(ch.sampleRate, 44100.0);
    double sum = 0.0;
    for (uint32_t k = 0; k < ch.fir8x.decimatorLength(); ++k) sum += ch.fir8x.decimatorTaps[k];
    EXPECT_NEAR(sum, 1.0, 1e-6); // resampling filters designed up front
}

// The rows fit gain = 10^((50·level − 40)/20): level 0 gives −40 dB (0.01), 0.4 gives −20 dB
// (0.1), 0.8 gives 0 dB (1) and 1.0 gives +10 dB (3.1622777).
TEST(MultiFuzzChannel, LevelParametersGiveTheirGains)
{
    struct Row {
        float level;
        float gain;
    };
    const Row rows[] = {{0.8f, 1.0f}, {0.0f, 0.01f}, {1.0f, 3.1622777f}, {0.4f, 0.1f}};
    // Assumes kInput through kPre are four consecutive indices in the order input, wet, dry, pre,
    // matching the rows of the fields table.
    for (int32_t index = MultiFuzzChannel::kInput; index <= MultiFuzzChannel::kPre; ++index) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "index " << index << " level " << r.level);
            // A fresh channel per row, so one row's write cannot be mistaken for another's.
            MultiFuzzChannel ch;
            ch.setParam(index, r.level);
            const float* fields[4][2] = {{&ch.inputLevel, &ch.inputGain},
                                         {&ch.wetLevel, &ch.wetGain},
                                         {&ch.dryLevel, &ch.dryGain},
                                         {&ch.preLevel, &ch.preGain}};
            EXPECT_EQ(*fields[index - MultiFuzzChannel::kInput][0], r.level);
            EXPECT_FLOAT_EQ(*fields[index - MultiFuzzChannel::kInput][1], r.gain);
        }
    }
    MultiFuzzChannel ch;
    ch.setParam(MultiFuzzChannel::kInput, 0.8f);
    EXPECT_EQ(ch.inputGain, 1.0f); // exactly unity, not merely close
}

TEST(MultiFuzzChannel, OversamplingParameterSteps)
{
    struct Row {
        float value;
        int32_t factor;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row starts from factor 2, so an ignored value reads 2.
    const Row rows[] = {
        {0.0f, 1}, {0.2f, 1},  {-0.2f, 1}, {0.34f, 2},  {0.5f, 2}, {0.67f, 4}, {0.999f, 4}, {1.0f, 8},
        {1.5f, 2}, {-0.5f, 2}, {1e30f, 2}, {-1e30f, 2}, {nan, 2},  {inf, 2},   {-inf, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        MultiFuzzChannel ch;
        // Factor 2 differs from both the construction default 8 and factor 1, so an ignored value
        // cannot pass for a real step.
        ch.setParam(MultiFuzzChannel::kOversampling, 0.5f);
        ASSERT_EQ(ch.oversampling, 2);
        ch.setParam(MultiFuzzChannel::kOversampling, r.value);
        EXPECT_EQ(ch.oversampling, r.factor);
    }
}

// Unknown indices, non-finite values and values whose derived gain or drive product would overflow
// or go negative must be refused whole, with every other field compared as well.
TEST(MultiFuzzChannel, BadParameterValuesChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        int32_t index;
        float value;
    };
    const Row rows[] = {
        {-1, 0.3f}, {10, 0.3f}, {1000, 1.0f}, {0, nan}, {1, nan},  {2, inf},
        {3, -inf},  {4, nan},   {5, nan},     {8, inf}, {1, 1e6f}, // gain would overflow float32
        {6, -0.1f}, // a negative drive could zero the shaper's denominator
        {7, 3e38f}, // 150 times it overflows
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.index << " " << r.value);
        MultiFuzzChannel ch;
        ch.setParam(MultiFuzzChannel::kBypass, 0.7f);
        const ParameterSnapshot before = snapshot(ch);
        ch.setParam(r.index, r.value);
        EXPECT_TRUE(snapshot(ch) == before);
    }
}

// Design is lazy: processing with the default factor 8 designs the filters at 8, reset clears
// designedFactor to 0, and the next processed sample designs again at 1.
TEST(MultiFuzzChannel, ResetDropsToFactorOneAndDryDefault)
{
    MultiFuzzChannel ch;
    ch.setParam(MultiFuzzChannel::kInput, 0.5f);
    ch.setParam(MultiFuzzChannel::kDry, 0.9f);
    ch.setParam(MultiFuzzChannel::kFirstBandDrive + 1, 0.25f);
    std::vector<float> x = testSignal(70);
    ch.process(x.data(), x.data(), 70);
    ASSERT_EQ(ch.designedFactor, 8);

    // Reset restores only the dry level (and its gain 0.01) and the factor; input level and drives
    // survive.
    ch.reset(96000.0);
    EXPECT_EQ(ch.sampleRate, 96000.0);
    EXPECT_EQ(ch.oversampling, 1);
    EXPECT_EQ(ch.designedFactor, 0);
    EXPECT_EQ(ch.dryLevel, 0.0f);
    EXPECT_FLOAT_EQ(ch.dryGain, 0.01f);
    EXPECT_EQ(ch.inputLevel, 0.5f); // other parameters stay
    EXPECT_EQ(ch.bandDrive[1], 0.25f);

    ch.process(x.data(), x.data(), 1);
    EXPECT_EQ(ch.designedFactor, 1);

    // Invalid rates (zero, negative, NaN, infinite) make reset a complete no-op: the rate, the
    // design and even the dry level set just before stay.
    for (double bad : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(bad);
        ch.setParam(MultiFuzzChannel::kDry, 0.9f);
        ch.reset(bad);
        EXPECT_EQ(ch.sampleRate, 96000.0);
        EXPECT_EQ(ch.designedFactor, 1);
        EXPECT_EQ(ch.dryLevel, 0.9f);
    }
}

// Designs at rate fs × factor: band 0 is a low-pass at 147 Hz, bands 1 and 2 have unity gain at
// 587 and 2490 Hz, band 3 is a high-pass at 4980 Hz; the corner gain is about 1.085.
TEST(MultiFuzzBandFilters, DesignedResponsesAtTheirFrequencies)
{
    // Low- and high-pass peak at Q = 10^(0.7071 / 20) at their corner.
    const double cornerGain = std::pow(10.0, 0.7071067811865476 / 20.0);
    for (double fs : {44100.0, 48000.0, 96000.0, 768000.0}) {
        for (int32_t factor : kFactors) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, " << factor << "x");
            MultiFuzzChannel ch;
            ch.reset(fs);
            ch.designBandFilters(factor);
            const double rate = fs * factor;
            auto omega = [rate](double f) { return 2.0 * kPi * f / rate; };
            EXPECT_NEAR(std::abs(response(ch.bands[0], 0.0)), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(ch.bands[0], omega(147.0))), cornerGain, 1e-6);
            EXPECT_NEAR(std::abs(response(ch.bands[0], kPi)), 0.0, 1e-9);
            EXPECT_NEAR(std::abs(response(ch.bands[1], omega(587.0))), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(ch.bands[2], omega(2490.0))), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(ch.bands[1], 0.0)), 0.0, 1e-12);
            EXPECT_NEAR(std::abs(response(ch.bands[2], kPi)), 0.0, 1e-9);
            EXPECT_NEAR(std::abs(response(ch.bands[3], 0.0)), 0.0, 1e-12);
            EXPECT_NEAR(std::abs(response(ch.bands[3], omega(4980.0))), cornerGain, 1e-6);
            EXPECT_NEAR(std::abs(response(ch.bands[3], kPi)), 1.0, 1e-9);
        }
    }
}

// Out-of-range designs collapse to a pure gain: low-pass passes everything for w ≥ 1 and nothing
// for w ≤ 0 or NaN, high-pass the reverse with NaN giving nothing, band-pass gives nothing for w
// outside (0, 1) and everything for q ≤ 0.
TEST(MultiFuzzBandFilters, DesignClampsOutsideTheRange)
{
    const double nan = std::nan("");
    enum Kind { Low, High, Pass };
    enum Result { Nothing, Everything };
    struct Row {
        Kind kind;
        double w;
        double q;
        Result result;
    };
    const Row rows[] = {
        {Low, 0.0, 0, Nothing},       {Low, -1.0, 0, Nothing},       {Low, 1.0, 0, Everything},
        {Low, 7.0, 0, Everything},    {Low, nan, 0, Nothing},        {High, 0.0, 0, Everything},
        {High, -2.0, 0, Everything},  {High, 1.0, 0, Nothing},       {High, 3.0, 0, Nothing},
        {High, nan, 0, Nothing},      {Pass, 0.0, 0.7, Nothing},     {Pass, 1.0, 0.7, Nothing},
        {Pass, 1.5, 0.7, Nothing},    {Pass, -0.5, 0.7, Nothing},    {Pass, nan, 0.7, Nothing},
        {Pass, 0.5, 0.0, Everything}, {Pass, 0.5, -1.0, Everything},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " w " << r.w << " q " << r.q);
        BandBiquad f;
        // Presetting nonzero coefficients shows each clamped design writes every coefficient, not
        // only b0.
        f.b1 = f.b2 = f.a1 = f.a2 = 0.5; // stale values must go
        if (r.kind == Low)
            designBandLowPass(f, r.w);
        else if (r.kind == High)
            designBandHighPass(f, r.w);
        else
            designBandPass(f, r.w, r.q);
        EXPECT_EQ(f.b0, r.result == Everything ? 1.0 : 0.0);
        EXPECT_EQ(f.b1, 0.0);
        EXPECT_EQ(f.b2, 0.0);
        EXPECT_EQ(f.a1, 0.0);
        EXPECT_EQ(f.a2, 0.0);
    }
}

// A band whose frequency reaches half the processing rate is designed as all zeros: at 8000 Hz and
// factor 1 the limit is 4000 Hz, so only band 3 (4980 Hz) goes; at factor 2 the limit is 8000 Hz
// and none go; at 1000 Hz bands 1 to 3 go and at 4000 Hz bands 2 and 3.
TEST(MultiFuzzBandFilters, BandsAboveHalfTheRateFallSilent)
{
    struct Row {
        double fs;
        int32_t factor;
        bool silent[4];
    };
    const Row rows[] = {
        {8000.0, 1, {false, false, false, true}},
        {8000.0, 2, {false, false, false, false}},
        {1000.0, 1, {false, true, true, true}},
        {4000.0, 1, {false, false, true, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fs << " Hz, " << r.factor << "x");
        auto ch = runningChannel(r.fs, r.factor);
        float x = 0.5f;
        // One processed sample triggers the lazy design whose coefficients are inspected.
        ch->process(&x, &x, 1);
        for (int b = 0; b < 4; ++b) {
            const BandBiquad& f = ch->bands[b];
            const bool allZero = f.b0 == 0.0 && f.b1 == 0.0 && f.b2 == 0.0 && f.a1 == 0.0 && f.a2 == 0.0;
            EXPECT_EQ(allZero, r.silent[b]) << "band " << b + 1;
        }
    }
}

// With k = 150 × drive the slope at zero is (k + 3) / 9: drives 0, 0.5 and 1 give 1/3, 78/9 and
// 17; at drive 0 there is no limit (−900 maps to −300), at drive 1 the output is held near 153 ×
// 0.34907 / 150 ≈ 0.356.
TEST(MultiFuzzBandShaper, SlopeAndLimit)
{
    struct Row {
        float drive;
        float x;
        double expected;
        double relTol;
    };
    const Row rows[] = {
        {0.0f, 0.3f, 0.1, 1e-6}, // drive 0: x / 3
        {0.0f, -900.0f, -300.0, 1e-6},
        {1.0f, 1e-7f, 17e-7, 1e-5},                // slope 17 at zero
        {0.5f, 1e-7f, 78.0 / 9.0 * 1e-7, 1e-5},    // slope (k + 3) / 9
        {1.0f, 1e7f, kBandLimitAtFullDrive, 1e-5}, // held near 0.356
        {1.0f, -1e7f, -kBandLimitAtFullDrive, 1e-5},
        {1.0f, 0.0f, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.drive << " " << r.x);
        float buffer[3] = {r.x, r.x, 42.0f};
        bandShaper(buffer, r.drive, 2);
        // The tolerance is relative, so the zero row demands an exact 0.
        EXPECT_NEAR(buffer[0], r.expected, r.relTol * std::fabs(r.expected));
        EXPECT_EQ(buffer[1], buffer[0]);
        EXPECT_EQ(buffer[2], 42.0f); // count respected
    }
    float untouched = 0.7f;
    bandShaper(&untouched, 1.0f, 0);
    EXPECT_EQ(untouched, 0.7f);
}

TEST(MultiFuzzChannel, DriveZeroIsAThirdOfTheBandSumPlusDry)
{
    const double fs = 48000.0;
    auto ch = runningChannel(fs);
    setAllDrives(*ch, 0.0f);
    // Designed directly at factor 1 so its bands can be run standalone with processBlock as the
    // reference.
    MultiFuzzChannel reference;
    reference.reset(fs);
    reference.designBandFilters(1);

    const std::vector<float> x = testSignal(500);
    std::vector<float> out(x.size());
    ch->process(x.data(), out.data(), static_cast<int32_t>(x.size()));

    std::vector<std::vector<float>> banded(4, std::vector<float>(x.size()));
    for (int b = 0; b < 4; ++b)
        reference.bands[b].processBlock(x.data(), banded[b].data(), static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const double bandSum = double(banded[0][i]) + banded[1][i] + banded[2][i] + banded[3][i];
        EXPECT_NEAR(out[i], bandSum / 3.0 + 0.01 * x[i], 1e-6) << i;
    }
}

// Bypass must copy bits exactly, a NaN included, which is why memcmp is used instead of ==; it
// also must not design filters or touch band history.
TEST(MultiFuzzChannel, BypassCopiesExactlyAtEveryFactor)
{
    for (int32_t factor : kFactors) {
        SCOPED_TRACE(factor);
        auto ch = runningChannel(48000.0, factor);
        ch->setParam(MultiFuzzChannel::kBypass, 1.0f);
        std::vector<float> x = testSignal(150);
        x[3] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out(x.size(), 9.0f);
        ch->process(x.data(), out.data(), static_cast<int32_t>(x.size()));
        for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(std::memcmp(&out[i], &x[i], sizeof(float)), 0) << i;
        std::vector<float> inPlace = x;
        ch->process(inPlace.data(), inPlace.data(), static_cast<int32_t>(inPlace.size()));
        EXPECT_EQ(std::memcmp(inPlace.data(), x.data(), x.size() * sizeof(float)), 0);
        EXPECT_EQ(ch->designedFactor, 0); // no design, no state change
        EXPECT_EQ(ch->bands[0].x1, 0.0);
    }
}

// The one-by-one channel shares no state with the block one, so any difference comes from the
// chunk boundaries alone.
TEST(MultiFuzzChannel, ChunkBoundariesChangeNothing)
{
    // 130 samples in one call run as chunks of 64, 64 and 2.
    for (int32_t factor : kFactors) {
        SCOPED_TRACE(factor);
        auto whole = runningChannel(44100.0, factor);
        auto single = runningChannel(44100.0, factor);
        std::vector<float> x = testSignal(130);
        std::vector<float> separate(x.size());
        whole->process(x.data(), separate.data(), 130);
        const std::vector<float> oneByOne = processOneByOne(*single, x);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(separate[i], oneByOne[i]) << i;
        // Same again in place.
        auto inPlace = runningChannel(44100.0, factor);
        inPlace->process(x.data(), x.data(), 130);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], separate[i]) << i;
    }
}

// Exact zeros out at full drive and every factor: no offset, dither or filter residue may appear.
TEST(MultiFuzzChannel, SilenceInGivesExactSilenceOut)
{
    for (int32_t factor : kFactors) {
        SCOPED_TRACE(factor);
        auto ch = runningChannel(48000.0, factor);
        setAllDrives(*ch, 1.0f);
        std::vector<float> silence(300, 0.0f);
        ch->process(silence.data(), silence.data(), 300);
        for (float v : silence) EXPECT_EQ(v, 0.0f);
    }
}

// 30720 samples is 480 blocks of 64, so both block sizes cover the tail exactly; after it the last
// 2000 outputs and all band feedback states must be exactly zero, not merely tiny.
TEST(MultiFuzzChannel, DecayAfterABurstEndsInExactZero)
{
    for (int32_t factor : kFactors) {
        for (int32_t block : {1, 64}) {
            SCOPED_TRACE(testing::Message() << factor << "x, blocks of " << block);
            auto ch = runningChannel(48000.0, factor);
            std::vector<float> burst = testSignal(256, 0.9f);
            ch->process(burst.data(), burst.data(), 256);
            std::vector<float> tail(30720, 0.0f); // a whole number of blocks
            for (size_t start = 0; start < tail.size(); start += block)
                ch->process(tail.data() + start, tail.data() + start, block);
            for (size_t i = tail.size() - 2000; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0.0f) << i;
            for (const BandBiquad& b : ch->bands) {
                EXPECT_EQ(b.y1, 0.0);
                EXPECT_EQ(b.y2, 0.0);
            }
        }
    }
}

TEST(MultiFuzzChannel, HotInputStaysFiniteAndBounded)
{
    for (int32_t factor : kFactors) {
        for (float amplitude : {1.0f, 1e3f, 1e6f, 1e30f, 3e38f}) {
            SCOPED_TRACE(testing::Message() << factor << "x, amplitude " << amplitude);
            auto ch = runningChannel(44100.0, factor);
            setAllDrives(*ch, 1.0f);
            // Level −20 maps to 50 × −20 − 40 = −1040 dB, about 10^-52, which underflows float to
            // 0.
            ch->setParam(MultiFuzzChannel::kDry, -20.0f); // dry gain underflows to 0: wet part alone
            ASSERT_EQ(ch->dryGain, 0.0f);
            // The decimator can overshoot by the sum of its absolute taps.
            double tapSum = 1.0;
            // Each band is held within about 0.356, but the decimator's filter can overshoot by
            // the sum of its absolute taps; at factor 1 the bound is 4 × 0.356 × 1.0001 ≈ 1.424.
            if (factor > 1) {
                const OversamplingFir& fir = factor == 2 ? ch->fir2x : factor == 4 ? ch->fir4x : ch->fir8x;
                tapSum = 0.0;
                for (uint32_t k = 0; k < fir.decimatorLength(); ++k)
                    tapSum += std::fabs(fir.decimatorTaps[k]);
            }
            const double bound = 4.0 * kBandLimitAtFullDrive * tapSum * 1.0001;
            std::vector<float> x(2000);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (i % 7 < 3 ? amplitude : -amplitude) * (i % 5 == 0 ? 0.5f : 1.0f);
            ch->process(x.data(), x.data(), static_cast<int32_t>(x.size()));
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(std::isfinite(x[i])) << i;
                ASSERT_LE(std::fabs(x[i]), bound) << i;
            }
        }
    }
}

// A non-finite input sample must come out as 0 and put the channel back to its freshly started
// state, so the following output equals a new channel's bit for bit.
TEST(MultiFuzzChannel, RecoversRightAfterANonFiniteInput)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int32_t factor : kFactors) {
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << factor << "x, " << value);
            auto hit = runningChannel(48000.0, factor);
            const std::vector<float> before = testSignal(100);
            // The output is discarded; this only builds up filter and resampler history before the
            // bad sample.
            processOneByOne(*hit, before);
            float sample = value;
            hit->process(&sample, &sample, 1);
            EXPECT_EQ(sample, 0.0f);

            // From the next sample on it runs as if freshly started.
            auto fresh = runningChannel(48000.0, factor);
            const std::vector<float> after = testSignal(300, 0.8f);
            const std::vector<float> got = processOneByOne(*hit, after);
            const std::vector<float> expected = processOneByOne(*fresh, after);
            for (size_t i = 0; i < after.size(); ++i) {
                ASSERT_TRUE(std::isfinite(got[i])) << i;
                EXPECT_EQ(got[i], expected[i]) << i;
            }
        }
    }
}

// An exponential chirp from 20 Hz to half the rate, 4000 samples at 1000 Hz and 76800 at 768000
// Hz, with every level at +10 dB; the bound is 4 × 0.356 × 3.162 × 1.2 ≈ 5.40 plus 10, the dry
// path's +20 dB on a unit sine.
TEST(MultiFuzzChannel, FullDriveSweepAtTheRateExtremes)
{
    struct Row {
        double fs;
        double seconds;
    };
    const Row rows[] = {{1000.0, 4.0}, {768000.0, 0.1}};
    for (const Row& r : rows) {
        for (int32_t factor : kFactors) {
            SCOPED_TRACE(testing::Message() << r.fs << " Hz, " << factor << "x");
            auto ch = runningChannel(r.fs, factor);
            for (int32_t index = MultiFuzzChannel::kInput; index <= MultiFuzzChannel::kPre; ++index)
                ch->setParam(index, 1.0f); // +10 dB everywhere, dry included
            const size_t n = static_cast<size_t>(r.fs * r.seconds);
            const double f0 = 20.0, f1 = r.fs * 0.5;
            double phase = 0.0;
            float peak = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                // The distortion unit's way: drives first, then one sample.
                setAllDrives(*ch, 1.0f);
                const double f = f0 * std::pow(f1 / f0, static_cast<double>(i) / n);
                phase += 2.0 * kPi * f / r.fs;
                float s = static_cast<float>(std::sin(phase));
                ch->process(&s, &s, 1);
                ASSERT_TRUE(std::isfinite(s)) << i;
                peak = std::max(peak, std::fabs(s));
            }
            // Four bands at most 0.356 each times wet +10 dB (with decimator
            // overshoot), plus the dry path at +20 dB.
            EXPECT_LT(peak, 4.0 * kBandLimitAtFullDrive * 3.1622777 * 1.2 + 10.0);
            // The lower bound makes sure the signal actually reaches the output rather than
            // passing as silence.
            EXPECT_GT(peak, 1.0f);
        }
    }
}

// Non-positive counts, a factor other than 1, 2, 4 or 8 (written to the field directly, past
// setParam's steps) and a null input must each leave the output untouched and design nothing.
TEST(MultiFuzzChannel, RefusedCallsLeaveTheOutputUntouched)
{
    struct Row {
        int32_t factor;
        int32_t count;
        bool nullInput;
    };
    const Row rows[] = {{1, 0, false}, {2, -5, false}, {3, 8, false},
                        {0, 8, false}, {16, 8, false}, {1, 8, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "factor " << r.factor << " count " << r.count);
        MultiFuzzChannel ch;
        ch.reset(48000.0);
        ch.oversampling = r.factor;
        const std::vector<float> x = testSignal(8);
        std::vector<float> out(8, 7.0f);
        ch.process(r.nullInput ? nullptr : x.data(), out.data(), r.count);
        for (float v : out) EXPECT_EQ(v, 7.0f);
        EXPECT_EQ(ch.designedFactor, 0);
    }
}

#include "paired_lanes_support.h"

namespace {

// Compares only filter history, bit for bit, for all four bands; coefficients are left out because
// every pair is designed identically.
bool sameBands(const MultiFuzzChannel& a, const MultiFuzzChannel& b)
{
    using PairedLanes::sameBits;
    for (int32_t k = 0; k < 4; ++k) {
        const BandBiquad& x = a.bands[k];
        const BandBiquad& y = b.bands[k];
        if (!(sameBits(x.x1, y.x1) && sameBits(x.x2, y.x2) && sameBits(x.y1, y.y1) && sameBits(x.y2, y.y2)))
            return false;
    }
    return true;
}

} // namespace

// Three copies per side get the same drives and input; one runs the scalar pair call, one the
// register-lane call, one the plain per-channel call, and the outputs and band states of the first
// two must equal the third's bits.
TEST(MultiFuzzChannel, PairedChannelsMatchTheOneChannelPathBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive;
        int32_t rightFactor; // other than 1: the right channel cannot take the two-lane path
    };
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f, 1},
        {44100.0, 0.0f, 1.0f, 0.37f, 1},
        {192000.0, 1.0f, 0.23f, 0.0f, 1},
        {48000.0, 0.6f, 0.6f, 0.1f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto left = runningChannel(c.fs), refLeft = runningChannel(c.fs), lanesLeft = runningChannel(c.fs);
        auto right = runningChannel(c.fs, c.rightFactor), refRight = runningChannel(c.fs, c.rightFactor),
             lanesRight = runningChannel(c.fs, c.rightFactor);
        PairedLanes::Signal signal(11);
        for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
            const bool later = n >= PairedLanes::Signal::kDriveChange;
            for (MultiFuzzChannel* ch : {left.get(), refLeft.get(), lanesLeft.get()})
                setAllDrives(*ch, later ? c.laterDrive : c.leftDrive);
            for (MultiFuzzChannel* ch : {right.get(), refRight.get(), lanesRight.get()})
                setAllDrives(*ch, later ? c.laterDrive : c.rightDrive);
            float l = signal.next(n, 0), r = signal.next(n, 1);
            float expectL = l, expectR = r;
            refLeft->process(&expectL, &expectL, 1);
            refRight->process(&expectR, &expectR, 1);
            // The register form: both samples in the two low lanes, the high
            // lanes zero in and out.
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, MultiFuzzChannel::processPairLanes(*lanesLeft, *lanesRight,
                                                                   _mm_setr_ps(l, r, 0.0f, 0.0f)));
            MultiFuzzChannel::processPair(*left, *right, l, r);
            ASSERT_TRUE(PairedLanes::sameBits(l, expectL))
                << "left, sample " << n << ": " << l << " " << expectL;
            ASSERT_TRUE(PairedLanes::sameBits(r, expectR))
                << "right, sample " << n << ": " << r << " " << expectR;
            ASSERT_TRUE(PairedLanes::sameBits(lanes[0], expectL) && PairedLanes::sameBits(lanes[1], expectR))
                << "lanes, sample " << n << ": " << lanes[0] << " " << lanes[1];
            ASSERT_TRUE(PairedLanes::sameBits(lanes[2], 0.0f) && PairedLanes::sameBits(lanes[3], 0.0f)) << n;
            // State is checked every 500 samples and at each of the hundred samples from 30000 on,
            // where a dense check catches divergence early.
            if (n % 500 == 0 || (n >= 30000 && n < 30100)) {
                ASSERT_TRUE(sameBands(*left, *refLeft)) << "left state, sample " << n;
                ASSERT_TRUE(sameBands(*right, *refRight)) << "right state, sample " << n;
                ASSERT_TRUE(sameBands(*lanesLeft, *refLeft)) << "lanes left state, sample " << n;
                ASSERT_TRUE(sameBands(*lanesRight, *refRight)) << "lanes right state, sample " << n;
            }
        }
    }
}

// Runs of varying length through processPairRun must reproduce frame-by-frame processPair; the run
// lengths never exceed the 64-sample buffers, and drives change only between runs on both sides
// alike.
TEST(MultiFuzzChannel, PairedRunsMatchThePairedFramesBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive;
        int32_t rightFactor; // other than 1: the run cannot keep the states in registers
        float leftWet, rightWet;
    };
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f, 1, 0.8f, 0.8f},
        {44100.0, 0.0f, 1.0f, 0.37f, 1, 0.3f, 1.0f},
        {192000.0, 1.0f, 0.23f, 0.0f, 1, 1.0f, 0.0f},
        {48000.0, 0.6f, 0.6f, 0.1f, 2, 0.8f, 0.6f},
    };
    const int32_t runLengths[] = {64, 1, 7, 33, 2, 17, 64, 64, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto left = runningChannel(c.fs), refLeft = runningChannel(c.fs);
        auto right = runningChannel(c.fs, c.rightFactor), refRight = runningChannel(c.fs, c.rightFactor);
        for (MultiFuzzChannel* ch : {left.get(), refLeft.get()})
            ch->setParam(MultiFuzzChannel::kWet, c.leftWet);
        for (MultiFuzzChannel* ch : {right.get(), refRight.get()})
            ch->setParam(MultiFuzzChannel::kWet, c.rightWet);
        PairedLanes::Signal signal(23);
        int32_t run = 0;
        for (int32_t n = 0; n < PairedLanes::kLength; ++run) {
            // Clipped so the last run ends exactly at kLength.
            const int32_t count = std::min(runLengths[run % 9], PairedLanes::kLength - n);
            const bool later = n >= PairedLanes::Signal::kDriveChange;
            for (MultiFuzzChannel* ch : {left.get(), refLeft.get()})
                setAllDrives(*ch, later ? c.laterDrive : c.leftDrive);
            for (MultiFuzzChannel* ch : {right.get(), refRight.get()})
                setAllDrives(*ch, later ? c.laterDrive : c.rightDrive);
            float l[64], r[64], expectL[64], expectR[64];
            for (int32_t k = 0; k < count; ++k) {
                expectL[k] = l[k] = signal.next(n + k, 0);
                expectR[k] = r[k] = signal.next(n + k, 1);
                MultiFuzzChannel::processPair(*refLeft, *refRight, expectL[k], expectR[k]);
            }
            MultiFuzzChannel::processPairRun(*left, *right, l, r, count);
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_TRUE(PairedLanes::sameBits(l[k], expectL[k]))
                    << "left, sample " << n + k << ": " << l[k] << " " << expectL[k];
                ASSERT_TRUE(PairedLanes::sameBits(r[k], expectR[k]))
                    << "right, sample " << n + k << ": " << r[k] << " " << expectR[k];
            }
            ASSERT_TRUE(sameBands(*left, *refLeft)) << "left state, sample " << n;
            ASSERT_TRUE(sameBands(*right, *refRight)) << "right state, sample " << n;
            n += count;
        }
    }
}

// A pair lent to a pair cache, in both of its forms (SSE2 and, where the CPU
// runs it, AVX), against processPairLanes on a second pair: hot and huge
// samples, long silence (the tails cut to 0), non-finite samples restarting
// one channel (the cache gives the pair back, then is lent again), drives
// changing while lent, and the pair given back and lent again now and then.
// Every output lane's bits and, at each give-back, both channels' states.
TEST(MultiFuzzPairCache, LentPairsMatchThePairedFramesBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive;
        float leftWet, rightWet;
    };
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f, 0.8f, 0.8f},
        {44100.0, 0.0f, 1.0f, 0.37f, 0.3f, 1.0f},
        {192000.0, 1.0f, 0.23f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        for (bool avx : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.fs << (avx ? " AVX" : " SSE2"));
            auto left = runningChannel(c.fs), right = runningChannel(c.fs);
            auto refLeft = runningChannel(c.fs), refRight = runningChannel(c.fs);
            for (MultiFuzzChannel* ch : {left.get(), refLeft.get()})
                ch->setParam(MultiFuzzChannel::kWet, c.leftWet);
            for (MultiFuzzChannel* ch : {right.get(), refRight.get()})
                ch->setParam(MultiFuzzChannel::kWet, c.rightWet);
            MultiFuzzPairCache cache;
            cache.useAvx(avx);
            // useAvx may be refused on a CPU without AVX, and that case is skipped rather than run
            // twice on SSE2.
            if (avx && !cache.usesAvx()) continue; // the CPU has no AVX
            PairedLanes::Signal signal(31);
            // −1 is no valid drive, so the first frame always goes through the drive update.
            float drive[2] = {-1.0f, -1.0f};
            int32_t restarts = 0;
            for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
                const bool later = n >= PairedLanes::Signal::kDriveChange;
                const float leftDrive = later ? c.laterDrive : c.leftDrive;
                const float rightDrive = later ? c.laterDrive : c.rightDrive;
                // The first frame designs the filters, off the lent path.
                const bool lendable = MultiFuzzPairCache::canLend(*left, *right);
                if (leftDrive != drive[0] || rightDrive != drive[1]) {
                    for (MultiFuzzChannel* ch : {left.get(), refLeft.get()}) setAllDrives(*ch, leftDrive);
                    for (MultiFuzzChannel* ch : {right.get(), refRight.get()}) setAllDrives(*ch, rightDrive);
                    if (cache.isLent()) cache.setDrives(leftDrive);
                    drive[0] = leftDrive;
                    drive[1] = rightDrive;
                }
                // Lent again on any frame after a give-back or a restart, as long as canLend
                // allows it.
                if (!cache.isLent() && lendable) cache.lend(*left, *right, leftDrive);
                const __m128 in = _mm_setr_ps(signal.next(n, 0), signal.next(n, 1), 0.0f, 0.0f);
                alignas(16) float got[4], expected[4];
                _mm_store_ps(expected, MultiFuzzChannel::processPairLanes(*refLeft, *refRight, in));
                if (cache.isLent()) {
                    _mm_store_ps(got, cache.process(in));
                    // The cache can give the pair back on its own inside process, as it does on a
                    // non-finite sample; each such case counts as a restart.
                    if (!cache.isLent()) ++restarts;
                } else {
                    _mm_store_ps(got, MultiFuzzChannel::processPairLanes(*left, *right, in));
                }
                for (int32_t lane = 0; lane < 4; ++lane)
                    ASSERT_TRUE(PairedLanes::sameBits(got[lane], expected[lane]))
                        << "sample " << n << " lane " << lane << ": " << got[lane] << " " << expected[lane];
                if (n % 997 == 0 || (n >= 29990 && n < 30010)) {
                    // Giving back writes the lent states into the channels, so the comparison sees
                    // the cache's current state; the next frame lends the pair again.
                    cache.giveBack();
                    ASSERT_TRUE(sameBands(*left, *refLeft)) << "left state, sample " << n;
                    ASSERT_TRUE(sameBands(*right, *refRight)) << "right state, sample " << n;
                }
            }
            EXPECT_EQ(restarts, 3); // the signal's three non-finite samples
            // A final give-back so the end states come back to the channels before the last
            // comparison.
            cache.giveBack();
            EXPECT_TRUE(sameBands(*left, *refLeft) && sameBands(*right, *refRight));
        }
    }
}
