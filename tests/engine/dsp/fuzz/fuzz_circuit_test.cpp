#include "engine/dsp/fuzz/Fuzz.h"
#include "engine/dsp/fuzz/FuzzLanes.h"
#include "engine/dsp/fuzz/FuzzTransferTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>
#include "core/model/MathConstants.h"

using Larkvane::Fuzz;
using Larkvane::fuzzTransferLookup;
using Larkvane::kFuzzTransferTable;

namespace {

constexpr double kRest = 117.70440740740739;

double T(double t) { return fuzzTransferLookup(kFuzzTransferTable, t); }

float runOne(Fuzz& f, float x)
{
    f.processInPlace(&x, 1);
    return x;
}

// Prototype H(s) of the input network, straight from its coefficient rows.
// With magnitudes set, every term counts with its absolute value: the size
// of what the digital coefficients are summed from.
void prototype(double p, double q, double D[6], double N[6], bool magnitudes = false)
{
    const auto& rows = Larkvane::kFuzzNetworkDenominator;
    const auto& numerator = Larkvane::kFuzzNetworkNumerator;
    auto m = [magnitudes](double v) { return magnitudes ? std::fabs(v) : v; };
    for (int j = 0; j < 6; ++j) D[j] = m(rows[j][0]) + m(rows[j][1]) * p + m(rows[j][2]) * p * p;
    const double open = 1.0 - q;
    N[0] = N[1] = N[5] = 0.0;
    for (int j = 2; j <= 4; ++j)
        N[j] = open * (m(numerator[j][0]) + m(numerator[j][1]) * p + m(numerator[j][2]) * p * p);
}

// Coefficient of z^-k in (1 - z^-1)^j (1 + z^-1)^(5 - j).
double bilinearTerm(int j, int k)
{
    std::vector<double> poly{1.0};
    for (int n = 0; n < 5; ++n) {
        const double sign = n < j ? -1.0 : 1.0;
        std::vector<double> next(poly.size() + 1, 0.0);
        for (size_t i = 0; i < poly.size(); ++i) {
            next[i] += poly[i];
            next[i + 1] += sign * poly[i];
        }
        poly = next;
    }
    return poly[k];
}

// Analogue response at frequency f of the bilinear-mapped network: the
// bilinear transform without prewarping maps f to the analogue frequency
// K tan(pi f / fs), K = 2 fs.
double networkGain(const Fuzz& fuzz, double p, double q, double freq)
{
    double a[6], b[6];
    fuzz.networkCoefficients(p, q, a, b);
    const std::complex<double> zi = std::polar(1.0, -2.0 * Larkvane::kPi * freq / fuzz.sampleRate);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (int k = 0; k < 6; ++k) {
        num += b[k] * power;
        den += a[k] * power;
        power *= zi;
    }
    return std::abs(num / den);
}

} // namespace

// ---- transfer table -------------------------------------------------------

TEST(FuzzTransferTable, Header)
{
    EXPECT_EQ(kFuzzTransferTable.minimumInput, -5.0f);
    EXPECT_EQ(kFuzzTransferTable.maximumInput, 5.0f);
    EXPECT_EQ(kFuzzTransferTable.pointsPerUnit, 200.0f);
    EXPECT_EQ(kFuzzTransferTable.pointCount, 2001);
    EXPECT_NEAR(kFuzzTransferTable.values[0], 142.1541f, 1e-4f);
    EXPECT_NEAR(kFuzzTransferTable.values[2000], 30.3112f, 1e-4f);
}

TEST(FuzzTransferTable, PassesThroughItsRowsWithTheirSlopes)
{
    struct Row {
        double input;
        double value;
        double slope;
    };
    const Row rows[] = {
        {-5.0, 142.1541, -16.0}, {-4.0, 125.3978, -17.6}, {-3.571981, 117.7044, -18.4},
        {-3.0, 106.8726, -19.5}, {-2.0, 86.1474, -22.1},  {-1.0, 62.3823, -25.6},
        {-0.5, 49.7876, -22.3},  {0.0, 42.0922, -9.7},    {0.5, 38.6023, -5.1},
        {1.0, 36.5527, -3.3},    {2.0, 34.0384, -1.9},    {3.0, 32.4271, -1.35},
        {4.0, 31.2443, -1.04},   {5.0, 30.3112, -0.84},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_NEAR(T(r.input), r.value, 1e-3);
        // Slope over one table step on the inner side of the ends.
        const double lo = std::max(r.input - 0.005, -5.0), hi = std::min(r.input + 0.005, 5.0);
        EXPECT_NEAR((T(hi) - T(lo)) / (hi - lo), r.slope, 0.02 * std::fabs(r.slope) + 0.02);
    }
}

