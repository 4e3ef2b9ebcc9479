/*
 * Checks the rage clip processor against fixed numbers. It covers the construction defaults, what
 * reset clears or keeps and how it limits the sample rate, the curve's gain and ±0.8 clamp on a
 * first sample, the decay of constant input, the high-pass corner, and calls that must do nothing.
 * The later tests require the paired, paired-run and lent-lanes SIMD forms to give the same bits
 * as the one-channel path, including with limited drives and overflowing states. runOne and
 * steadyPeak drive the one-sample path, and sameState compares every field a call reads or leaves
 * behind.
 */
#include "engine/dsp/clip/RageClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>
#include "core/model/MathConstants.h"

using Larkvane::processRageClip;
using Larkvane::RageClipState;

namespace {

// Processes a single sample in place through the one-channel path, so each call moves the
// high-passes and the drive smoother on by exactly one step.
float runOne(RageClipState& s, float x)
{
    processRageClip(s, &x, 1);
    return x;
}

// Peak output over the last half of two seconds of a sine.
float steadyPeak(double fs, double freq, float amplitude)
{
    RageClipState s;
    s.reset(fs);
    // Drive 0 keeps the curve gain at its floor of 4 (see the first-sample cases). At the small
    // amplitudes the callers use, the curve is then close to linear, so a ratio of two peaks
    // measures the filters alone.
    s.drive = 0.0f;
    const int n = static_cast<int>(2 * fs);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float y =
            runOne(s, amplitude * static_cast<float>(std::sin(2 * Larkvane::kPi * freq * i / fs)));
        // Only the second of the two seconds counts, so the filters' start-up transient cannot
        // raise the peak; n / 2 is one second of samples.
        if (i >= n / 2) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

} // namespace

// Defaults that hold before any reset: a rate of 44100, an output scale of 0.25, a drive of 0.5, a
// zero smoother and empty high-pass memory.
TEST(RageClip, ConstructionValues)
{
    RageClipState s;
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_EQ(s.outputScale, 0.25f);
    EXPECT_EQ(s.drive, 0.5f);
    EXPECT_EQ(s.highPassCoefficient, 0.0035756751894950867);
    // The high-pass coefficient is stored as the float value widened to double, so it equals the
    // long double literal above bit for bit.
    EXPECT_EQ(s.highPassCoefficient, static_cast<double>(0.0035756752f));
    EXPECT_EQ(s.driveCoefficient, std::exp(-0.035618965f));
    EXPECT_EQ(s.driveCoefficientComplement, 1.0f - s.driveCoefficient);
    EXPECT_EQ(s.smoothedDrive, 0.0f);
    for (double m : s.highPassMemory) EXPECT_EQ(m, 0.0);
}

TEST(RageClip, ResetSetsRateAndDriveSmoother)
{
    struct Case {
        double fs;
        double usedRate;
        float coefficient;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite rates fall back to 44100, a huge finite rate is held at
    // 768000 and 10 is raised to 1000. The smoother coefficient is exp(-2π / (rate × 0.04)): for
    // 44100, 44100 × 0.04 = 1764 and 6.2832 / 1764 ≈ 0.003562, so the coefficient is ≈ 0.99644.
    const Case cases[] = {
        {44100.0, 44100.0, 0.9964445f},
        {48000.0, 48000.0, 0.9967328f},
        {0.0, 44100.0, 0.9964445f},
        {-48000.0, 44100.0, 0.9964445f},
        {nan, 44100.0, 0.9964445f},
        {inf, 44100.0, 0.9964445f},
        {1e300, 768000.0, std::exp(-6.2831855f / (768000.0f * 0.04f))},
        {10.0, 1000.0, std::exp(-6.2831855f / (1000.0f * 0.04f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        RageClipState s;
        // The fields are set to non-default values before the reset, so the checks below show
        // which ones reset clears (smoothed drive, high-pass memory) and which it keeps (drive,
        // output scale).
        s.drive = 0.7f;
        s.outputScale = 0.5f;
        s.smoothedDrive = 0.3f;
        s.highPassMemory[1] = 0.2;
        s.reset(c.fs);
        EXPECT_EQ(s.sampleRate, c.usedRate);
        EXPECT_NEAR(s.driveCoefficient, c.coefficient, 1e-7);
        EXPECT_EQ(s.driveCoefficientComplement, 1.0f - s.driveCoefficient);
        EXPECT_EQ(s.smoothedDrive, 0.0f);
        for (double m : s.highPassMemory) EXPECT_EQ(m, 0.0);
        EXPECT_EQ(s.drive, 0.7f);
        EXPECT_EQ(s.outputScale, 0.5f);
        // Reset leaves the high-pass coefficient at its constructed value whatever the rate.
        EXPECT_EQ(s.highPassCoefficient, 0.0035756751894950867);
    }
}

// With empty filters the first sample is x (1 - c)^3 after the high-passes,
// so the input can be chosen to put a given value y into the curve.
TEST(RageClip, CurveGainAndClampOnFirstSample)
{
    struct Case {
        float drive;
        double gain;
        double y;
        double expectedCurve;
        double tolerance;
    };
    // The gain is 100 × drive, with a floor of 4, so drive 0.02 still gives 4. The curve is held
    // to ±0.8, and small inputs at gain 100 fall slightly under a straight line.
    const Case cases[] = {
        {0.0f, 4.0, 1.0, 0.76193, 2e-5},           // drive 0 still multiplies by 4
        {0.02f, 4.0, 0.04, std::tanh(0.04), 2e-4}, // 100 x drive below 4: gain stays 4
        {0.5f, 50.0, 0.5, std::tanh(0.5), 0.0025},
        {1.0f, 100.0, 2.0, 0.8, 1e-6}, // curve above 0.8 is clamped
        {1.0f, 100.0, -20.0, -0.8, 1e-6},
        {1.0f, 100.0, 0.01, 0.01 * 2.39304178773957 / 2.39707251423435, 5e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        RageClipState s;
        s.reset(44100.0);
        s.drive = c.drive;
        // The smoother starts at the target drive, so this sample's gain is the settled one and
        // not a step from 0.
        s.smoothedDrive = c.drive; // already settled
        const double hp = 1.0 - s.highPassCoefficient;
        // Dividing by the gain and by the three high-passes' first-sample factor makes the curve
        // see c.y. For drive 0.5: 0.5 / 50 = 0.01, and with (1 - 0.0035757)^3 ≈ 0.98931, x ≈
        // 0.010108.
        const float x = static_cast<float>(c.y / c.gain / (hp * hp * hp));
        // The default output scale of 0.25 multiplies both the expected curve value and its
        // tolerance.
        EXPECT_NEAR(runOne(s, x), 0.25 * c.expectedCurve, 0.25 * c.tolerance);
    }
}

// At drive 1 the gain is 100, so a sine of amplitude 10 drives the curve into its 0.8 clamp on
// most of the cycle. The output therefore stays within 0.8 × 0.25 = 0.2, and more than 90% of the
// settled samples lie above 0.19.
TEST(RageClip, LoudInputAtFullDriveIsNearlySquareWithinPointTwo)
{
    RageClipState s;
    s.reset(48000.0);
    s.drive = 1.0f;
    int nearFull = 0;
    float peak = 0.0f;
    const int n = 48000;
    for (int i = 0; i < 2 * n; ++i) {
        const float y =
            runOne(s, 10.0f * static_cast<float>(std::sin(2 * Larkvane::kPi * 200.0 * i / 48000.0)));
        // The first second is skipped while the smoother climbs from 0 towards drive 1 and the
        // filters settle.
        if (i < n) continue; // let the drive settle
        peak = std::max(peak, std::fabs(y));
        if (std::fabs(y) > 0.19f) ++nearFull;
    }
    EXPECT_LE(peak, 0.2f);
    EXPECT_GT(nearFull, n * 9 / 10);
}

TEST(RageClip, ConstantInputDecaysToZero)
{
    // The three cascaded high-passes remove a constant, whether it is positive, negative or tiny,
    // to under 1e-6 within one second.
    for (float dc : {1.0f, -0.5f, 0.01f}) {
        SCOPED_TRACE(dc);
        RageClipState s;
        s.reset(44100.0);
        s.drive = 1.0f;
        float y = 0.0f;
        for (int i = 0; i < 44100; ++i) y = runOne(s, dc);
        EXPECT_LT(std::fabs(y), 1e-6f);
    }
}

// Three one-pole high-passes at the corner: about (1/sqrt 2)^3 of the pass band.
TEST(RageClip, HighPassCornerNear25HzAtEveryRate)
{
    const float amplitude = 1e-4f; // small enough for the curve to be linear
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        // At the corner each first-order section passes 1/√2, so three pass 0.5^1.5 ≈ 0.354 of the
        // 2 kHz level, within 0.02.
        const double ratio = steadyPeak(fs, 25.0, amplitude) / steadyPeak(fs, 2000.0, amplitude);
        EXPECT_NEAR(ratio, std::pow(0.5, 1.5), 0.02);
        // Five hertz is a fifth of the corner. Each section passes about 0.2 / √1.04 ≈ 0.196
        // there, and three pass about 0.0075, under the 1% bound.
        EXPECT_LT(steadyPeak(fs, 5.0, amplitude) / steadyPeak(fs, 2000.0, amplitude), 0.01);
    }
}

// A zero count, a negative count and a null buffer each return without touching the sample or any
// state.
TEST(RageClip, EmptyCallChangesNothing)
{
    RageClipState s;
    s.reset(48000.0);
    s.drive = 1.0f;
    float x = 0.5f;
    processRageClip(s, &x, 0);
    processRageClip(s, &x, -4);
    processRageClip(s, nullptr, 1);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(s.smoothedDrive, 0.0f);
    EXPECT_EQ(s.highPassMemory[0], 0.0);
}

TEST(RageClip, UsableBeforeFirstReset)
{
    RageClipState s;
    // A default-constructed state, never reset, still gives finite output for a steady 0.9 input.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(std::isfinite(runOne(s, 0.9f)));
}

#include "paired_lanes_support.h"

TEST(RageClip, PairedChannelsMatchTheOneChannelPathBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive;
    };
    // The drive changes at kDriveChange. The last case's NaN drive must be limited the same way in
    // both paths.
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f},
        {44100.0, 0.0f, 1.0f, 0.37f},
        {192000.0, 1.0f, 0.23f, std::numeric_limits<float>::quiet_NaN()}, // limited to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        RageClipState left, right, refLeft, refRight;
        // All four states are reset to the same rate, so any later difference comes from the
        // processing path alone.
        for (RageClipState* s : {&left, &right, &refLeft, &refRight}) s->reset(c.fs);
        PairedLanes::Signal signal(13);
        for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
            const bool later = n >= PairedLanes::Signal::kDriveChange;
            // The tested and reference states get the same drive every frame, so both see the
            // change on the same sample.
            left.drive = refLeft.drive = later ? c.laterDrive : c.leftDrive;
            right.drive = refRight.drive = later ? c.laterDrive : c.rightDrive;
            float l = signal.next(n, 0), r = signal.next(n, 1);
            // The references run one sample each through the one-channel path; the pair call must
            // then match them in output, high-pass memory and smoothed drive.
            const float expectL = runOne(refLeft, l), expectR = runOne(refRight, r);
            Larkvane::processRageClipPair(left, right, l, r);
            ASSERT_TRUE(PairedLanes::sameBits(l, expectL))
                << "left, sample " << n << ": " << l << " " << expectL;
            ASSERT_TRUE(PairedLanes::sameBits(r, expectR))
                << "right, sample " << n << ": " << r << " " << expectR;
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(PairedLanes::sameBits(left.highPassMemory[k], refLeft.highPassMemory[k])) << n;
                ASSERT_TRUE(PairedLanes::sameBits(right.highPassMemory[k], refRight.highPassMemory[k])) << n;
            }
            ASSERT_TRUE(PairedLanes::sameBits(left.smoothedDrive, refLeft.smoothedDrive)) << n;
            ASSERT_TRUE(PairedLanes::sameBits(right.smoothedDrive, refRight.smoothedDrive)) << n;
        }
    }
}

