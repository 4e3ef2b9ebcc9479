#pragma once
#include <xmmintrin.h>

#include <cstdint>

namespace Larkvane {

// One channel of the "OverDrive" type: a smoothed rational soft saturation
// blended against the dry sample, with a slow output-gain follower.
struct OverDriveState {
    float drive = 0.0f;                  // 0..1, written by the caller before every call
    float amountTarget = 1.0f;           // nothing else writes it
    double gain = 0.0;                   // output-gain follower
    float driveCoefficient = 0.9650079f; // 250 Hz one-pole at 44100 Hz
    float driveCoefficientComplement = 1.0f - 0.9650079f;
    float smoothedDrive = 0.0f;
    float amountCoefficient = 0.9650079f;
    float amountCoefficientComplement = 1.0f - 0.9650079f;
    float smoothedAmount = 0.0f; // 0 = dry, 1 = fully saturated
    // The output-gain target of the last call and the smoothed drive it was
    // computed from: once the drive has settled it is reused. The target is
    // a pure function of the smoothed drive, so clear() leaves it.
    float targetDrive = -1.0f; // never a smoothed drive: the first call computes
    double target = 1.0;

    // The rate is limited to 1000..768000 Hz; one that is not finite or not
    // above 0 is taken as 44100 Hz.
    void reset(double fs);
    // Clears the running values, keeping the coefficients.
    void clear();
};

// Processes count samples in place. The smoothers advance once per call,
// also when count <= 0.
void processOverDrive(OverDriveState& state, float* samples, int32_t count);
// One sample of each of two channels at once, in SSE2 lanes: the same
// operations per lane as processOverDrive(state, &sample, 1), bit for bit.
void processOverDrivePair(OverDriveState& left, OverDriveState& right, float& leftSample, float& rightSample);
// processOverDrivePair on the two low float lanes of samples (the left
// channel's in lane 0), the results returned there, the other lanes zero:
// for a caller that has the samples in a register, the same bits.
__m128 processOverDriveLanes(OverDriveState& left, OverDriveState& right, __m128 samples);

} // namespace Larkvane