TEST(FuzzTransferTable, StrictlyFallingSmoothAndSteepestNearMinus0835)
{
    const float* v = kFuzzTransferTable.values;
    double steepest = 0.0, steepestAt = 0.0;
    double previousSlope = (v[1] - v[0]) * 200.0;
    for (int k = 0; k < 2000; ++k) {
        ASSERT_LT(v[k + 1], v[k]) << "point " << k;
        const double slope = (v[k + 1] - v[k]) * 200.0;
        // No kinks: neighbouring slopes differ by far less than the curvature allows.
        ASSERT_LT(std::fabs(slope - previousSlope), 0.25) << "point " << k;
        previousSlope = slope;
        if (slope < steepest) {
            steepest = slope;
            steepestAt = -5.0 + (k + 0.5) / 200.0;
        }
    }
    EXPECT_NEAR(steepest, -26.0, 0.05);
    EXPECT_NEAR(steepestAt, -0.835, 0.06);
}

TEST(FuzzTransferTable, RestsNearZeroAtTheBias) { EXPECT_NEAR(T(-3.571981), kRest, 2e-5); }

TEST(FuzzTransferTable, LookupEdges)
{
    const float* v = kFuzzTransferTable.values;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double t;
        double expected;
    };
    const Case cases[] = {
        {-5.0, v[0]},   {-5.0025, v[0] + (v[1] - v[0]) * -0.5}, // less than a step below: extrapolated
        {-5.01, v[0]},  {-6.0, v[0]},
        {-1e300, v[0]}, {-inf, v[0]},
        {5.0, v[2000]}, {4.9975, 0.5 * (v[1999] + v[2000])},
        {7.0, v[2000]}, {1e300, v[2000]},
        {inf, v[2000]}, {0.0025, 0.5 * (v[1000] + v[1001])},
    };
    for (const Case& c : cases) EXPECT_NEAR(T(c.t), c.expected, 1e-5) << "t " << c.t;
    EXPECT_TRUE(std::isnan(T(std::numeric_limits<double>::quiet_NaN())));
}

// ---- input network --------------------------------------------------------

TEST(FuzzNetwork, ExpandedCoefficientsMatchTheBilinearTransform)
{
    for (double fs : {1000.0, 44100.0, 48000.0, 96000.0, 768000.0}) {
        Fuzz fuzz;
        fuzz.setSampleRate(fs);
        const double K = 2.0 * fs;
        for (double p : {0.0, 0.25, 0.5, 0.9, 1.0})
            for (double q : {0.0, 0.1, 1.0}) {
                SCOPED_TRACE(testing::Message() << "fs " << fs << " p " << p << " q " << q);
                double D[6], N[6], Dm[6], Nm[6];
                prototype(p, q, D, N);
                prototype(p, q, Dm, Nm, true);
                // sum_j D_j K^j (1 - z^-1)^j (1 + z^-1)^(5 - j)
                double a[6] = {}, b[6] = {}, scaleA[6] = {}, scaleB[6] = {};
                for (int j = 0; j < 6; ++j)
                    for (int k = 0; k < 6; ++k) {
                        const double term = std::pow(K, j) * bilinearTerm(j, k);
                        a[k] += D[j] * term;
                        b[k] += N[j] * term;
                        scaleA[k] += Dm[j] * std::fabs(term);
                        scaleB[k] += Nm[j] * std::fabs(term);
                    }
                double ga[6], gb[6];
                fuzz.networkCoefficients(p, q, ga, gb);
                for (int k = 0; k < 6; ++k) {
                    EXPECT_NEAR(ga[k], a[k], 1e-13 * scaleA[k]) << "a" << k;
                    EXPECT_NEAR(gb[k], b[k], 1e-13 * scaleB[k]) << "b" << k;
                }
            }
    }
}