namespace {

// Every value a call reads or leaves behind, bit for bit.
bool sameState(const RageClipState& a, const RageClipState& b)
{
    using PairedLanes::sameBits;
    // All three high-pass memories and every coefficient and setting are compared, not only the
    // output, so a run that leaves any field different fails.
    for (int k = 0; k < 3; ++k)
        if (!sameBits(a.highPassMemory[k], b.highPassMemory[k])) return false;
    return sameBits(a.smoothedDrive, b.smoothedDrive) && sameBits(a.drive, b.drive) &&
           sameBits(a.sampleRate, b.sampleRate) && sameBits(a.highPassCoefficient, b.highPassCoefficient) &&
           sameBits(a.cornerCoefficient, b.cornerCoefficient) && sameBits(a.cornerRate, b.cornerRate) &&
           sameBits(a.cornerStep, b.cornerStep) && sameBits(a.driveCoefficient, b.driveCoefficient) &&
           sameBits(a.driveCoefficientComplement, b.driveCoefficientComplement) &&
           sameBits(a.outputScale, b.outputScale);
}

} // namespace

TEST(RageClip, PairedRunsMatchThePairedFramesBitForBit)
{
    struct Case {
        double fs;
        float leftDrive, rightDrive, laterDrive; // laterDrive on both after the drive change
        // The two flags make finite input give overflowing results, so a channel restarts now and
        // then without a non-finite input sample.
        bool infiniteScale = false;              // on the left
        bool growingDrive = false;               // a drive smoother that grows without bound, on the right
    };
    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 0.5f},
        {44100.0, 0.0f, 1.0f, 0.37f},
        {192000.0, 1.0f, 0.23f, std::numeric_limits<float>::quiet_NaN()}, // limited to 0
        {48000.0, 0.02f, 0.9f, 2.0f},                                     // limited to 1
        // Results that overflow from finite input, so the channels restart
        // now and then without a non-finite sample.
        {48000.0, 0.5f, 0.8f, 0.1f, true, false},
        {44100.0, 0.5f, 0.8f, 0.1f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        RageClipState left, right, refLeft, refRight;
        for (RageClipState* s : {&left, &right, &refLeft, &refRight}) s->reset(c.fs);
        if (c.infiniteScale) left.outputScale = refLeft.outputScale = std::numeric_limits<float>::infinity();
        // Only the coefficient is raised above 1; its complement keeps the value reset gave it.
        if (c.growingDrive) right.driveCoefficient = refRight.driveCoefficient = 1.5f;
        // The frame-at-a-time pair function and the run form both go to the shared helper, with
        // sameState as the comparison of whole states.
        PairedLanes::expectRunsMatchFrames(left, right, refLeft, refRight, 29, c.leftDrive, c.rightDrive,
                                           c.laterDrive, Larkvane::processRageClipPair,
                                           Larkvane::processRageClipPairRun, sameState);
        // A fatal failure inside the helper returns only from the helper, so the test stops here
        // explicitly.
        if (HasFatalFailure()) return;
    }
}

