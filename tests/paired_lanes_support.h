#pragma once
// Input for the tests that run two channels through a paired (two-lane)
// path and through the one-channel reference, sample for sample: noise at
// several levels, hot samples, long silence (so the decaying states reach
// their flush-to-zero cuts), huge samples that drive every curve past its
// ends, and a non-finite sample on one channel at a
// time, so a lane restarting from rest must leave the other lane alone.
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
        if (n < 33000) return channel == 1 ? 0.0f : 0.3f * v; // silent on the right only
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

} // namespace PairedLanes