TEST(FuzzNetwork, CheckCoefficientsAt48kHz)
{
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    double a[6], b[6];
    fuzz.networkCoefficients(0.5, 0.1, a, b);
    EXPECT_NEAR(a[0], 1.0, 5e-9);
    const double expectedA[6] = {1, -1.002927434, -1.939599254, 1.945558684, 0.939637339, -0.942669258};
    const double expectedB[6] = {25.3617232, -25.4708488, -50.4955601, 50.7138114, 25.1338369, -25.2429626};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(a[k] / a[0], expectedA[k], 1e-9) << k;
        EXPECT_NEAR(b[k] / a[0], expectedB[k], 1e-7) << k;
    }
}

TEST(FuzzNetwork, GainFollowsTheDrivePotentiometer)
{
    struct Case {
        double fs;
        double p;
        double freq;
        double gain;
    };
    const Case cases[] = {
        {44100.0, 0.5, 1000.0, 25.57}, {48000.0, 0.5, 1000.0, 25.57}, {96000.0, 0.5, 1000.0, 25.57},
        {48000.0, 1.0, 1000.0, 13.6},  {48000.0, 0.0, 1000.0, 229.0}, {48000.0, 0.0, 50.0, 810.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fs " << c.fs << " p " << c.p << " f " << c.freq);
        Fuzz fuzz;
        fuzz.setSampleRate(c.fs);
        EXPECT_NEAR(networkGain(fuzz, c.p, 0.1, c.freq), c.gain, 0.003 * c.gain);
    }
}

// Both ends of the drive potentiometer drop the fifth-order terms: the
// digital denominator gains a root at z = -1, and the numerator's zero there
// becomes one order higher.
TEST(FuzzNetwork, PotentiometerEndsReduceTheOrder)
{
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    struct Case {
        double p;
        bool reduced;
    };
    const Case cases[] = {{0.0, true}, {1.0, true}, {0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        double a[6], b[6];
        fuzz.networkCoefficients(c.p, 0.1, a, b);
        double aAtNyquist = 0.0, bSlopeAtNyquist = 0.0;
        for (int k = 0; k < 6; ++k) {
            const double sign = (k % 2) ? -1.0 : 1.0;
            aAtNyquist += sign * a[k];
            bSlopeAtNyquist += sign * k * b[k];
        }
        // Against coefficients of order 1 (a[0] is about 1 at p = 0.5).
        if (c.reduced) {
            EXPECT_NEAR(aAtNyquist, 0.0, 1e-12);
            EXPECT_NEAR(bSlopeAtNyquist, 0.0, 1e-11);
        } else {
            EXPECT_GT(std::fabs(aAtNyquist), 1e-6);
            EXPECT_GT(std::fabs(bSlopeAtNyquist), 1e-6);
        }
    }
}

// ---- stage coefficients and sample rate -----------------------------------

TEST(Fuzz, StageCoefficientsAt48kHz)
{
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    EXPECT_NEAR(fuzz.feedbackGain, 0.00015112550248597213, 1e-18);
    EXPECT_NEAR(fuzz.feedbackPole, 0.9888055183343725, 1e-15);
    EXPECT_NEAR(fuzz.couplingGain, 0.02494937900637629, 1e-16);
    EXPECT_NEAR(fuzz.couplingPole, 0.9959503205101031, 1e-15);
}

TEST(Fuzz, SampleRateIsWholeHertzWithinTheSupportedRange)
{
    struct Case {
        double fs;
        int32_t hz;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {44100.9, 44100},
        {48000.0, 48000},
        {1000.0, 1000},
        {768000.0, 768000},
        {999.0, 1000},
        {0.5, 1000},
        {0.0, 44100},
        {-48000.0, 44100},
        {1e12, 768000},
        {1e300, 768000},
        {std::numeric_limits<double>::quiet_NaN(), 44100},
        {inf, 44100},
        {-inf, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        Fuzz fuzz;
        fuzz.setSampleRate(c.fs);
        EXPECT_EQ(fuzz.sampleRateHz, c.hz);
        EXPECT_EQ(fuzz.sampleRate, static_cast<double>(c.hz));
    }
}

TEST(Fuzz, ConstructedObjectIsReadyAt44100)
{
    Fuzz constructed;
    EXPECT_EQ(constructed.drive, 0.5f);
    EXPECT_EQ(constructed.volume, 0.9f);
    EXPECT_EQ(constructed.sampleRateHz, 44100);
    Fuzz prepared;
    prepared.setSampleRate(44100.0);
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.3f * static_cast<float>(std::sin(i * 0.03));
        ASSERT_EQ(runOne(constructed, x), runOne(prepared, x)) << "sample " << i;
    }
}

TEST(Fuzz, SetSampleRateClearsEveryState)
{
    Fuzz used, fresh;
    used.setSampleRate(96000.0);
    used.drive = 0.9f;
    for (int i = 0; i < 5000; ++i) runOne(used, 0.8f * static_cast<float>(std::sin(i * 0.02)));
    used.setSampleRate(48000.0);
    fresh.setSampleRate(48000.0);
    fresh.drive = 0.9f;
    EXPECT_EQ(used.drivePot, 0.0);
    EXPECT_EQ(used.volumePot, 0.0);
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.3f * static_cast<float>(std::sin(i * 0.05));
        ASSERT_EQ(runOne(used, x), runOne(fresh, x)) << "sample " << i;
    }
}

TEST(Fuzz, PotentiometersFollowDriveAndVolume)
{
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    fuzz.drive = 0.25f;
    runOne(fuzz, 0.0f);
    EXPECT_DOUBLE_EQ(fuzz.drivePot, (1.0 - 0.993) * 0.75);
    EXPECT_NEAR(fuzz.volumePot, (1.0 - 0.993) * (1.0 - 0.9f), 1e-15);
    for (int i = 0; i < 5000; ++i) runOne(fuzz, 0.0f);
    EXPECT_NEAR(fuzz.drivePot, 0.75, 1e-9);
    EXPECT_NEAR(fuzz.volumePot, 1.0 - 0.9f, 1e-9);
}

// ---- signal behaviour -----------------------------------------------------

TEST(Fuzz, ConstantInputDecaysToZero)
{
    for (float dc : {1.0f, -1.0f, 0.1f})
        for (float drive : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "dc " << dc << " drive " << drive);
            Fuzz fuzz;
            fuzz.setSampleRate(48000.0);
            fuzz.drive = drive;
            float y = 0.0f;
            for (int i = 0; i < 24000; ++i) y = runOne(fuzz, dc);
            EXPECT_LT(std::fabs(y), 1e-6f);
        }
}

