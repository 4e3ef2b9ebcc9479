#include "engine/dsp/clip/BitReducer.h"

#include <cmath>

namespace Larkvane {

void BitReducerState::reset()
{
    phase = 0;
    holdLength = 1;
    heldLeft = 0.0f;
    heldRight = 0.0f;
    mix = 1.0f;
}

void processBitReducer(BitReducerState& s, float* left, float* right, int32_t count)
{
    if (left == nullptr || right == nullptr || count <= 0) return;
    // Read once: a reset within the call leaves the hold of the call.
    const int32_t hold = usableHoldLength(s.holdLength);
    for (int32_t i = 0; i < count; ++i) processBitReducerFrame(s, hold, left[i], right[i]);
}

} // namespace Larkvane
