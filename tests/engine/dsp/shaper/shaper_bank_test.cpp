#include "engine/dsp/shaper/ShaperBank.h"
#include "engine/dsp/shaper/ShaperCurvesAvx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>
#include "core/model/MathConstants.h"

using Larkvane::ShaperBank;
namespace DistortionType = Larkvane::DistortionType;
using Larkvane::ShaperChannel;

namespace {

const double kHalfDriveGain = std::sqrt(40.0); // 40^0.5

ShaperBank preparedBank(double fs = 48000.0)
{
    ShaperBank bank;
    bank.prepare(fs);
    return bank;
}

bool isSubnormalOrTiny(double v) { return v != 0.0 && std::fabs(v) < 1e-24; }

bool anyStateTiny(const ShaperChannel& s)
{
    return isSubnormalOrTiny(s.envelope) || isSubnormalOrTiny(s.previousInput) ||
           isSubnormalOrTiny(s.memory) || isSubnormalOrTiny(s.slewOutput) || isSubnormalOrTiny(s.gateGain) ||
           isSubnormalOrTiny(s.toneState) || isSubnormalOrTiny(s.dcInput) || isSubnormalOrTiny(s.dcOutput);
}

bool isCleared(const ShaperChannel& s)
{
    return s.envelope == 0.0 && s.previousInput == 0.0 && s.memory == 0.0 && s.slewOutput == 0.0 &&
           s.gateGain == 0.0 && s.toneState == 0.0 && s.dcInput == 0.0 && s.dcOutput == 0.0 && !s.gateOpen;
}

} // namespace

TEST(ShaperBankPrepare, CoefficientsAt48k)
{
    const ShaperBank bank = preparedBank(48000.0);
    EXPECT_NEAR(bank.getDcCoefficient(), 0.9984304367, 1e-10);
    EXPECT_NEAR(bank.getEnvelopeAttack(), 0.9862071167, 1e-10);
    EXPECT_NEAR(bank.getEnvelopeRelease(), 0.9997222608, 1e-10);
    EXPECT_NEAR(bank.getGateCoefficient(), 0.9492497594, 1e-10);
    EXPECT_NEAR(bank.getTapeCoefficient(), 0.7900812829, 1e-10);
    EXPECT_NEAR(bank.getIronCoefficient(), 0.9844147634, 1e-10);
    EXPECT_NEAR(bank.getScreamCoefficient(), 0.6577837688, 1e-10);

    struct Row {
        int type;
        double pole;
    };
    const Row rows[] = {
        {6, 0.3078639713},  {7, 0.1823739516},  {8, 0.4867774137},  {9, 0.3999971498},  {10, 0.5197026440},
        {11, 0.2078795764}, {12, 0.1599977199}, {13, 0.1080355655}, {14, 0.2369522505}, {15, 0.1599977199},
        {16, 0.3078639713}, {17, 0.3509198072}, {18, 0.1080355655},
    };
    for (const Row& r : rows) EXPECT_NEAR(bank.getToneCoefficient(r.type), r.pole, 1e-10) << r.type;
    for (int t = 0; t < 6; ++t) EXPECT_EQ(bank.getToneCoefficient(t), 0.0) << t;
    for (int t = DistortionType::HardClip; t <= DistortionType::LastShaper; ++t)
        EXPECT_EQ(bank.getToneCoefficient(t), 0.0) << t;
    for (int t : {-1, Larkvane::kDistortionTypeCount, 1000}) EXPECT_EQ(bank.getToneCoefficient(t), 0.0) << t;
}

TEST(ShaperBankPrepare, CornersAboveFortyFivePercentOfTheRateAreCapped)
{
    // At 32000 Hz the cap is 14400 Hz: 17000 Hz is designed there, 14000 Hz is not capped.
    const ShaperBank bank = preparedBank(32000.0);
    const double capped = std::exp(-2.0 * Larkvane::kPi * 0.45);
    for (int t : {13, 18}) EXPECT_DOUBLE_EQ(bank.getToneCoefficient(t), capped) << t;
    for (int t : {12, 15})
        EXPECT_DOUBLE_EQ(bank.getToneCoefficient(t), std::exp(-2.0 * Larkvane::kPi * 14000.0 / 32000.0)) << t;
    EXPECT_DOUBLE_EQ(bank.getToneCoefficient(6), std::exp(-2.0 * Larkvane::kPi * 9000.0 / 32000.0));
    // At 8000 Hz every corner sits at the cap.
    const ShaperBank low = preparedBank(8000.0);
    for (int t = DistortionType::FirstShaper; t <= DistortionType::ConsoleDrive; ++t)
        EXPECT_DOUBLE_EQ(low.getToneCoefficient(t), capped) << t;
}