// Two to four lent pairs' single frames side by side, in both forms (SSE2,
// and AVX where the CPU runs it), against each pair's own frames: each pair
// its own rate, drive and signal, with a drive change, a NaN drive (limited
// to 0), a drive of 2 (limited to 1), an infinite output scale and a drive
// smoother that grows without bound (results that overflow from finite
// input), so one lane restarts while the others go on. The pairs are given
// back and lent again now and then, one pair at a time. Every output bit,
// and every channel's whole state at each give-back.
TEST(RageClip, LentPairFramesSideBySideGiveEachPairsOwnBits)
{
    using Larkvane::RageClipPairLanes;
    struct Pair {
        double fs;
        float drive, laterDrive;
        bool infiniteScale; // on the left
        bool growingDrive;  // on the right
    };
    const Pair pairs[] = {
        {48000.0, 0.5f, 0.5f, false, false},
        {44100.0, 0.0f, std::numeric_limits<float>::quiet_NaN(), false, false},
        {192000.0, 1.0f, 2.0f, false, true},
        {48000.0, 0.02f, 0.9f, true, false},
    };
    // kMax bounds every per-pair array below, and the frame functions take only counts from 2 to
    // kMax.
    constexpr int32_t kMax = Larkvane::kMaxRageClipPairs;
    struct Form {
        const char* name;
        Larkvane::RageClipLanesFrames frames;
    };
    std::vector<Form> forms = {{"SSE2", Larkvane::processRageClipLanesFrames}};
    if (Larkvane::rageClipLanesAvxSupported())
        forms.push_back({"AVX", Larkvane::processRageClipLanesFramesAvx});
    else
        std::printf("AVX form not run: the CPU lacks AVX\n");
    // The best form picked at run time must be the last one built here: AVX when the CPU has it,
    // otherwise SSE2.
    EXPECT_EQ(Larkvane::bestRageClipLanesFrames(), forms.back().frames);
    for (const Form& form : forms) {
        for (int32_t count = 2; count <= kMax; ++count) {
            // first takes the values 0 and 3, so the rows are taken in two rotations of the table
            // (0,1,2,3 and 3,0,1,2).
            for (int32_t first = 0; first < 4; first += 3) { // two orders of the rows
                SCOPED_TRACE(testing::Message() << form.name << ", " << count << " pairs from row " << first);
                RageClipState states[2 * kMax], refs[2 * kMax];
                RageClipPairLanes lanes[kMax];
                RageClipPairLanes* pointers[kMax];
                const Pair* rows[kMax];
                std::vector<PairedLanes::Signal> signals;
                for (int32_t p = 0; p < count; ++p) {
                    // Rows wrap modulo 4, so each pair gets its own rate, drive, flags and signal.
                    rows[p] = &pairs[(first + p) % 4];
                    signals.emplace_back(31 + p);
                    for (int32_t ch = 0; ch < 2; ++ch) {
                        states[2 * p + ch].reset(rows[p]->fs);
                        refs[2 * p + ch].reset(rows[p]->fs);
                    }
                    if (rows[p]->infiniteScale)
                        states[2 * p].outputScale = refs[2 * p].outputScale =
                            std::numeric_limits<float>::infinity();
                    if (rows[p]->growingDrive)
                        states[2 * p + 1].driveCoefficient = refs[2 * p + 1].driveCoefficient = 1.5f;
                    pointers[p] = &lanes[p];
                }
                // Giving back must copy the lanes into both states and clear lent; the whole state
                // of each channel is then compared with its reference.
                const auto giveBackAndCompare = [&](int32_t p, int32_t n) {
                    Larkvane::giveBackRageClipPair(lanes[p], states[2 * p], states[2 * p + 1]);
                    ASSERT_FALSE(lanes[p].lent);
                    for (int32_t ch = 0; ch < 2; ++ch)
                        ASSERT_TRUE(sameState(states[2 * p + ch], refs[2 * p + ch]))
                            << "pair " << p << " channel " << ch << " state, frame " << n;
                };
                for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
                    // Now and then one pair goes back and is lent again.
                    if (n % 997 == 500) giveBackAndCompare((n / 997) % count, n);
                    // An ASSERT failing inside the lambda returns only from the lambda, so the
                    // test stops here.
                    if (HasFatalFailure()) return;
                    const bool later = n >= PairedLanes::Signal::kDriveChange;
                    __m128 frames[kMax];
                    float expected[2 * kMax];
                    for (int32_t p = 0; p < count; ++p) {
                        const float d = later ? rows[p]->laterDrive : rows[p]->drive;
                        for (int32_t ch = 0; ch < 2; ++ch) {
                            states[2 * p + ch].drive = refs[2 * p + ch].drive = d;
                            expected[2 * p + ch] = signals[p].next(n, ch);
                        }
                        // Lanes 0 and 1 carry the pair's left and right samples; lanes 2 and 3 are
                        // zero.
                        frames[p] = _mm_setr_ps(expected[2 * p], expected[2 * p + 1], 0.0f, 0.0f);
                        // The references process in place, so from here on expected holds the
                        // outputs the lanes must reproduce.
                        Larkvane::processRageClipPair(refs[2 * p], refs[2 * p + 1], expected[2 * p],
                                                      expected[2 * p + 1]);
                        // Lending happens after the drive is set on the states and before this
                        // frame is processed, so the lanes start from the same state the
                        // references had.
                        if (!lanes[p].lent)
                            Larkvane::lendRageClipPair(states[2 * p], states[2 * p + 1], lanes[p]);
                        // The lanes carry their own drive while lent, so it is set on them every
                        // frame as well.
                        lanes[p].drive = d;
                    }
                    // Each call processes count pairs' frames side by side, and each frame's
                    // output replaces its input in place.
                    form.frames(pointers, frames, count);
                    for (int32_t p = 0; p < count; ++p) {
                        alignas(16) float got[4];
                        _mm_store_ps(got, frames[p]);
                        for (int32_t ch = 0; ch < 2; ++ch)
                            ASSERT_TRUE(PairedLanes::sameBits(got[ch], expected[2 * p + ch]))
                                << "pair " << p << " channel " << ch << ", frame " << n << ": " << got[ch]
                                << " " << expected[2 * p + ch];
                    }
                }
                // A final give-back checks that every pair's state matches its reference at the
                // end.
                for (int32_t p = 0; p < count; ++p) giveBackAndCompare(p, PairedLanes::kLength);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Giving back lanes that are not lent, or another count, does nothing.
    RageClipState left, right;
    left.highPassMemory[0] = 0.5;
    RageClipPairLanes lanes;
    Larkvane::lendRageClipPair(left, right, lanes);
    lanes.highPassMemory[0][0] = 0.25;
    Larkvane::giveBackRageClipPair(lanes, left, right);
    EXPECT_EQ(left.highPassMemory[0], 0.25);
    lanes.highPassMemory[0][0] = 0.125;
    Larkvane::giveBackRageClipPair(lanes, left, right);
    EXPECT_EQ(left.highPassMemory[0], 0.25);
    Larkvane::lendRageClipPair(left, right, lanes);
    RageClipPairLanes* one[1] = {&lanes};
    __m128 frame = _mm_set1_ps(0.25f);
    for (const Form& form : forms)
        for (int32_t count : {0, 1, kMax + 1}) form.frames(one, &frame, count);
    EXPECT_EQ(_mm_cvtss_f32(frame), 0.25f);
    EXPECT_EQ(lanes.highPassMemory[0][0], 0.25);
    EXPECT_EQ(lanes.smoothedDrive[0], 0.0f);
}
