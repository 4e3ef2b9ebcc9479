/*
 * Runs the oversampling filters' state. interpolateOversampled turns each base-rate sample into
 * factor phase outputs from a ring of past inputs. The decimator ring takes every oversampled
 * sample, and the 32- or 64-tap sums are formed only when asked for. Ring positions wrap with the
 * record's masks, and clearing zeroes the rings and indices but keeps the taps.
 */
#include "engine/dsp/multifuzz/OversamplingFir.h"

#include <algorithm>
#include <iterator>

namespace Larkvane {

OversamplingFir::OversamplingFir(uint32_t requestedFactor)
{
    // Any factor other than 4 or 8, such as 1 or 3, becomes 2.
    factor = (requestedFactor == 4 || requestedFactor == 8) ? requestedFactor : 2;
    historyMask = factor == 8 ? 7 : 15;
    decimatorMask = factor == 2 ? 31 : 63;
    // The trailing () zero-initialises both arrays.
    interpolatorTaps.reset(new float[interpolatorTapCount()]());
    history.reset(new float[historyLength()]());
}

void clearOversamplingFir(OversamplingFir& fir)
{
    std::fill(fir.history.get(), fir.history.get() + fir.historyLength(), 0.0f);
    std::fill(std::begin(fir.decimatorRing), std::end(fir.decimatorRing), 0.0f);
    fir.historyIndex = 0;
    fir.decimatorIndex = 0;
}

void interpolateOversampled(OversamplingFir& fir, const float* in, int32_t count, float* out)
{
    const uint32_t L = fir.factor;
    const uint32_t P = fir.historyLength();
    const uint32_t mask = fir.historyMask;
    float* history = fir.history.get();
    const float* taps = fir.interpolatorTaps.get();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = fir.historyIndex;
        // The newest input goes at w; each of the L phases then sums the P newest inputs against
        // every L-th tap starting at j. out must hold count * L samples.
        history[w] = in[i];
        float* phaseOut = out + static_cast<size_t>(i) * L;
        for (uint32_t j = 0; j < L; ++j) {
            float acc = 0.0f;
            // Unsigned w - m wraps, and the mask brings it back into range: w 0, m 1 and mask 15
            // give index 15.
            for (uint32_t m = 0; m < P; ++m) acc += history[(w - m) & mask] * taps[m * L + j];
            phaseOut[j] = acc;
        }
        fir.historyIndex = (w + 1) & mask;
    }
}

namespace {

// Writes the sample, sums the R newest ring entries against the decimator taps, and advances the
// index.
template <uint32_t R>
float decimateWithTaps(OversamplingFir& fir, float sample)
{
    const uint32_t mask = fir.decimatorMask;
    const uint32_t w = fir.decimatorIndex;
    fir.decimatorRing[w & mask] = sample;
    float acc = 0.0f;
    for (uint32_t k = 0; k < R; ++k) acc += fir.decimatorRing[(w - k) & mask] * fir.decimatorTaps[k];
    fir.decimatorIndex = (w + 1) & mask;
    return acc;
}

} // namespace

float decimate32Tap(OversamplingFir& fir, float sample) { return decimateWithTaps<32>(fir, sample); }
float decimate64Tap(OversamplingFir& fir, float sample) { return decimateWithTaps<64>(fir, sample); }

// Advances the ring like decimateWithTaps but forms no sum.
void decimatorPush(OversamplingFir& fir, float sample)
{
    fir.decimatorRing[fir.decimatorIndex & fir.decimatorMask] = sample;
    fir.decimatorIndex = (fir.decimatorIndex + 1) & fir.decimatorMask;
}

} // namespace Larkvane