TEST(ShaperBankPrepare, BadRatesPrepareForOneThousandHertz)
{
    const ShaperBank reference = preparedBank(1000.0);
    for (double fs : {500.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        const ShaperBank bank = preparedBank(fs);
        EXPECT_EQ(bank.getSampleRate(), 1000.0) << fs;
        EXPECT_EQ(bank.getDcCoefficient(), reference.getDcCoefficient()) << fs;
        EXPECT_EQ(bank.getToneCoefficient(13), reference.getToneCoefficient(13)) << fs;
    }
}

// Curve values at drive 0.5 for Y = 0.5, -0.5 and 2 with e = 0.1 and
// g = 40^0.5, evaluated on a fresh channel with x = Y / g.
struct CurveRow {
    int type;
    double atHalf, atMinusHalf, atTwo;
};

class ShaperCurve : public ::testing::TestWithParam<CurveRow> {};

TEST_P(ShaperCurve, MatchesReferenceValues)
{
    const CurveRow row = GetParam();
    const ShaperBank bank = preparedBank(48000.0);
    const double ys[3] = {0.5, -0.5, 2.0};
    const double expected[3] = {row.atHalf, row.atMinusHalf, row.atTwo};
    for (int i = 0; i < 3; ++i) {
        ShaperChannel s;
        const double y = bank.curve(s, row.type, ys[i] / kHalfDriveGain, ys[i], 0.5, kHalfDriveGain, 0.1);
        EXPECT_NEAR(y, expected[i], 1e-9) << "type " << row.type << " Y " << ys[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllShaperTypes, ShaperCurve,
    ::testing::Values(CurveRow{6, 0.4631503559, -0.6049752913, 0.7895497979},
                      CurveRow{7, 0.5377780276, -0.5377780276, 0.7044457258},
                      CurveRow{8, 0.5013822047, -0.4046695633, 0.8119404010},
                      CurveRow{9, 0.3934693403, -0.3624585813, 0.8646647168},
                      CurveRow{10, 0.5657588532, -0.3624744845, 0.7918850733},
                      CurveRow{11, 0.7485429146, -0.7485429146, 0.8159263281},
                      CurveRow{12, 0.2950819672, -0.2950819672, 0.5294117647},
                      CurveRow{13, 0.5, -0.5, 0.9399961110},
                      CurveRow{14, 0.3896466691, -0.4024141843, 0.8270795586},
                      CurveRow{15, 0.4523400162, -0.3534373262, 0.8615132337},
                      // Types with a memory: first sample from a cleared channel.
                      CurveRow{16, 0.4619412832, -0.4619412832, 0.9320952363},
                      CurveRow{17, 0.4629558416, -0.4629558416, 0.9630900286},
                      CurveRow{18, 0.5869793938, -0.5869793938, 1.0945386977}, CurveRow{19, 0.5, -0.5, 1.0},
                      CurveRow{20, 0.4472135955, -0.4472135955, 0.8944271910},
                      CurveRow{21, 0.6875, -0.6875, 1.0},
                      CurveRow{22, 0.4794255386, -0.4794255386, 0.9092974268}, CurveRow{23, 0.5, -0.5, 0.0},
                      CurveRow{24, 0.5, -0.5, 0.0}, CurveRow{25, 0.4621171573, 0.0, 0.9640275801},
                      CurveRow{26, 0.6238581623, 0.6238581623, 1.3014372331},
                      CurveRow{27, 0.2913126125, -0.2913126125, 0.9468060128}, CurveRow{28, 0.5, -0.5, 1.0},
                      CurveRow{29, 0.5077974792, -0.5077974792, 0.9922177801},
                      CurveRow{30, 0.0363522893, -0.0363522893, 0.0506745183}, // gate opening
                      CurveRow{31, 0.03, -0.03, 0.03},                         // slew limited
                      CurveRow{32, 0.5370495670, -0.5370495670, 0.9836748577}),
    [](const ::testing::TestParamInfo<CurveRow>& info) { return "Type" + std::to_string(info.param.type); });

TEST(ShaperCurveDetail, WrapAndFoldPoints)
{
    const ShaperBank bank = preparedBank();
    struct Row {
        int type;
        double Y;
        double expected;
    };
    const Row rows[] = {
        {24, 1.0, -1.0},  {24, -1.0, -1.0}, {24, 0.999, 0.999}, {24, 3.0, -1.0},
        {23, 1.0, 1.0},   {23, -1.0, -1.0}, {23, 3.0, -1.0},    {23, 4.0, 0.0},
        {13, 0.72, 0.72}, {13, -0.0, -0.0}, {19, -64.0, -1.0},  {21, 5.0, 1.0},
    };
    for (const Row& r : rows) {
        ShaperChannel s;
        const double y = bank.curve(s, r.type, 0.0, r.Y, 0.5, 1.0, 0.1);
        EXPECT_DOUBLE_EQ(y, r.expected) << "type " << r.type << " Y " << r.Y;
        EXPECT_EQ(std::signbit(y), std::signbit(r.expected)) << "type " << r.type << " Y " << r.Y;
    }
}

TEST(ShaperCurveDetail, BitCrushAndXorQuantise)
{
    const ShaperBank bank = preparedBank();
    ShaperChannel s;
    // Drive 1: steps of 0.5.
    const double coarse[][2] = {{0.2, 0.0}, {0.3, 0.5}, {0.74, 0.5}, {0.75, 1.0}, {-0.3, -0.5}, {-0.8, -1.0}};
    for (const auto& c : coarse) EXPECT_EQ(bank.curve(s, 28, 0, c[0], 1.0, 1, 0), c[1]) << c[0];
    // Drive 0: steps of 1/32768.
    EXPECT_EQ(bank.curve(s, 28, 0, 0.3, 0.0, 1, 0), std::round(0.3 * 32768.0) / 32768.0);
    EXPECT_EQ(bank.curve(s, 28, 0, 1.5 / 32768.0, 0.0, 1, 0), 2.0 / 32768.0);
    // XOR worked example: k 16384, mask 255.
    EXPECT_EQ(bank.curve(s, 29, 0, 0.5, 0.5, 1, 0), 16639.0 / 32767.0);
    EXPECT_EQ(bank.curve(s, 29, 0, 1e-6, 0.5, 1, 0), 0.0);
    // Out-of-range drives cannot reach the integer conversions.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double d : {nan, -3.0, 7.0, 1e300}) {
        EXPECT_TRUE(std::isfinite(bank.curve(s, 28, 0, 0.3, d, 1, 0))) << d;
        EXPECT_TRUE(std::isfinite(bank.curve(s, 29, 0, 0.3, d, 1, 0))) << d;
    }
}

TEST(ShaperCurveDetail, SlewLimitScalesWithRate)
{
    struct Row {
        double fs;
        double drive;
        double step;
    };
    const Row rows[] = {{48000, 0.0, 0.3}, {48000, 1.0, 0.003}, {96000, 0.0, 0.15}, {96000, 1.0, 0.0015}};
    for (const Row& r : rows) {
        const ShaperBank bank = preparedBank(r.fs);
        ShaperChannel s;
        EXPECT_NEAR(bank.curve(s, 31, 0, 10.0, r.drive, 1, 0), r.step, 1e-15) << r.fs << " " << r.drive;
        EXPECT_NEAR(bank.curve(s, 31, 0, 10.0, r.drive, 1, 0), 2 * r.step, 1e-15) << r.fs << " " << r.drive;
        EXPECT_NEAR(bank.curve(s, 31, 0, -10.0, r.drive, 1, 0), r.step, 1e-15) << r.fs << " " << r.drive;
    }
}

TEST(ShaperCurveDetail, GateHysteresisFollowsEnvelope)
{
    const ShaperBank bank = preparedBank();
    ShaperChannel s;
    // Drive 1: opens above 0.071, closes below 0.55 of that.
    struct Step {
        double e;
        bool open;
    };
    const Step steps[] = {{0.05, false},  {0.0711, true}, {0.05, true},
                          {0.0391, true}, {0.039, false}, {0.06, false}};
    for (const Step& st : steps) {
        bank.curve(s, 30, 0, 0.5, 1.0, 1, st.e);
        EXPECT_EQ(s.gateOpen, st.open) << st.e;
    }
    // Drive 0: opens above 0.001.
    ShaperChannel t;
    bank.curve(t, 30, 0, 0.5, 0.0, 1, 0.00101);
    EXPECT_TRUE(t.gateOpen);
}

TEST(ShaperBankSample, InputsAreSanitisedAndLimited)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type) {
        ShaperBank a = preparedBank();
        ShaperBank b = preparedBank();
        // Non-finite inputs count as 0: a cleared channel stays silent and cleared.
        EXPECT_EQ(a.shapeSample(0, type, inf, 0.5, kHalfDriveGain, 0.44), 0.0) << type;
        EXPECT_EQ(a.shapeSample(1, type, nan, 0.5, kHalfDriveGain, 0.44), 0.0) << type;
        EXPECT_TRUE(isCleared(a.channel(0)) && isCleared(a.channel(1))) << type;
        // Beyond +-8 the input is limited.
        EXPECT_EQ(a.shapeSample(0, type, 100.0, 0.5, kHalfDriveGain, 0.44),
                  b.shapeSample(0, type, 8.0, 0.5, kHalfDriveGain, 0.44))
            << type;
        EXPECT_EQ(a.shapeSample(0, type, -1e300, 0.5, kHalfDriveGain, 0.44),
                  b.shapeSample(0, type, -8.0, 0.5, kHalfDriveGain, 0.44))
            << type;
    }
}

