/*
 * Checks how DspEngine turns normalized 0..1 parameter values into the targets and coefficients it
 * runs with, and what construction and setSampleRate leave behind. Most tests build a fresh
 * engine, store values with setValue or setValues, call applyParameters, then read targets, band
 * states or distortion units through getters. Expected numbers come from the plain ranges: gains
 * in dB turned into linear gain, times in ms turned into one-pole coefficients
 * exp(-1/(ms·fs/1000)), and crossovers on log scales. The last test ties every automatable id to
 * normalizedToPlain, so the engine and the parameter table are held to the same mapping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

// Feeds a constant input on the left and its negation on the right; the outputs are discarded,
// only the engine state matters.
void runFrames(DspEngine& engine, int frames, double input = 0.1)
{
    double l, r;
    for (int n = 0; n < frames; ++n) engine.processSample(input, -input, l, r, true);
}

} // namespace

TEST(EngineDefaults, DefaultValuesMatchTheParameterDefaults)
{
    // Expected normals are the plain defaults pushed back through each range: 150 Hz on a 40..500
    // log scale is ln(3.75)/ln(12.5) ≈ 0.5233, and 1000 Hz on 500..4000 is ln 2/ln 8 = 1/3.
    const auto v = computeDefaultValues();
    EXPECT_EQ(v[kBypassId], 0.0);
    EXPECT_NEAR(v[kInputGainId], 0.5, 1e-12);
    EXPECT_NEAR(v[kOutputGainId], 0.5, 1e-12);
    EXPECT_NEAR(v[kMixId], 1.0, 1e-12);
    EXPECT_NEAR(v[kCrossover1Id], 0.5233166449, 1e-9);
    EXPECT_NEAR(v[kCrossover2Id], 0.3333333333, 1e-9);
    // 6000 Hz on the 4000..16000 log scale: ln 1.5/ln 4 ≈ 0.2925.
    EXPECT_NEAR(v[kCrossover3Id], 0.2924812504, 1e-9);
    for (int32_t b = 0; b < 4; ++b) {
        // Threshold 0.7 gives 60·0.7 − 60 = −18 dB; ratio ln 3/ln 20 ≈ 0.3667 gives 20^v = 3.
        EXPECT_NEAR(v[bandParameterId(b, kBandThreshold)], 0.7, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandRatio)], 0.3667257913, 1e-9) << b;
        // Attack 0.6592 gives 0.1·2000^v = 15 ms; release 0.5111 gives 10·200^v = 150 ms.
        EXPECT_NEAR(v[bandParameterId(b, kBandAttack)], 0.6592158393, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandRelease)], 0.5111151359, 1e-9) << b;
        // Knee 0.25 gives 24·0.25 = 6 dB; makeup 1/3 gives 36/3 − 12 = 0 dB, unity gain.
        EXPECT_NEAR(v[bandParameterId(b, kBandKnee)], 0.25, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandMakeup)], 0.3333333333, 1e-9) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandSolo)], 0.0) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandBypass)], 0.0) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandDistortionType)], 0.0) << b;
    }
    // Ids 0..58 must all sit inside 0..1 and match defaultNormalized exactly.
    for (int32_t id = 0; id < 59; ++id) {
        EXPECT_GE(v[id], 0.0) << id;
        EXPECT_LE(v[id], 1.0) << id;
        EXPECT_EQ(v[id], defaultNormalized(id)) << id;
    }
}

// A fresh engine is in the state a 48000 Hz set-up leaves: coefficients set,
// parameters mapped, crossovers designed.
TEST(EngineDefaults, ConstructedEngineIsSetUpFor48kHz)
{
    DspEngine engine;
    EXPECT_EQ(engine.getValues(), computeDefaultValues());
    EXPECT_EQ(engine.getSampleRate(), 48000.0);
    // Smoothing is a 5 ms one-pole at 48000 Hz, exp(−1/240); peak decay is 300 ms, exp(−1/14400).
    EXPECT_NEAR(engine.getSmoothingCoefficient(), 0.9958420018, 1e-10);
    EXPECT_NEAR(engine.getPeakDecay(), 0.9999305580, 1e-10);
    for (const BandState& band : engine.getBands()) {
        // A 15 ms attack at 48000 Hz is exp(−1/720), a 150 ms release exp(−1/7200).
        EXPECT_NEAR(band.attackCoefficient, 0.9986120752, 1e-10);
        EXPECT_NEAR(band.releaseCoefficient, 0.9998611208, 1e-10);
        EXPECT_NEAR(band.thresholdDb, -18.0, 1e-9);
        EXPECT_NEAR(band.ratio, 3.0, 1e-9);
        EXPECT_NEAR(band.kneeDb, 6.0, 1e-9);
        EXPECT_NEAR(band.makeupTarget, 1.0, 1e-12);
        // makeup already equals its target, so nothing glides at start-up.
        EXPECT_EQ(band.makeup, band.makeupTarget);
    }
    const double expected[3] = {150.0, 1000.0, 6000.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(engine.getCrossoverTarget(i), expected[i], 1e-6);
        // Frequencies already equal their targets, so no crossover sweep runs after construction.
        EXPECT_EQ(engine.getCrossoverFrequency(i), engine.getCrossoverTarget(i));
    }
    // The top crossover's design must already be loaded both into network 0's third high-pass
    // stage and network 1's third compensation all-pass.
    const CrossoverDesign design = designCrossover(engine.getCrossoverFrequency(2), 48000.0);
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[2].highPass[1].b0, design.highPass.b0);
    EXPECT_EQ(engine.getCrossoverNetwork(1).compensation[2].b0, design.allPass.b0);
    EXPECT_TRUE(engine.isQuiet());
    for (double meter : engine.getMeters()) EXPECT_EQ(meter, 0.0);
    for (int32_t b = 0; b < kNumBands; ++b) ASSERT_NE(engine.getDistortionUnit(b), nullptr);
}

TEST(EngineSampleRate, AcceptsOnly1000To768000Hz)
{
    struct Case {
        double fs;
        bool accepted;
    };
    const Case cases[] = {
        {1000.0, true},
        {768000.0, true},
        {44100.0, true},
        {999.999, false},
        {768000.5, false},
        {0.0, false},
        {-48000.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases) {
        DspEngine engine;
        // Each case starts from 96000 Hz, not the 48000 Hz default, so a rejected rate can be
        // shown to leave the 96000 Hz settings in place.
        ASSERT_TRUE(engine.setSampleRate(96000.0));
        const double smoothing = engine.getSmoothingCoefficient();
        const double attack = engine.getBand(0).attackCoefficient;
        EXPECT_EQ(engine.setSampleRate(c.fs), c.accepted) << c.fs;
        if (c.accepted) {
            EXPECT_EQ(engine.getSampleRate(), c.fs);
            // Smoothing time is 5 ms and peak decay 300 ms at whatever rate was accepted; band 3's
            // distortion unit gets the same rate.
            EXPECT_DOUBLE_EQ(engine.getSmoothingCoefficient(), std::exp(-1.0 / (c.fs * 0.005)));
            EXPECT_DOUBLE_EQ(engine.getPeakDecay(), std::exp(-1.0 / (c.fs * 0.3)));
            EXPECT_EQ(engine.getDistortionUnit(3)->getSampleRate(), c.fs);
        } else {
            EXPECT_EQ(engine.getSampleRate(), 96000.0) << c.fs;
            EXPECT_EQ(engine.getSmoothingCoefficient(), smoothing) << c.fs;
            EXPECT_EQ(engine.getBand(0).attackCoefficient, attack) << c.fs;
        }
    }
}

TEST(EngineSampleRate, SetUpMapsAgainAndResets)
{
    DspEngine engine;
    // Runs loud audio first so that counter, meters and filter states are non-zero before the
    // reset is checked.
    runFrames(engine, 1000, 0.9);
    engine.setValue(bandParameterId(1, kBandAttack), 0.0); // 0.1 ms
    ASSERT_TRUE(engine.setSampleRate(44100.0));
    // Normal 0 is a 0.1 ms attack; at 44.1 samples per ms that is exp(−1/4.41), recomputed for the
    // new rate.
    EXPECT_DOUBLE_EQ(engine.getBand(1).attackCoefficient, std::exp(-1.0 / (0.1 * 44.1)));
    // 5 ms at 44100 Hz is 220.5 samples.
    EXPECT_NEAR(engine.getSmoothingCoefficient(), std::exp(-1.0 / 220.5), 1e-15);
    EXPECT_EQ(engine.getSampleCounter(), 0u);
    EXPECT_TRUE(engine.isQuiet());
    for (double meter : engine.getMeters()) EXPECT_EQ(meter, 0.0);
    // Filter state is cleared while its coefficients are redesigned for 44100 Hz.
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].s1, 0.0);
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].b0,
              designCrossover(engine.getCrossoverTarget(0), 44100.0).lowPass.b0);
}

TEST(EngineMapping, GlobalParameters)
{
    struct Case {
        int32_t id;
        double value;
        double (DspEngine::*member)() const;
        double expected;
    };
    // Input and output gain are linear in dB from −24 to +24, so 0.25 gives −12 dB; mix passes
    // through; bypass switches on at 0.5 and reads NaN as off.
    const Case cases[] = {
        {kInputGainId, 0.0, &DspEngine::getInputGainTarget, dbToGain(-24.0)},
        {kInputGainId, 0.5, &DspEngine::getInputGainTarget, 1.0},
        {kInputGainId, 1.0, &DspEngine::getInputGainTarget, dbToGain(24.0)},
        {kOutputGainId, 0.25, &DspEngine::getOutputGainTarget, dbToGain(-12.0)},
        {kOutputGainId, 1.0, &DspEngine::getOutputGainTarget, dbToGain(24.0)},
        {kMixId, 0.3, &DspEngine::getMixTarget, 0.3},
        {kMixId, 0.0, &DspEngine::getMixTarget, 0.0},
        {kBypassId, 0.5, &DspEngine::getBypassTarget, 1.0},
        {kBypassId, 0.4999, &DspEngine::getBypassTarget, 0.0},
        {kBypassId, 1.0, &DspEngine::getBypassTarget, 1.0},
        {kBypassId, std::numeric_limits<double>::quiet_NaN(), &DspEngine::getBypassTarget, 0.0},
    };
    for (const Case& c : cases) {
        DspEngine engine;
        engine.setValue(c.id, c.value);
        engine.applyParameters();
        // Tolerance is relative once the expected value exceeds 1, as +24 dB is about 15.85.
        EXPECT_NEAR((engine.*c.member)(), c.expected, 1e-12 * std::max(1.0, c.expected))
            << c.id << " " << c.value;
    }
}

TEST(EngineMapping, CrossoverTargetsAndTheirRateLimits)
{
    struct Case {
        double fs;
        double v[3];
        double expected[3];
    };
    // Crossover 1 spans 40..500, 2 spans 500..4000, 3 spans 4000..16000, each on a log scale, e.g.
    // 0.5 on the third gives 4000·4^0.5 = 8000.
    const Case cases[] = {
        {48000.0, {0.0, 0.0, 0.0}, {40.0, 500.0, 4000.0}},
        {48000.0, {1.0, 1.0, 1.0}, {500.0, 4000.0, 16000.0}},
        {48000.0, {1.0, 0.0, 0.5}, {500.0, 500.0, 8000.0}}, // equal ends stay equal, never reordered
        {32000.0, {0.0, 0.0, 1.0}, {40.0, 500.0, 14400.0}},
        {1000.0, {1.0, 1.0, 1.0}, {350.0, 400.0, 450.0}},
        {1000.0, {0.0, 0.0, 0.0}, {40.0, 400.0, 450.0}},
    };
    for (const Case& c : cases) {
        DspEngine engine;
        ASSERT_TRUE(engine.setSampleRate(c.fs));
        for (int i = 0; i < 3; ++i) engine.setValue(kCrossover1Id + i, c.v[i]);
        engine.applyParameters();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(engine.getCrossoverTarget(i), c.expected[i], 1e-9 * c.expected[i])
                << c.fs << " crossover " << i;
    }
}

// Distinct values per band catch a band reading another band's block.
TEST(EngineMapping, BandCompressorSettings)
{
    DspEngine engine;
    ASSERT_TRUE(engine.setSampleRate(44100.0));
    for (int32_t b = 0; b < 4; ++b) {
        // s is 0.1, 0.3, 0.5, 0.7 and every setting adds its own offset, so no two values repeat
        // across bands or settings.
        const double s = 0.1 + 0.2 * b;
        engine.setValue(bandParameterId(b, kBandThreshold), s);
        engine.setValue(bandParameterId(b, kBandRatio), s + 0.05);
        engine.setValue(bandParameterId(b, kBandAttack), s + 0.01);
        engine.setValue(bandParameterId(b, kBandRelease), s + 0.02);
        engine.setValue(bandParameterId(b, kBandKnee), s + 0.03);
        engine.setValue(bandParameterId(b, kBandMakeup), s + 0.04);
    }
    engine.applyParameters();
    for (int32_t b = 0; b < 4; ++b) {
        const double s = 0.1 + 0.2 * b;
        const BandState& band = engine.getBand(b);
        // For band 0 this is 60·0.1 − 60 = −54 dB.
        EXPECT_NEAR(band.thresholdDb, 60.0 * s - 60.0, 1e-12) << b;
        EXPECT_NEAR(band.ratio, std::pow(20.0, s + 0.05), 1e-12) << b;
        // Attack runs 0.1·2000^v ms and release 10·200^v ms, each turned into exp(−1/(ms·44.1)).
        EXPECT_NEAR(band.attackCoefficient, std::exp(-1.0 / (0.1 * std::pow(2000.0, s + 0.01) * 44.1)), 1e-14)
            << b;
        EXPECT_NEAR(band.releaseCoefficient, std::exp(-1.0 / (10.0 * std::pow(200.0, s + 0.02) * 44.1)),
                    1e-14)
            << b;
        EXPECT_NEAR(band.kneeDb, 24.0 * (s + 0.03), 1e-12) << b;
        // Makeup is linear in dB from −12 to +24.
        EXPECT_NEAR(band.makeupTarget, dbToGain(36.0 * (s + 0.04) - 12.0), 1e-12) << b;
    }
}

TEST(EngineMapping, AttackAndReleaseRangeEnds)
{
    struct Case {
        double v;
        bool attack;
        double ms;
    };
    // Attack ends are 0.1 and 200 ms, release ends 10 and 2000 ms; band 2 is used so band 0
    // defaults can't mask a wrong index.
    const Case cases[] = {{0.0, true, 0.1}, {1.0, true, 200.0}, {0.0, false, 10.0}, {1.0, false, 2000.0}};
    for (const Case& c : cases) {
        DspEngine engine;
        engine.setValue(bandParameterId(2, c.attack ? kBandAttack : kBandRelease), c.v);
        engine.applyParameters();
        const double got =
            c.attack ? engine.getBand(2).attackCoefficient : engine.getBand(2).releaseCoefficient;
        EXPECT_NEAR(got, std::exp(-1.0 / (c.ms * 48.0)), 1e-12) << c.v << " " << c.attack;
    }
}

TEST(EngineMapping, SoloAndBypassWeights)
{
    struct Case {
        double solo[4];
        double bypass[4];
        double audible[4];
        double enabled[4];
    };
    // audibleTarget is 1 only for soloed bands once any band is soloed, and 1 for all bands
    // otherwise; enabledTarget is 0 when bypass is 0.5 or more; both switch at 0.5.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {{0, 1, 0, 1}, {0, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}},
        {{0.5, 0.4999, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}},
        {{0, 0, 1, 0}, {0, 0, 1, 0.5}, {0, 0, 1, 0}, {1, 1, 0, 0}}, // a soloed bypassed band is heard
        {{0, 0, 0, 0}, {0.4999, 1, 0, 0}, {1, 1, 1, 1}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        DspEngine engine;
        for (int32_t b = 0; b < 4; ++b) {
            engine.setValue(bandParameterId(b, kBandSolo), c.solo[b]);
            engine.setValue(bandParameterId(b, kBandBypass), c.bypass[b]);
        }
        engine.applyParameters();
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(engine.getBand(b).audibleTarget, c.audible[b]) << "band " << b;
            EXPECT_EQ(engine.getBand(b).enabledTarget, c.enabled[b]) << "band " << b;
        }
    }
}

TEST(EngineMapping, DistortionTypeRounding)
{
    struct Case {
        double value;
        int32_t type;
    };
    // The value is scaled by 32 and rounded with halves going up, so 1/64 gives 1 and 0.99/64
    // gives 0; out-of-range values clamp to 0..32, while NaN and infinity give 0.
    const Case cases[] = {
        {0.0, 0},
        {1.0 / 64.0, 1},
        {0.99 / 64.0, 0},
        {0.5, 16},
        {1.0, 32},
        {31.5 / 32.0, 32},
        {-0.5, 0},
        {7.0, 32},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(distortionTypeFromValue(c.value), c.type) << c.value;
}

TEST(EngineMapping, DistortionSettingsReachEachBandsUnit)
{
    DspEngine engine;
    for (int32_t b = 0; b < 4; ++b) {
        // Type (6 + b)/32 lands exactly on 6 + b; post compression is on for even bands (0.5) and
        // off for odd ones (0.4999).
        engine.setValue(bandParameterId(b, kBandDistortionType), (6.0 + b) / 32.0);
        engine.setValue(bandParameterId(b, kBandPostCompression), b % 2 == 0 ? 0.5 : 0.4999);
        engine.setValue(bandParameterId(b, kBandDrive), 0.1 * (b + 1));
        engine.setValue(bandParameterId(b, kBandDistortionMix), 0.2 * (b + 1));
        engine.setValue(bandParameterId(b, kBandDistortionOutput), b / 3.0);
    }
    engine.applyParameters();
    for (int32_t b = 0; b < 4; ++b) {
        const DistortionUnit& unit = *engine.getDistortionUnit(b);
        EXPECT_EQ(unit.getPendingType(), 6 + b) << b;
        EXPECT_EQ(unit.getPendingPost(), b % 2 == 0) << b;
        EXPECT_NEAR(unit.getDriveTarget(), 0.1 * (b + 1), 1e-15) << b;
        EXPECT_NEAR(unit.getMixTarget(), 0.2 * (b + 1), 1e-15) << b;
        // Distortion output gain is linear in dB from −24 to +12, so b/3 gives 12·b − 24 dB.
        EXPECT_NEAR(unit.getOutputGainTarget(), dbToGain(12.0 * b - 24.0), 1e-12) << b;
    }
    // Output gain range ends.
    EXPECT_NEAR(engine.getDistortionUnit(0)->getOutputGainTarget(), 0.0630957344, 1e-10);
    EXPECT_NEAR(engine.getDistortionUnit(3)->getOutputGainTarget(), 3.9810717055, 1e-10);

    // A drive change alone leaves type and position as they are.
    engine.setValue(bandParameterId(2, kBandDrive), 0.9);
    engine.applyParameters();
    EXPECT_EQ(engine.getDistortionUnit(2)->getPendingType(), 8);
    EXPECT_TRUE(engine.getDistortionUnit(2)->getPendingPost());
}

// Mapping only sets targets: smoothed values and filter states stay put.
TEST(EngineMapping, LeavesSmoothedValuesAndStatesAlone)
{
    DspEngine engine;
    // Runs audio first so the filter state and gain reduction are non-zero and a change is
    // visible.
    runFrames(engine, 500, 0.5);
    const double state = engine.getCrossoverNetwork(0).stages[0].lowPass[0].s1;
    const double reduction = engine.getBand(0).gainReductionDb;
    ASSERT_NE(state, 0.0);
    ASSERT_GT(reduction, 0.0);

    engine.setValue(kInputGainId, 1.0);
    engine.setValue(kCrossover1Id, 1.0);
    engine.setValue(bandParameterId(0, kBandMakeup), 1.0);
    engine.setValue(bandParameterId(0, kBandBypass), 1.0);
    engine.applyParameters();

    // Smoothed input gain stays at its old value of 1 while the target moves to +24 dB.
    EXPECT_EQ(engine.getInputGain(), 1.0);
    EXPECT_NE(engine.getInputGainTarget(), 1.0);
    // The crossover stays at 150 Hz although its target is now 500 Hz.
    EXPECT_NEAR(engine.getCrossoverFrequency(0), 150.0, 1e-6);
    EXPECT_EQ(engine.getBand(0).makeup, 1.0);
    EXPECT_EQ(engine.getBand(0).enabled, 1.0);
    EXPECT_EQ(engine.getBand(0).gainReductionDb, reduction);
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].s1, state);
}

// Values outside 0..1 or not finite are read as the nearest valid value, so
// targets stay finite and in range and the audio keeps flowing.
TEST(EngineMapping, InvalidValuesGiveValidTargets)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 7.0, -3.0};
    for (double value : bad) {
        DspEngine engine;
        {
            EngineValues filled;
            filled.fill(value);
            engine.setValues(filled);
        }
        engine.applyParameters();
        // NaN, −inf and −3 clamp to 0, inf and 7 to 1, and a reference engine filled with that
        // clamped value must give identical targets.
        const double limited = value >= 1.0 ? 1.0 : 0.0;
        DspEngine reference;
        {
            EngineValues filled;
            filled.fill(limited);
            reference.setValues(filled);
        }
        reference.applyParameters();
        EXPECT_EQ(engine.getInputGainTarget(), reference.getInputGainTarget()) << value;
        EXPECT_EQ(engine.getMixTarget(), reference.getMixTarget()) << value;
        EXPECT_EQ(engine.getBypassTarget(), reference.getBypassTarget()) << value;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(engine.getCrossoverTarget(i), reference.getCrossoverTarget(i)) << value;
        EXPECT_EQ(engine.getBand(1).ratio, reference.getBand(1).ratio) << value;
        EXPECT_EQ(engine.getBand(1).attackCoefficient, reference.getBand(1).attackCoefficient) << value;
        EXPECT_EQ(engine.getBand(1).makeupTarget, reference.getBand(1).makeupTarget) << value;
        EXPECT_EQ(engine.getDistortionUnit(1)->getPendingType(),
                  reference.getDistortionUnit(1)->getPendingType());

        {
            EngineValues half;
            half.fill(0.5);
            engine.setValues(half);
        }
        engine.setValue(kBypassId, 0.0);
        engine.setValue(kMixId, 1.0);
        engine.applyParameters();
        double l = 0.0, r = 0.0;
        for (int n = 0; n < 4800; ++n) engine.processSample(0.1, 0.1, l, r, true);
        EXPECT_TRUE(std::isfinite(l) && std::isfinite(r)) << value;
        EXPECT_NE(l, 0.0) << value;
    }
}

// Without any set-up call the engine already runs at unity gain at defaults
// (an undesigned crossover would copy the input to all four bands: +12 dB).
TEST(EngineDefaults, UnityGainBeforeAnySetUp)
{
    // One test tone in each of three bands around the 150, 1000 and 6000 Hz defaults.
    for (double hz : {60.0, 1000.0, 9000.0}) {
        DspEngine engine;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int n = 0; n < 48000; ++n) {
            // Amplitude 0.01 is −40 dB, well under the default −18 dB threshold.
            const double x = 0.01 * std::sin(2.0 * kPi * hz * n / 48000.0);
            double l, r;
            engine.processSample(x, x, l, r, true);
            // Only the second half second is measured, after the start-up has settled; the ratio
            // must be within 0.01 dB of 0.
            if (n >= 24000) {
                inEnergy += x * x;
                outEnergy += l * l;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(outEnergy / inEnergy), 0.0, 0.01) << hz << " Hz";
    }
}

// The engine's mapping and the parameter table agree for every automatable
// parameter: what the engine runs with is the plain value a host shows.
TEST(EngineMapping, EveryParameterFollowsTheTable)
{
    using Observe = double (*)(const DspEngine&, int32_t band);
    using Expect = double (*)(double plain, double fs);
    struct Mapping {
        Observe observe;
        Expect expect;
    };
    // Each expect function turns a plain value into what the engine stores: percent for 0..100
    // ranges, gain for dB, coefficient for milliseconds at the test rate.
    const auto same = [](double plain, double) { return plain; };
    const auto gain = [](double plain, double) { return dbToGain(plain); };
    const auto percent = [](double plain, double) { return plain / 100.0; };
    const auto inverted = [](double plain, double) { return 1.0 - plain; };
    const auto coefficient = [](double plainMs, double fs) {
        return std::exp(-1.0 / (plainMs * fs * 0.001));
    };

    // Entries follow id order from 0 to kCrossover3Id, since global ids index this array directly.
    const Mapping global[kCrossover3Id + 1] = {
        {[](const DspEngine& e, int32_t) { return e.getBypassTarget(); }, same},
        {[](const DspEngine& e, int32_t) { return e.getInputGainTarget(); }, gain},
        {[](const DspEngine& e, int32_t) { return e.getOutputGainTarget(); }, gain},
        {[](const DspEngine& e, int32_t) { return e.getMixTarget(); }, percent},
        {[](const DspEngine& e, int32_t) { return e.getCrossoverTarget(0); }, same},
        {[](const DspEngine& e, int32_t) { return e.getCrossoverTarget(1); }, same},
        {[](const DspEngine& e, int32_t) { return e.getCrossoverTarget(2); }, same},
    };
    // Entries follow the per-band parameter order that bandParamOfId returns.
    const Mapping band[kParamsPerBand] = {
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).thresholdDb; }, same},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).ratio; }, same},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).attackCoefficient; }, coefficient},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).releaseCoefficient; }, coefficient},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).kneeDb; }, same},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).makeupTarget; }, gain},
        // A solo band stays audible and mutes the others.
        {[](const DspEngine& e, int32_t b) { return e.getBand((b + 1) % kNumBands).audibleTarget; },
         inverted},
        {[](const DspEngine& e, int32_t b) { return e.getBand(b).enabledTarget; }, inverted},
        {[](const DspEngine& e, int32_t b) { return double(e.getDistortionUnit(b)->getPendingType()); },
         same},
        {[](const DspEngine& e, int32_t b) { return e.getDistortionUnit(b)->getPendingPost() ? 1.0 : 0.0; },
         same},
        {[](const DspEngine& e, int32_t b) { return e.getDistortionUnit(b)->getDriveTarget(); }, percent},
        {[](const DspEngine& e, int32_t b) { return e.getDistortionUnit(b)->getMixTarget(); }, percent},
        {[](const DspEngine& e, int32_t b) { return e.getDistortionUnit(b)->getOutputGainTarget(); }, gain},
    };
    // The grid includes both sides of the 0.5 switch point and both range ends.
    const double grid[] = {0.0, 0.1, 0.25, 0.4999, 0.5, 0.77, 0.99, 1.0};
    for (const double fs : {44100.0, 192000.0}) {
        for (int32_t id = 0; id < kNumAutomatable; ++id) {
            const bool isBand = isBandParameterId(id);
            const Mapping& m = isBand ? band[bandParamOfId(id)] : global[id];
            const int32_t b = isBand ? bandOfId(id) : 0;
            for (const double v : grid) {
                SCOPED_TRACE(testing::Message() << "id " << id << " value " << v << " rate " << fs);
                DspEngine engine;
                // A fresh engine per value means only the one parameter under test differs from
                // defaults.
                ASSERT_TRUE(engine.setSampleRate(fs));
                engine.setValue(id, v);
                engine.applyParameters();
                const double expected = m.expect(normalizedToPlain(id, v), fs);
                EXPECT_NEAR(m.observe(engine, b), expected, 1e-12 * std::max(1.0, std::fabs(expected)));
            }
        }
    }
}
