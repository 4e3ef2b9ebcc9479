#include "engine/dsp/unit/DistortionUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>
#include "core/model/MathConstants.h"

// Counts heap allocations while a test enables counting.
namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocationCount{0};

void* countedAllocation(std::size_t size)
{
    if (gCountAllocations.load(std::memory_order_relaxed)) gAllocationCount.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using Larkvane::DistortionUnit;
using Larkvane::kAfterCompressor;
using Larkvane::kBeforeCompressor;
using Larkvane::ShaperBank;
namespace DistortionType = Larkvane::DistortionType;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A unit at the rate, settled on its parameters (reset lands every glide).
std::unique_ptr<DistortionUnit> settledUnit(int type, bool post = false, double drive = 0.5, double mix = 1.0,
                                            double gain = 1.0, double fs = 48000.0)
{
    auto unit = std::make_unique<Larkvane::DistortionUnit>();
    unit->setSampleRate(fs);
    unit->setParams(type, post, drive, mix, gain);
    unit->reset();
    return unit;
}

// One frame through the unit at both positions, as the band engine runs it.
void runFrame(DistortionUnit& unit, double& l, double& r)
{
    unit.tick();
    unit.processSample(l, r, kBeforeCompressor);
    unit.processSample(l, r, kAfterCompressor);
}

double sine(int n, double hz, double amplitude, double fs = 48000.0)
{
    return amplitude * std::sin(2.0 * Larkvane::kPi * hz * n / fs);
}

bool isShaperType(int type) { return Larkvane::isShaperType(type); }

} // namespace

TEST(DistortionUnitGains, ShaperGainsFollowDrive)
{
    struct Row {
        double drive, inputGain, outputGain;
    };
    const Row rows[] = {{0.0, 1.0, 0.92}, {0.5, 6.3245553203, 0.4399221499}, {1.0, 40.0, 0.2103603239}};
    for (const Row& r : rows) {
        auto unit = settledUnit(12, false, r.drive);
        unit->tick();
        EXPECT_NEAR(unit->getShaperInputGain(), r.inputGain, 1e-9) << r.drive;
        EXPECT_NEAR(unit->getShaperOutputGain(), r.outputGain, 1e-9) << r.drive;
    }
    // Not recomputed while no shaper type is active.
    auto unit = settledUnit(3, false, 1.0);
    unit->tick();
    EXPECT_EQ(unit->getShaperInputGain(), 1.0);
    EXPECT_EQ(unit->getShaperOutputGain(), 1.0);
}

TEST(DistortionUnitParams, ArgumentsAreLimited)
{
    struct Row {
        int type;
        double drive, mix, gain;
        int expectType;
        double expectDrive, expectMix, expectGain;
    };
    const Row rows[] = {
        {12, 0.25, 0.75, 2.0, 12, 0.25, 0.75, 2.0},
        {40, 1.5, 2.0, 20.0, DistortionType::LastShaper, 1.0, 1.0, 16.0},
        {-3, -0.5, -1.0, -2.0, 0, 0.0, 0.0, 0.0},
        {1 << 30, kNaN, kNaN, kNaN, DistortionType::LastShaper, 0.0, 0.0, 1.0},
        {-(1 << 30), kInf, -kInf, kInf, 0, 0.0, 0.0, 1.0},
    };
    for (const Row& r : rows) {
        auto unit = std::make_unique<Larkvane::DistortionUnit>();
        unit->setParams(r.type, true, r.drive, r.mix, r.gain);
        EXPECT_EQ(unit->getPendingType(), r.expectType) << r.type;
        EXPECT_TRUE(unit->getPendingPost());
        EXPECT_EQ(unit->getDriveTarget(), r.expectDrive) << r.drive;
        EXPECT_EQ(unit->getMixTarget(), r.expectMix) << r.mix;
        EXPECT_EQ(unit->getOutputGainTarget(), r.expectGain) << r.gain;
    }
}

TEST(DistortionUnitParams, BadSampleRatesAreRefused)
{
    for (double fs : {0.0, -44100.0, kNaN, kInf}) {
        auto unit = std::make_unique<Larkvane::DistortionUnit>();
        unit->setSampleRate(96000.0);
        unit->setSampleRate(fs);
        EXPECT_EQ(unit->getSampleRate(), 96000.0) << fs;
        EXPECT_DOUBLE_EQ(unit->getSmoothingCoefficient(), std::exp(-1.0 / (96000.0 * 0.005))) << fs;
        EXPECT_EQ(unit->getShaper().getSampleRate(), 96000.0) << fs;
    }
}

// A change of type takes ceil(0.005 fs) frames out and as many in, the band
// dry at the switch frame.
TEST(DistortionUnitFade, TypeChangeFramesPerRate)
{
    struct Row {
        double fs;
        int frames;
    };
    const Row rows[] = {{48000, 240},   {44100, 221}, {96000, 480}, {192000, 960},
                        {768000, 3840}, {1000, 5},    {22050, 111}};
    for (const Row& r : rows) {
        auto unit = settledUnit(7, false, 0.5, 1.0, 1.0, r.fs);
        ASSERT_EQ(unit->getFade(), 1.0);
        unit->setParams(12, false, 0.5, 1.0, 1.0);
        int out = 0;
        for (;;) {
            unit->tick();
            ++out;
            if (unit->getType() == 12) break;
            ASSERT_EQ(unit->getType(), 7);
            ASSERT_GT(unit->getFade(), 0.0);
            ASSERT_LE(out, r.frames);
        }
        EXPECT_EQ(out, r.frames) << r.fs;
        EXPECT_EQ(unit->getFade(), 0.0);
        double l = 0.4, rr = -0.3;
        unit->processSample(l, rr, kBeforeCompressor);
        EXPECT_EQ(l, 0.4);
        EXPECT_EQ(rr, -0.3);
        int in = 0;
        while (unit->getFade() < 1.0) {
            unit->tick();
            ++in;
            ASSERT_LE(in, r.frames);
        }
        EXPECT_EQ(in, r.frames) << r.fs;
    }
}