TEST(ShaperBankSample, NonFiniteValueResetsChannelInsteadOfPoisoningIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int type :
         {DistortionType::ValveWarm, DistortionType::TapeSaturation, DistortionType::TransformerIron,
          DistortionType::ZeroGate, DistortionType::SlewDrive, DistortionType::FeedbackScream}) {
        for (double badGain : {nan, inf}) {
            ShaperBank bank = preparedBank();
            ShaperBank fresh = preparedBank();
            for (int i = 0; i < 100; ++i)
                bank.shapeSample(0, type, 0.3 * std::sin(i * 0.1), 0.5, kHalfDriveGain, 0.44);
            EXPECT_EQ(bank.shapeSample(0, type, 0.3, 0.5, kHalfDriveGain, badGain), 0.0) << type;
            EXPECT_TRUE(isCleared(bank.channel(0))) << type;
            // The next sample runs as on a fresh channel.
            EXPECT_EQ(bank.shapeSample(0, type, 0.25, 0.5, kHalfDriveGain, 0.44),
                      fresh.shapeSample(0, type, 0.25, 0.5, kHalfDriveGain, 0.44))
                << type;
        }
    }
    // A non-finite input gain is limited like any other gained value.
    ShaperBank bank = preparedBank();
    EXPECT_TRUE(std::isfinite(bank.shapeSample(0, 12, 0.3, 0.5, nan, 0.44)));
}

TEST(ShaperBankSample, OutOfRangeIndicesReachNoTable)
{
    ShaperBank bank = preparedBank();
    bank.shapeSample(0, 12, 0.4, 0.5, kHalfDriveGain, 0.44);
    const ShaperChannel before = bank.channel(0);
    for (int channel : {-1, 2, 1 << 30}) {
        EXPECT_EQ(bank.shapeSample(channel, 12, 0.4, 0.5, kHalfDriveGain, 0.44), 0.0) << channel;
    }
    EXPECT_EQ(bank.channel(0).toneState, before.toneState);
    EXPECT_TRUE(isCleared(bank.channel(1)));
    const ShaperBank reference = preparedBank();
    for (int t = 0; t < Larkvane::kDistortionTypeCount; ++t)
        EXPECT_EQ(bank.getToneCoefficient(t), reference.getToneCoefficient(t)) << t;
    EXPECT_EQ(bank.getScreamCoefficient(), reference.getScreamCoefficient());
    // Types outside the bank take y = x and no tone filter.
    for (int type : {-7, 0, DistortionType::FirstShaper - 1, DistortionType::LastShaper + 1, 1 << 30}) {
        ShaperBank b = preparedBank();
        EXPECT_EQ(b.shapeSample(1, type, 0.5, 0.5, kHalfDriveGain, 1.0), 0.5) << type;
    }
}

TEST(ShaperBankSample, SilenceResetLeavesChannelCleared)
{
    ShaperBank bank = preparedBank();
    // Exact silence on a cleared channel: 0 out, still cleared.
    EXPECT_EQ(bank.shapeSample(0, 8, 0.0, 0.5, kHalfDriveGain, 0.44), 0.0);
    EXPECT_TRUE(isCleared(bank.channel(0)));
    // A tiny non-zero input keeps the channel running.
    bank.shapeSample(0, 8, 1e-30, 0.5, kHalfDriveGain, 0.44);
    EXPECT_EQ(bank.channel(0).previousInput, 1e-30);
    bank.shapeSample(0, 8, 1e-20, 0.5, kHalfDriveGain, 0.44);
    EXPECT_GT(bank.channel(0).envelope, 0.0);
    // Once everything has fallen below 1e-24, exact silence clears it again.
    for (int i = 0; i < 48000 && !isCleared(bank.channel(0)); ++i)
        bank.shapeSample(0, 8, 0.0, 0.5, kHalfDriveGain, 0.44);
    EXPECT_TRUE(isCleared(bank.channel(0)));
}

