#pragma once
// Feedback Scream's memory recursions of several banks with 256-bit AVX2
// registers: two banks (each its two channels) per register. Only for CPUs
// where shaperCurvesAvxSupported() holds; each lane performs the SSE2 form's
// IEEE operations in the same order, so the values are the same bits.
#include <cstdint>

namespace Larkvane {

// Frame i of bank slot b (0..3) at [(i * 4 + b) * 2 + channel] in each array.
struct ScreamRecursionFrames {
    const double* u = nullptr;          // the edge term plus the gained input
    const double* drive88 = nullptr;    // 0.88 d, in both channels
    const double* outputGain = nullptr; // in both channels
    double* out = nullptr;              // the curve's tanh times the output gain
};

// Slots 0 .. 2 * pairs - 1 over n frames: memory[b * 2 + channel] holds each
// slot's stored memory before and its memory after; coefficient[b] is its
// memory pole.
void screamRecursionsAvx(const ScreamRecursionFrames& f, double* memory, const double* coefficient,
                         int32_t pairs, int32_t n);

} // namespace Larkvane
