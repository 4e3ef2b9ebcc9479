/*
 * Covers the one-channel overdrive. OverDriveState carries one-pole smoothers toward drive and
 * amountTarget plus a gain follower, and processOverDrive advances them per sample. reset sets
 * both smoother coefficients from the rate and clears the running values, but keeps the targets.
 * Settled output is compared with a closed-form curve, and processOverDrivePair must match two
 * one-channel runs bit for bit.
 */
#include "engine/dsp/clip/OverDrive.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

using Larkvane::OverDriveState;
using Larkvane::processOverDrive;

namespace {

// Processes one sample in place and returns it.
float runOne(OverDriveState& s, float x)
{
    processOverDrive(s, &x, 1);
    return x;
}

// Steady-state curve written with v = m x (m = 1 once settled).
double steadyCurve(double drive, double x)
{
    // k runs from 1 to 20 over drive 0..1, and gain is 10^(-k/40): about 0.944 at drive 0 and
    // 0.316 at drive 1. Small x gives about gain * k * x, for example 0.316 * 20 = 6.32 at drive
    // 1. Large x tends to gain.
    const double k = 1.0 + 19.0 * drive;
    const double gain = std::pow(10.0, -k / 40.0);
    return gain * x * (k + std::fabs(x)) / (1.0 + (k - 1.0) * std::fabs(x) + x * x);
}

} // namespace

TEST(OverDrive, ConstructionValues)
{
    OverDriveState s;
    EXPECT_EQ(s.drive, 0.0f);
    EXPECT_EQ(s.amountTarget, 1.0f);
    EXPECT_EQ(s.gain, 0.0);
    // A default-constructed state already has this fixed coefficient, and the amount smoother
    // shares it. Each complement is 1 minus its coefficient.
    EXPECT_EQ(s.driveCoefficient, std::exp(-0.035618965f));
    EXPECT_EQ(s.amountCoefficient, s.driveCoefficient);
    EXPECT_EQ(s.driveCoefficientComplement, 1.0f - s.driveCoefficient);
    EXPECT_EQ(s.amountCoefficientComplement, 1.0f - s.amountCoefficient);
    EXPECT_EQ(s.smoothedDrive, 0.0f);
    EXPECT_EQ(s.smoothedAmount, 0.0f);
}