// Per type: after a burst, silence decays to exactly 0 with no state ever
// lingering below 1e-24, and the channel ends cleared.
class ShaperDecay : public ::testing::TestWithParam<int> {};

TEST_P(ShaperDecay, SilenceAfterSignalSettlesToExactZero)
{
    const int type = GetParam();
    ShaperBank bank = preparedBank();
    for (double drive : {0.0, 1.0}) {
        const double g = std::pow(40.0, drive);
        const double og = 0.92 * std::pow(40.0, -0.4 * drive);
        for (int i = 0; i < 4800; ++i)
            bank.shapeSample(0, type, 0.7 * std::sin(2 * Larkvane::kPi * 220.0 * i / 48000.0) + 0.1, drive, g,
                             og);
        double last = 1.0;
        bool tiny = false;
        for (int i = 0; i < 6 * 48000; ++i) {
            last = bank.shapeSample(0, type, 0.0, drive, g, og);
            tiny = tiny || anyStateTiny(bank.channel(0));
        }
        EXPECT_FALSE(tiny) << "drive " << drive;
        EXPECT_EQ(last, 0.0) << "drive " << drive;
        EXPECT_TRUE(isCleared(bank.channel(0))) << "drive " << drive;
    }
}

INSTANTIATE_TEST_SUITE_P(AllShaperTypes, ShaperDecay,
                         ::testing::Range<int>(DistortionType::FirstShaper, DistortionType::LastShaper + 1));

TEST(ShaperBankSample, ChannelsAreIndependentAndClearedOnPrepare)
{
    ShaperBank bank = preparedBank();
    ShaperBank fresh = preparedBank();
    for (int i = 0; i < 50; ++i) bank.shapeSample(1, 16, 0.5, 0.5, kHalfDriveGain, 0.44);
    EXPECT_TRUE(isCleared(bank.channel(0)));
    EXPECT_EQ(bank.shapeSample(0, 16, 0.2, 0.5, kHalfDriveGain, 0.44),
              fresh.shapeSample(0, 16, 0.2, 0.5, kHalfDriveGain, 0.44));
    bank.clearChannel(1);
    EXPECT_TRUE(isCleared(bank.channel(1)));
    bank.shapeSample(1, 16, 0.5, 0.5, kHalfDriveGain, 0.44);
    bank.prepare(44100.0);
    EXPECT_TRUE(isCleared(bank.channel(0)) && isCleared(bank.channel(1)));
}