TEST(Fuzz, DistortsAnAudibleSine)
{
    Fuzz fuzz;
    fuzz.setSampleRate(48000.0);
    fuzz.drive = 1.0f;
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        const float y =
            runOne(fuzz, 0.5f * static_cast<float>(std::sin(2 * Larkvane::kPi * 440.0 * i / 48000.0)));
        if (i > 24000) peak = std::max(peak, std::fabs(y));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 5.0f);
}

TEST(Fuzz, ProcessWritesTheOutputAndLeavesTheInput)
{
    std::vector<float> input(256), output(256, 9.0f), expected(256);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = expected[i] = 0.4f * static_cast<float>(std::sin(i * 0.1));
    const std::vector<float> original = input;
    Fuzz fuzz, twin;
    float* buffers[2] = {input.data(), output.data()};
    fuzz.process(buffers, 256);
    twin.processInPlace(expected.data(), 256);
    EXPECT_EQ(input, original);
    EXPECT_EQ(output, expected);

    // The same buffer for both works in place.
    std::vector<float> shared = original;
    Fuzz alias, aliasTwin;
    float* same[2] = {shared.data(), shared.data()};
    alias.process(same, 256);
    std::vector<float> aliasExpected = original;
    aliasTwin.processInPlace(aliasExpected.data(), 256);
    EXPECT_EQ(shared, aliasExpected);
}

TEST(Fuzz, EmptyCallsChangeNothing)
{
    Fuzz fuzz;
    float x = 0.5f;
    fuzz.processInPlace(&x, 0);
    fuzz.processInPlace(&x, -3);
    fuzz.processInPlace(nullptr, 1);
    float out = 7.0f;
    float* buffers[2] = {&x, &out};
    fuzz.process(buffers, 0);
    float* missing[2] = {&x, nullptr};
    fuzz.process(missing, 1);
    fuzz.process(nullptr, 1);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(out, 7.0f);
    EXPECT_EQ(fuzz.drivePot, 0.0);
}