TEST(DistortionUnitFade, FadeShapesAcrossChanges)
{
    // 0 -> type: switches at the first tick, then fades in.
    {
        auto unit = settledUnit(0);
        unit->setParams(20, false, 0.5, 1.0, 1.0);
        unit->tick();
        EXPECT_EQ(unit->getType(), 20);
        EXPECT_EQ(unit->getFade(), 0.0);
        int frames = 0;
        while (unit->getFade() < 1.0) {
            unit->tick();
            ++frames;
        }
        EXPECT_EQ(frames, 240);
    }
    // type -> 0: fades out, then stays dry.
    {
        auto unit = settledUnit(20);
        unit->setParams(0, false, 0.5, 1.0, 1.0);
        for (int i = 0; i < 239; ++i) unit->tick();
        EXPECT_EQ(unit->getType(), 20);
        unit->tick();
        EXPECT_EQ(unit->getType(), 0);
        for (int i = 0; i < 1000; ++i) unit->tick();
        EXPECT_EQ(unit->getFade(), 0.0);
        double l = 0.3, r = 0.3;
        unit->processSample(l, r, kBeforeCompressor);
        EXPECT_EQ(l, 0.3);
    }
    // A request back to the active type during the fade-out rises again without a switch.
    {
        auto unit = settledUnit(9);
        unit->setParams(14, false, 0.5, 1.0, 1.0);
        for (int i = 0; i < 100; ++i) unit->tick();
        unit->setParams(9, false, 0.5, 1.0, 1.0);
        for (int i = 0; i < 100; ++i) unit->tick();
        EXPECT_EQ(unit->getType(), 9);
        EXPECT_EQ(unit->getFade(), 1.0);
    }
    // Drive, mix and output changes never fade.
    {
        auto unit = settledUnit(9);
        unit->setParams(9, false, 1.0, 0.2, 8.0);
        for (int i = 0; i < 500; ++i) {
            unit->tick();
            ASSERT_EQ(unit->getFade(), 1.0);
        }
    }
}

TEST(DistortionUnitFade, PositionChangeMovesTheEffect)
{
    auto unit = settledUnit(12, false);
    unit->setParams(12, true, 0.5, 1.0, 1.0);
    for (int i = 0; i < 480; ++i) {
        unit->tick();
        double pl = 0.5, pr = 0.5, ql = 0.5, qr = 0.5;
        unit->processSample(pl, pr, kBeforeCompressor);
        unit->processSample(ql, qr, kAfterCompressor);
        if (i < 239) {
            EXPECT_NE(pl, 0.5) << i; // still acting before the compressor
            EXPECT_EQ(ql, 0.5) << i;
        } else {
            EXPECT_EQ(pl, 0.5) << i;
            if (i > 239) {
                EXPECT_NE(ql, 0.5) << i; // now after it
            }
        }
    }
    EXPECT_TRUE(unit->getPost());
    EXPECT_EQ(unit->getFade(), 1.0);
    // Positions other than 0 and 1 leave the samples alone.
    for (int position : {-1, 2, 99}) {
        double l = 0.5, r = 0.5;
        unit->processSample(l, r, position);
        EXPECT_EQ(l, 0.5);
        EXPECT_EQ(r, 0.5);
    }
}

TEST(DistortionUnitGlide, GlidesLandExactlyWithoutSubnormals)
{
    struct Row {
        double drive, mix, gain;
    };
    // From the defaults (0.5, 1, 1) toward these targets.
    const Row rows[] = {{0.0, 0.0, 0.0}, {1.0, 0.3, 16.0}, {0.5, 1.0, 1e-3}};
    for (const Row& r : rows) {
        auto unit = std::make_unique<Larkvane::DistortionUnit>();
        unit->setSampleRate(48000.0);
        unit->reset();
        unit->setParams(0, false, r.drive, r.mix, r.gain);
        for (int i = 0; i < 48000; ++i) {
            unit->tick();
            for (double v : {unit->getDrive(), unit->getMix(), unit->getOutputGain()})
                ASSERT_TRUE(v == 0.0 || std::fabs(v) >= 1e-10) << v;
        }
        EXPECT_EQ(unit->getDrive(), r.drive);
        EXPECT_EQ(unit->getMix(), r.mix);
        EXPECT_EQ(unit->getOutputGain(), r.gain);
    }
}

TEST(DistortionUnitReset, FirstSampleAfterResetIsFullyWet)
{
    auto unit = settledUnit(21, false, 0.3, 1.0, 2.0);
    ShaperBank reference;
    reference.prepare(48000.0);
    unit->tick();
    double l = 0.2, r = -0.1;
    unit->processSample(l, r, kBeforeCompressor);
    const double g = unit->getShaperInputGain(), og = unit->getShaperOutputGain();
    EXPECT_NEAR(g, std::pow(40.0, 0.3), 1e-12);
    EXPECT_NEAR(l, 2.0 * static_cast<float>(reference.shapeSample(0, 21, 0.2, 0.3, g, og)), 1e-15);
    EXPECT_NEAR(r, 2.0 * static_cast<float>(reference.shapeSample(1, 21, -0.1, 0.3, g, og)), 1e-15);
}

