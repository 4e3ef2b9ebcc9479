// What every one-channel distortion circuit promises the band it runs in,
// one typed test over Over Drive, Rage Clip and Fuzz: silence in gives
// silence out at every rate and drive, hot input stays finite and within the
// circuit's own bound, a non-finite sample gives 0 and the circuit then runs
// as if freshly reset, and a non-finite or out-of-range drive acts as the
// nearest end of 0..1. Each circuit's own behaviour is in its own test file.

#include "engine/dsp/clip/OverDrive.h"
#include "engine/dsp/clip/RageClip.h"
#include "engine/dsp/fuzz/Fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Larkvane::Fuzz;
using Larkvane::OverDriveState;
using Larkvane::RageClipState;

// Per circuit: how it is prepared and run, and the numbers its contract holds.
struct OverDriveCircuit {
    using State = OverDriveState;
    static void prepare(State& s, double fs) { s.reset(fs); }
    static void process(State& s, float* x, int32_t n) { Larkvane::processOverDrive(s, x, n); }
    // Exact silence.
    static constexpr float kSilenceWorst = 0.0f, kSilenceLate = 0.0f;
    // A hot sample comes out no larger than it went in (plus the curve's
    // reach), and once saturated near the gain, never far above it.
    static bool withinBound(float y, float x) { return std::fabs(y) <= std::fabs(x) + 2.0f; }
    static constexpr float kSaturatedCeiling = 1e33f;
    static constexpr float kRecoveryDrive = 0.4f;
    static bool stateFinite(const State& s) { return std::isfinite(s.smoothedDrive); }
};

struct RageClipCircuit {
    using State = RageClipState;
    static void prepare(State& s, double fs) { s.reset(fs); }
    static void process(State& s, float* x, int32_t n) { Larkvane::processRageClip(s, x, n); }
    static constexpr float kSilenceWorst = 0.0f, kSilenceLate = 0.0f;
    // The clip holds everything within 0.2.
    static bool withinBound(float y, float) { return std::fabs(y) <= 0.2f; }
    static constexpr float kSaturatedCeiling = 0.2f;
    static constexpr float kRecoveryDrive = 0.8f;
    static bool stateFinite(const State& s) { return std::isfinite(s.smoothedDrive); }
};

struct FuzzCircuit {
    using State = Fuzz;
    static void prepare(State& s, double fs) { s.setSampleRate(fs); }
    static void process(State& s, float* x, int32_t n) { s.processInPlace(x, n); }
    // The transfer curve rests within 2e-5 of 0: silence dies away below 1e-8.
    static constexpr float kSilenceWorst = 1e-6f, kSilenceLate = 1e-8f;
    static bool withinBound(float y, float) { return std::fabs(y) < 10.0f; }
    static constexpr float kSaturatedCeiling = 10.0f;
    static constexpr float kRecoveryDrive = 0.7f;
    static bool stateFinite(const State& s)
    {
        return std::isfinite(s.drivePot) && std::isfinite(s.volumePot);
    }
};

template <class Circuit>
class CircuitContract : public ::testing::Test {
protected:
    using State = typename Circuit::State;
    static float runOne(State& s, float x)
    {
        Circuit::process(s, &x, 1);
        return x;
    }
    static void prepared(State& s, double fs, float drive)
    {
        Circuit::prepare(s, fs);
        s.drive = drive;
    }
};

using Circuits = ::testing::Types<OverDriveCircuit, RageClipCircuit, FuzzCircuit>;

class CircuitName {
public:
    template <class T>
    static std::string GetName(int)
    {
        if (std::is_same_v<T, OverDriveCircuit>) return "OverDrive";
        if (std::is_same_v<T, RageClipCircuit>) return "RageClip";
        return "Fuzz";
    }
};

TYPED_TEST_SUITE(CircuitContract, Circuits, CircuitName);

// Half a second of zeros, the first half one sample per call, the rest in
// blocks of 256.
TYPED_TEST(CircuitContract, SilenceGivesSilence)
{
    for (double fs : {1000.0, 44100.0, 48000.0, 96000.0, 768000.0})
        for (float drive : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "fs " << fs << " drive " << drive);
            typename TestFixture::State s;
            TestFixture::prepared(s, fs, drive);
            const int32_t n = static_cast<int32_t>(fs / 2);
            std::vector<float> buffer(n, 0.0f);
            for (int32_t i = 0; i < n / 2; ++i) TypeParam::process(s, &buffer[i], 1);
            for (int32_t i = n / 2; i < n; i += 256) TypeParam::process(s, &buffer[i], std::min(256, n - i));
            float worst = 0.0f, late = 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                worst = std::max(worst, std::fabs(buffer[i]));
                if (i > n / 2) late = std::max(late, std::fabs(buffer[i]));
            }
            EXPECT_LE(worst, TypeParam::kSilenceWorst);
            EXPECT_LE(late, TypeParam::kSilenceLate);
        }
}

TYPED_TEST(CircuitContract, HotInputStaysFiniteAndBounded)
{
    const float hot[] = {1e30f, -1e30f, FLT_MAX, -FLT_MAX, 1e6f, FLT_MIN};
    for (float drive : {0.0f, 1.0f}) {
        SCOPED_TRACE(drive);
        typename TestFixture::State s;
        TestFixture::prepared(s, 48000.0, drive);
        for (int round = 0; round < 4000; ++round)
            for (float x : hot) {
                const float y = TestFixture::runOne(s, x);
                ASSERT_TRUE(std::isfinite(y)) << x;
                ASSERT_TRUE(TypeParam::withinBound(y, x)) << y << " from " << x;
            }
        EXPECT_LE(std::fabs(TestFixture::runOne(s, FLT_MAX)), TypeParam::kSaturatedCeiling);
        EXPECT_TRUE(TypeParam::stateFinite(s));
    }
}

TYPED_TEST(CircuitContract, NonFiniteSampleGivesZeroAndRecoversLikeAFreshReset)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        SCOPED_TRACE(b);
        typename TestFixture::State s, fresh;
        TestFixture::prepared(s, 48000.0, TypeParam::kRecoveryDrive);
        for (int i = 0; i < 3000; ++i) TestFixture::runOne(s, 0.5f * static_cast<float>(std::sin(i * 0.05)));
        EXPECT_EQ(TestFixture::runOne(s, b), 0.0f);

        TestFixture::prepared(fresh, 48000.0, TypeParam::kRecoveryDrive);
        for (int i = 0; i < 3000; ++i) {
            const float x = 0.5f * static_cast<float>(std::sin(i * 0.07));
            ASSERT_EQ(TestFixture::runOne(s, x), TestFixture::runOne(fresh, x)) << "sample " << i;
        }
    }
}

TYPED_TEST(CircuitContract, NonFiniteOrOutOfRangeDriveIsLimited)
{
    struct Case {
        float drive;
        float usedDrive;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {-1.0f, 0.0f},
                          {-3.0f, 0.0f},
                          {-inf, 0.0f},
                          {3.0f, 1.0f},
                          {7.0f, 1.0f},
                          {inf, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        typename TestFixture::State s, expected;
        TestFixture::prepared(s, 48000.0, c.drive);
        TestFixture::prepared(expected, 48000.0, c.usedDrive);
        for (int i = 0; i < 1000; ++i) {
            const float x = (i < 500 ? 0.8f : 0.3f) * static_cast<float>(std::sin(i * 0.1));
            ASSERT_EQ(TestFixture::runOne(s, x), TestFixture::runOne(expected, x)) << "sample " << i;
        }
        EXPECT_TRUE(TypeParam::stateFinite(s));
    }
}

} // namespace