// ---- two channels at once -------------------------------------------------

#include "paired_lanes_support.h"

namespace {

// Every state the sample path writes, compared bit for bit.
bool sameState(const Fuzz& a, const Fuzz& b)
{
    using PairedLanes::sameBits;
    bool same = sameBits(a.drivePot, b.drivePot) && sameBits(a.volumePot, b.volumePot) &&
                sameBits(a.networkOutput, b.networkOutput);
    for (int k = 0; k < 5; ++k) same = same && sameBits(a.inputHistory[k], b.inputHistory[k]);
    for (int s = 0; s < 3; ++s) {
        const Larkvane::FuzzStage& x = a.stages[s];
        const Larkvane::FuzzStage& y = b.stages[s];
        same = same && sameBits(x.lowPassPrev, y.lowPassPrev) && sameBits(x.twoPolePrev1, y.twoPolePrev1) &&
               sameBits(x.twoPolePrev2, y.twoPolePrev2) && sameBits(x.feedbackPrev, y.feedbackPrev) &&
               sameBits(x.curvePrev1, y.curvePrev1) && sameBits(x.curvePrev2, y.curvePrev2) &&
               sameBits(x.outputPrev, y.outputPrev);
    }
    return same;
}

// Rates and drives for the paired paths' tests.
struct PairCase {
    double fs;
    float leftDrive, rightDrive, laterDrive; // laterDrive on both after the drive change
};
const PairCase kPairCases[] = {
    {48000.0, 0.5f, 0.5f, 0.5f},
    {44100.0, 0.0f, 1.0f, 0.73f},
    {192000.0, 1.0f, 0.23f, 0.0f},
    {8000.0, 0.9f, 0.9f, 2.0f}, // out of range: limited, as on the one-channel path
};

// Four bands for the lane tests, each its own rate, drive and stretch of the
// signal (so the non-finite samples come at other frames in each band, and
// one lane restarts while the others go on).
struct LaneBand {
    double fs;
    float drive, laterDrive; // laterDrive from the drive change on
    int32_t offset;          // where in the signal the band starts
};
const LaneBand kLaneBands[] = {
    {48000.0, 0.5f, 0.5f, 0},
    {44100.0, 0.0f, 0.73f, 300},
    {192000.0, 1.0f, 2.0f, 650}, // out of range later: limited, as on the paired path
    {8000.0, 0.23f, 0.0f, 1000},
};
// Frames every band has signal for.
constexpr int32_t kLaneFrames = PairedLanes::kLength - 1000;

// The bands' samples: band b's channel c at frame n is at
// [(b * kLength + n + offset) * 2 + c] (the shared signal at n + offset),
// with a square wave at the float32 limit on one channel of each band, which
// drives the stages far past both ends of the curve.
std::vector<float> laneInput(int bandCount)
{
    std::vector<float> input(static_cast<size_t>(bandCount) * 2 * PairedLanes::kLength);
    for (int b = 0; b < bandCount; ++b) {
        PairedLanes::Signal signal(23 + b);
        for (int32_t n = 0; n < PairedLanes::kLength; ++n)
            for (int c = 0; c < 2; ++c) {
                float& v = input[(static_cast<size_t>(b) * PairedLanes::kLength + n) * 2 + c];
                v = signal.next(n, c);
                if (n >= 20000 && n < 20400 && c == b % 2) v = (n / 40) % 2 != 0 ? FLT_MAX : -FLT_MAX;
            }
    }
    return input;
}

float laneSample(const std::vector<float>& input, int band, int32_t n, int channel)
{
    return input[(static_cast<size_t>(band) * PairedLanes::kLength + n + kLaneBands[band].offset) * 2 +
                 channel];
}

} // namespace