TEST(DistortionUnitSafety, NonFiniteSamplesLeaveTheUnitAsZero)
{
    for (int type = DistortionType::FirstShaper; type <= DistortionType::LastShaper; ++type) {
        auto unit = settledUnit(type);
        for (double bad : {kInf, -kInf, kNaN}) {
            double l = bad, r = 0.25;
            runFrame(*unit, l, r);
            EXPECT_EQ(l, 0.0) << type;
            EXPECT_TRUE(std::isfinite(r)) << type;
        }
    }
}

TEST(DistortionUnitSafety, NarrowingSaturatesAtTheFloatRange)
{
    struct Row {
        double in;
        float out;
    };
    const Row rows[] = {
        {1e300, FLT_MAX},
        {-1e300, -FLT_MAX},
        {kInf, FLT_MAX},
        {-kInf, -FLT_MAX},
        {static_cast<double>(FLT_MAX), FLT_MAX},
        {0.5, 0.5f},
        {-0.0, -0.0f},
        {1e-300, 0.0f},
    };
    for (const Row& r : rows) EXPECT_EQ(Larkvane::narrowToFloat32(r.in), r.out) << r.in;
    EXPECT_TRUE(std::isnan(Larkvane::narrowToFloat32(kNaN)));
}

TEST(DistortionUnitTypes, ResetPreparesEveryTypeForTheRate)
{
    auto unit = settledUnit(3, false, 0.5, 1.0, 1.0, 96000.0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(unit->getFuzz(c).sampleRateHz, 96000) << c;
        EXPECT_EQ(unit->getRageClip(c).sampleRate, 96000.0) << c;
        EXPECT_EQ(unit->getOverDrive(c).gain, 0.0) << c;
        EXPECT_EQ(unit->getOverDrive(c).smoothedAmount, 0.0f) << c;
        EXPECT_EQ(unit->getMultiFuzz(c).sampleRate, 96000.0) << c;
        EXPECT_EQ(unit->getMultiFuzz(c).oversampling, 1) << c;
    }
    EXPECT_EQ(unit->getBitReducer().phase, 0);
    EXPECT_EQ(unit->getBitReducer().holdLength, 1);
}

TEST(DistortionUnitTypes, SmoothedDriveReachesEachTypeAsFloat)
{
    const double drive = 0.3;
    const float expected = static_cast<float>(drive);
    for (int type : {1, 2, 3, 5}) {
        auto unit = settledUnit(type, false, drive);
        double l = 0.1, r = 0.1;
        runFrame(*unit, l, r);
        for (int c = 0; c < 2; ++c) {
            switch (type) {
            case 1: EXPECT_EQ(unit->getFuzz(c).drive, expected) << c; break;
            case 2: EXPECT_EQ(unit->getRageClip(c).drive, expected) << c; break;
            case 3: EXPECT_EQ(unit->getOverDrive(c).drive, expected) << c; break;
            default:
                for (float d : unit->getMultiFuzz(c).bandDrive) EXPECT_EQ(d, expected) << c;
            }
        }
    }
}

TEST(DistortionUnitTypes, BitReducerHoldsBothChannelsTogether)
{
    struct Row {
        double drive;
        int hold;
    };
    const Row rows[] = {{0.0, 1}, {0.5, 13}, {1.0, 25}};
    for (const Row& row : rows) {
        auto unit = settledUnit(4, false, row.drive);
        for (int n = 0; n < 100; ++n) {
            double l = 0.001 * n, r = -0.002 * n;
            runFrame(*unit, l, r);
            const int heldAt = n - n % row.hold;
            ASSERT_NEAR(l, static_cast<float>(0.001 * heldAt), 1e-9) << row.drive << " " << n;
            ASSERT_NEAR(r, static_cast<float>(-0.002 * heldAt), 1e-9) << row.drive << " " << n;
        }
        EXPECT_EQ(unit->getBitReducer().holdLength, row.hold);
    }
}

TEST(DistortionUnitTypes, TypeSwitchLeavesOriginalTypeStatesAlone)
{
    auto unit = settledUnit(3);
    for (int n = 0; n < 2000; ++n) {
        double l = sine(n, 200, 0.5), r = l;
        runFrame(*unit, l, r);
    }
    unit->setParams(12, false, 0.5, 1.0, 1.0);
    for (int n = 0; unit->getType() != 12; ++n) {
        double l = sine(n, 200, 0.5), r = l;
        runFrame(*unit, l, r);
    }
    const double gain = unit->getOverDrive(0).gain;
    const float amount = unit->getOverDrive(1).smoothedAmount;
    EXPECT_GT(gain, 0.0);
    for (int n = 0; n < 1000; ++n) {
        double l = sine(n, 200, 0.5), r = l;
        runFrame(*unit, l, r);
    }
    EXPECT_EQ(unit->getOverDrive(0).gain, gain);
    EXPECT_EQ(unit->getOverDrive(1).smoothedAmount, amount);
}

TEST(DistortionUnitTypes, OversizedSampleReachesTypeSaturated)
{
    auto unit = settledUnit(4, false, 1.0);
    double l = 1e300, r = -1e300;
    runFrame(*unit, l, r);
    EXPECT_EQ(unit->getBitReducer().heldLeft, FLT_MAX);
    EXPECT_EQ(unit->getBitReducer().heldRight, -FLT_MAX);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
}

// One row per type, Off to the last shaper type.
class DistortionUnitPerType : public ::testing::TestWithParam<int> {};

