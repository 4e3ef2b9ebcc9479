#pragma once
#include <cmath>
#include <cstdint>

namespace Larkvane {

// The "Bit Reducer" type: a stereo sample-and-hold (sample-rate reduction).
// One record serves both channels so they are held at the same instants.
struct BitReducerState {
    int32_t phase = 0;      // kept modulo holdLength
    int32_t holdLength = 1; // 1..25, written by the caller before every call
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float mix = 1.0f; // weight of the held value; nothing else writes it

    void reset();
};

constexpr int32_t kBitReducerMaxHold = 25;

// Hold length for a drive 0..1: float32(drive) * 24 + 1, truncated (1..25).
// The drive is limited to 0..1 first; a value that is not finite counts as 0.
inline int32_t bitReducerHoldLength(double drive)
{
    float d = (drive >= 0.0) ? (drive <= 1.0 ? static_cast<float>(drive) : 1.0f) : 0.0f; // NaN -> 0
    const int32_t hold = static_cast<int32_t>(d * 24.0f + 1.0f);
    return hold < 1 ? 1 : (hold > kBitReducerMaxHold ? kBitReducerMaxHold : hold);
}

// A hold length limited to 1..25.
inline int32_t usableHoldLength(int32_t hold)
{
    return hold < 1 ? 1 : (hold > kBitReducerMaxHold ? kBitReducerMaxHold : hold);
}

// One frame in place with the hold length hold (1..25), inline for the
// engine's per-sample call; what processBitReducer does for each frame with
// the hold length it read when called.
inline void processBitReducerFrame(BitReducerState& s, int32_t hold, float& left, float& right)
{
    // A new hold length takes effect at once. The phase is normally already
    // below the hold, which spares the division.
    int32_t p = s.phase;
    if (p < 0 || p >= hold) {
        p %= hold;
        if (p < 0) p += hold;
    }
    if (p == 0) {
        s.heldLeft = left;
        s.heldRight = right;
    }
    const float outLeft = (1.0f - s.mix) * left + s.mix * s.heldLeft;
    const float outRight = (1.0f - s.mix) * right + s.mix * s.heldRight;
    s.phase = p + 1 == hold ? 0 : p + 1;
    if (!std::isfinite(outLeft) || !std::isfinite(outRight)) {
        // Do not hold a non-finite value for up to 25 samples.
        s.reset();
        left = 0.0f;
        right = 0.0f;
        return;
    }
    left = outLeft;
    right = outRight;
}

// Processes both buffers in place, sample by sample together; count <= 0
// does nothing. A hold length outside 1..25 is used as the nearest of them.
void processBitReducer(BitReducerState& state, float* left, float* right, int32_t count);

} // namespace Larkvane
