#include "engine/dsp/BitReducer.h"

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

int32_t bitReducerHoldLength(double drive)
{
    float d = (drive >= 0.0) ? (drive <= 1.0 ? static_cast<float>(drive) : 1.0f) : 0.0f; // NaN -> 0
    const int32_t hold = static_cast<int32_t>(d * 24.0f + 1.0f);
    return hold < 1 ? 1 : (hold > kBitReducerMaxHold ? kBitReducerMaxHold : hold);
}

void processBitReducer(BitReducerState& s, float* left, float* right, int32_t count)
{
    if (left == nullptr || right == nullptr || count <= 0) return;
    int32_t hold = s.holdLength;
    if (hold < 1)
        hold = 1;
    else if (hold > kBitReducerMaxHold)
        hold = kBitReducerMaxHold;

    for (int32_t i = 0; i < count; ++i) {
        // A new hold length takes effect at once. The phase is normally
        // already below the hold, which spares the division.
        int32_t p = s.phase;
        if (p < 0 || p >= hold) {
            p %= hold;
            if (p < 0) p += hold;
        }
        if (p == 0) {
            s.heldLeft = left[i];
            s.heldRight = right[i];
        }
        const float outLeft = (1.0f - s.mix) * left[i] + s.mix * s.heldLeft;
        const float outRight = (1.0f - s.mix) * right[i] + s.mix * s.heldRight;
        s.phase = p + 1 == hold ? 0 : p + 1;
        if (!std::isfinite(outLeft) || !std::isfinite(outRight)) {
            // Do not hold a non-finite value for up to 25 samples.
            s.reset();
            left[i] = 0.0f;
            right[i] = 0.0f;
            continue;
        }
        left[i] = outLeft;
        right[i] = outRight;
    }
}

} // namespace Larkvane
