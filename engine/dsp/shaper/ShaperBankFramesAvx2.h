#pragma once
// One frame of several shaper banks in one of the types of hasFramesAvx
// with 256-bit AVX2 registers: two banks (each its two channels) per
// register, so four banks take two registers instead of four SSE2 ones.
// Only for CPUs where shaperCurvesAvxSupported() holds; each lane performs
// the SSE2 form's IEEE operations in the same order, so the values are the
// same bits.
#include <emmintrin.h>

#include <cstdint>

#include "core/model/DistortionType.h"
#include "engine/dsp/shaper/ShaperLanes.h"

namespace Larkvane {

struct ShaperPairTerms;

// What one bank's frame reads besides its state; each type reads only the
// curve terms it uses. (The SSE2 form reads the terms through k, the AVX2
// form the copies below.)
struct ShaperFrameSlot {
    ShaperLanes* s;
    const ShaperPairTerms* k;
    double drive, inputGain, outputGain, attack, release, tone, dc;
    double memoryPole;                // Tape, Iron, Feedback Scream: the memory coefficient
    double valveBias, valveRest;      // Valve Warm: tanh(0.25 d + 0.12), tanh(0.12)
    double jfetBias;                  // JFET Drive: tanh(0.25)
    double slewStep;                  // Slew Drive: the slew limit per sample
    double crushSteps, crushStepSize; // Bit Crush: 2^n and 2^-n
    double gatePole;                  // Zero Gate: the gain's smoothing coefficient
    int32_t xorMask;                  // Digital XOR: the bits it flips
};

// Types with an AVX2 form of the frames together.
constexpr bool hasFramesAvx(int32_t type) { return isShaperType(type); }

// Slots 0 .. 2 * pairs - 1 (pairs 1 or 2), each a distinct state: io[b]
// (left low, right high) becomes slot b's shaped frame, its state is
// updated, and a slot whose two channels both reset on silence is cleared
// with a zero output, as shapePairOf does.
template <int32_t Type>
void shapeFramesAvx(const ShaperFrameSlot* slot, __m128d* io, int32_t pairs);

} // namespace Larkvane