TEST_P(DistortionUnitPerType, SilenceInGivesSilenceOut)
{
    const int type = GetParam();
    auto unit = settledUnit(type, false, 0.8);
    for (int n = 0; n < 4800; ++n) {
        double l = sine(n, 330, 0.6), r = sine(n, 440, 0.6);
        runFrame(*unit, l, r);
    }
    double l = 0, r = 0;
    for (int n = 0; n < 6 * 48000; ++n) {
        l = 0.0, r = 0.0;
        runFrame(*unit, l, r);
    }
    // Types 1 to 5 rest within a hair of 0; the others exactly at 0.
    const double tolerance = (type >= 1 && type <= 5) ? 1e-6 : 0.0;
    EXPECT_LE(std::fabs(l), tolerance);
    EXPECT_LE(std::fabs(r), tolerance);
}

TEST_P(DistortionUnitPerType, LoudInputStaysFiniteAndBounded)
{
    const int type = GetParam();
    const double peak = std::pow(10.0, 24.0 / 20.0); // +24 dB over full scale
    for (double drive : {0.0, 0.5, 1.0}) {
        auto unit = settledUnit(type, true, drive);
        double largest = 0.0;
        for (int n = 0; n < 9600; ++n) {
            // A tone with a burst of alternating full-level samples.
            double l = (n >= 4800 && n < 4900) ? ((n & 1) ? peak : -peak) : sine(n, 100, peak);
            double r = -l;
            runFrame(*unit, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "drive " << drive << " frame " << n;
            largest = std::fmax(largest, std::fmax(std::fabs(l), std::fabs(r)));
        }
        // Shaper curves stay within 1.35 times a gain of at most 0.92; the DC
        // blocker can at most double that.
        const double bound = isShaperType(type) ? 2.5 : 2.0 * peak;
        EXPECT_LE(largest, bound) << "drive " << drive;
    }
}

TEST_P(DistortionUnitPerType, MixZeroLeavesTheBandUnchanged)
{
    const int type = GetParam();
    for (bool post : {false, true}) {
        auto unit = settledUnit(type, post, 0.7, 0.0, 4.0);
        for (int n = 0; n < 4800; ++n) {
            const double inL = sine(n, 250, 0.9) + 0.05, inR = sine(n, 1250, 3.0);
            double l = inL, r = inR;
            runFrame(*unit, l, r);
            ASSERT_EQ(l, inL) << n;
            ASSERT_EQ(r, inR) << n;
        }
    }
}

// Switching to OFF and back mid-signal fades instead of clicking: the largest
// frame-to-frame step stays within the steps the steady signals make plus the
// share of the wet/dry difference that one fade step can add.
TEST_P(DistortionUnitPerType, TypeChangeFadesWithoutClick)
{
    const int type = GetParam();
    auto unit = settledUnit(type);
    const int segment = 9600;
    std::vector<double> in(3 * segment), out(3 * segment);
    for (int n = 0; n < 3 * segment; ++n) {
        if (n == segment) unit->setParams(0, false, 0.5, 1.0, 1.0);
        if (n == 2 * segment) unit->setParams(type, false, 0.5, 1.0, 1.0);
        in[n] = sine(n, 50, 0.5) + 0.25;
        double l = in[n], r = in[n];
        runFrame(*unit, l, r);
        out[n] = l;
    }
    auto maxStep = [&](const std::vector<double>& v, int from, int to) {
        double m = 0.0;
        for (int n = from + 1; n < to; ++n) m = std::fmax(m, std::fabs(v[n] - v[n - 1]));
        return m;
    };
    double difference = 0.0;
    for (int n = segment / 2; n < segment; ++n) difference = std::fmax(difference, std::fabs(out[n] - in[n]));
    const double steadyStep = maxStep(out, segment / 2, segment);
    const double dryStep = maxStep(in, 0, 3 * segment);
    // Fresh state after the switch back can widen the difference; allow twice it.
    const double bound = steadyStep + dryStep + 2.0 * difference / 240.0 + 1e-12;
    EXPECT_LE(maxStep(out, segment - 1, segment + 600), bound);
    EXPECT_LE(maxStep(out, 2 * segment - 1, 2 * segment + 600), bound);
    // OFF in between passes dry.
    for (int n = segment + 480; n < 2 * segment; ++n) ASSERT_EQ(out[n], in[n]) << n;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, DistortionUnitPerType,
                         ::testing::Range(0, Larkvane::kDistortionTypeCount));

TEST(DistortionUnitAudioThread, NoAllocationWhileProcessingOrSwitching)
{
    auto unit = settledUnit(1);
    gAllocationCount = 0;
    gCountAllocations = true;
    long frame = 0;
    for (int round = 0; round < 2; ++round) {
        for (int type = 0; type <= DistortionType::LastShaper; ++type) {
            unit->setParams(type, (type & 1) != 0, type / double{DistortionType::LastShaper}, 0.8, 1.5);
            for (int n = 0; n < 600; ++n, ++frame) {
                double l = sine(static_cast<int>(frame), 300, 1.2), r = -l;
                runFrame(*unit, l, r);
            }
        }
    }
    gCountAllocations = false;
    EXPECT_EQ(gAllocationCount.load(), 0);
}

namespace {

// A stereo fixture with what the types must survive: unequal noisy channels,
// a stretch of exact silence, one channel silent, a tail near the flush
// level, and non-finite and oversized samples on one channel at a time.
void fixtureFrame(int n, double& l, double& r)
{
    uint32_t s = static_cast<uint32_t>(n) * 2654435761u + 12345u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    s ^= s >> 15;
    const double noise = static_cast<double>(s & 0xffff) / 32768.0 - 1.0;
    l = 0.6 * noise + sine(n, 220, 0.3);
    r = sine(n, 97, 0.8) - 0.2 * noise;
    if (n >= 300 && n < 420) l = r = 0.0;
    if (n >= 1200 && n < 1500) r = 0.0;
    if (n >= 2900 && n < 3000) l = r = 1e-30;
    if (n == 500) l = kNaN;
    if (n == 510) r = kInf;
    if (n == 520) l = -kInf;
    if (n == 530) r = 1e30;
    if (n == 540) r = kNaN;
}

// Stands in for the compressor between the two passes: a gain per frame.
double betweenGain(int n) { return 0.75 + 0.25 * std::sin(0.01 * n); }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// The run API gives the bits of frame-by-frame processing: over every type at
// both positions, with drive, mix and gain gliding, a type switch and a
// position switch that take effect inside a run, a switch to off and back,
// and runs of every length the engine can ask for.
TEST(DistortionUnitRun, MatchesFrameByFrameProcessingBitForBit)
{
    struct Change {
        int frame;
        int typeStep; // added to the case's type, modulo the type count
        bool flipPosition;
        double drive, mix, gain;
    };
    // Each change lands at a piece boundary, as the engine applies parameters.
    const Change changes[] = {
        {0, 0, false, 0.3, 1.0, 1.0},    {100, 0, false, 0.9, 0.6, 2.0},   {700, 7, true, 0.9, 0.6, 2.0},
        {1400, 7, false, 0.1, 1.0, 0.5}, {2000, -1, false, 0.1, 1.0, 0.5}, {2600, 0, false, 0.7, 0.8, 1.0},
    };
    const int frames = 3200;
    const int runLengths[] = {64, 1, 7, 100, 33, 2, 64, 17};
    for (int type = 0; type < Larkvane::kDistortionTypeCount; ++type) {
        for (bool post : {false, true}) {
            auto reference = settledUnit(type, post, 0.3);
            auto unit = settledUnit(type, post, 0.3);
            const auto setAll = [&](const Change& c) {
                const int t = c.typeStep < 0 ? 0 : (type + c.typeStep) % Larkvane::kDistortionTypeCount;
                const bool p = c.flipPosition ? !post : post;
                reference->setParams(t, p, c.drive, c.mix, c.gain);
                unit->setParams(t, p, c.drive, c.mix, c.gain);
            };
            __m128d lr[DistortionUnit::kRunFrames + 64];
            int shortRuns = 0; // runs cut short by a switch
            int lengthIndex = 0;
            for (size_t piece = 0; piece < std::size(changes); ++piece) {
                setAll(changes[piece]);
                const int end = piece + 1 < std::size(changes) ? changes[piece + 1].frame : frames;
                for (int start = changes[piece].frame; start < end;) {
                    const int ask = std::min(end - start, runLengths[lengthIndex++ % std::size(runLengths)]);
                    for (int k = 0; k < ask; ++k) {
                        double l, r;
                        fixtureFrame(start + k, l, r);
                        lr[k] = _mm_set_pd(r, l);
                    }
                    const bool wasIdle = unit->isIdle();
                    int ran = unit->runBeforeCompressor(lr, ask);
                    ASSERT_EQ(ran == 0, wasIdle);
                    ASSERT_LE(ran, std::min(ask, static_cast<int>(DistortionUnit::kRunFrames)));
                    if (ran > 0 && ran < std::min(ask, 64) && !unit->isIdle()) ++shortRuns;
                    for (int k = 0; k < std::max(ran, 1); ++k)
                        lr[k] = _mm_mul_pd(lr[k], _mm_set1_pd(betweenGain(start + k)));
                    unit->runAfterCompressor(lr, ran);
                    ran = std::max(ran, 1); // an idle unit passes the frame
                    for (int k = 0; k < ran; ++k) {
                        const int n = start + k;
                        double l, r;
                        fixtureFrame(n, l, r);
                        if (!reference->isIdle()) reference->tick();
                        reference->processSample(l, r, kBeforeCompressor);
                        l *= betweenGain(n);
                        r *= betweenGain(n);
                        reference->processSample(l, r, kAfterCompressor);
                        alignas(16) double got[2];
                        _mm_store_pd(got, lr[k]);
                        ASSERT_TRUE(sameBits(got[0], l) && sameBits(got[1], r))
                            << "type " << type << " post " << post << " frame " << n << ": " << got[0] << " "
                            << got[1] << " vs " << l << " " << r;
                    }
                    start += ran;
                }
            }
            EXPECT_EQ(unit->getFade(), reference->getFade());
            EXPECT_EQ(unit->getDrive(), reference->getDrive());
            EXPECT_EQ(unit->getType(), reference->getType());
            // A switch away from an active type takes effect inside a run.
            if (type != 0) EXPECT_GE(shortRuns, 1) << type;
        }
    }
}

namespace {

// Every field of a Disto Fuzz channel that processing writes, bit for bit.
bool sameFuzzState(const Larkvane::Fuzz& a, const Larkvane::Fuzz& b)
{
    // From the pots to S, U, G, Z and the cached pots: consecutive doubles.
    const auto span = [](const Larkvane::Fuzz& f) {
        return static_cast<size_t>(reinterpret_cast<const char*>(&f.cacheValid) -
                                   reinterpret_cast<const char*>(&f.drivePot));
    };
    return std::memcmp(&a.drive, &b.drive, sizeof a.drive) == 0 && span(a) == span(b) &&
           std::memcmp(&a.drivePot, &b.drivePot, span(a)) == 0 && a.cacheValid == b.cacheValid &&
           std::memcmp(a.cachedA, b.cachedA, sizeof a.cachedA) == 0 &&
           std::memcmp(a.cachedB, b.cachedB, sizeof a.cachedB) == 0;
}

// The running values of a Rage Clip channel and the drive it last read, bit for bit.
bool sameRageClipState(const Larkvane::RageClipState& a, const Larkvane::RageClipState& b)
{
    return std::memcmp(a.highPassMemory, b.highPassMemory, sizeof a.highPassMemory) == 0 &&
           std::memcmp(&a.smoothedDrive, &b.smoothedDrive, sizeof a.smoothedDrive) == 0 &&
           std::memcmp(&a.drive, &b.drive, sizeof a.drive) == 0 &&
           std::memcmp(&a.cornerStep, &b.cornerStep, sizeof a.cornerStep) == 0;
}

} // namespace

// Disto Fuzz (and, as the other case, Rage Clip) on four bands in blocks of
// one, the units' channels lent to a lanes cache (Rage Clip: each unit's own
// lanes) from frame to frame, against each unit alone: a drive gliding
// (the pots moving), a band switching to Tape Saturation and back (four
// bands lent, then two with one alone, then four), runs of three frames for
// all, a band reset, three bands after the compressor and back (the fourth
// alone before it), a band processed sample by sample, and the fixture's non-finite samples restarting lanes.
// Every output bit, and every channel's state (through getFuzz or
// getRageClip, which give the channels back) now and then and at the end.
TEST(DistortionUnitRun, LentChannelsGiveEachUnitsOwnBits)
{
    struct Case {
        const char* name;
        int type;
    };
    const Case cases[] = {{"Disto Fuzz", DistortionType::DistoFuzz}, {"Rage Clip", DistortionType::RageClip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kUnits = DistortionUnit::kMaxUnitsTogether;
        constexpr int kTape = 16;
        const auto drive = [](int u) { return 0.15 + 0.25 * u; };
        std::unique_ptr<DistortionUnit> together[kUnits], alone[kUnits];
        for (int u = 0; u < kUnits; ++u) {
            together[u] = settledUnit(c.type, false, drive(u));
            alone[u] = settledUnit(c.type, false, drive(u));
        }
        Larkvane::FuzzLanesCache cache; // after the units: gone before them
        const auto set = [&](int u, int type, bool post, double d) {
            together[u]->setParams(type, post, d, 1.0, 1.0);
            alone[u]->setParams(type, post, d, 1.0, 1.0);
        };
        int position[kUnits] = {};
        int lentRounds = 0;
        constexpr int kRounds = 3000;
        for (int round = 0; round < kRounds; ++round) {
            switch (round) {
            case 200: set(1, c.type, false, 0.95); break;
            case 500: set(2, kTape, false, drive(2)); break;
            case 1000: set(2, c.type, false, drive(2)); break;
            case 1500:
                together[0]->reset();
                alone[0]->reset();
                break;
            case 1800:
            case 2200:
                for (int u : {0, 2, 3}) set(u, c.type, round == 1800, drive(u));
                break;
            default: break;
            }
            // Runs of three while band 1's drive glides (its runs not held), and later.
            const int ask = (round >= 300 && round < 310) || (round >= 1200 && round < 1210) ? 3 : 1;
            const bool bySample = round >= 2500 && round < 2505; // band 1 through processSample
            __m128d lrTogether[kUnits][3];
            DistortionUnit* units[kUnits];
            __m128d* lr[kUnits];
            int members[kUnits], ran[kUnits];
            int count = 0;
            for (int u = 0; u < kUnits; ++u) {
                SCOPED_TRACE(testing::Message() << "round " << round << " band " << u);
                for (int k = 0; k < ask; ++k) {
                    double l, r;
                    fixtureFrame((position[u] + k + 977 * u) % 3200, l, r);
                    lrTogether[u][k] = _mm_set_pd(r, l);
                }
                if (bySample && u == 1) {
                    double l, r, refL, refR;
                    fixtureFrame((position[u] + 977 * u) % 3200, l, r);
                    refL = l;
                    refR = r;
                    runFrame(*together[u], l, r);
                    runFrame(*alone[u], refL, refR);
                    ASSERT_TRUE(sameBits(l, refL) && sameBits(r, refR));
                    position[u] += 1;
                    continue;
                }
                ran[u] = together[u]->recordRun(ask);
                members[count] = u;
                units[count] = together[u].get();
                lr[count] = lrTogether[u];
                ++count;
            }
            DistortionUnit::processRecordedBefore(units, lr, count, &cache);
            if (c.type == DistortionType::DistoFuzz
                    ? cache.lanes == 8
                    : std::all_of(std::begin(together), std::end(together),
                                  [](const auto& unit) { return unit->rageClipLent(); }))
                ++lentRounds;
            for (int i = 0; i < count; ++i) {
                const int u = members[i];
                SCOPED_TRACE(testing::Message() << "round " << round << " band " << u);
                __m128d lrAlone[3];
                for (int k = 0; k < ask; ++k) {
                    double l, r;
                    fixtureFrame((position[u] + k + 977 * u) % 3200, l, r);
                    lrAlone[k] = _mm_set_pd(r, l);
                }
                ASSERT_EQ(alone[u]->runBeforeCompressor(lrAlone, ask), ran[u]);
                together[u]->runAfterCompressor(lrTogether[u], ran[u]);
                alone[u]->runAfterCompressor(lrAlone, ran[u]);
                for (int k = 0; k < ran[u]; ++k)
                    ASSERT_EQ(std::memcmp(&lrTogether[u][k], &lrAlone[k], sizeof(__m128d)), 0)
                        << "frame " << k;
                position[u] += std::max(ran[u], 1);
            }
            if (round % 97 == 0 || round == kRounds - 1)
                for (int u = 0; u < kUnits; ++u)
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_TRUE(
                            c.type == DistortionType::DistoFuzz
                                ? sameFuzzState(together[u]->getFuzz(ch), alone[u]->getFuzz(ch))
                                : sameRageClipState(together[u]->getRageClip(ch), alone[u]->getRageClip(ch)))
                            << "round " << round << " band " << u << " channel " << ch;
        }
        EXPECT_GT(lentRounds, kRounds / 2);
    }
}

// Four bands' units processed together against each alone: Feedback Scream
// (and, as other cases, Tape Saturation, two pairs of shaper types taken
// apart and back, three shaper types side by side, two pairs of two types
// interleaved, three of a type beside a fourth, Digital XOR with each band's
// drive its own bit mask, Rage Clip, Rage Clip with a shaper type, and
// three Feedback Scream units beside Tape Saturation) before the compressor
// at a different drive per band,
// then one band switching to Disto Fuzz and back (its run cut short by the
// fade, so the runs differ in length), one moving after the compressor and back, and runs
// of one frame for all; each band its own stretch of the fixture (silence,
// non-finite and oversized samples at other frames). Every output bit and
// both shaper and Rage Clip channels' states after every run.
TEST(DistortionUnitRun, UnitsTogetherGiveEachUnitsOwnBits)
{
    struct Case {
        const char* name;
        int types[4];
    };
    using namespace DistortionType;
    const Case cases[] = {
        {"Feedback Scream", {FeedbackScream, FeedbackScream, FeedbackScream, FeedbackScream}},
        {"Tape Saturation", {TapeSaturation, TapeSaturation, TapeSaturation, TapeSaturation}},
        {"Valve Push-Pull and Silicon Fuzz, two of each apart",
         {ValvePushPull, SiliconFuzz, ValvePushPull, SiliconFuzz}},
        {"Tape Saturation, Valve Warm, Tape Saturation, Hard Clip",
         {TapeSaturation, ValveWarm, TapeSaturation, HardClip}},
        {"Valve Starved, Germanium Broken, Valve Starved, Germanium Broken",
         {ValveStarved, GermaniumBroken, ValveStarved, GermaniumBroken}},
        {"Slew Drive, Slew Drive, Slew Drive, Rectifier", {SlewDrive, SlewDrive, SlewDrive, Rectifier}},
        {"Digital XOR, each band its own bit mask", {DigitalXor, DigitalXor, DigitalXor, DigitalXor}},
        {"Sine Shaper, Germanium Warm, Sine Shaper, Germanium Warm",
         {SineShaper, GermaniumWarm, SineShaper, GermaniumWarm}},
        {"Crossover Drive three times, Octave Fuzz",
         {CrossoverDrive, CrossoverDrive, CrossoverDrive, OctaveFuzz}},
        {"Rage Clip", {RageClip, RageClip, RageClip, RageClip}},
        {"Rage Clip, Tape Saturation, Rage Clip, Rage Clip", {RageClip, TapeSaturation, RageClip, RageClip}},
        {"Feedback Scream, Tape Saturation, Feedback Scream, Feedback Scream",
         {FeedbackScream, TapeSaturation, FeedbackScream, FeedbackScream}}};
    for (const Case& c : cases) {
        constexpr int kUnits = DistortionUnit::kMaxUnitsTogether;
        std::unique_ptr<DistortionUnit> together[kUnits], alone[kUnits];
        for (int u = 0; u < kUnits; ++u) {
            // Each band its own drive, mix and output gain.
            together[u] = settledUnit(c.types[u], false, 0.15 + 0.25 * u, 0.7 + 0.1 * u, 1.5 - 0.25 * u);
            alone[u] = settledUnit(c.types[u], false, 0.15 + 0.25 * u, 0.7 + 0.1 * u, 1.5 - 0.25 * u);
        }
        const auto set = [&](int u, int type, bool post) {
            together[u]->setParams(type, post, 0.15 + 0.25 * u, 0.7 + 0.1 * u, 1.5 - 0.25 * u);
            alone[u]->setParams(type, post, 0.15 + 0.25 * u, 0.7 + 0.1 * u, 1.5 - 0.25 * u);
        };
        const int runLengths[] = {64, 1, 7, 33, 2, 17, 64, 5, 1, 1, 1, 64, 40};
        int position[kUnits] = {};
        int lengthIndex = 0;
        for (int round = 0; round < 300; ++round) {
            if (round == 60) set(2, DistortionType::DistoFuzz, false);
            if (round == 120) set(3, c.types[3], true);
            if (round == 180) set(2, c.types[2], false);
            if (round == 240) set(3, c.types[3], false);
            const int ask = runLengths[lengthIndex++ % std::size(runLengths)];
            __m128d lrTogether[kUnits][DistortionUnit::kRunFrames],
                lrAlone[kUnits][DistortionUnit::kRunFrames];
            DistortionUnit* units[kUnits];
            __m128d* lr[kUnits];
            int ran[kUnits];
            for (int u = 0; u < kUnits; ++u) {
                for (int k = 0; k < ask; ++k) {
                    double l, r;
                    fixtureFrame((position[u] + k + 977 * u) % 3200, l, r);
                    lrTogether[u][k] = lrAlone[u][k] = _mm_set_pd(r, l);
                }
                ran[u] = together[u]->recordRun(ask);
                units[u] = together[u].get();
                lr[u] = lrTogether[u];
            }
            DistortionUnit::processRecordedBefore(units, lr, kUnits);
            for (int u = 0; u < kUnits; ++u) {
                SCOPED_TRACE(testing::Message() << c.name << ", round " << round << " band " << u);
                ASSERT_EQ(alone[u]->runBeforeCompressor(lrAlone[u], ask), ran[u]);
                together[u]->runAfterCompressor(lrTogether[u], ran[u]);
                alone[u]->runAfterCompressor(lrAlone[u], ran[u]);
                for (int k = 0; k < ran[u]; ++k)
                    ASSERT_EQ(std::memcmp(&lrTogether[u][k], &lrAlone[u][k], sizeof(__m128d)), 0)
                        << "frame " << k;
                for (int ch = 0; ch < 2; ++ch) {
                    const Larkvane::ShaperChannel a = together[u]->getShaper().channel(ch);
                    const Larkvane::ShaperChannel b = alone[u]->getShaper().channel(ch);
                    ASSERT_TRUE(std::memcmp(&a, &b, offsetof(Larkvane::ShaperChannel, gateOpen)) == 0 &&
                                a.gateOpen == b.gateOpen)
                        << "channel " << ch;
                    ASSERT_TRUE(sameRageClipState(together[u]->getRageClip(ch), alone[u]->getRageClip(ch)))
                        << "Rage Clip channel " << ch;
                }
                position[u] += std::max(ran[u], 1);
            }
        }
    }
}

namespace {

// Every field of a Multi Fuzz channel's bands and drives, bit for bit.
bool sameMultiFuzzState(const Larkvane::MultiFuzzChannel& a, const Larkvane::MultiFuzzChannel& b)
{
    return std::memcmp(a.bands, b.bands, sizeof a.bands) == 0 &&
           std::memcmp(a.bandDrive, b.bandDrive, sizeof a.bandDrive) == 0;
}

} // namespace

// Multi Fuzz units in blocks of one, each unit's channels lent to its pair
// cache from frame to frame, against the same units frame by frame through
// processSample: a drive gliding while lent, a type switch away and back, a
// reset, runs of two and three, one unit through processSample for a while,
// the fixture's non-finite samples restarting a channel, and a long silence
// (the bands' tails cut to 0). Every output bit, and every band state
// (through getMultiFuzz, which gives the channels back) now and then and at
// the end.
TEST(DistortionUnitRun, LentMultiFuzzPairsGiveTheFrameByFrameBits)
{
    struct UnitCase {
        double drive;
        bool post;
    };
    const UnitCase unitCases[] = {{0.15, false}, {0.4, false}, {0.65, true}, {0.9, false}};
    constexpr int kUnits = static_cast<int>(std::size(unitCases));
    constexpr int kTape = 16;
    const int multiFuzz = DistortionType::MultiFuzz;
    std::unique_ptr<DistortionUnit> lent[kUnits], reference[kUnits];
    for (int u = 0; u < kUnits; ++u) {
        lent[u] = settledUnit(multiFuzz, unitCases[u].post, unitCases[u].drive);
        reference[u] = settledUnit(multiFuzz, unitCases[u].post, unitCases[u].drive);
    }
    const auto set = [&](int u, int type, double d) {
        lent[u]->setParams(type, unitCases[u].post, d, 1.0, 1.0);
        reference[u]->setParams(type, unitCases[u].post, d, 1.0, 1.0);
    };
    // The fixture, then a silence long enough for the upper bands' tails to
    // fall below the smallest normal float.
    const auto input = [](int n, double& l, double& r) {
        n %= 4800;
        if (n >= 3200)
            l = r = 0.0;
        else
            fixtureFrame(n, l, r);
    };
    int position[kUnits] = {};
    int lentRounds = 0;
    bool tailCut = false;
    constexpr int kRounds = 5200;
    for (int round = 0; round < kRounds; ++round) {
        switch (round) {
        case 200: set(1, multiFuzz, 0.95); break; // glides while lent
        case 500: set(2, kTape, unitCases[2].drive); break;
        case 1000: set(2, multiFuzz, unitCases[2].drive); break;
        case 1500:
            lent[0]->reset();
            reference[0]->reset();
            break;
        default: break;
        }
        // Runs of two and three (one while unit 1's drive glides), and unit
        // 3 through processSample for a while.
        const int ask = round >= 220 && round < 226 ? 3 : round >= 1200 && round < 1210 ? 2 : 1;
        const bool bySample = round >= 2500 && round < 2520;
        for (int u = 0; u < kUnits; ++u) {
            SCOPED_TRACE(testing::Message() << "round " << round << " unit " << u);
            double l[3], r[3];
            __m128d lr[3];
            for (int k = 0; k < ask; ++k) {
                input(position[u] + k + 977 * u, l[k], r[k]);
                lr[k] = _mm_set_pd(r[k], l[k]);
            }
            int ran = 1;
            if (bySample && u == 3) {
                runFrame(*lent[u], l[0], r[0]);
                lr[0] = _mm_set_pd(r[0], l[0]);
                input(position[u] + 977 * u, l[0], r[0]);
            } else {
                ran = lent[u]->runBeforeCompressor(lr, ask);
                lent[u]->runAfterCompressor(lr, ran);
                if (lent[u]->multiFuzzLent()) ++lentRounds;
            }
            for (int k = 0; k < ran; ++k) {
                runFrame(*reference[u], l[k], r[k]);
                alignas(16) double got[2];
                _mm_store_pd(got, lr[k]);
                ASSERT_TRUE(sameBits(got[0], l[k]) && sameBits(got[1], r[k])) << "frame " << k;
            }
            position[u] += ran;
        }
        if (round % 97 == 0 || round == kRounds - 1) {
            for (int u = 0; u < kUnits; ++u)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE(sameMultiFuzzState(lent[u]->getMultiFuzz(ch), reference[u]->getMultiFuzz(ch)))
                        << "round " << round << " unit " << u << " channel " << ch;
            const Larkvane::BandBiquad& high = lent[1]->getMultiFuzz(0).bands[3];
            tailCut = tailCut || (high.x1 == 0.0 && high.y1 == 0.0 && high.y2 == 0.0 && round > 3500);
        }
    }
    EXPECT_GT(lentRounds, kRounds * kUnits * 3 / 4);
    EXPECT_TRUE(tailCut);
}