namespace {

// Left and right differ in timing so each channel's silence reset, bad
// sample and limit fall on samples where the other channel plays on:
// noise with level steps, inputs beyond +-8, a non-finite sample on each
// side, and stretches of exact silence long enough to reset.
struct StereoFixture {
    std::vector<double> left, right;
};

StereoFixture stereoFixture()
{
    StereoFixture f;
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const double levels[] = {0.3, 2.0, 0.02, 12.0, 0.6};
    for (int i = 0; i < 60000; ++i) {
        const double level = levels[(i / 4000) % 5];
        double l = level * noise(), r = 0.7 * level * noise();
        if (i >= 20000 && i < 44000) l = 0.0; // left resets while right plays
        if (i >= 50000) r = 0.0;              // then right resets
        f.left.push_back(l);
        f.right.push_back(r);
    }
    f.left[7000] = std::numeric_limits<double>::quiet_NaN();
    f.right[9000] = std::numeric_limits<double>::infinity();
    f.left[45000] = -1e300;
    return f;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Types whose curves call no tanh, expm1, atan or sin: the paired path gives their bits.
bool exactType(int type)
{
    for (int t : {12, 19, 20, 21, 23, 24, 28, 29})
        if (t == type) return true;
    return false;
}

// Largest difference the short functions (1e-12 relative) may make at the
// output, through the curves' gains and the filters' memories.
constexpr double kPairBound = 1e-10;

} // namespace

// The paired path against two scalar channels, for every type and for a
// held and a gliding drive: exact types bit for bit (outputs and every
// state), the others within the bound, and both paths reset the same
// channels on the same samples.
TEST(ShaperBankPair, MatchesTheScalarChannels)
{
    const StereoFixture f = stereoFixture();
    for (int type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type) {
        for (bool gliding : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (gliding ? " gliding" : " held"));
            ShaperBank paired = preparedBank(44100.0);
            ShaperBank scalar = preparedBank(44100.0);
            double worst = 0.0;
            size_t mismatches = 0;
            for (size_t i = 0; i < f.left.size(); ++i) {
                const double drive = gliding ? 0.5 + 0.5 * std::sin(i * 0.0003) : 0.7;
                const double g = std::exp(drive * std::log(40.0));
                const double og = 0.92 * std::exp(drive * -0.4 * std::log(40.0));
                double l = f.left[i], r = f.right[i];
                paired.shapePair(type, l, r, drive, g, og);
                const double sl = scalar.shapeSample(0, type, f.left[i], drive, g, og);
                const double sr = scalar.shapeSample(1, type, f.right[i], drive, g, og);
                const ShaperChannel pc[2] = {paired.channel(0), paired.channel(1)};
                const ShaperChannel sc[2] = {scalar.channel(0), scalar.channel(1)};
                for (int c = 0; c < 2; ++c) {
                    EXPECT_EQ(isCleared(pc[c]), isCleared(sc[c])) << "sample " << i << " channel " << c;
                    EXPECT_EQ(pc[c].gateOpen, sc[c].gateOpen) << "sample " << i << " channel " << c;
                }
                if (exactType(type)) {
                    const bool same = sameBits(l, sl) && sameBits(r, sr) &&
                                      std::memcmp(&pc[0], &sc[0], offsetof(ShaperChannel, gateOpen)) == 0 &&
                                      std::memcmp(&pc[1], &sc[1], offsetof(ShaperChannel, gateOpen)) == 0;
                    if (!same && mismatches++ < 3) ADD_FAILURE() << "sample " << i << ": " << l << " " << sl;
                } else {
                    worst = std::max({worst, std::fabs(l - sl), std::fabs(r - sr)});
                }
                if (::testing::Test::HasFailure()) break;
            }
            EXPECT_LE(worst, kPairBound);
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

// The drive terms the paired path computes once per drive value are the
// ones the per-sample code computes, at the drives' ends and in between.
// Valve Push-Pull's constants 2 (1 - tanh(0.24)^2) and tanh(0.24)^2 are the
// correctly rounded values (long double has 11 more bits, enough here).
TEST(ShaperBankPair, PushPullConstantsAreCorrectlyRounded)
{
    const long double tb = tanhl(static_cast<long double>(0.24));
    const struct {
        const char* name;
        double constant;
        long double exact;
    } cases[] = {
        {"twice sech^2", Larkvane::ShaperPairDetail::kPushPullTwiceSechSquared, 2.0L * (1.0L - tb * tb)},
        {"tanh^2", Larkvane::ShaperPairDetail::kPushPullTanhSquared, tb * tb}};
    for (const auto& c : cases) {
        const long double error = std::fabs(static_cast<long double>(c.constant) - c.exact);
        const double below = std::nextafter(c.constant, 0.0), above = std::nextafter(c.constant, 10.0);
        EXPECT_LE(error, std::fabs(static_cast<long double>(below) - c.exact)) << c.name;
        EXPECT_LE(error, std::fabs(static_cast<long double>(above) - c.exact)) << c.name;
    }
}

TEST(ShaperBankPair, DriveTermsFollowEveryDriveChange)
{
    for (int type : {28, 29, 31, 6}) {
        ShaperBank paired = preparedBank(96000.0);
        ShaperBank scalar = preparedBank(96000.0);
        for (double drive :
             {0.0, 1.0, 0.37, 0.37, 2.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 0.9}) {
            for (int i = 0; i < 5; ++i) {
                const double x = 0.05 * (i + 1) * (i % 2 ? -1 : 1);
                double l = x, r = -0.5 * x;
                paired.shapePair(type, l, r, drive, 30.0, 0.5);
                const double sl = scalar.shapeSample(0, type, x, drive, 30.0, 0.5);
                const double sr = scalar.shapeSample(1, type, -0.5 * x, drive, 30.0, 0.5);
                if (type == 6) {
                    EXPECT_NEAR(l, sl, kPairBound) << type << " drive " << drive;
                    EXPECT_NEAR(r, sr, kPairBound) << type << " drive " << drive;
                } else {
                    EXPECT_TRUE(sameBits(l, sl) && sameBits(r, sr)) << type << " drive " << drive;
                }
            }
        }
    }
}

TEST(ShaperBankPair, TypesOutsideTheBankPassTheLimitedInput)
{
    for (int type : {-7, 0, DistortionType::FirstShaper - 1, DistortionType::LastShaper + 1}) {
        ShaperBank bank = preparedBank();
        double l = 0.5, r = -20.0;
        bank.shapePair(type, l, r, 0.5, kHalfDriveGain, 1.0);
        EXPECT_EQ(l, 0.5) << type;
        EXPECT_EQ(r, -8.0) << type;
    }
}

namespace {

// A stereo run with every event the block path must meet at the very frame:
// both channels quiet and then silent from the start; a clipping
// stretch; infinite output gains that reset both channels, a huge one that
// overflows in the loud channel only; a left channel
// that decays to tiny values and then resets on exact silence while the
// right plays; non-finite input samples, a NaN input gain and a NaN drive;
// silence after the signal, where the states decay but do not reset yet.
// The events fall inside blocks of 2, 7 and 64 frames.
struct Frame {
    __m128d lr; // left low, right high
};

struct BlockFixture {
    std::vector<Frame> frames;
    std::vector<double> drive, inputGain, outputGain;
};

BlockFixture blockFixture(bool gliding)
{
    BlockFixture f;
    uint32_t seed = 777;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4096; ++i) {
        const double level = i >= 400 && i < 700 ? 12.0 : 0.3;
        double l = level * noise(), r = 0.7 * level * noise();
        // Silence alternates the zeros' signs: a reset stores +0 where the
        // sample would have left -0.
        const double silence = i % 5 ? -0.0 : 0.0;
        if (i < 50) l *= 1e-30, r *= 1e-30; // quiet, then silent: both reset
        if ((i >= 50 && i < 100) || i >= 3000) l = r = silence;
        if (i >= 1002 && i < 1300) l *= 1e-30;
        if (i >= 1300 && i < 1500) l = silence;
        if (i == 1777) l = nan;
        if (i == 1999) r = inf;
        double drive = gliding ? 0.5 + 0.6 * std::sin(i * 0.003) : 0.7; // beyond 0..1 at the peaks
        if (i == 2222) drive = nan;
        const double clamped = std::isfinite(drive) ? std::clamp(drive, 0.0, 1.0) : 0.0;
        double g = std::exp(clamped * std::log(40.0));
        double og = 0.92 * std::exp(clamped * -0.4 * std::log(40.0));
        if (i == 1000 || i == 1001) og = inf;
        if (i == 2500 || i == 2501) { // the loud left overflows, the quiet right does not
            og = 1.7e308;
            l = i == 2500 ? 8.0 : -8.0;
            r = 0.001;
        }
        if (i == 2100) g = nan;
        // An infinite gain on the silent left (0 times it is NaN) after a
        // live sample, while the right plays.
        if (i == 1300) g = inf;
        f.frames.push_back({_mm_set_pd(r, l)});
        f.drive.push_back(drive);
        f.inputGain.push_back(g);
        f.outputGain.push_back(og);
    }
    return f;
}

bool sameState(const ShaperChannel& a, const ShaperChannel& b)
{
    return std::memcmp(&a, &b, offsetof(ShaperChannel, gateOpen)) == 0 && a.gateOpen == b.gateOpen;
}

} // namespace

// The block path against the paired path frame by frame: every type (and
// types outside the bank), a held and a gliding drive, blocks of 1, 2, 7 and
// 64 frames (and 100, taken in pieces); the outputs bit for bit and, after
// every block, both channels' every state. The frames after a block read the
// drive terms it left, so those are checked too.
TEST(ShaperBankBlock, MatchesThePairedPathFrameByFrame)
{
    for (bool gliding : {false, true}) {
        const BlockFixture f = blockFixture(gliding);
        const int32_t total = static_cast<int32_t>(f.frames.size());
        std::vector<int> types = {0, DistortionType::FirstShaper - 1, DistortionType::LastShaper + 1};
        for (int type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type)
            types.push_back(type);
        for (int type : types) {
            ShaperBank reference = preparedBank(44100.0);
            std::vector<Frame> expected(f.frames);
            std::vector<ShaperChannel> states[2];
            for (int32_t i = 0; i < total; ++i) {
                expected[i].lr =
                    reference.shapeLanes(type, expected[i].lr, f.drive[i], f.inputGain[i], f.outputGain[i]);
                for (int c = 0; c < 2; ++c) states[c].push_back(reference.channel(c));
            }
            if (type == 16) { // the fixture resets where it means to
                ASSERT_TRUE(isCleared(states[0][1000]) && isCleared(states[1][1000]));
                ASSERT_TRUE(isCleared(states[0][1400]) && !isCleared(states[1][1400]));
                ASSERT_TRUE(isCleared(states[0][2501]) && !isCleared(states[1][2501]));
            }
            for (int32_t length : {1, 2, 7, 64, 100}) {
                SCOPED_TRACE(testing::Message() << "type " << type << (gliding ? " gliding" : " held")
                                                << " blocks of " << length);
                ShaperBank block = preparedBank(44100.0);
                std::vector<Frame> frames(f.frames);
                int32_t failures = 0;
                for (int32_t start = 0; start < total && failures < 3; start += length) {
                    const int32_t n = std::min(length, total - start);
                    block.shapeBlock(type, &frames[start].lr, f.drive.data() + start,
                                     f.inputGain.data() + start, f.outputGain.data() + start, n);
                    for (int32_t i = start; i < start + n; ++i) {
                        if (std::memcmp(&frames[i], &expected[i], sizeof(__m128d)) != 0 && failures++ < 3)
                            ADD_FAILURE() << "output of frame " << i;
                    }
                    const int32_t last = start + n - 1;
                    for (int c = 0; c < 2; ++c) {
                        if (!sameState(block.channel(c), states[c][last]) && failures++ < 3)
                            ADD_FAILURE() << "state of channel " << c << " after frame " << last;
                    }
                }
            }
        }
    }
}

namespace {

// Inputs across the curves' ranges: magnitudes from subnormal-tiny gained
// inputs (below tanh's half-argument cut-over) through atan's reduction
// points to the input limit, both signs, gains that take the gained input to
// its limit, drives at 0 and 1 and where Germanium Broken's offset term turns
// on, with non-finite samples and exact silence between.
BlockFixture rangeFixture()
{
    BlockFixture f;
    const double magnitudes[] = {0.0,  1e-300, 0x1p-520, 1e-12, 0.01, 0.2, 0.44,
                                 0.66, 1.0,    1.6,      2.5,   8.0,  1e9};
    const double gains[] = {1e-160, 1e-10, 1e-3, 1.0, 6.3, 40.0, 1e6};
    const double drives[] = {0.0, 0.216, 0.5, 0.617, 1.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int32_t i = 0;
    for (double g : gains)
        for (double m : magnitudes)
            for (int sign = 0; sign < 4; ++sign, ++i) {
                const double l = (sign & 1 ? -m : m) * (i % 11 == 3 ? nan : 1.0);
                const double r = (sign & 2 ? -0.7 : 0.7) * m;
                f.frames.push_back({_mm_set_pd(r, l)});
                f.drive.push_back(drives[i % 5]);
                f.inputGain.push_back(g);
                f.outputGain.push_back(i % 37 == 5 ? std::numeric_limits<double>::infinity() : 0.8);
            }
    return f;
}

} // namespace

// The AVX2 curve stage against the SSE2 one: every type, the fixtures above
// (resets on silence and non-finite values, held and gliding drives, the
// curves' ranges), blocks of every length from 1 to 64; outputs and both
// channels' states bit for bit after every block.
TEST(ShaperBankBlock, WideCurvesGiveTheBitsOfTheSse2Form)
{
    if (!ShaperBank::wideCurvesSupported())
        GTEST_SKIP() << "no AVX2 on this CPU: the AVX2 form is not tested here";
    struct Case {
        const char* name;
        BlockFixture fixture;
        std::vector<int32_t> lengths;
    };
    std::vector<int32_t> everyLength;
    for (int32_t n = 1; n <= 64; ++n) everyLength.push_back(n);
    const Case cases[] = {{"ranges", rangeFixture(), everyLength},
                          {"held", blockFixture(false), {1, 3, 7, 64}},
                          {"gliding", blockFixture(true), {2, 5, 63}}};
    for (const Case& c : cases) {
        const int32_t total = static_cast<int32_t>(c.fixture.frames.size());
        for (int type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type) {
            for (int32_t length : c.lengths) {
                SCOPED_TRACE(testing::Message() << c.name << " type " << type << " blocks of " << length);
                ShaperBank wide = preparedBank(44100.0), narrow = preparedBank(44100.0);
                narrow.useWideCurves(false);
                ASSERT_TRUE(wide.usesWideCurves());
                ASSERT_FALSE(narrow.usesWideCurves());
                std::vector<Frame> a(c.fixture.frames), b(c.fixture.frames);
                int32_t failures = 0;
                for (int32_t start = 0; start < total && failures < 3; start += length) {
                    const int32_t n = std::min(length, total - start);
                    const double* drive = c.fixture.drive.data() + start;
                    const double* g = c.fixture.inputGain.data() + start;
                    const double* og = c.fixture.outputGain.data() + start;
                    wide.shapeBlock(type, &a[start].lr, drive, g, og, n);
                    narrow.shapeBlock(type, &b[start].lr, drive, g, og, n);
                    for (int32_t i = start; i < start + n; ++i)
                        if (std::memcmp(&a[i], &b[i], sizeof(__m128d)) != 0 && failures++ < 3)
                            ADD_FAILURE() << "output of frame " << i;
                    for (int ch = 0; ch < 2; ++ch)
                        if (!sameState(wide.channel(ch), narrow.channel(ch)) && failures++ < 3)
                            ADD_FAILURE() << "state of channel " << ch << " after frame " << start + n - 1;
                }
            }
        }
    }
}

namespace {

// Band b's Feedback Scream stream: the block fixture turned by b frames'
// worth of offset (so the silence resets, the non-finite samples, gains and
// drives fall at other frames per band), each band at its own held drive
// where the drive holds, and band 3 with a 1e30 sample now and then.
BlockFixture screamBand(bool gliding, int32_t band)
{
    const BlockFixture base = blockFixture(gliding);
    const int32_t total = static_cast<int32_t>(base.frames.size());
    const int32_t offset = 1031 * band;
    const double heldDrives[] = {0.1, 0.45, 0.7, 1.0};
    BlockFixture f;
    for (int32_t i = 0; i < total; ++i) {
        const int32_t j = (i + offset) % total;
        Frame frame = base.frames[j];
        double drive = base.drive[j], g = base.inputGain[j], og = base.outputGain[j];
        if (!gliding && std::isfinite(g) && std::isfinite(og) && og < 1e300) {
            drive = heldDrives[band];
            g = std::exp(drive * std::log(40.0));
            og = 0.92 * std::exp(drive * -0.4 * std::log(40.0));
        }
        if (band == 3 && i % 97 == 40) frame.lr = _mm_set_pd(-1e30, 1e30);
        f.frames.push_back(frame);
        f.drive.push_back(drive);
        f.inputGain.push_back(g);
        f.outputGain.push_back(og);
    }
    return f;
}

// One row of the tests that run banks together against each bank alone.
struct TogetherCase {
    const char* name;
    bool gliding;
    int32_t banks;
    bool twoRates;
};

// The two forms of the curve stages and the recursions: SSE2 everywhere,
// AVX2 (for the types that have one) where the CPU runs it.
enum class CurveForm { kSse2, kAvx2 };

std::string curveFormName(const testing::TestParamInfo<CurveForm>& info)
{
    return info.param == CurveForm::kAvx2 ? "Avx2" : "Sse2";
}

// A test run in each form. Without AVX2 the AVX2 form is skipped, saying so,
// instead of running the SSE2 form a second time under its name.
class InEachCurveForm : public testing::TestWithParam<CurveForm> {
protected:
    void SetUp() override
    {
        if (wide() && !ShaperBank::wideCurvesSupported())
            GTEST_SKIP() << "no AVX2 on this CPU: the AVX2 form is not tested here";
    }
    bool wide() const { return GetParam() == CurveForm::kAvx2; }
};
class ShaperBankBlockTogether : public InEachCurveForm {};
class ShaperBankFramesTogether : public InEachCurveForm {};

} // namespace

// Runs of two to four banks of one type through `together` against each
// bank's shapeBlock: the rows' held drives that differ per band or gliding
// ones, runs of every length from 1 to 64, silence resets, NaN and infinite
// samples, gains and drives on one band while the others play, 1e30
// samples, banks at two rates; every band's output and both channels'
// states bit for bit after every run.
template <class Together>
void expectRunsTogetherMatchAlone(int32_t type, bool wide, const TogetherCase& c, Together together)
{
    SCOPED_TRACE(testing::Message() << c.name << (wide ? ", AVX2" : ", SSE2") << ", type " << type);
    std::vector<BlockFixture> bands;
    std::vector<ShaperBank> alone, banksTogether;
    for (int32_t b = 0; b < c.banks; ++b) {
        bands.push_back(screamBand(c.gliding, b));
        const double fs = c.twoRates && b % 2 ? 48000.0 : 44100.0;
        alone.push_back(preparedBank(fs));
        banksTogether.push_back(preparedBank(fs));
        banksTogether.back().useWideCurves(wide);
        ASSERT_EQ(banksTogether.back().usesWideCurves(), wide);
    }
    const int32_t total = static_cast<int32_t>(bands[0].frames.size());
    std::vector<std::vector<Frame>> expected, frames;
    for (const BlockFixture& f : bands) {
        expected.push_back(f.frames);
        frames.push_back(f.frames);
    }
    int32_t failures = 0;
    bool oneSidedReset = false;
    int32_t length = 1;
    for (int32_t start = 0; start < total && failures < 3; start += length, length = length % 64 + 1) {
        const int32_t n = std::min(length, total - start);
        ShaperBank* banks[ShaperBank::kMaxTogether];
        __m128d* lr[ShaperBank::kMaxTogether];
        const double *drive[ShaperBank::kMaxTogether], *g[ShaperBank::kMaxTogether],
            *og[ShaperBank::kMaxTogether];
        for (int32_t b = 0; b < c.banks; ++b) {
            const BlockFixture& f = bands[b];
            alone[b].shapeBlock(type, &expected[b][start].lr, f.drive.data() + start,
                                f.inputGain.data() + start, f.outputGain.data() + start, n);
            banks[b] = &banksTogether[b];
            lr[b] = &frames[b][start].lr;
            drive[b] = f.drive.data() + start;
            g[b] = f.inputGain.data() + start;
            og[b] = f.outputGain.data() + start;
        }
        together(banks, lr, drive, g, og, c.banks, n);
        for (int32_t b = 0; b < c.banks; ++b) {
            for (int32_t i = start; i < start + n; ++i)
                if (std::memcmp(&frames[b][i], &expected[b][i], sizeof(__m128d)) != 0 && failures++ < 3)
                    ADD_FAILURE() << "band " << b << " output of frame " << i;
            for (int ch = 0; ch < 2; ++ch)
                if (!sameState(banksTogether[b].channel(ch), alone[b].channel(ch)) && failures++ < 3)
                    ADD_FAILURE() << "band " << b << " state of channel " << ch << " after frame "
                                  << start + n - 1;
            oneSidedReset =
                oneSidedReset || (isCleared(alone[b].channel(0)) && !isCleared(alone[b].channel(1)));
        }
    }
    // The silence in the streams reached the resets (on one channel while
    // the other played). Not for Valve Warm: its curve leaves about -1e-17
    // on a zero input, so its tone state never dies away.
    if (type != 6) EXPECT_TRUE(oneSidedReset);
}

// Feedback Scream on two to four banks together, in each form of the
// recursions.
TEST_P(ShaperBankBlockTogether, ScreamTogetherGivesEachBanksOwnBits)
{
    const TogetherCase cases[] = {{"held, four bands", false, 4, false},
                                  {"gliding, four bands", true, 4, false},
                                  {"held, three bands", false, 3, false},
                                  {"gliding, two bands", true, 2, false},
                                  {"held, four bands at two rates", false, 4, true}};
    for (const TogetherCase& c : cases)
        expectRunsTogetherMatchAlone(DistortionType::FeedbackScream, wide(), c,
                                     ShaperBank::shapeScreamTogether);
}

// The types with an AVX2 curve stage on two to four banks together (in the
// SSE2 form each bank takes its own path), Feedback Scream through the same
// entry, and a type without either, which takes each bank's own path.
TEST_P(ShaperBankBlockTogether, RunsTogetherGiveEachBanksOwnBits)
{
    const TogetherCase cases[] = {{"held, four bands", false, 4, false},
                                  {"gliding, four bands", true, 4, false},
                                  {"held, three bands at two rates", false, 3, true},
                                  {"gliding, two bands", true, 2, false}};
    std::vector<int32_t> types;
    for (int32_t t = DistortionType::FirstShaper; t <= DistortionType::LastShaper; ++t)
        if (Larkvane::hasCurvesAvx(t)) types.push_back(t);
    types.push_back(DistortionType::FeedbackScream);
    types.push_back(DistortionType::SineShaper);
    for (int32_t type : types)
        for (const TogetherCase& c : cases)
            expectRunsTogetherMatchAlone(
                type, wide(), c,
                [type](ShaperBank* const* banks, __m128d* const* lr, const double* const* drive,
                       const double* const* g, const double* const* og, int32_t count, int32_t n) {
                    ShaperBank::shapeRunsTogether(banks, type, lr, drive, g, og, count, n);
                });
}

// One frame of one to four banks together against each bank's shapeLanes,
// for every type (and one outside the range), in each form: drives that differ per band and
// gliding ones, banks at two rates, silence resets of one channel and of
// both, NaN and infinite samples, gains and drives on one band while the
// others play, 1e30 samples; every band's output and both channels' states
// bit for bit after every frame.
TEST_P(ShaperBankFramesTogether, FramesTogetherGiveEachBanksOwnBits)
{
    const TogetherCase cases[] = {{"held, four bands", false, 4, false},
                                  {"gliding, four bands", true, 4, false},
                                  {"held, four bands at two rates", false, 4, true},
                                  {"held, three bands at two rates", false, 3, true},
                                  {"gliding, two bands", true, 2, false},
                                  {"held, one band", false, 1, false}};
    std::vector<int32_t> types;
    for (int32_t t = DistortionType::FirstShaper; t <= DistortionType::LastShaper; ++t) types.push_back(t);
    types.push_back(0);
    const bool wide = this->wide();
    for (const TogetherCase& c : cases)
        for (int32_t type : types) {
            SCOPED_TRACE(testing::Message() << c.name << ", type " << type << (wide ? ", AVX2" : ", SSE2"));
            std::vector<BlockFixture> bands;
            std::vector<ShaperBank> alone, together;
            for (int32_t b = 0; b < c.banks; ++b) {
                bands.push_back(screamBand(c.gliding, b));
                const double fs = c.twoRates && b % 2 ? 48000.0 : 44100.0;
                alone.push_back(preparedBank(fs));
                together.push_back(preparedBank(fs));
                together.back().useWideCurves(wide);
                ASSERT_EQ(together.back().usesWideCurves(), wide);
            }
            const int32_t total = static_cast<int32_t>(bands[0].frames.size());
            int32_t failures = 0;
            bool oneSidedReset = false, bothReset = false;
            for (int32_t i = 0; i < total && failures < 3; ++i) {
                ShaperBank* banks[ShaperBank::kMaxTogether];
                __m128d x[ShaperBank::kMaxTogether], expected[ShaperBank::kMaxTogether];
                double drive[ShaperBank::kMaxTogether], g[ShaperBank::kMaxTogether],
                    og[ShaperBank::kMaxTogether];
                for (int32_t b = 0; b < c.banks; ++b) {
                    const BlockFixture& f = bands[b];
                    const bool wasLive = !isCleared(alone[b].channel(0)) || !isCleared(alone[b].channel(1));
                    expected[b] = alone[b].shapeLanes(type, f.frames[i].lr, f.drive[i], f.inputGain[i],
                                                      f.outputGain[i]);
                    banks[b] = &together[b];
                    x[b] = f.frames[i].lr;
                    drive[b] = f.drive[i];
                    g[b] = f.inputGain[i];
                    og[b] = f.outputGain[i];
                    const bool left = isCleared(alone[b].channel(0)), right = isCleared(alone[b].channel(1));
                    oneSidedReset = oneSidedReset || left != right;
                    bothReset = bothReset || (wasLive && left && right);
                }
                ShaperBank::shapeLanesTogether(banks, type, x, drive, g, og, c.banks);
                for (int32_t b = 0; b < c.banks; ++b) {
                    if (std::memcmp(&x[b], &expected[b], sizeof(__m128d)) != 0 && failures++ < 3)
                        ADD_FAILURE() << "band " << b << " output of frame " << i;
                    for (int ch = 0; ch < 2; ++ch)
                        if (!sameState(together[b].channel(ch), alone[b].channel(ch)) && failures++ < 3)
                            ADD_FAILURE()
                                << "band " << b << " state of channel " << ch << " after frame " << i;
                }
            }
            // The streams reached the resets, of one channel and of both.
            EXPECT_TRUE(oneSidedReset);
            EXPECT_TRUE(bothReset);
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, ShaperBankBlockTogether, testing::Values(CurveForm::kSse2, CurveForm::kAvx2),
                         curveFormName);
INSTANTIATE_TEST_SUITE_P(Forms, ShaperBankFramesTogether, testing::Values(CurveForm::kSse2, CurveForm::kAvx2),
                         curveFormName);
