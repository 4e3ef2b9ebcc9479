#pragma once
// Input for the tests that run two channels through a paired (two-lane)
// path and through the one-channel reference, sample for sample: noise at
// several levels, hot samples, long silence (so the decaying states reach
// their flush-to-zero cuts), huge samples that drive every curve past its
// ends, and a non-finite sample on one channel at a
// time, so a lane restarting from rest must leave the other lane alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace PairedLanes {

constexpr int32_t kLength = 60000;

class Signal {
public:
    explicit Signal(uint32_t seed) : random(seed) {}

    // Sample n of channel 0 (left) or 1 (right); call both for each n in turn.
    float next(int32_t n, int channel)
    {
        const float v = uniform(random);
        if (n == kFirstNonFinite && channel == 0) return std::numeric_limits<float>::quiet_NaN();
        if (n == kFirstNonFinite + 500 && channel == 1) return std::numeric_limits<float>::infinity();
        if (n == kFirstNonFinite + 700 && channel == 0) return -std::numeric_limits<float>::infinity();
        if (n < 4000) return 0.3f * v;
        if (n < 6000) return (channel == 0 ? 8.0f : 0.05f) * v; // hot on the left only
        if (n < 6100) return (channel == 1 ? 1e30f : 1.0f) * v; // huge on the right only
        if (n < 30000) return 0.0f;                             // long silence: tails cut to 0
        if (n < 32000) return 1e-30f * v;                       // from rest, near the flush thresholds
        if (n < 33000) return channel == 1 ? 0.0f : 0.3f * v;   // silent on the right only
        return 0.7f * v;
    }

    // From here on the callers also change the drive.
    static constexpr int32_t kDriveChange = 45000;
    static constexpr int32_t kFirstNonFinite = 34000;

private:
    std::mt19937 random;
    std::uniform_real_distribution<float> uniform{-1.0f, 1.0f};
};

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A run path against its frame path: the same signal through both, the run
// path in runs of 64, 1, 7, 33, 2, 17, 64, 64 and 5 frames in turn, the frame
// path frame by frame, with the drives set on both (laterDrive on both
// channels from kDriveChange on). Every output bit must agree, and the
// whole state of each channel after every run. frame(left, right, l, r)
// processes one frame in place; run(left, right, l, r, n) n frames;
// sameState(a, b) compares two channels' states.
template <class State, class Frame, class Run, class SameState>
void expectRunsMatchFrames(State& left, State& right, State& refLeft, State& refRight, uint32_t seed,
                           float leftDrive, float rightDrive, float laterDrive, Frame frame, Run run,
                           SameState sameState)
{
    const int32_t runLengths[] = {64, 1, 7, 33, 2, 17, 64, 64, 5};
    Signal signal(seed);
    int32_t runIndex = 0;
    for (int32_t n = 0; n < kLength; ++runIndex) {
        const int32_t count = std::min(runLengths[runIndex % 9], kLength - n);
        const bool later = n >= Signal::kDriveChange;
        left.drive = refLeft.drive = later ? laterDrive : leftDrive;
        right.drive = refRight.drive = later ? laterDrive : rightDrive;
        float l[64], r[64], expectL[64], expectR[64];
        for (int32_t k = 0; k < count; ++k) {
            expectL[k] = l[k] = signal.next(n + k, 0);
            expectR[k] = r[k] = signal.next(n + k, 1);
            frame(refLeft, refRight, expectL[k], expectR[k]);
        }
        run(left, right, l, r, count);
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_TRUE(sameBits(l[k], expectL[k]))
                << "left, sample " << n + k << ": " << l[k] << " " << expectL[k];
            ASSERT_TRUE(sameBits(r[k], expectR[k]))
                << "right, sample " << n + k << ": " << r[k] << " " << expectR[k];
        }
        ASSERT_TRUE(sameState(left, refLeft)) << "left state, sample " << n;
        ASSERT_TRUE(sameState(right, refRight)) << "right state, sample " << n;
        n += count;
    }
}

} // namespace PairedLanes