TEST(Fuzz, PairedChannelsMatchTheOneChannelPathBitForBit)
{
    for (const PairCase& c : kPairCases) {
        SCOPED_TRACE(c.fs);
        Fuzz left, right, refLeft, refRight;
        for (Fuzz* f : {&left, &right, &refLeft, &refRight}) f->setSampleRate(c.fs);
        PairedLanes::Signal signal(7);
        for (int32_t n = 0; n < PairedLanes::kLength; ++n) {
            const bool later = n >= PairedLanes::Signal::kDriveChange;
            const float dl = later ? c.laterDrive : c.leftDrive;
            const float dr = later ? c.laterDrive : c.rightDrive;
            left.drive = refLeft.drive = dl;
            right.drive = refRight.drive = dr;
            float l = signal.next(n, 0), r = signal.next(n, 1);
            const float expectL = runOne(refLeft, l), expectR = runOne(refRight, r);
            Fuzz::processPair(left, right, l, r);
            ASSERT_TRUE(PairedLanes::sameBits(l, expectL))
                << "left, sample " << n << ": " << l << " " << expectL;
            ASSERT_TRUE(PairedLanes::sameBits(r, expectR))
                << "right, sample " << n << ": " << r << " " << expectR;
            if (n % 500 == 0 || (n >= 30000 && n < 30100) ||
                std::abs(n - PairedLanes::Signal::kFirstNonFinite - 350) < 360) {
                ASSERT_TRUE(sameState(left, refLeft)) << "left state, sample " << n;
                ASSERT_TRUE(sameState(right, refRight)) << "right state, sample " << n;
            }
        }
    }
}

TEST(Fuzz, PairedRunsMatchThePairedFramesBitForBit)
{
    for (const PairCase& c : kPairCases) {
        SCOPED_TRACE(c.fs);
        Fuzz left, right, refLeft, refRight;
        for (Fuzz* f : {&left, &right, &refLeft, &refRight}) f->setSampleRate(c.fs);
        PairedLanes::expectRunsMatchFrames(left, right, refLeft, refRight, 19, c.leftDrive, c.rightDrive,
                                           c.laterDrive, Fuzz::processPair, Fuzz::processPairRun, sameState);
        if (HasFatalFailure()) return;
    }
}

TEST(FuzzLanes, RunsMatchEachBandsPairedRunsBitForBit)
{
    // Two or four bands' channel pairs in one run, in each form this CPU
    // runs. Every band has its own rate, drive and signal (the non-finite
    // samples come at other frames in each band, so one lane restarts while
    // the others go on); the reference is processPairRun per band.
    struct Form {
        const char* name;
        Larkvane::FuzzLanesRun run;
        int lanes;
        bool avx;
    };
    const Form forms[] = {
        {"four, SSE2", &Larkvane::runFuzzLanes4, 4, false},
        {"eight, SSE2", &Larkvane::runFuzzLanes8, 8, false},
        {"four, AVX", &Larkvane::runFuzzLanes4Avx, 4, true},
        {"eight, AVX", &Larkvane::runFuzzLanes8Avx, 8, true},
    };
    // Mixed run lengths, and single frames nearly throughout (blocks of one:
    // the pots settle, move at the drive change, and lanes restart, all
    // within runs of one frame).
    const std::vector<int32_t> runTables[] = {{64, 1, 7, 33, 2, 17, 64, 64, 5}, {1, 1, 1, 1, 1, 1, 1, 2}};
    const std::vector<float> input = laneInput(4);
    for (const std::vector<int32_t>& runLengths : runTables) {
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            SCOPED_TRACE(runLengths.size());
            if (form.avx && !__builtin_cpu_supports("avx")) continue;
            const int bandCount = form.lanes / 2;
            Fuzz channels[8], reference[8];
            Fuzz* lanes[8];
            for (int j = 0; j < form.lanes; ++j) {
                channels[j].setSampleRate(kLaneBands[j / 2].fs);
                reference[j].setSampleRate(kLaneBands[j / 2].fs);
                lanes[j] = &channels[j];
            }
            int32_t run = 0;
            for (int32_t n = 0; n < kLaneFrames; ++run) {
                const int32_t count = std::min(runLengths[run % runLengths.size()], kLaneFrames - n);
                const bool later = n >= PairedLanes::Signal::kDriveChange;
                float frames[64 * 8], expect[8][64];
                for (int b = 0; b < bandCount; ++b) {
                    const float drive = later ? kLaneBands[b].laterDrive : kLaneBands[b].drive;
                    for (int c = 0; c < 2; ++c)
                        channels[2 * b + c].drive = reference[2 * b + c].drive = drive;
                    for (int32_t k = 0; k < count; ++k)
                        for (int c = 0; c < 2; ++c)
                            expect[2 * b + c][k] = frames[k * form.lanes + 2 * b + c] =
                                laneSample(input, b, n + k, c);
                    Fuzz::processPairRun(reference[2 * b], reference[2 * b + 1], expect[2 * b],
                                         expect[2 * b + 1], count);
                }
                form.run(lanes, frames, count);
                for (int j = 0; j < form.lanes; ++j) {
                    for (int32_t k = 0; k < count; ++k)
                        ASSERT_TRUE(PairedLanes::sameBits(frames[k * form.lanes + j], expect[j][k]))
                            << "lane " << j << ", frame " << n + k << ": " << frames[k * form.lanes + j]
                            << " " << expect[j][k];
                    ASSERT_TRUE(sameState(channels[j], reference[j]))
                        << "lane " << j << " state, frame " << n;
                }
                n += count;
            }
        }
    }
}

