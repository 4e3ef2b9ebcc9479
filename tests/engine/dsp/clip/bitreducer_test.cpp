/*
 * Covers a stereo sample-and-hold stage. bitReducerHoldLength turns drive into a hold of 1 to 25
 * samples, and processBitReducer keeps both channels' taken values for holdLength samples,
 * counting with phase, then blends them with the current input by mix. The ramp helper numbers
 * every input, so each output shows which sample it holds. Further cases check that out-of-range
 * holdLength and phase are limited, that non-finite input gives zeros and restarts the hold, and
 * that empty or null calls do nothing.
 */
#include "engine/dsp/clip/BitReducer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using Larkvane::bitReducerHoldLength;
using Larkvane::BitReducerState;
using Larkvane::processBitReducer;

namespace {

// Processes one stereo sample in place.
void runOne(BitReducerState& s, float& left, float& right) { processBitReducer(s, &left, &right, 1); }

// Left is a ramp, right its negative, so every output shows which input
// sample it holds.
void runRamp(BitReducerState& s, int32_t hold, int n, std::vector<float>& left, std::vector<float>& right)
{
    left.resize(n);
    right.resize(n);
    for (int i = 0; i < n; ++i) {
        left[i] = static_cast<float>(i + 1);
        right[i] = -static_cast<float>(i + 1);
        // holdLength is written before every sample, so a caller can change it between samples, as
        // the limiting tests do.
        s.holdLength = hold;
        runOne(s, left[i], right[i]);
    }
}

} // namespace

TEST(BitReducer, DefaultsAndReset)
{
    BitReducerState s;
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.holdLength, 1);
    EXPECT_EQ(s.heldLeft, 0.0f);
    EXPECT_EQ(s.heldRight, 0.0f);
    EXPECT_EQ(s.mix, 1.0f);

    s.phase = 7;
    s.holdLength = 12;
    s.heldLeft = 0.5f;
    s.heldRight = -0.5f;
    s.mix = 0.3f;
    s.reset();
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.holdLength, 1);
    EXPECT_EQ(s.heldLeft, 0.0f);
    EXPECT_EQ(s.heldRight, 0.0f);
    EXPECT_EQ(s.mix, 1.0f);
}

