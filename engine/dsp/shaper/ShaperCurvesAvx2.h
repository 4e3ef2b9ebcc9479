#pragma once
// The curve stage of the shaper's block path with 256-bit AVX2 registers:
// two frames x two channels per register instead of one frame per SSE2
// register. Only for CPUs where shaperCurvesAvxSupported() holds; each lane
// performs the paired path's IEEE operations in the same order, so the values
// are the same bits.
#include <emmintrin.h>

#include <cstdint>

#include "core/model/DistortionType.h"

namespace Larkvane {

// The per-frame values the curve stage reads and the values it writes, each
// array indexed by frame (left in lane 0, right in lane 1).
struct ShaperCurveFrames {
    const __m128d* xs = nullptr; // xs[k + 1] frame k's limited input, xs[0] the one before
    const __m128d* Y = nullptr;  // gained, limited input
    const __m128d* e = nullptr;  // envelope after the frame (the curves that read it)
    const double* d = nullptr;   // sanitised drive
    const double* inputGain = nullptr;
    const double* outputGain = nullptr;
    const double* valveBias = nullptr; // Valve Warm: tanh(0.25 d + 0.12) per frame
    double tanhOfValveRest = 0.0;      // Valve Warm: tanh(0.12)
    double tanhOfJfetBias = 0.0;       // JFET Drive: tanh(0.25)
    __m128d* y = nullptr;              // the curve times the output gain (Tape: 0.22 tanh(Y / 2))
    __m128d* t = nullptr;              // Tape, Iron: tanh Y
    __m128d* u = nullptr;              // Tape: the edge term plus Y
    const __m128d* memories = nullptr; // Tape, Iron: the memory after each frame
};

// Types with an AVX2 curve stage.
constexpr bool hasCurvesAvx(int32_t type)
{
    using namespace DistortionType;
    return type == ValveWarm || type == ValvePushPull || type == ValveStarved || type == GermaniumBroken ||
           type == SiliconFuzz || type == JfetDrive || type == MosfetDrive || type == TapeSaturation ||
           type == TransformerIron || type == ConsoleDrive;
}

// The curve stage of frames begin..end-1 (end <= 64) of one of those types.
template <int32_t Type>
void shapeCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t end);

// Tape Saturation's and Transformer Iron's curves after their memory
// recursion, frames begin..end-1: y from the memories (and t, u, y of the
// curve stage).
template <int32_t Type>
void shapeMemoryCurvesAvx(const ShaperCurveFrames& f, int32_t begin, int32_t end);

// True where the CPU and the system run AVX2.
bool shaperCurvesAvxSupported();

} // namespace Larkvane