TEST(OverDrive, ResetSetsSmoothersAndClearsState)
{
    struct Case {
        double fs;
        float coefficient;
    };
    // The expected coefficient is exp(-6.2831855 / (fs * 0.004)). The cases show rates limited to
    // 1000..768000, with zero, negative, NaN and infinite rates taken as 44100.
    const float at44100 = std::exp(-6.2831855f / (44100.0f * 0.004f));
    const Case cases[] = {
        {48000.0, 0.9678047f},
        {44100.0, at44100},
        {0.0, at44100}, // rates that cannot be used count as 44100
        {-1.0, at44100},
        {std::numeric_limits<double>::quiet_NaN(), at44100},
        {std::numeric_limits<double>::infinity(), at44100},
        {1e300, std::exp(-6.2831855f / (768000.0f * 0.004f))},
        {10.0, std::exp(-6.2831855f / (1000.0f * 0.004f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        OverDriveState s;
        s.drive = 0.6f;
        s.amountTarget = 0.5f;
        s.gain = 0.7;
        s.smoothedDrive = 0.2f;
        s.smoothedAmount = 0.3f;
        // reset clears gain and both smoothed values, but leaves drive and amountTarget as set.
        s.reset(c.fs);
        EXPECT_NEAR(s.driveCoefficient, c.coefficient, 1e-7);
        EXPECT_EQ(s.amountCoefficient, s.driveCoefficient);
        EXPECT_EQ(s.driveCoefficientComplement, 1.0f - s.driveCoefficient);
        EXPECT_EQ(s.amountCoefficientComplement, 1.0f - s.amountCoefficient);
        EXPECT_EQ(s.gain, 0.0);
        EXPECT_EQ(s.smoothedDrive, 0.0f);
        EXPECT_EQ(s.smoothedAmount, 0.0f);
        EXPECT_EQ(s.drive, 0.6f);
        EXPECT_EQ(s.amountTarget, 0.5f);
    }
}

// After the smoothers and the 1000-sample gain follower have settled.
TEST(OverDrive, SteadyStateCurve)
{
    struct Case {
        float drive;
        float x;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {0.0f, 1.0f, std::pow(10.0, -1.0 / 40.0), 1e-5}, // input 1 gives the gain, about 0.944
        {0.0f, 0.5f, steadyCurve(0.0, 0.5), 1e-5},
        {0.0f, -0.25f, steadyCurve(0.0, -0.25), 1e-5},
        {1.0f, 1e-4f, steadyCurve(1.0, 1e-4), 1e-9},
        {1.0f, 1e-5f, 1e-5 * 20.0 * std::pow(10.0, -0.5), 2e-8}, // small signals x 6.32
        {1.0f, 0.1f, steadyCurve(1.0, 0.1), 1e-5},
        {1.0f, 1000.0f, 0.3165, 0.0015}, // large ones approach 0.316
        {1.0f, -1000.0f, -0.3165, 0.0015},
        {0.5f, 2.0f, steadyCurve(0.5, 2.0), 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " x " << c.x);
        OverDriveState s;
        s.reset(48000.0);
        s.drive = c.drive;
        float y = 0.0f;
        // 40000 samples at 48000 let both smoothers and the gain follower settle before the last
        // output is checked.
        for (int i = 0; i < 40000; ++i) y = runOne(s, c.x);
        EXPECT_NEAR(y, c.expected, c.tolerance);
    }
}

TEST(OverDrive, FirstSamplesAfterResetAreNearlyDry)
{
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        OverDriveState s;
        s.reset(fs);
        s.drive = 1.0f;
        // Both smoothers start at 0 after reset, so even with drive 1 the first two outputs must
        // stay within 0.02 and 0.04 of the input.
        EXPECT_NEAR(runOne(s, 0.5f), 0.5f, 0.02f);
        EXPECT_NEAR(runOne(s, -0.5f), -0.5f, 0.04f);
    }
}

TEST(OverDrive, SmoothersAdvanceOnEmptyCallsButSamplesAreUntouched)
{
    OverDriveState s;
    s.reset(48000.0);
    s.drive = 1.0f;
    float x = 0.5f;
    // An empty call still advances each smoother one step from 0, landing exactly on its
    // complement since both targets are 1. It leaves gain at 0 and the sample untouched. A null
    // buffer advances them again.
    processOverDrive(s, &x, 0);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(s.smoothedDrive, s.driveCoefficientComplement);
    EXPECT_EQ(s.smoothedAmount, s.amountCoefficientComplement);
    EXPECT_EQ(s.gain, 0.0);
    processOverDrive(s, nullptr, 1);
    EXPECT_GT(s.smoothedDrive, s.driveCoefficientComplement);
}

#include "paired_lanes_support.h"

TEST(OverDrive, PairedChannelsMatchTheOneChannelPathBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive;
        float leftAmount, rightAmount;
    };
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},
        {44100.0, 0.0f, 1.0f, 0.37f, 0.4f, 1.0f},
        {192000.0, 1.0f, 0.23f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 3.0f}, // limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        OverDriveState left, right, refLeft, refRight;
        for (OverDriveState* s : {&left, &right, &refLeft, &refRight}) s->reset(c.fs);
        // The channels get different amounts and drives. The third case uses a NaN later drive and
        // amount 3.0, which both paths must limit identically.
        left.amountTarget = refLeft.amountTarget = c.leftAmount;
        right.amountTarget = refRight.amountTarget = c.rightAmount;
        PairedLanes::Signal signal(17);
        for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
            // From kDriveChange on, both channels switch to laterDrive, so the pair must also
            // follow a mid-run drive change.
            const bool later = n >= PairedLanes::Signal::kDriveChange;
            left.drive = refLeft.drive = later ? c.laterDrive : c.leftDrive;
            right.drive = refRight.drive = later ? c.laterDrive : c.rightDrive;
            float l = signal.next(n, 0), r = signal.next(n, 1);
            const float expectL = runOne(refLeft, l), expectR = runOne(refRight, r);
            Larkvane::processOverDrivePair(left, right, l, r);
            ASSERT_TRUE(PairedLanes::sameBits(l, expectL))
                << "left, sample " << n << ": " << l << " " << expectL;
            ASSERT_TRUE(PairedLanes::sameBits(r, expectR))
                << "right, sample " << n << ": " << r << " " << expectR;
            // Gain and smoothedAmount are compared too, so the pair must keep each channel's state
            // exactly as the one-channel path does, not only its output.
            ASSERT_TRUE(PairedLanes::sameBits(left.gain, refLeft.gain)) << n;
            ASSERT_TRUE(PairedLanes::sameBits(right.gain, refRight.gain)) << n;
            ASSERT_TRUE(PairedLanes::sameBits(left.smoothedAmount, refLeft.smoothedAmount)) << n;
            ASSERT_TRUE(PairedLanes::sameBits(right.smoothedAmount, refRight.smoothedAmount)) << n;
        }
    }
}

TEST(OverDrive, SettledDriveKeepsTheOutputGainTargetOfAFreshComputation)
{
    // The target is reused while the smoothed drive holds; a state that moved
    // its drive and came back must still follow the same gain as a fresh one.
    OverDriveState moved, fresh;
    moved.reset(48000.0);
    fresh.reset(48000.0);
    moved.drive = fresh.drive = 0.8f;
    for (int n = 0; n < 4000; ++n) {
        runOne(moved, 0.5f);
        runOne(fresh, 0.5f);
    }
    // Drive moves to 0.1 and back to 0.8. After 4000 more samples the smoothed drive and amount
    // must equal the fresh state's exactly.
    moved.drive = 0.1f;
    for (int n = 0; n < 4000; ++n) runOne(moved, 0.5f);
    moved.drive = 0.8f;
    for (int n = 0; n < 4000; ++n) runOne(moved, 0.5f);
    ASSERT_EQ(moved.smoothedDrive, fresh.smoothedDrive);
    ASSERT_EQ(moved.smoothedAmount, fresh.smoothedAmount);
    // The follower remembers its past; from the same gain on, both must give
    // the same samples, which they do only with the same target.
    moved.gain = fresh.gain;
    for (int n = 0; n < 1000; ++n) {
        const float x = 0.9f * static_cast<float>(std::sin(n * 0.01));
        ASSERT_EQ(runOne(moved, x), runOne(fresh, x)) << n;
    }
    // Having started from the same gain, both followers must also end on the same gain.
    EXPECT_EQ(moved.gain, fresh.gain);
}
