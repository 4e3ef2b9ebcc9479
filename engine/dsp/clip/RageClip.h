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
// Two channels' running values, and the fixed values a frame reads, side
// by side (left in lane 0, right in lane 1), for single frames that come
// call after call: lent from the channels' states, which are out of date
// while lent, and given back before anything else reads or writes them.
// Nothing may change the channels' rates, coefficients or scales while lent.
struct alignas(16) RageClipPairLanes {
    double highPassMemory[3][2];
    double step[2];             // the high-pass steps
    float driveCoefficients[4]; // left, right, then their complements
    float smoothedDrive[2];
    float outputScale[2];
    float drive = 0.0f; // both channels' drive, written before every frame
    bool lent = false;
};
// Takes the channels' running values (and works out their high-pass steps,
// as their next frame would); the lanes must not be lent.
void lendRageClipPair(RageClipState& left, RageClipState& right, RageClipPairLanes& lanes);
// Writes the running values back to the channels; nothing happens when the
// lanes are not lent.
void giveBackRageClipPair(RageClipPairLanes& lanes, RageClipState& left, RageClipState& right);

// One frame of each of 2..kMaxRageClipPairs lent pairs side by side: the two
// low lanes of frames[p] hold pair p's left and right samples, replaced by
// the results (the upper lanes come back undefined). Bit for bit
// processRageClipPair on each pair's channels with both drives at the
// lanes' drive (outputs and, once given back, states); another count does
// nothing.
constexpr int32_t kMaxRageClipPairs = 4;
void processRageClipLanesFrames(RageClipPairLanes* const* pairs, __m128* frames, int32_t count);
// The same with two pairs per AVX register: the same bits. Only where
// rageClipLanesAvxSupported().
void processRageClipLanesFramesAvx(RageClipPairLanes* const* pairs, __m128* frames, int32_t count);
bool rageClipLanesAvxSupported();
// The faster of the two for this CPU.
using RageClipLanesFrames = void (*)(RageClipPairLanes* const*, __m128*, int32_t);
RageClipLanesFrames bestRageClipLanesFrames();
// count frames of both channels in place, each channel's drive held through
// the run: bit for bit processRageClipPair frame by frame (outputs and
// states), with the states kept in registers through the run. count <= 0
// does nothing.
void processRageClipPairRun(RageClipState& left, RageClipState& right, float* leftSamples,
                            float* rightSamples, int32_t count);

} // namespace Larkvane
