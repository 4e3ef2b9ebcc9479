#pragma once
// The AVX form of processRageClipPairFrames, in its own file built with
// -mavx and contraction off. Call only where the CPU runs AVX (RageClip.cpp
// chooses it).
#include <emmintrin.h>

#include <cstdint>

#include "engine/dsp/RageClip.h"

namespace Larkvane {

// processRageClipPairFrames's frame for count (2..kMaxRageClipPairs) pairs,
// with each channel's high-pass step already taken: pair p's left and right
// steps in steps[p], and for an odd count the last pair's once more after
// them.
void rageClipPairFramesAvx(RageClipState* const* states, __m128* frames, const __m128d* steps, int32_t count);

} // namespace Larkvane
