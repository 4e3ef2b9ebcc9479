/*
 * Checks how DspEngine turns the normalized parameter values into its working state. The tests
 * cover the default values, the state a new engine starts in, the set-up for a sample rate, and
 * what applyParameters derives from each value. Tests write engine.values directly, call
 * applyParameters or setSampleRate, and then read the public targets, coefficients and band state
 * that processing smooths toward. Each case builds a fresh engine, so no check depends on an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"

using namespace Larkvane;

namespace {

// Converts decibels to a linear amplitude factor: -24 dB gives about 0.0631, and 0 dB gives 1.
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

void runFrames(DspEngine& engine, int frames, double input = 0.1)
{
    double l, r;
    // The right channel gets the negated input, so both channels carry a signal of the same level.
    for (int n = 0; n < frames; ++n) engine.processSample(input, -input, l, r, true);
}

} // namespace

TEST(EngineDefaults, DefaultValuesMatchTheParameterDefaults)
{
    const auto v = computeDefaultValues();
    EXPECT_EQ(v[kBypassId], 0.0);
    EXPECT_NEAR(v[kInputGainId], 0.5, 1e-12);
    EXPECT_NEAR(v[kOutputGainId], 0.5, 1e-12);
    EXPECT_NEAR(v[kMixId], 1.0, 1e-12);
    // The crossover values are geometric positions within their ranges: 40 × (500/40)^0.5233 ≈ 150
    // Hz, 500 × 8^(1/3) = 1000 Hz and 4000 × 4^0.2925 ≈ 6000 Hz.
    EXPECT_NEAR(v[kCrossover1Id], 0.5233166449, 1e-9);
    EXPECT_NEAR(v[kCrossover2Id], 0.3333333333, 1e-9);
    EXPECT_NEAR(v[kCrossover3Id], 0.2924812504, 1e-9);
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_NEAR(v[bandParameterId(b, kBandThreshold)], 0.7, 1e-9) << b;
        // Each band default traces to a round number. The ratio is 20^0.3667 ≈ 3:1, attack is 0.1
        // × 2000^0.6592 ≈ 15 ms, release is 10 × 200^0.5111 ≈ 150 ms, knee is 24 × 0.25 = 6 dB,
        // makeup is 36 × 1/3 − 12 = 0 dB and threshold is 60 × 0.7 − 60 = −18 dB.
        EXPECT_NEAR(v[bandParameterId(b, kBandRatio)], 0.3667257913, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandAttack)], 0.6592158393, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandRelease)], 0.5111151359, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandKnee)], 0.25, 1e-9) << b;
        EXPECT_NEAR(v[bandParameterId(b, kBandMakeup)], 0.3333333333, 1e-9) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandSolo)], 0.0) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandBypass)], 0.0) << b;
        EXPECT_EQ(v[bandParameterId(b, kBandDistortionType)], 0.0) << b;
    }
    for (int32_t id = 0; id < 59; ++id) {
        EXPECT_GE(v[id], 0.0) << id;
        EXPECT_LE(v[id], 1.0) << id;
        // Exact equality ties computeDefaultValues to defaultNormalized for every one of the 59
        // ids.
        EXPECT_EQ(v[id], defaultNormalized(id)) << id;
    }
}

// A fresh engine is in the state a 48000 Hz set-up leaves: coefficients set,
// parameters mapped, crossovers designed.
TEST(EngineDefaults, ConstructedEngineIsSetUpFor48kHz)
{
    DspEngine engine;
    EXPECT_EQ(engine.values, computeDefaultValues());
    EXPECT_EQ(engine.sampleRate, 48000.0);
    // Both follow exp(−1/(fs × time)): 48000 × 0.005 s gives exp(−1/240) ≈ 0.99584, and 48000 ×
    // 0.3 s gives exp(−1/14400) ≈ 0.99993.
    EXPECT_NEAR(engine.smoothingCoefficient, 0.9958420018, 1e-10);
    EXPECT_NEAR(engine.peakDecay, 0.9999305580, 1e-10);
    for (const BandState& band : engine.bands) {
        // At 48 kHz, exp(−1/(15 × 48)) ≈ 0.99861 for the 15 ms attack and exp(−1/(150 × 48)) ≈
        // 0.99986 for the 150 ms release.
        EXPECT_NEAR(band.attackCoefficient, 0.9986120752, 1e-10);
        EXPECT_NEAR(band.releaseCoefficient, 0.9998611208, 1e-10);
        EXPECT_NEAR(band.thresholdDb, -18.0, 1e-9);
        EXPECT_NEAR(band.ratio, 3.0, 1e-9);
        EXPECT_NEAR(band.kneeDb, 6.0, 1e-9);
        EXPECT_NEAR(band.makeupTarget, 1.0, 1e-12);
        // Smoothed values start equal to their targets, so a new engine does not glide in from
        // zero.
        EXPECT_EQ(band.makeup, band.makeupTarget);
    }
    const double expected[3] = {150.0, 1000.0, 6000.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(engine.crossoverTarget[i], expected[i], 1e-6);
        EXPECT_EQ(engine.crossoverFrequency[i], engine.crossoverTarget[i]);
    }
    // One designed coefficient from each network is enough to show the crossover was designed for
    // 48000 Hz.
    const CrossoverDesign design = designCrossover(engine.crossoverFrequency[2], 48000.0);
    EXPECT_EQ(engine.crossoverNetworks[0].stages[2].highPass[1].b0, design.highPass.b0);
    EXPECT_EQ(engine.crossoverNetworks[1].compensation[2].b0, design.allPass.b0);
    EXPECT_TRUE(engine.quiet);
    for (double meter : engine.meters) EXPECT_EQ(meter, 0.0);
    for (const auto& unit : engine.distortionUnits) ASSERT_NE(unit, nullptr);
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
        // Starting from 96000 Hz makes a refused rate visible, because the engine must keep the
        // 96000 Hz values and not fall back to the 48000 Hz ones.
        ASSERT_TRUE(engine.setSampleRate(96000.0));
        const double smoothing = engine.smoothingCoefficient;
        const double attack = engine.bands[0].attackCoefficient;
        // Both bounds are inclusive, so 1000 and 768000 Hz pass. Values just outside them, zero,
        // negatives, NaN and infinity fail and change nothing.
        EXPECT_EQ(engine.setSampleRate(c.fs), c.accepted) << c.fs;
        if (c.accepted) {
            EXPECT_EQ(engine.sampleRate, c.fs);
            EXPECT_DOUBLE_EQ(engine.smoothingCoefficient, std::exp(-1.0 / (c.fs * 0.005)));
            EXPECT_DOUBLE_EQ(engine.peakDecay, std::exp(-1.0 / (c.fs * 0.3)));
            EXPECT_EQ(engine.distortionUnits[3]->getSampleRate(), c.fs);
        } else {
            EXPECT_EQ(engine.sampleRate, 96000.0) << c.fs;
            EXPECT_EQ(engine.smoothingCoefficient, smoothing) << c.fs;
            EXPECT_EQ(engine.bands[0].attackCoefficient, attack) << c.fs;
        }
    }
}

TEST(EngineSampleRate, SetUpMapsAgainAndResets)
{
    DspEngine engine;
    runFrames(engine, 1000, 0.9);
    // A normalized attack of 0 is the 0.1 ms end of the range. It is set without calling
    // applyParameters, to show that setSampleRate maps the values again.
    engine.values[bandParameterId(1, kBandAttack)] = 0.0; // 0.1 ms
    ASSERT_TRUE(engine.setSampleRate(44100.0));
    // 0.1 ms at 44.1 samples per ms gives exp(−1/4.41), and smoothing is exp(−1/(44100 × 0.005)) =
    // exp(−1/220.5).
    EXPECT_DOUBLE_EQ(engine.bands[1].attackCoefficient, std::exp(-1.0 / (0.1 * 44.1)));
    EXPECT_NEAR(engine.smoothingCoefficient, std::exp(-1.0 / 220.5), 1e-15);
    // The earlier 1000 loud frames left running state behind. Set-up must clear the counter, the
    // meters and the filter memory, and redesign the crossover for the new rate.
    EXPECT_EQ(engine.sampleCounter, 0u);
    EXPECT_TRUE(engine.quiet);
    for (double meter : engine.meters) EXPECT_EQ(meter, 0.0);
    EXPECT_EQ(engine.crossoverNetworks[0].stages[0].lowPass[0].s1, 0.0);
    EXPECT_EQ(engine.crossoverNetworks[0].stages[0].lowPass[0].b0,
              designCrossover(engine.crossoverTarget[0], 44100.0).lowPass.b0);
}

TEST(EngineMapping, GlobalParameters)
{
    struct Case {
        int32_t id;
        double value;
        // A pointer to member lets one table check targets that live in different fields.
        double DspEngine::*member;
        double expected;
    };
    const Case cases[] = {
        {kInputGainId, 0.0, &DspEngine::inputGainTarget, dbToGain(-24.0)},
        {kInputGainId, 0.5, &DspEngine::inputGainTarget, 1.0},
        {kInputGainId, 1.0, &DspEngine::inputGainTarget, dbToGain(24.0)},
        {kOutputGainId, 0.25, &DspEngine::outputGainTarget, dbToGain(-12.0)},
        {kOutputGainId, 1.0, &DspEngine::outputGainTarget, dbToGain(24.0)},
        {kMixId, 0.3, &DspEngine::mixTarget, 0.3},
        {kMixId, 0.0, &DspEngine::mixTarget, 0.0},
        {kBypassId, 0.5, &DspEngine::bypassTarget, 1.0},
        {kBypassId, 0.4999, &DspEngine::bypassTarget, 0.0},
        {kBypassId, 1.0, &DspEngine::bypassTarget, 1.0},
        {kBypassId, std::numeric_limits<double>::quiet_NaN(), &DspEngine::bypassTarget, 0.0},
    };
    for (const Case& c : cases) {
        DspEngine engine;
        engine.values[c.id] = c.value;
        engine.applyParameters();
        // The tolerance scales with the expected value, so the +24 dB gain of about 15.85 is
        // checked to relative precision.
        EXPECT_NEAR(engine.*c.member, c.expected, 1e-12 * std::max(1.0, c.expected))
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
        for (int i = 0; i < 3; ++i) engine.values[kCrossover1Id + i] = c.v[i];
        engine.applyParameters();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(engine.crossoverTarget[i], c.expected[i], 1e-9 * c.expected[i])
                << c.fs << " crossover " << i;
    }
}

// Distinct values per band catch a band reading another band's block.
TEST(EngineMapping, BandCompressorSettings)
{
    DspEngine engine;
    ASSERT_TRUE(engine.setSampleRate(44100.0));
    for (int32_t b = 0; b < 4; ++b) {
        // Band b gets a base of 0.1, 0.3, 0.5 or 0.7, and each setting adds a different offset, so
        // any mix-up between bands or between settings changes a result.
        const double s = 0.1 + 0.2 * b;
        engine.values[bandParameterId(b, kBandThreshold)] = s;
        engine.values[bandParameterId(b, kBandRatio)] = s + 0.05;
        engine.values[bandParameterId(b, kBandAttack)] = s + 0.01;
        engine.values[bandParameterId(b, kBandRelease)] = s + 0.02;
        engine.values[bandParameterId(b, kBandKnee)] = s + 0.03;
        engine.values[bandParameterId(b, kBandMakeup)] = s + 0.04;
    }
    engine.applyParameters();
    for (int32_t b = 0; b < 4; ++b) {
        const double s = 0.1 + 0.2 * b;
        const BandState& band = engine.bands[b];
        // The expected formulas give each range: threshold −60..0 dB, ratio 1..20, attack 0.1..200
        // ms, release 10..2000 ms, knee 0..24 dB and makeup −12..+24 dB.
        EXPECT_NEAR(band.thresholdDb, 60.0 * s - 60.0, 1e-12) << b;
        EXPECT_NEAR(band.ratio, std::pow(20.0, s + 0.05), 1e-12) << b;
        EXPECT_NEAR(band.attackCoefficient, std::exp(-1.0 / (0.1 * std::pow(2000.0, s + 0.01) * 44.1)), 1e-14)
            << b;
        EXPECT_NEAR(band.releaseCoefficient, std::exp(-1.0 / (10.0 * std::pow(200.0, s + 0.02) * 44.1)),
                    1e-14)
            << b;
        EXPECT_NEAR(band.kneeDb, 24.0 * (s + 0.03), 1e-12) << b;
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
    const Case cases[] = {{0.0, true, 0.1}, {1.0, true, 200.0}, {0.0, false, 10.0}, {1.0, false, 2000.0}};
    for (const Case& c : cases) {
        DspEngine engine;
        engine.values[bandParameterId(2, c.attack ? kBandAttack : kBandRelease)] = c.v;
        engine.applyParameters();
        const double got = c.attack ? engine.bands[2].attackCoefficient : engine.bands[2].releaseCoefficient;
        // The default rate of 48 kHz is 48 samples per ms, so each end time t gives exp(−1/(t ×
        // 48)).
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
    // When any band is soloed, only the soloed bands are audible, and with none soloed all four
    // are. Solo and bypass both switch at 0.5, and bypass clears only enabled, never audible.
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
            engine.values[bandParameterId(b, kBandSolo)] = c.solo[b];
            engine.values[bandParameterId(b, kBandBypass)] = c.bypass[b];
        }
        engine.applyParameters();
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(engine.bands[b].audibleTarget, c.audible[b]) << "band " << b;
            EXPECT_EQ(engine.bands[b].enabledTarget, c.enabled[b]) << "band " << b;
        }
    }
}

TEST(EngineMapping, DistortionTypeRounding)
{
    struct Case {
        double value;
        int32_t type;
    };
    // The type is the value times 32, rounded with halves going up and clamped to 0..32. So 1/64
    // gives 0.5 → 1, 0.99/64 gives 0.495 → 0 and 31.5/32 gives 31.5 → 32. Negative values give 0
    // and 7 gives 32, while NaN and infinity both give 0.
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
        // Bands 0 to 3 get types 6 to 9, and post-compression alternates on either side of the 0.5
        // switch point.
        engine.values[bandParameterId(b, kBandDistortionType)] = (6.0 + b) / 32.0;
        engine.values[bandParameterId(b, kBandPostCompression)] = b % 2 == 0 ? 0.5 : 0.4999;
        engine.values[bandParameterId(b, kBandDrive)] = 0.1 * (b + 1);
        engine.values[bandParameterId(b, kBandDistortionMix)] = 0.2 * (b + 1);
        engine.values[bandParameterId(b, kBandDistortionOutput)] = b / 3.0;
    }
    engine.applyParameters();
    for (int32_t b = 0; b < 4; ++b) {
        const DistortionUnit& unit = *engine.distortionUnits[b];
        EXPECT_EQ(unit.getPendingType(), 6 + b) << b;
        EXPECT_EQ(unit.getPendingPost(), b % 2 == 0) << b;
        EXPECT_NEAR(unit.getDriveTarget(), 0.1 * (b + 1), 1e-15) << b;
        EXPECT_NEAR(unit.getMixTarget(), 0.2 * (b + 1), 1e-15) << b;
        // Distortion output is linear in decibels over −24..+12 dB, so b/3 gives 36 × b/3 − 24 =
        // 12b − 24 dB.
        EXPECT_NEAR(unit.getOutputGainTarget(), dbToGain(12.0 * b - 24.0), 1e-12) << b;
    }
    // Output gain range ends.
    EXPECT_NEAR(engine.distortionUnits[0]->getOutputGainTarget(), 0.0630957344, 1e-10);
    EXPECT_NEAR(engine.distortionUnits[3]->getOutputGainTarget(), 3.9810717055, 1e-10);

    // A drive change alone leaves type and position as they are.
    engine.values[bandParameterId(2, kBandDrive)] = 0.9;
    engine.applyParameters();
    // Band 2 keeps type 8, and it stays in the post position because 2 is even.
    EXPECT_EQ(engine.distortionUnits[2]->getPendingType(), 8);
    EXPECT_TRUE(engine.distortionUnits[2]->getPendingPost());
}

// Mapping only sets targets: smoothed values and filter states stay put.
TEST(EngineMapping, LeavesSmoothedValuesAndStatesAlone)
{
    DspEngine engine;
    // 500 frames at 0.5 put state into the filters and the band 0 compressor, so the checks below
    // can tell an unchanged value from a reset one.
    runFrames(engine, 500, 0.5);
    const double state = engine.crossoverNetworks[0].stages[0].lowPass[0].s1;
    const double reduction = engine.bands[0].gainReductionDb;
    ASSERT_NE(state, 0.0);
    ASSERT_GT(reduction, 0.0);

    engine.values[kInputGainId] = 1.0;
    engine.values[kCrossover1Id] = 1.0;
    engine.values[bandParameterId(0, kBandMakeup)] = 1.0;
    engine.values[bandParameterId(0, kBandBypass)] = 1.0;
    engine.applyParameters();

    // inputGain still holds its old smoothed 1.0 while the target has moved to +24 dB. Likewise
    // crossover 0 still sits at 150 Hz, and makeup and enabled keep 1.0.
    EXPECT_EQ(engine.inputGain, 1.0);
    EXPECT_NE(engine.inputGainTarget, 1.0);
    EXPECT_NEAR(engine.crossoverFrequency[0], 150.0, 1e-6);
    EXPECT_EQ(engine.bands[0].makeup, 1.0);
    EXPECT_EQ(engine.bands[0].enabled, 1.0);
    EXPECT_EQ(engine.bands[0].gainReductionDb, reduction);
    EXPECT_EQ(engine.crossoverNetworks[0].stages[0].lowPass[0].s1, state);
}

// Values outside 0..1 or not finite are read as the nearest valid value, so
// targets stay finite and in range and the audio keeps flowing.
TEST(EngineMapping, InvalidValuesGiveValidTargets)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 7.0, -3.0};
    for (double value : bad) {
        DspEngine engine;
        engine.values.fill(value);
        engine.applyParameters();
        // Comparisons with NaN are false, so NaN, −infinity and −3 are expected to map like 0,
        // while +infinity and 7 map like 1.
        const double limited = value >= 1.0 ? 1.0 : 0.0;
        DspEngine reference;
        reference.values.fill(limited);
        reference.applyParameters();
        EXPECT_EQ(engine.inputGainTarget, reference.inputGainTarget) << value;
        EXPECT_EQ(engine.mixTarget, reference.mixTarget) << value;
        EXPECT_EQ(engine.bypassTarget, reference.bypassTarget) << value;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(engine.crossoverTarget[i], reference.crossoverTarget[i]) << value;
        EXPECT_EQ(engine.bands[1].ratio, reference.bands[1].ratio) << value;
        EXPECT_EQ(engine.bands[1].attackCoefficient, reference.bands[1].attackCoefficient) << value;
        EXPECT_EQ(engine.bands[1].makeupTarget, reference.bands[1].makeupTarget) << value;
        EXPECT_EQ(engine.distortionUnits[1]->getPendingType(),
                  reference.distortionUnits[1]->getPendingType());

        // After the bad values, ordinary settings with bypass off and full mix must give finite,
        // nonzero output.
        engine.values.fill(0.5);
        engine.values[kBypassId] = 0.0;
        engine.values[kMixId] = 1.0;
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
    // Tones at 60, 1000 and 9000 Hz check the summed bands across the spectrum, with 1000 Hz
    // sitting right on the middle crossover.
    for (double hz : {60.0, 1000.0, 9000.0}) {
        DspEngine engine;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int n = 0; n < 48000; ++n) {
            const double x = 0.01 * std::sin(2.0 * 3.14159265358979323846 * hz * n / 48000.0);
            double l, r;
            engine.processSample(x, x, l, r, true);
            // Only the second half-second is measured, so the filters' start-up transient does not
            // count.
            if (n >= 24000) {
                inEnergy += x * x;
                outEnergy += l * l;
            }
        }
        // The ratio of output energy to input energy, in decibels, must be within 0.01 dB of zero.
        EXPECT_NEAR(10.0 * std::log10(outEnergy / inEnergy), 0.0, 0.01) << hz << " Hz";
    }
}