TEST(FuzzLanes, LentFramesMatchEachBandsPairedRunsBitForBit)
{
    // Four bands' channels lent to the cache frame after frame or run after
    // run, in each form this CPU runs, against processPairRun per band: the
    // pots move from rest and again at the drive change, lanes restart after
    // the non-finite samples (which gives everything back; the next call
    // lends again), and the lent set changes: all four bands, two of them in
    // another order (the other two alone), and short runs through the
    // eight-lane run in between. A lent run that a moving pot or a failing
    // lane turns down goes back to the channels and the plain run, as the
    // engine does. Every output bit, and every channel's whole state
    // whenever a stretch ends and the channels are given back.
    struct Form {
        const char* name;
        Larkvane::FuzzLanesRuns runs;
        bool avx;
    };
    const Form forms[] = {
        {"SSE2",
         {&Larkvane::runFuzzLanes4, &Larkvane::runFuzzLanes8, &Larkvane::runFuzzLanesFrame4,
          &Larkvane::runFuzzLanesFrame8, &Larkvane::runFuzzLanesLent4, &Larkvane::runFuzzLanesLent8},
         false},
        {"AVX",
         {&Larkvane::runFuzzLanes4Avx, &Larkvane::runFuzzLanes8Avx, &Larkvane::runFuzzLanesFrame4Avx,
          &Larkvane::runFuzzLanesFrame8Avx, &Larkvane::runFuzzLanesLent4Avx, &Larkvane::runFuzzLanesLent8Avx},
         true},
    };
    // A stretch of frames in calls of `run` frames: the bands lent, in lane
    // order; or none lent, through the eight lanes.
    struct Stretch {
        int32_t frames;
        int bandCount;
        int bands[4];
        int32_t run;
    };
    // (The non-finite samples from frame 20000 start 292 frames into the
    // stretch of lent runs of 16; the drive change, at frame 45000, comes
    // 248 frames into the one of runs of 5, their pots long settled.)
    const Stretch stretches[] = {
        {400, 2, {2, 0}, 1},       {600, 4, {0, 1, 2, 3}, 16}, {10, 0, {}, 3},
        {900, 4, {0, 1, 2, 3}, 1}, {300, 2, {1, 3}, 1},        {8, 0, {}, 2},
        {700, 4, {0, 1, 2, 3}, 1}, {300, 2, {3, 1}, 5},
    };
    constexpr int32_t kMaxRun = 16;
    const std::vector<float> input = laneInput(4);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        if (form.avx && !__builtin_cpu_supports("avx")) continue;
        Fuzz channels[8], reference[8];
        Fuzz* all[8];
        for (int j = 0; j < 8; ++j) {
            channels[j].setSampleRate(kLaneBands[j / 2].fs);
            reference[j].setSampleRate(kLaneBands[j / 2].fs);
            all[j] = &channels[j];
        }
        Larkvane::FuzzLanesCache cache; // after the channels: gone before them
        int32_t lentFrames = 0, lentRunFrames = 0, turnedDown = 0;
        int32_t n = 0;
        for (size_t stretch = 0; n < kLaneFrames; ++stretch) {
            const Stretch& st = stretches[stretch % std::size(stretches)];
            const int32_t end = std::min(n + st.frames, kLaneFrames);
            while (n < end) {
                const int32_t count = std::min(st.run, end - n);
                const bool later = n >= PairedLanes::Signal::kDriveChange;
                float expect[8][kMaxRun], frames[kMaxRun * 8];
                for (int b = 0; b < 4; ++b) {
                    const float drive = later ? kLaneBands[b].laterDrive : kLaneBands[b].drive;
                    for (int c = 0; c < 2; ++c)
                        channels[2 * b + c].drive = reference[2 * b + c].drive = drive;
                    for (int32_t k = 0; k < count; ++k)
                        for (int c = 0; c < 2; ++c) expect[2 * b + c][k] = laneSample(input, b, n + k, c);
                    Fuzz::processPairRun(reference[2 * b], reference[2 * b + 1], expect[2 * b],
                                         expect[2 * b + 1], count);
                }
                // got[j] is where channel j's output of frame k lies.
                const auto expectFrames = [&](auto got) {
                    for (int j = 0; j < 8; ++j)
                        for (int32_t k = 0; k < count; ++k)
                            ASSERT_TRUE(PairedLanes::sameBits(got(j, k), expect[j][k]))
                                << "channel " << j << ", frame " << n + k << ": " << got(j, k) << " "
                                << expect[j][k];
                };
                if (st.bandCount == 0) {
                    cache.giveBack();
                    for (int j = 0; j < 8; ++j)
                        for (int32_t k = 0; k < count; ++k)
                            frames[k * 8 + j] = laneSample(input, j / 2, n + k, j % 2);
                    form.runs.eight(all, frames, count);
                    expectFrames([&](int j, int32_t k) { return frames[k * 8 + j]; });
                } else {
                    Fuzz* lent[8];
                    float out[8][kMaxRun];
                    bool isLent[4] = {};
                    const int lanes = 2 * st.bandCount;
                    for (int g = 0; g < st.bandCount; ++g) {
                        const int b = st.bands[g];
                        isLent[b] = true;
                        for (int c = 0; c < 2; ++c) {
                            lent[2 * g + c] = &channels[2 * b + c];
                            for (int32_t k = 0; k < count; ++k)
                                frames[k * lanes + 2 * g + c] = laneSample(input, b, n + k, c);
                        }
                    }
                    if (!cache.holds(lent, lanes)) {
                        cache.giveBack();
                        cache.lend(lent, lanes, nullptr, 0);
                    }
                    if (count == 1) {
                        (lanes == 8 ? form.runs.frameEight : form.runs.frameFour)(cache, frames);
                        lentFrames += 1;
                    } else if ((lanes == 8 ? form.runs.lentEight : form.runs.lentFour)(cache, frames,
                                                                                       count)) {
                        lentRunFrames += count;
                    } else {
                        cache.giveBack();
                        (lanes == 8 ? form.runs.eight : form.runs.four)(lent, frames, count);
                        turnedDown += 1;
                    }
                    for (int g = 0; g < st.bandCount; ++g)
                        for (int c = 0; c < 2; ++c)
                            for (int32_t k = 0; k < count; ++k)
                                out[2 * st.bands[g] + c][k] = frames[k * lanes + 2 * g + c];
                    for (int b = 0; b < 4; ++b) {
                        if (isLent[b]) continue;
                        for (int c = 0; c < 2; ++c)
                            for (int32_t k = 0; k < count; ++k)
                                out[2 * b + c][k] = laneSample(input, b, n + k, c);
                        Fuzz::processPairRun(channels[2 * b], channels[2 * b + 1], out[2 * b], out[2 * b + 1],
                                             count);
                    }
                    expectFrames([&](int j, int32_t k) { return out[j][k]; });
                }
                if (HasFatalFailure()) return;
                n += count;
            }
            cache.giveBack();
            for (int j = 0; j < 8; ++j)
                ASSERT_TRUE(sameState(channels[j], reference[j])) << "channel " << j << ", frame " << n;
        }
        EXPECT_GT(lentFrames, kLaneFrames / 2);
        EXPECT_GT(lentRunFrames, kLaneFrames / 8);
        EXPECT_GT(turnedDown, 0); // the failing lanes' and the moving pots' runs
        EXPECT_LT(turnedDown, kLaneFrames / 100);
    }
}
