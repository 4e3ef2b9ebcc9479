#pragma once
#include <xmmintrin.h>

#include <cstdint>

namespace Larkvane {

// One channel of the "Rage Clip" type: three ~25 Hz high-pass stages, a hard
// clip, a driven tanh-like curve and a clamp, scaled to at most 0.2.
struct RageClipState {
    double sampleRate = 44100.0;
    float outputScale = 0.25f;
    float drive = 0.5f; // 0..1, written by the caller before every call
    double highPassCoefficient = 0.0035756751894950867;
    float driveCoefficient = 0.9650079f; // 250 Hz one-pole at 44100 Hz
    float driveCoefficientComplement = 1.0f - 0.9650079f;
    float smoothedDrive = 0.0f;
    double highPassMemory[3] = {0.0, 0.0, 0.0};
    // The high-pass step of the last call and the coefficient and rate it
    // was computed from; reused while both hold.
    double cornerCoefficient = -1.0; // never a coefficient: the first call computes
    double cornerRate = 0.0;
    double cornerStep = 0.0;

    // The rate is limited to 1000..768000 Hz; one that is not finite or not
    // above 0 is taken as 44100 Hz.
    void reset(double fs);
    // Clears the running values, keeping the coefficients.
    void clear();
};

// Processes count samples in place; count <= 0 does nothing.
void processRageClip(RageClipState& state, float* samples, int32_t count);
// One sample of each of two channels at once, in SSE2 lanes: the same
// operations per lane as processRageClip(state, &sample, 1), bit for bit.
void processRageClipPair(RageClipState& left, RageClipState& right, float& leftSample, float& rightSample);
// One frame of each of 2..kMaxRageClipPairs channel pairs side by side:
// states[2 * p] and states[2 * p + 1] are pair p's left and right, and the
// two low lanes of frames[p] its left and right samples, replaced by the
// results (the upper lanes come back undefined). Bit for bit
// processRageClipPair on each pair in turn (outputs and states); another
// count does nothing.
constexpr int32_t kMaxRageClipPairs = 4;
void processRageClipPairFrames(RageClipState* const* states, __m128* frames, int32_t count);
// The same with two pairs' double lanes per AVX register: the same bits.
// Only where rageClipPairFramesAvxSupported().
void processRageClipPairFramesAvx(RageClipState* const* states, __m128* frames, int32_t count);
bool rageClipPairFramesAvxSupported();
// The faster of the two for this CPU.
using RageClipPairFrames = void (*)(RageClipState* const*, __m128*, int32_t);
RageClipPairFrames bestRageClipPairFrames();
// count frames of both channels in place, each channel's drive held through
// the run: bit for bit processRageClipPair frame by frame (outputs and
// states), with the states kept in registers through the run. count <= 0
// does nothing.
void processRageClipPairRun(RageClipState& left, RageClipState& right, float* leftSamples,
                            float* rightSamples, int32_t count);

} // namespace Larkvane
