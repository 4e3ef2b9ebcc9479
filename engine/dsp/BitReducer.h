#pragma once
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
int32_t bitReducerHoldLength(double drive);

// Processes both buffers in place, sample by sample together; count <= 0
// does nothing. A hold length outside 1..25 is used as the nearest of them.
void processBitReducer(BitReducerState& state, float* left, float* right, int32_t count);

} // namespace Larkvane
