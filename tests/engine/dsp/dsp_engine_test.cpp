/*
 * Exercises a four-band compressor engine by comparing what it produces with small independent
 * models built inside each test: the static gain-reduction curve, a copied crossover network with
 * its own envelope follower, one-pole glide steps, all-pass cascades and peak-meter recurrences.
 * Parameters go in as normalised values through setValue and take effect only at applyParameters;
 * reset then sets running state from them before the frames are fed. Frames enter one at a time
 * through processSample, or in blocks through processBlock, and results are read through the
 * engine's getters for bands, meters, glides and detector counters. Block tests require
 * processBlock to give the same bits as frame-by-frame processing for any split into blocks.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/model/ParameterTable.h"
#include "engine/dsp/band/CompressorLanes.h"
#include "engine/dsp/DspEngine.h"
#include "engine/dsp/math/Glide.h"
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

// Non-finite inputs for the bad-input and bypass cases; NaN never compares equal, so results are
// checked with isfinite or exact zeros.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Frame {
    double left = 0.0, right = 0.0;
};

// Pushes one frame through processSample and returns both outputs; stereo defaults to true, so the
// right input is read unless a caller passes false.
Frame run(DspEngine& engine, double inL, double inR, bool stereo = true)
{
    Frame out;
    engine.processSample(inL, inR, out.left, out.right, stereo);
    return out;
}

// Feeds the same value to both channels for a number of frames and discards the output. The tests
// use it to let envelopes, glides and detectors settle, e.g. 96000 frames is 2 s at the 48 kHz
// rate the tests assume by default.
void runConstant(DspEngine& engine, int frames, double value)
{
    for (int n = 0; n < frames; ++n) run(engine, value, value);
}

// Sample n of a sine, so successive n continue one waveform without a phase jump; an offset such
// as n + 7 gives the right channel a shifted copy.
double sine(int n, double amplitude = 0.25, double hz = 440.0, double fs = 48000.0)
{
    return amplitude * std::sin(2.0 * kPi * hz * n / fs);
}

// Sets band parameter k to one normalised value on all four bands, through bandParameterId(band,
// k).
void setAll(DspEngine& engine, int32_t k, double value)
{
    for (int32_t b = 0; b < 4; ++b) engine.setValue(bandParameterId(b, k), value);
}

// Copies the double's raw bits so that equality on them also tells +0 from -0 and compares NaN
// payloads, which == on doubles cannot.
uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Plain sum of the four crossover outputs, the dry signal the mix test expects when no band is
// soloed.
double sumBands(const double (&bands)[4]) { return bands[0] + bands[1] + bands[2] + bands[3]; }

} // namespace

// The expected values follow (1 - 1/ratio) * over above the knee and (1 - 1/ratio) * (over +
// knee/2)^2 / (2 * knee) inside it. For 3:1 with a 6 dB knee: over -1 gives 2/3 * 4 / 12 = 0.2222,
// over 0 gives 2/3 * 9 / 12 = 0.5, and over 6 gives 2/3 * 6 = 4. At or below -knee/2 the reduction
// is exactly 0.
TEST(CompressorCurve, StaticCurveValues)
{
    struct Case {
        double over, ratio, knee, expected;
    };
    const Case cases[] = {
        {-3.0, 3.0, 6.0, 0.0},
        {-1.0, 3.0, 6.0, 0.2222222222},
        {0.0, 3.0, 6.0, 0.5},
        {1.0, 3.0, 6.0, 0.8888888889},
        {3.0, 3.0, 6.0, 2.0}, // the knee meets the straight line
        {6.0, 3.0, 6.0, 4.0},
        {-6.0, 3.0, 6.0, 0.0},
        {6.0, 4.0, 0.0, 4.5}, // hard knee
        {0.0, 4.0, 0.0, 0.0},
        {-12.0, 20.0, 24.0, 0.0},
        {12.0, 20.0, 24.0, 0.95 * 12.0},
        {30.0, 1.0, 6.0, 0.0}, // ratio 1 never reduces
        {0.5, 1.0, 24.0, 0.0},
        {-240.0 + 60.0, 20.0, 24.0, 0.0},
    };
    // A 1e-9 tolerance, since each expected value is a short closed-form result.
    for (const Case& c : cases)
        EXPECT_NEAR(compressorGainReductionDb(c.over, c.ratio, c.knee), c.expected, 1e-9)
            << "over " << c.over << " ratio " << c.ratio << " knee " << c.knee;
}

// A steady DC level sits in band 1 only; its reduction settles on the curve.
TEST(CompressorCurve, SteadyLevelSettlesOnTheCurve)
{
    // Threshold, ratio and knee are normalised parameter values; the row comments give the dB and
    // ratio they map to.
    struct Case {
        double level, thresholdNorm, ratioNorm, kneeNorm;
    };
    const Case cases[] = {
        {0.5, 0.7, 0.3667257913, 0.25}, // -6 dB into -18 dB, 3:1, 6 dB knee
        {0.1, 0.7, 0.3667257913, 0.25}, // -20 dB: inside the knee
        {0.1, 0.5, 1.0, 0.0},           // -20 dB into -30 dB, 20:1 hard
        {0.9, 0.2, 0.0, 0.5},           // ratio 1
    };
    // Each case starts from a fresh engine, so no envelope or glide carries over from the previous
    // case.
    for (const Case& c : cases) {
        DspEngine engine;
        setAll(engine, kBandThreshold, c.thresholdNorm);
        setAll(engine, kBandRatio, c.ratioNorm);
        setAll(engine, kBandKnee, c.kneeNorm);
        engine.applyParameters();
        engine.reset();
        // Two seconds of DC let the envelope settle; DC reaches only the lowest band (index 0).
        runConstant(engine, 96000, c.level);
        const BandState& band = engine.getBand(0);
        // The overshoot comes from the band's own converted threshold, ratio and knee, so the test
        // does not repeat the normalised-to-dB mapping. For level 0.5: 20 * log10(0.5) = -6.02 dB,
        // which is 11.98 dB over a -18 dB threshold.
        const double over = 20.0 * std::log10(c.level) - band.thresholdDb;
        const double expected = compressorGainReductionDb(over, band.ratio, band.kneeDb);
        EXPECT_NEAR(band.gainReductionDb, expected, 1e-6) << c.level;
        // Meter 0 shows band 0's reduction in dB; its looser tolerance allows for the meter being
        // smoothed separately.
        EXPECT_NEAR(engine.getMeter(0), expected, 1e-3) << c.level;
        const Frame out = run(engine, c.level, c.level);
        // The settled gain is 10^(-reduction/20) applied to the DC level, checked on the very next
        // frame.
        EXPECT_NEAR(out.left, c.level * std::pow(10.0, -expected / 20.0), 1e-6) << c.level;
        // Band index 2 is a mid band, so the DC input should give it no reduction.
        EXPECT_NEAR(engine.getBand(2).gainReductionDb, 0.0, 1e-3);
    }
}

TEST(CompressorCurve, MakeupScalesTheProcessedBand)
{
    DspEngine engine;
    // With the ratio at 0 the band does no reduction, so the only gain on the band is the makeup.
    setAll(engine, kBandRatio, 0.0);  // no reduction
    setAll(engine, kBandMakeup, 1.0); // +24 dB
    engine.applyParameters();
    engine.reset();
    runConstant(engine, 96000, 0.01);
    // +24 dB is a factor 10^1.2, about 15.85, so 0.01 in gives about 0.1585 out.
    EXPECT_NEAR(run(engine, 0.01, 0.01).left, 0.01 * std::pow(10.0, 24.0 / 20.0), 1e-7);
}

TEST(SilenceDetector, LimitsFollowTheSampleRate)
{
    struct Case {
        double fs;
        uint32_t quietAfter, fastWindow;
    };
    // Each row has quietAfter = fs / 2 and fastWindow = fs / 20, e.g. 48000 gives 24000 and 2400,
    // and 1000 gives 500 and 50.
    const Case cases[] = {{48000.0, 24000, 2400}, {44100.0, 22050, 2205}, {1000.0, 500, 50}};
    for (const Case& c : cases) {
        DspEngine engine;
        ASSERT_TRUE(engine.setSampleRate(c.fs));
        EXPECT_TRUE(engine.isQuiet());
        // The frame that ends the quiet state already counts down once, which is why fastWindow -
        // 1 is expected.
        run(engine, 0.5, 0.5); // the first sound after reset opens the window
        EXPECT_FALSE(engine.isQuiet());
        EXPECT_EQ(engine.getFastAttackCountdown(), c.fastWindow - 1) << c.fs;
        // fastWindow more frames run the countdown out; it must stop at 0 rather than wrap.
        runConstant(engine, c.fastWindow, 0.5);
        EXPECT_EQ(engine.getFastAttackCountdown(), 0u) << c.fs;

        // Stops one frame short of the quiet limit, so the engine must not yet report quiet.
        runConstant(engine, static_cast<int>(c.quietAfter) - 1, 1e-6); // at 1e-6 counts as silent
        EXPECT_FALSE(engine.isQuiet()) << c.fs;
        EXPECT_EQ(engine.getSilentSampleCount(), c.quietAfter - 1);
        run(engine, 0.0, 0.0);
        EXPECT_TRUE(engine.isQuiet()) << c.fs;
        // After 1000 further silent frames the count must sit at quietAfter, which shows it
        // saturates.
        runConstant(engine, 1000, 0.0);
        EXPECT_EQ(engine.getSilentSampleCount(), c.quietAfter) << "the count stops at its limit";
        // 2e-6 on the right channel alone breaks the silence, resets the count and reopens the
        // full instant-attack window.
        run(engine, 0.0, 2e-6); // stereo level takes the louder channel
        EXPECT_FALSE(engine.isQuiet());
        EXPECT_EQ(engine.getSilentSampleCount(), 0u);
        EXPECT_EQ(engine.getFastAttackCountdown(), c.fastWindow - 1);
    }
}

TEST(SilenceDetector, MonoUsesTheLeftInputOnly)
{
    DspEngine engine;
    run(engine, 0.5, 0.5);
    // With stereo off, a full-scale right input is ignored; 24000 silent left frames make the
    // engine quiet at 48 kHz.
    for (int n = 0; n < 24000; ++n) run(engine, 0.0, 1.0, false);
    EXPECT_TRUE(engine.isQuiet());
}

namespace {

// Follows band 4's envelope from a copy of the engine's right-channel
// network: instant attack while `instantFrames` lasts, else the attack time.
struct EnvelopeModel {
    // A copy of one channel's crossover, filter states included, so its band outputs line up with
    // the engine's from the next frame on.
    CrossoverNetwork network;
    // Gain reduction in dB, started from the engine's current value and advanced once per frame.
    double envelope;
    // Read through a reference to the live band, so threshold, ratio, knee and coefficients are
    // always the engine's current ones.
    const BandState& band;

    // Splits one input sample, computes the static reduction for band 4's instantaneous level, and
    // moves the envelope by a one-pole step.
    double step(double x, bool instant)
    {
        double bands[4];
        network.split(x, bands);
        // Flooring the magnitude at 1e-12 keeps log10 finite when the band output is exactly 0.
        const double over = 20.0 * std::log10(std::max(std::fabs(bands[3]), 1e-12)) - band.thresholdDb;
        const double gr = compressorGainReductionDb(over, band.ratio, band.kneeDb);
        // A rising reduction uses the attack coefficient, or 0 during the instant window; a
        // falling or equal one uses the release coefficient.
        const double c = gr > envelope ? (instant ? 0.0 : band.attackCoefficient) : band.releaseCoefficient;
        // With c = 0 the envelope takes gr at once; with c near 1 it barely moves from its
        // previous value.
        envelope = (1.0 - c) * gr + c * envelope;
        return envelope;
    }
};

// Builds an engine with a low threshold, maximum ratio and the slowest attack, so instant and
// timed attack give clearly different envelopes.
std::unique_ptr<DspEngine> hardCompressingEngine()
{
    auto engine = std::make_unique<DspEngine>();
    setAll(*engine, kBandThreshold, 0.0); // -60 dB
    setAll(*engine, kBandRatio, 1.0);     // 20:1
    setAll(*engine, kBandAttack, 1.0);    // 200 ms: slow enough to tell apart
    engine->applyParameters();
    engine->reset();
    return engine;
}

} // namespace

TEST(SilenceDetector, BurstAfterSilenceGetsInstantAttackFor50ms)
{
    auto engine = hardCompressingEngine();
    // 4800 frames at 0.01 end the quiet state and run out the fast-attack window; the 24000 zero
    // frames that follow reach the quiet limit at 48 kHz.
    runConstant(*engine, 4800, 0.01);
    runConstant(*engine, 24000, 0.0);
    ASSERT_TRUE(engine->isQuiet());

    // The model copies the right-channel network and band 4's current envelope, so it starts from
    // exactly the engine's state.
    EnvelopeModel model{engine->getCrossoverNetwork(1), engine->getBand(3).gainReductionDb,
                        engine->getBand(3)};
    // A 5 kHz tone lands mostly in band 4; 3000 frames span the 2400-frame instant window and 600
    // frames of timed attack after it.
    for (int n = 0; n < 3000; ++n) {
        const double x = sine(n, 0.5, 5000.0);
        run(*engine, x, x);
        const double expected = model.step(x, n < 2400);
        // Tolerance relative to the envelope's size, since reductions of 40 dB and more are
        // reached.
        ASSERT_NEAR(engine->getBand(3).gainReductionDb, expected, 1e-9 * std::max(1.0, expected))
            << "frame " << n;
    }
    EXPECT_EQ(engine->getFastAttackCountdown(), 0u);
}

TEST(SilenceDetector, BurstWithoutSilenceFollowsTheAttackTime)
{
    auto engine = hardCompressingEngine();
    // 1e-5 is above the 1e-6 silence level, so the quiet state ends, the fast window runs out
    // within these frames, and the detector never becomes quiet again.
    runConstant(*engine, 4800, 1e-5); // quiet ends, window runs out, no silence
    runConstant(*engine, 24000, 1e-5);
    ASSERT_FALSE(engine->isQuiet());
    ASSERT_EQ(engine->getFastAttackCountdown(), 0u);

    EnvelopeModel model{engine->getCrossoverNetwork(1), engine->getBand(3).gainReductionDb,
                        engine->getBand(3)};
    double first = 0.0;
    for (int n = 0; n < 500; ++n) {
        const double x = sine(n, 0.5, 5000.0);
        run(*engine, x, x);
        const double expected = model.step(x, false);
        ASSERT_NEAR(engine->getBand(3).gainReductionDb, expected, 1e-9 * std::max(1.0, expected))
            << "frame " << n;
        if (n == 1) first = expected;
    }
    // At frame 1 a 200 ms attack has moved the envelope only a fraction of a dB.
    EXPECT_LT(first, 1.0); // far from the 40+ dB the instant attack would give
}

// Every glide lands exactly on its target and then stays there.
TEST(Glides, LandExactlyOnTheirTargets)
{
    using Getter = double (*)(const DspEngine&);
    // Each row names a parameter, a normalised value that moves it from its default, and getters
    // for its smoothed and target values.
    struct Case {
        const char* name;
        int32_t id;
        double value;
        Getter smoothed;
        Getter target;
    };
    const Case cases[] = {
        {"input gain", kInputGainId, 1.0, [](const DspEngine& e) { return e.getInputGain(); },
         [](const DspEngine& e) { return e.getInputGainTarget(); }},
        {"output gain", kOutputGainId, 0.0, [](const DspEngine& e) { return e.getOutputGain(); },
         [](const DspEngine& e) { return e.getOutputGainTarget(); }},
        {"mix", kMixId, 0.3, [](const DspEngine& e) { return e.getMix(); },
         [](const DspEngine& e) { return e.getMixTarget(); }},
        {"bypass", kBypassId, 1.0, [](const DspEngine& e) { return e.getBypass(); },
         [](const DspEngine& e) { return e.getBypassTarget(); }},
        {"crossover 2", kCrossover2Id, 1.0, [](const DspEngine& e) { return e.getCrossoverFrequency(1); },
         [](const DspEngine& e) { return e.getCrossoverTarget(1); }},
        {"crossover 3", kCrossover3Id, 0.0, [](const DspEngine& e) { return e.getCrossoverFrequency(2); },
         [](const DspEngine& e) { return e.getCrossoverTarget(2); }},
        {"makeup", bandParameterId(1, kBandMakeup), 1.0,
         [](const DspEngine& e) { return e.getBand(1).makeup; },
         [](const DspEngine& e) { return e.getBand(1).makeupTarget; }},
        {"band bypass", bandParameterId(2, kBandBypass), 1.0,
         [](const DspEngine& e) { return e.getBand(2).enabled; },
         [](const DspEngine& e) { return e.getBand(2).enabledTarget; }},
        {"solo", bandParameterId(3, kBandSolo), 1.0, [](const DspEngine& e) { return e.getBand(0).audible; },
         [](const DspEngine& e) { return e.getBand(0).audibleTarget; }},
    };
    // A fresh engine per row, so every glide starts from the default and moves toward one new
    // target.
    for (const Case& c : cases) {
        DspEngine engine;
        engine.setValue(c.id, c.value);
        engine.applyParameters();
        const double target = c.target(engine);
        const double distance = std::fabs(c.smoothed(engine) - target);
        // Requires the chosen value to differ from the default; otherwise the row would check
        // nothing.
        ASSERT_GT(distance, 0.0) << c.name;
        // Frames a 5 ms one-pole needs to come within 1e-10, with some slack
        // for rounding near a large target.
        const int bound = static_cast<int>(std::ceil(std::log(distance / 1e-10) * 240.0)) + 60;
        int landed = -1;
        // The one-pole time constant is 240 frames (5 ms at 48 kHz), so closing a distance d to
        // 1e-10 takes about ln(d / 1e-10) * 240 frames. For d = 1 that is 23.03 * 240, rounded up
        // to 5527, plus 60 slack gives a bound of 5587; the loop runs 5000 frames past it.
        for (int n = 0; n < bound + 5000; ++n) {
            run(engine, sine(n), sine(n));
            // Exact equality with the target, not nearness: the glide has to snap onto its target
            // at some point.
            if (landed < 0 && c.smoothed(engine) == target) landed = n;
            if (landed >= 0) {
                // Once landed, every later frame must keep the value exactly on the target.
                ASSERT_EQ(c.smoothed(engine), target) << c.name << " left its target";
            }
        }
        EXPECT_GE(landed, 0) << c.name;
        EXPECT_LE(landed, bound) << c.name;
        // Landing after frame 100 shows the value moved gradually rather than jumping to the
        // target.
        EXPECT_GT(landed, 100) << c.name << " glides rather than jumps";
    }
}

// The engine stops stepping its glides once all have landed; a later
// target change must start them again, and a glide that lands early must
// not stop one still on its way. Every step is the one-pole step.
TEST(Glides, StartAgainAfterLandingAndStepUntilTheLastLands)
{
    using Getter = double (*)(const DspEngine&);
    struct Tracked {
        const char* name;
        Getter smoothed;
        Getter target;
    };
    // Glides of different kinds: global values, a crossover frequency, a band makeup and a band's
    // solo-driven audibility.
    const Tracked tracked[] = {
        {"mix", [](const DspEngine& e) { return e.getMix(); },
         [](const DspEngine& e) { return e.getMixTarget(); }},
        {"output gain", [](const DspEngine& e) { return e.getOutputGain(); },
         [](const DspEngine& e) { return e.getOutputGainTarget(); }},
        {"crossover 1", [](const DspEngine& e) { return e.getCrossoverFrequency(0); },
         [](const DspEngine& e) { return e.getCrossoverTarget(0); }},
        {"makeup", [](const DspEngine& e) { return e.getBand(2).makeup; },
         [](const DspEngine& e) { return e.getBand(2).makeupTarget; }},
        {"audible", [](const DspEngine& e) { return e.getBand(1).audible; },
         [](const DspEngine& e) { return e.getBand(1).audibleTarget; }},
    };
    DspEngine engine;
    // The per-frame coefficient that glideToward applies; the model below uses it to predict each
    // step.
    const double c = engine.getSmoothingCoefficient();
    // A first glide lands, so every smoothed value rests on its target.
    engine.setValue(kInputGainId, 0.8);
    engine.applyParameters();
    // One second of frames lets the input-gain glide land, so every glide rests on its target and
    // the engine has stopped stepping them.
    for (int n = 0; n < 48000; ++n) run(engine, sine(n), sine(n));
    ASSERT_EQ(engine.getInputGain(), engine.getInputGainTarget());

    // Then several at once: a small mix step lands long before the rest.
    engine.setValue(kMixId, 1.0 - 1e-9);
    engine.setValue(kOutputGainId, 0.2);
    engine.setValue(kCrossover1Id, 0.9);
    engine.setValue(bandParameterId(2, kBandMakeup), 0.9);
    engine.setValue(bandParameterId(3, kBandSolo), 1.0);
    engine.applyParameters();
    // The model starts from each smoothed value as it stands right after applyParameters.
    double expected[5];
    for (int i = 0; i < 5; ++i) expected[i] = tracked[i].smoothed(engine);
    int landed[5] = {-1, -1, -1, -1, -1};
    for (int n = 0; n < 48000; ++n) {
        run(engine, sine(n), sine(n));
        for (int i = 0; i < 5; ++i) {
            // Each frame the model takes one glideToward step per value and expects the engine to
            // give the same bits.
            expected[i] = glideToward(expected[i], tracked[i].target(engine), c);
            // Exact equality shows the engine steps with this same function every frame until the
            // last glide lands.
            ASSERT_EQ(tracked[i].smoothed(engine), expected[i]) << tracked[i].name << " at frame " << n;
            if (landed[i] < 0 && expected[i] == tracked[i].target(engine)) landed[i] = n;
        }
    }
    for (int i = 0; i < 5; ++i) EXPECT_GT(landed[i], 0) << tracked[i].name;
    // A step of 1e-9 needs far fewer time constants to snap onto its target than the larger
    // output-gain step, so the mix lands well before it.
    EXPECT_LT(landed[0], landed[1] / 2) << "the mix lands first";
}

TEST(Glides, SoloFadesOtherBandsOutAndBackIn)
{
    DspEngine engine;
    engine.setValue(bandParameterId(1, kBandSolo), 1.0);
    engine.applyParameters();
    // One frame after band index 1 is soloed, band 0 fades from 1 toward 0 by one step, leaving
    // exactly the coefficient c.
    run(engine, 0.1, 0.1);
    EXPECT_NEAR(engine.getBand(0).audible, engine.getSmoothingCoefficient(), 1e-15);
    // The soloed band stays fully audible without a glide.
    EXPECT_EQ(engine.getBand(1).audible, 1.0);
    runConstant(engine, 239, 0.1);
    // 240 frames in all give c^240 = exp(-1), one time constant of the 5 ms glide.
    EXPECT_NEAR(engine.getBand(3).audible, std::exp(-1.0), 1e-9); // one time constant
    runConstant(engine, 10000, 0.1);
    // Enough frames for the fade to reach exactly 0.
    EXPECT_EQ(engine.getBand(0).audible, 0.0);

    engine.setValue(bandParameterId(1, kBandSolo), 0.0);
    engine.applyParameters();
    // Removing the solo fades the other bands back in; after 240 frames band 2 is one time
    // constant along, at 1 - exp(-1).
    runConstant(engine, 240, 0.1);
    EXPECT_NEAR(engine.getBand(2).audible, 1.0 - std::exp(-1.0), 1e-9);
}

TEST(GlobalBypass, LandedBypassPassesTheInputBitForBit)
{
    DspEngine engine;
    engine.setValue(kBypassId, 1.0);
    // Heavy compression, distortion and extra output gain would all change the signal, so the
    // bypass has to hide every one of them.
    setAll(engine, kBandThreshold, 0.0);
    setAll(engine, kBandDistortionType, 0.5);
    engine.setValue(kOutputGainId, 1.0);
    engine.applyParameters();
    // 10000 frames give the bypass glide time to land at exactly 1.
    for (int n = 0; n < 10000; ++n) run(engine, sine(n), sine(n + 7));
    ASSERT_EQ(engine.getBypass(), 1.0);

    std::mt19937 random(11);
    // Noise up to 2 in magnitude shows the landed bypass neither clips nor scales the input.
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    for (int n = 0; n < 2000; ++n) {
        const double l = noise(random), r = noise(random);
        const Frame out = run(engine, l, r);
        ASSERT_EQ(out.left, l);
        ASSERT_EQ(out.right, r);
    }
    // Non-finite input becomes 0 even in bypass.
    const Frame bad = run(engine, kNaN, -kInf);
    EXPECT_EQ(bad.left, 0.0);
    EXPECT_EQ(bad.right, 0.0);
}

TEST(GlobalBypass, EveryBandBypassedGivesTheCrossoverAllPass)
{
    DspEngine engine;
    setAll(engine, kBandBypass, 1.0);
    setAll(engine, kBandThreshold, 0.0);
    // Distortion and compression are configured, so an output equal to the all-pass cascade shows
    // every band is bypassed.
    setAll(engine, kBandDistortionType, 0.25);
    engine.applyParameters();
    engine.reset();

    Biquad allPass[3];
    for (int i = 0; i < 3; ++i)
        allPass[i].setCoefficients(designCrossover(engine.getCrossoverFrequency(i), 48000.0).allPass);
    double maxDifferenceFromInput = 0.0;
    for (int n = 0; n < 4800; ++n) {
        const double x = sine(n, 0.5, 3000.0);
        const Frame out = run(engine, x, x);
        const double expected = allPass[2].process(allPass[1].process(allPass[0].process(x)));
        ASSERT_NEAR(out.left, expected, 1e-12) << n;
        // With equal inputs both channels must give identical output.
        ASSERT_EQ(out.left, out.right);
        maxDifferenceFromInput = std::max(maxDifferenceFromInput, std::fabs(out.left - x));
    }
    // The output must differ from the input by more than 0.1 somewhere, showing the phase shift is
    // really applied.
    EXPECT_GT(maxDifferenceFromInput, 0.1); // the phase shift is real, not the raw input
}

TEST(Mix, ZeroMixGivesTheSoloWeightedDryBandSum)
{
    struct Case {
        int soloBand;
    };
    // Row -1 means no solo; row 1 solos band index 1.
    for (const Case c : {Case{-1}, Case{1}}) {
        DspEngine engine;
        engine.setValue(kMixId, 0.0);
        // The comments on these two lines give the gains in dB; the test uses the same dB values
        // to build its expected output.
        engine.setValue(kOutputGainId, 0.75); // +12 dB
        engine.setValue(kInputGainId, 0.25);  // -12 dB
        setAll(engine, kBandThreshold, 0.0);
        // A low threshold, full makeup and distortion would all show in the wet signal; at zero
        // mix none of them may reach the output.
        setAll(engine, kBandMakeup, 1.0);
        setAll(engine, kBandDistortionType, 0.5);
        if (c.soloBand >= 0) engine.setValue(bandParameterId(c.soloBand, kBandSolo), 1.0);
        engine.applyParameters();
        engine.reset();

        // A copy of the left network, so the expected band split keeps pace with the engine's own.
        CrossoverNetwork network = engine.getCrossoverNetwork(0);
        const double inputGain = std::pow(10.0, -12.0 / 20.0);
        const double outputGain = std::pow(10.0, 12.0 / 20.0);
        for (int n = 0; n < 4800; ++n) {
            const double x = sine(n, 0.8, 700.0);
            double bands[4];
            network.split(x * inputGain, bands);
            // The dry signal is the soloed band alone, or the sum of all four bands.
            const double dry = c.soloBand >= 0 ? bands[c.soloBand] : sumBands(bands);
            // Expected output: the dry signal after input gain and output gain, with nothing from
            // the processed path.
            ASSERT_NEAR(run(engine, x, x).left, dry * outputGain, 1e-12)
                << "solo " << c.soloBand << " frame " << n;
        }
    }
}

TEST(Mix, MonoGivesIdenticalChannelsEqualToStereoLeft)
{
    DspEngine mono, stereo;
    for (DspEngine* e : {&mono, &stereo}) {
        setAll(*e, kBandThreshold, 0.2);
        e->setValue(kMixId, 0.6);
        e->applyParameters();
    }
    for (int n = 0; n < 4800; ++n) {
        const double x = sine(n, 0.7, 200.0);
        // The mono engine gets 0.3 on the right, which must not be read; the stereo engine gets x
        // on both channels.
        const Frame m = run(mono, x, 0.3, false);
        const Frame s = run(stereo, x, x, true);
        ASSERT_EQ(m.left, m.right);
        ASSERT_EQ(m.left, s.left);
    }
}

TEST(Meters, PeakMetersSeeRawInputAndFinalOutput)
{
    DspEngine engine;
    // Input gain changes the processed signal but not the input meter, which must read the raw
    // input.
    engine.setValue(kInputGainId, 1.0);  // +24 dB: not in the input meter
    engine.setValue(kOutputGainId, 0.0); // -24 dB: in the output meter
    setAll(engine, kBandRatio, 0.0);
    engine.applyParameters();
    engine.reset();
    double outPeak = 0.0;
    for (int n = 0; n < 2000; ++n) {
        // The left input alternates ±0.05 and the right stays at 0.02, so the raw input peak is
        // 0.05.
        const Frame out = run(engine, 0.05 * (n % 2 ? 1 : -1), 0.02);
        // Model of the output peak meter: the previous peak times the decay factor, or the larger
        // output magnitude if that is higher.
        outPeak = std::max({outPeak * engine.getPeakDecay(), std::fabs(out.left), std::fabs(out.right)});
    }
    // Meter 4 is the input peak; it must read the raw 0.05 despite the +24 dB input gain.
    EXPECT_NEAR(engine.getMeter(4), 0.05, 1e-15);
    EXPECT_EQ(engine.getMeter(5), outPeak);
    // -24 dB output gain keeps the output peak below 0.1.
    EXPECT_LT(engine.getMeter(5), 0.1); // about 0.8 without the output gain

    run(engine, 0.0, 0.0);
    // One silent frame decays the input peak by exactly one factor.
    EXPECT_NEAR(engine.getMeter(4), 0.05 * engine.getPeakDecay(), 1e-15);

    // Bypassed, the output meter follows the input.
    engine.setValue(kBypassId, 1.0);
    engine.applyParameters();
    engine.reset();
    // A constant -0.3 in bypass: both meters read 0.3, the output meter following the input.
    runConstant(engine, 100, -0.3);
    EXPECT_EQ(engine.getMeter(5), 0.3);
    EXPECT_EQ(engine.getMeter(4), 0.3);
}

TEST(Meters, ReductionMeterFallsWhileTheBandIsBypassed)
{
    DspEngine engine;
    setAll(engine, kBandThreshold, 0.0);
    engine.applyParameters();
    // One second at 0.5 against the lowest threshold drives band 0's reduction above 30 dB.
    runConstant(engine, 48000, 0.5);
    const double held = engine.getMeter(0);
    ASSERT_GT(held, 30.0);
    EXPECT_NEAR(held, engine.getBand(0).gainReductionDb, 1e-3);

    // Bypassing band 0 leaves its envelope running but lets its reduction meter fall.
    engine.setValue(bandParameterId(0, kBandBypass), 1.0);
    engine.applyParameters();
    runConstant(engine, 48000, 0.5);
    EXPECT_GT(engine.getBand(0).gainReductionDb, 30.0); // the envelope keeps running
    // Another second must bring the meter below 5 % of its held value without reaching 0.
    EXPECT_LT(engine.getMeter(0), held * 0.05);         // the meter decays away
    EXPECT_GT(engine.getMeter(0), 0.0);
}

// After loud audio, long silence brings every running value to exactly 0:
// no denormal tails in filters, envelopes or meters.
TEST(Flushing, LongSilenceReachesExactZero)
{
    DspEngine engine;
    setAll(engine, kBandThreshold, 0.0);
    // The lowest first crossover together with loud 60 Hz and 7 kHz tones excites the filters of
    // every band.
    engine.setValue(kCrossover1Id, 0.0);
    engine.applyParameters();
    for (int n = 0; n < 48000; ++n) run(engine, sine(n, 1.0, 60.0), sine(n, 1.0, 7000.0));
    Frame out;
    // Twenty seconds of silence must bring every output, meter, envelope and filter state to
    // exactly 0.
    for (int n = 0; n < 48000 * 20; ++n) out = run(engine, 0.0, 0.0);

    EXPECT_EQ(out.left, 0.0);
    EXPECT_EQ(out.right, 0.0);
    for (double meter : engine.getMeters()) EXPECT_EQ(meter, 0.0);
    for (int32_t b = 0; b < kNumBands; ++b) EXPECT_EQ(engine.getBand(b).gainReductionDb, 0.0);
    // Both channels' networks: every crossover stage's low-pass and high-pass states, then the
    // compensation filters.
    for (int channel = 0; channel < 2; ++channel) {
        const CrossoverNetwork& network = engine.getCrossoverNetwork(channel);
        for (const CrossoverStage& stage : network.stages)
            for (const Biquad* s :
                 {&stage.lowPass[0], &stage.lowPass[1], &stage.highPass[0], &stage.highPass[1]})
                EXPECT_TRUE(s->s1 == 0.0 && s->s2 == 0.0);
        for (const Biquad& s : network.compensation) EXPECT_TRUE(s.s1 == 0.0 && s.s2 == 0.0);
    }
}

// Non-finite input is replaced by 0 and leaves no trace: the output equals
// that of an engine that received 0 in those frames.
TEST(BadInput, NonFiniteSamplesLeaveNoTrace)
{
    struct Case {
        double left, right;
    };
    // NaN, +inf and -inf on one channel or both.
    const Case cases[] = {{kNaN, 0.1}, {0.1, kInf}, {-kInf, -kInf}, {kNaN, kNaN}};
    for (const Case& c : cases) {
        // hit sees the bad samples; clean sees 0 in those frames and real samples everywhere else.
        DspEngine hit, clean;
        for (DspEngine* e : {&hit, &clean}) {
            e->setValue(kInputGainId, 1.0);
            setAll(*e, kBandDistortionType, 0.25);
            e->applyParameters();
        }
        for (int n = 0; n < 9600; ++n) {
            // Ten bad frames starting at frame 1000.
            const bool bad = n >= 1000 && n < 1010;
            const double l = sine(n), r = sine(n + 3);
            // A finite entry in the case leaves that channel's real sample in place, so only the
            // listed channel is spoiled.
            const Frame a = run(hit, bad ? (std::isfinite(c.left) ? l : c.left) : l,
                                bad ? (std::isfinite(c.right) ? r : c.right) : r);
            const Frame b =
                run(clean, bad && !std::isfinite(c.left) ? 0.0 : l, bad && !std::isfinite(c.right) ? 0.0 : r);
            ASSERT_TRUE(std::isfinite(a.left) && std::isfinite(a.right)) << n;
            // Bit-for-bit the same output as the clean engine, so the bad samples left no trace in
            // any state.
            ASSERT_EQ(a.left, b.left) << n;
            ASSERT_EQ(a.right, b.right) << n;
        }
        for (double meter : hit.getMeters()) EXPECT_TRUE(std::isfinite(meter));
    }
}

TEST(BadInput, InfiniteFirstSampleGivesSilence)
{
    DspEngine engine;
    const Frame out = run(engine, kInf, kNaN);
    EXPECT_EQ(out.left, 0.0);
    EXPECT_EQ(out.right, 0.0);
    EXPECT_EQ(engine.getMeter(4), 0.0);
    // The filter state is still 0 after the first frame, so the infinite input never reached the
    // filters.
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].s1, 0.0);
}

// Huge finite input saturates: every output stays finite, and once the input
// is sane again the output is back to normal within one block.
TEST(BadInput, HugeInputRecoversWithinOneBlock)
{
    // Values from merely large up to DBL_MAX, with both signs.
    const double huge[] = {1e300, -1e300, DBL_MAX, 1e16, -1e20};
    for (double value : huge) {
        // Off plus several distortion types, so every path has to survive the overload.
        for (double distortion :
             {0.0, 1.0 / 32.0, 2.0 / 32.0, 3.0 / 32.0, 4.0 / 32.0, 5.0 / 32.0, 0.5, 1.0}) {
            // The reference gets the same parameters and the clean sine throughout.
            DspEngine engine, reference;
            for (DspEngine* e : {&engine, &reference}) {
                e->setValue(kInputGainId, 1.0);
                e->setValue(kOutputGainId, 1.0);
                setAll(*e, kBandMakeup, 1.0);
                setAll(*e, kBandDistortionType, distortion);
                e->applyParameters();
            }
            double refPeak = 0.0;
            for (int n = 0; n < 4800 + 2048; ++n) {
                // A 64-frame burst at frame 4800.
                const bool bad = n >= 4800 && n < 4800 + 64;
                const double x = sine(n, 0.1);
                const Frame a = run(engine, bad ? value : x, bad ? value : x);
                const Frame b = run(reference, x, x);
                ASSERT_TRUE(std::isfinite(a.left) && std::isfinite(a.right)) << value << " frame " << n;
                // Every output stays within the engine's kSignalLimit, even during the burst.
                ASSERT_LE(std::fabs(a.left), kSignalLimit);
                refPeak = std::max(refPeak, std::fabs(b.left));
                // From 512 frames after the burst on, the output must stay within twice the
                // reference's running peak plus 1e-9.
                if (n >= 4800 + 64 + 512) {
                    ASSERT_LE(std::fabs(a.left), 2.0 * refPeak + 1e-9)
                        << value << " distortion " << distortion << " frame " << n;
                }
            }
            for (double meter : engine.getMeters()) EXPECT_TRUE(std::isfinite(meter));
        }
    }
}

// processBlock runs a block in passes over its frames; it must give the bits
// of as many processSample calls, for every split into blocks: outputs,
// meters and envelopes, with glides, redesigns, overload recovery, the
// silence detector's instant attack and active distortion units falling
// inside blocks.
namespace {

struct BlockCase {
    const char* name;
    bool stereo;
    // A normalised type value, set on all four bands.
    double distortionType; // normalised, on every band; 0 is off
    // Upper limit for the random block lengths, each drawn from 1 to maxBlock.
    int maxBlock;
    // New distortion types and positions now and then, so switches (and a
    // unit going idle or waking) fall inside blocks.
    bool switchesDistortion = false;
    // A different drive on every band, so the bands' units run side by side
    // with unequal settings; switches then go between the case's type and off.
    bool unequalDrives = false;
};

} // namespace

TEST(EngineBlocks, AnySplitGivesTheFrameByFrameBits)
{
    const BlockCase cases[] = {
        {"stereo, defaults", true, 0.0, 200},
        {"stereo, distortion on every band", true, 0.35, 100},
        {"mono, right input not read", false, 0.7, 150},
        {"single frames and short blocks", true, 0.0, 3},
        {"distortion switching type and position inside blocks", true, 0.35, 200, true},
        {"Disto Fuzz on every band, unequal drives, some switching off and back", true, 1.0 / 32.0, 200, true,
         true},
        {"Disto Fuzz on every band, single frames and short blocks", true, 1.0 / 32.0, 3, false, true},
        {"Disto Fuzz on every band, unequal drives, single frames and short blocks, some switching off and "
         "back",
         true, 1.0 / 32.0, 3, true, true},
        {"Multi Fuzz on every band, unequal drives, single frames and short blocks", true, 5.0 / 32.0, 3,
         false, true},
        {"Rage Clip on every band, unequal drives, single frames and short blocks, some switching off and "
         "back",
         true, 2.0 / 32.0, 3, true, true},
        {"Feedback Scream on every band, unequal drives, some switching off and back", true, 1.0, 200, true,
         true},
        {"Feedback Scream on every band, single frames and short blocks", true, 1.0, 3, false, true},
        {"Tape Saturation on every band, single frames and short blocks", true, 16.0 / 32.0, 3, false, true},
        {"Valve Push-Pull on every band, unequal drives, single frames and short blocks, some switching off "
         "and back",
         true, 7.0 / 32.0, 3, true, true},
        {"Hard Clip on every band, unequal drives, single frames and short blocks, some switching off and "
         "back",
         true, 19.0 / 32.0, 3, true, true},
        {"OverDrive on every band, unequal drives, single frames and short blocks", true, 3.0 / 32.0, 3,
         false, true},
        {"Bit Reducer on every band, unequal drives, single frames and short blocks", true, 4.0 / 32.0, 3,
         false, true},
        {"distortion switching type and position, single frames and short blocks", true, 0.35, 3, true},
        {"Germanium Broken on every band, unequal drives, blocks up to 24, some switching off and back", true,
         10.0 / 32.0, 24, true, true},
        // Blocks of two and three frames with a unit active go frame by
        // frame; these keep the chunk path's shortest runs covered.
        {"Disto Fuzz on every band, unequal drives, blocks up to 6, some switching off and back", true,
         1.0 / 32.0, 6, true, true},
        {"Valve Push-Pull on every band, unequal drives, blocks up to 6, some switching off and back", true,
         7.0 / 32.0, 6, true, true},
        {"Multi Fuzz on every band, unequal drives, blocks up to 6", true, 5.0 / 32.0, 6, false, true},
        {"Feedback Scream on every band, blocks up to 6", true, 1.0, 6, false, true},
        {"distortion switching type and position, blocks up to 6", true, 0.35, 6, true},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        DspEngine frameByFrame;
        DspEngine blocks;
        // Seed 11 fixes the inputs, block lengths and parameter draws, so any failure repeats
        // exactly.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> blockLength(1, c.maxBlock);
        // Gives both engines every change, so their parameters always match.
        const auto setBoth = [&](int32_t id, double value) {
            frameByFrame.setValue(id, value);
            blocks.setValue(id, value);
        };
        setAll(frameByFrame, kBandDistortionType, c.distortionType);
        setAll(blocks, kBandDistortionType, c.distortionType);
        setBoth(bandParameterId(1, kBandThreshold), 0.0);
        // Drives 0.1, 0.4, 0.7 and 1.0 on bands 0 to 3.
        if (c.unequalDrives)
            for (int32_t b = 0; b < kNumBands; ++b) setBoth(bandParameterId(b, kBandDrive), 0.1 + 0.3 * b);
        frameByFrame.applyParameters();
        blocks.applyParameters();

        // Output buffers of 256 frames hold the longest block of any case (200 frames).
        std::vector<double> inL, inR, outL(256), outR(256);
        int frame = 0;
        // Runs until 96000 frames; the last block may cross that mark.
        for (int block = 0; frame < 96000; ++block) {
            const int n = blockLength(rng);
            inL.resize(static_cast<size_t>(n));
            inR.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i, ++frame) {
                // Noise, a stretch of silence (quiet, then instant attack),
                // and an overload burst.
                const bool silent = frame >= 30000 && frame < 60000;
                const bool overload = frame >= 70000 && frame < 70100;
                // Frames 70000 to 70100 overload the left channel with 1e20.
                inL[static_cast<size_t>(i)] = overload ? 1e20 : silent ? 0.0 : 0.5 * (2.0 * unit(rng) - 1.0);
                // In mono the right input is NaN in both engines.
                inR[static_cast<size_t>(i)] =
                    c.stereo ? (silent ? 0.0 : 0.3 * (2.0 * unit(rng) - 1.0)) : kNaN;
            }
            blocks.processBlock(inL.data(), inR.data(), outL.data(), outR.data(), n, c.stereo);
            for (int i = 0; i < n; ++i) {
                double l, r;
                // The frame-by-frame engine gets the same samples, one processSample call each.
                frameByFrame.processSample(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)], l, r,
                                           c.stereo);
                ASSERT_EQ(bitsOf(outL[static_cast<size_t>(i)]), bitsOf(l)) << "frame " << frame - n + i;
                ASSERT_EQ(bitsOf(outR[static_cast<size_t>(i)]), bitsOf(r)) << "frame " << frame - n + i;
            }
            // Meters and envelopes must also match bit for bit after every block, not just the
            // outputs.
            for (int32_t m = 0; m < kNumMeters; ++m)
                ASSERT_EQ(bitsOf(blocks.getMeter(m)), bitsOf(frameByFrame.getMeter(m)));
            for (int32_t b = 0; b < kNumBands; ++b)
                ASSERT_EQ(bitsOf(blocks.getBand(b).gainReductionDb),
                          bitsOf(frameByFrame.getBand(b).gainReductionDb));
            // Now and then new targets between blocks, so glides and
            // crossover redesigns run inside the next blocks.
            if (block % 40 == 7) {
                const int32_t ids[] = {kInputGainId,
                                       kMixId,
                                       kCrossover1Id,
                                       kCrossover3Id,
                                       bandParameterId(2, kBandMakeup),
                                       bandParameterId(3, kBandBypass),
                                       bandParameterId(0, kBandSolo),
                                       bandParameterId(1, kBandDrive)};
                // Every 40 blocks one of eight parameters gets a random value, taking the ids in
                // turn.
                setBoth(ids[static_cast<size_t>(block / 40) % 8], unit(rng));
                frameByFrame.applyParameters();
                blocks.applyParameters();
            }
            if (c.switchesDistortion && block % 13 == 5) {
                // Every 13 blocks one band changes, the band chosen by cycling through all four.
                const int32_t b = (block / 13) % kNumBands;
                // Off now and then, so the unit fades out and goes idle.
                const double type = (block / 13) % 5 == 3 ? 0.0
                                    : c.unequalDrives     ? c.distortionType
                                                          : unit(rng);
                // Every fifth switch turns the band off; otherwise it gets the case's type, or a
                // random type when drives are equal.
                setBoth(bandParameterId(b, kBandDistortionType), type);
                // Every third switch also flips the band's post-compression setting, reading its
                // current value from the block engine.
                if ((block / 13) % 3 == 1)
                    setBoth(bandParameterId(b, kBandPostCompression),
                            blocks.getValues()[bandParameterId(b, kBandPostCompression)] < 0.5 ? 1.0 : 0.0);
                frameByFrame.applyParameters();
                blocks.applyParameters();
            }
        }
        // The detector's countdown must end equal in both engines.
        EXPECT_TRUE(blocks.getFastAttackCountdown() == frameByFrame.getFastAttackCountdown());
    }
}

// Blocks of one keep the settled shaper units' frames formed from call to
// call; a new rate must form them anew, with the rate's coefficients: an
// engine moved to 96 kHz gives the bits of one that started there.
TEST(EngineBlocks, SingleFramesTakeANewRatesCoefficients)
{
    // Three distortion types, run on every band with unequal drives.
    for (double type : {7.0 / 32.0, 19.0 / 32.0, 0.35}) {
        SCOPED_TRACE(type);
        DspEngine moved, fresh;
        for (DspEngine* e : {&moved, &fresh}) {
            setAll(*e, kBandDistortionType, type);
            for (int32_t b = 0; b < kNumBands; ++b)
                e->setValue(bandParameterId(b, kBandDrive), 0.1 + 0.3 * b);
            e->applyParameters();
        }
        // Half a second at 48 kHz leaves the moved engine with running state and settled units.
        for (int n = 0; n < 24000; ++n) run(moved, sine(n), sine(n + 5));
        // Bit equality with the fresh engine needs setSampleRate to leave nothing from the frames
        // run at 48 kHz.
        ASSERT_TRUE(moved.setSampleRate(96000.0));
        ASSERT_TRUE(fresh.setSampleRate(96000.0));
        for (int n = 0; n < 4000; ++n) {
            const Frame a = run(moved, sine(n), sine(n + 5));
            const Frame b = run(fresh, sine(n), sine(n + 5));
            ASSERT_EQ(bitsOf(a.left), bitsOf(b.left)) << n;
            ASSERT_EQ(bitsOf(a.right), bitsOf(b.right)) << n;
        }
    }
}

// Blocks of one take settled units the way the last one found them while
// they stay settled, but a longer block between them can change that way:
// Disto Fuzz's pots still move for a while after its drive has landed, and
// a run of two frames then gives its lanes back. The single frames after it
// must go through the full path again, with the bits of frame-by-frame
// processing.
TEST(EngineBlocks, SingleFramesAfterABlockThatGaveTheLanesBack)
{
    DspEngine blocks, frameByFrame;
    // Sets drives first, first + 0.25, first + 0.5 and first + 0.75 on bands 0 to 3 in both
    // engines.
    const auto setDrives = [&](double first) {
        for (DspEngine* e : {&blocks, &frameByFrame}) {
            for (int32_t b = 0; b < kNumBands; ++b)
                e->setValue(bandParameterId(b, kBandDrive), first + 0.25 * b);
            e->applyParameters();
        }
    };
    setAll(blocks, kBandDistortionType, 1.0 / 32.0);
    setAll(frameByFrame, kBandDistortionType, 1.0 / 32.0);
    setDrives(0.1);
    double inL[2], inR[2], outL[2], outR[2];
    for (int frame = 0; frame < 30000;) {
        // The drive change at frame 12000 sets the units gliding again partway through the run.
        if (frame == 12000) setDrives(0.2);
        // Mostly single frames (so the lanes are lent and the units settle),
        // now and then two.
        const int n = frame % 40 == 38 ? 2 : 1;
        // One frame at most points, two once in every 40 frames.
        for (int i = 0; i < n; ++i) {
            inL[i] = sine(frame + i);
            inR[i] = sine(frame + i + 5);
        }
        // The block engine takes the frames in one call; the other takes them one at a time.
        blocks.processBlock(inL, inR, outL, outR, n, true);
        for (int i = 0; i < n; ++i) {
            const Frame f = run(frameByFrame, inL[i], inR[i]);
            ASSERT_EQ(bitsOf(outL[i]), bitsOf(f.left)) << "frame " << frame + i;
            ASSERT_EQ(bitsOf(outR[i]), bitsOf(f.right)) << "frame " << frame + i;
        }
        // Adding n keeps frame counting frames, so a two-frame block at 38 moves on to 40.
        frame += n;
    }
}

// The compressor's own dB conversion and gain against the C library, over
// their whole domain: every positive normal level, and reductions from 0 dB
// to where the gain leaves the normal range. Each lane gives its bits
// whatever the other lane holds.
TEST(CompressorLanes, LevelAndGainWithinTheBoundOfTheLibrary)
{
    // Each result must lie within 1e-12 relative error of the C library's value.
    constexpr double kBound = 1e-12; // relative
    // Reads one lane of a two-lane vector by storing it to aligned memory.
    const auto lane = [](__m128d v, int i) {
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, v);
        return lanes[i];
    };
    // A fixed seed keeps the level and reduction samples the same on every run.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    std::vector<double> levels;
    // Exponents spread over the whole normal range of doubles.
    for (int i = 0; i < 200000; ++i) levels.push_back(std::exp2(-1022.0 + unit(rng) * 2045.0));
    // Steps of 2^-52 around 1.0, where the dB value crosses zero.
    for (int k = -2000; k <= 2000; ++k) levels.push_back(1.0 + k * 0x1p-52); // around 0 dB
    // Powers of ten from 1e-40 to 1e40, whose exact dB values are multiples of 20.
    for (int k = -40; k <= 40; ++k) levels.push_back(std::pow(10.0, k));
    // Five values around each edge, starting one step below it; only those inside the normal range
    // are kept.
    for (double edge :
         {std::sqrt(0.5), std::sqrt(2.0), 1e-12, 2.2250738585072014e-308, 1.7976931348623157e308})
        for (double x = std::nextafter(edge, 0.0), n = 0; n < 5; ++n, x = std::nextafter(x, INFINITY))
            if (x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308) levels.push_back(x);
    double worstLevel = 0.0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const double x = levels[i];
        // A second level, taken by a stride of 7919 through the list, fills the other lane.
        const double other = levels[(i * 7919) % levels.size()];
        // _mm_set_pd takes the high lane first, so x sits in lane 0.
        const __m128d db = levelsDb(_mm_set_pd(other, x));
        const double got = lane(db, 0);
        // With x moved to lane 1, its result must keep the same bits, showing the lanes do not
        // affect each other.
        ASSERT_EQ(bitsOf(got), bitsOf(lane(levelsDb(_mm_set_pd(x, other)), 1))) << x;
        const double reference = 20.0 * std::log10(x);
        // At exactly 0 dB (x = 1) a relative error is undefined, so the absolute error is bounded
        // instead.
        const double error =
            reference == 0.0 ? std::fabs(got) : std::fabs(got - reference) / std::fabs(reference);
        ASSERT_LE(error, kBound) << "level " << x << ": " << got << " against " << reference;
        worstLevel = std::max(worstLevel, error);
    }

    // From 0 dB up to 6140 dB, where 10^(-6140/20) = 10^-307 is still a normal double.
    std::vector<double> reductions = {0.0, 1e-300, 1e-20, 1e-9, 0.5, 1.0, 6140.0};
    for (int i = 0; i < 200000; ++i) reductions.push_back(unit(rng) * 6140.0);
    // Reductions from about 1e-18 to 64 dB, exponent by exponent.
    for (int i = 0; i < 20000; ++i) reductions.push_back(std::exp2(-60.0 + unit(rng) * 66.0));
    double worstGain = 0.0;
    for (size_t i = 0; i < reductions.size(); ++i) {
        const double r = reductions[i];
        const double other = reductions[(i * 7919) % reductions.size()];
        // Only lane 0 is checked against the reference; the swap below covers lane 1.
        const double got = lane(reductionGains(_mm_set_pd(other, r)), 0);
        ASSERT_EQ(bitsOf(got), bitsOf(lane(reductionGains(_mm_set_pd(r, other)), 1))) << r;
        // 0.11512925464970228420 is ln(10) / 20, so this is 10^(-r/20), the linear gain for r dB
        // of reduction.
        const double reference = std::exp(-r * 0.11512925464970228420);
        // Checks that every reference stays a normal double.
        ASSERT_GE(reference, 0x1p-1021) << "the test stays in the normal range";
        const double error = std::fabs(got - reference) / reference;
        ASSERT_LE(error, kBound) << "reduction " << r << " dB: " << got << " against " << reference;
        worstGain = std::max(worstGain, error);
    }
    // Beyond the normal range the gain is exactly 0, never NaN or negative.
    for (double r : {6200.0, 1e5, 1e300}) EXPECT_EQ(lane(reductionGains(_mm_set1_pd(r)), 0), 0.0) << r;
    // Prints the worst errors seen, as a record next to the pass result.
    std::printf("worst relative error: level %.3g, gain %.3g\n", worstLevel, worstGain);
}

// Skipping the dB conversion under the floor is only sound if the curve
// gives exactly 0 there with the engine's own conversion too.
TEST(CompressorLanes, LevelsUnderTheFloorGetExactlyNoReduction)
{
    // Thresholds from -60 dB to 0 dB and knees from none to 24 dB.
    for (double thresholdDb : {-60.0, -47.3, -18.0, -0.5, 0.0}) {
        for (double kneeDb : {0.0, 0.01, 6.0, 24.0}) {
            // The level below which the curve gives no reduction for this threshold and knee.
            const double floor = curveFloorLevel(thresholdDb, kneeDb);
            for (double ratio : {1.0, 1.5, 3.0, 20.0}) {
                // below shrinks by 0.7 each step until under 1e-9, so each combination tries 59
                // levels just under the floor.
                for (double below = 1.0; below > 1e-9; below *= 0.7) {
                    // One step under the floor, then up to a further 0.1 % lower.
                    const double level = std::nextafter(floor, 0.0) * (1.0 - below * 1e-3);
                    // Converts with the engine's own levelsDb, as the engine would, so rounding in
                    // that conversion cannot push a level below the floor into reduction.
                    const double over = _mm_cvtsd_f64(levelsDb(_mm_set1_pd(level))) - thresholdDb;
                    EXPECT_EQ(compressorGainReductionDb(over, ratio, kneeDb), 0.0)
                        << thresholdDb << " " << kneeDb << " " << ratio << " " << level;
                }
            }
        }
    }
}