// Examples: drive 0.25 gives 7, 0.5 gives 13, 0.999 gives 24 and 0.03 gives 1. Values below 0
// clamp to 1 and values above 1 clamp to 25, and NaN gives 1.
TEST(BitReducer, HoldLengthFromDrive)
{
    struct Case {
        double drive;
        int32_t hold;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 1},
        {0.5, 13},
        {1.0, 25},
        {0.999, 24},
        {0.03, 1},
        {0.25, 7},
        {-0.5, 1},
        {1.5, 25},
        {1e300, 25},
        {-1e300, 1},
        {inf, 25},
        {-inf, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(bitReducerHoldLength(c.drive), c.hold) << "drive " << c.drive;
}

TEST(BitReducer, HoldsEachValueForHoldLengthSamplesOnBothChannelsTogether)
{
    for (int32_t hold : {1, 2, 13, 25}) {
        SCOPED_TRACE(hold);
        BitReducerState s;
        std::vector<float> left, right;
        runRamp(s, hold, 100, left, right);
        for (int i = 0; i < 100; ++i) {
            // Sample i holds the input from the start of its block: i - i % hold is the block
            // start and + 1 its ramp value. For example, with hold 13, i = 20 gives 20 - 7 + 1 =
            // 14.
            const float taken = static_cast<float>(i - i % hold + 1);
            ASSERT_EQ(left[i], taken) << "sample " << i;
            ASSERT_EQ(right[i], -taken) << "sample " << i;
        }
    }
}

TEST(BitReducer, NewHoldLengthTakesEffectAtOnce)
{
    BitReducerState s;
    std::vector<float> left, right;
    runRamp(s, 25, 20, left, right);
    // Twenty samples with hold 25 leave phase at 20, with no wrap yet.
    EXPECT_EQ(s.phase, 20);
    float l = 100.0f, r = -100.0f;
    s.holdLength = 5; // 20 mod 5 is 0: a new value is taken now
    runOne(s, l, r);
    EXPECT_EQ(l, 100.0f);
    EXPECT_EQ(r, -100.0f);
    // The newly taken sample counts as the first of its hold, so phase moves to 1.
    EXPECT_EQ(s.phase, 1);
}

TEST(BitReducer, HoldLengthOutsideItsRangeIsLimitedNeverDividesByZero)
{
    struct Case {
        int32_t written;
        int32_t used;
    };
    // Zero and negative lengths act as 1, and lengths above 25 act as 25, so the hold count never
    // divides by zero.
    const Case cases[] = {{0, 1}, {-3, 1}, {INT32_MIN, 1}, {26, 25}, {INT32_MAX, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        BitReducerState s, expected;
        std::vector<float> left, right, expectedLeft, expectedRight;
        runRamp(s, c.written, 60, left, right);
        runRamp(expected, c.used, 60, expectedLeft, expectedRight);
        EXPECT_EQ(left, expectedLeft);
        EXPECT_EQ(right, expectedRight);
    }
}

TEST(BitReducer, PhaseWrittenFromOutsideIsReducedSafely)
{
    // Any phase written from outside, even INT32_MIN or a negative value, must be in
    // 0..holdLength-1 after one sample.
    for (int32_t phase : {INT32_MAX, INT32_MIN, -1, 1000}) {
        SCOPED_TRACE(phase);
        BitReducerState s;
        s.phase = phase;
        s.holdLength = 4;
        float l = 1.0f, r = 2.0f;
        runOne(s, l, r);
        EXPECT_GE(s.phase, 0);
        EXPECT_LT(s.phase, 4);
    }
}

TEST(BitReducer, MixBlendsHeldAgainstCurrent)
{
    BitReducerState s;
    s.holdLength = 4;
    s.mix = 0.25f;
    float l = 1.0f, r = -1.0f;
    runOne(s, l, r); // takes 1 / -1
    l = 3.0f;
    r = -3.0f;
    runOne(s, l, r);
    // The second sample is in phase 1 of 4, so the held value is still 1. The output is mix * held
    // + (1 - mix) * current = 0.25 + 2.25 = 2.5.
    EXPECT_FLOAT_EQ(l, 0.75f * 3.0f + 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(r, -(0.75f * 3.0f + 0.25f * 1.0f));
}

TEST(BitReducer, SilenceGivesExactSilence)
{
    BitReducerState s;
    for (int i = 0; i < 1000; ++i) {
        float l = 0.0f, r = 0.0f;
        // The hold length changes on every sample through 1..25, and zeros must still come out
        // exactly zero.
        s.holdLength = 1 + i % 25;
        runOne(s, l, r);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
}

TEST(BitReducer, HotInputPassesFinite)
{
    BitReducerState s;
    s.holdLength = 3;
    const float hot[] = {FLT_MAX, -FLT_MAX, 1e30f};
    for (int i = 0; i < 30; ++i) {
        // The channels get offset hot values, so each sees FLT_MAX, -FLT_MAX and 1e30 in turn.
        float l = hot[i % 3], r = hot[(i + 1) % 3];
        runOne(s, l, r);
        ASSERT_TRUE(std::isfinite(l));
        ASSERT_TRUE(std::isfinite(r));
        ASSERT_LE(std::fabs(l), FLT_MAX);
    }
}

// A non-finite sample is never held: both outputs of that sample are 0 and
// the next sample starts a fresh hold.
TEST(BitReducer, NonFiniteSampleGivesZeroAndRecoversLikeAFreshReset)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float left;
        float right;
        int at;
    };
    const Case cases[] = {{nan, 0.5f, 0}, {0.5f, inf, 0}, {-inf, -inf, 0}, {nan, 0.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " at phase " << c.at);
        BitReducerState s;
        s.holdLength = 5;
        // Runs 10 + at samples with hold 5, so the bad sample arrives at phase 0, or in mid-hold
        // when at is 2.
        for (int i = 0; i < 10 + c.at; ++i) {
            float l = 0.3f, r = 0.3f;
            runOne(s, l, r);
        }
        float l = c.left, r = c.right;
        runOne(s, l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);

        BitReducerState fresh;
        std::vector<float> left, right, freshLeft, freshRight;
        // After the bad sample, the state must give the same 30 outputs as a fresh one. That
        // requires phase and both held values to be cleared.
        runRamp(s, 5, 30, left, right);
        runRamp(fresh, 5, 30, freshLeft, freshRight);
        EXPECT_EQ(left, freshLeft);
        EXPECT_EQ(right, freshRight);
    }
}

TEST(BitReducer, EmptyCallChangesNothing)
{
    BitReducerState s;
    s.holdLength = 5;
    s.phase = 3;
    float l = 0.5f, r = -0.5f;
    // A count of 0 or -1, or a null buffer on either channel, returns without changing phase, held
    // values or samples.
    processBitReducer(s, &l, &r, 0);
    processBitReducer(s, &l, &r, -1);
    processBitReducer(s, nullptr, &r, 1);
    processBitReducer(s, &l, nullptr, 1);
    EXPECT_EQ(s.phase, 3);
    EXPECT_EQ(s.heldLeft, 0.0f);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, -0.5f);
}
