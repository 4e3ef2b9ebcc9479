#pragma once
#include <cstdint>
#include "core/model/DistortionTypeTable.h"

namespace Larkvane {

// Running state of one channel of the shaper bank.
struct ShaperChannel {
    double envelope = 0.0;      // follower of the limited input magnitude
    double previousInput = 0.0; // limited input of the previous sample
    double memory = 0.0;        // one-pole memory of types 16, 17 and 32
    double slewOutput = 0.0;    // slew limiter output of type 31
    double gateGain = 0.0;      // smoothed gate gain of type 30
    double toneState = 0.0;     // tone low-pass state
    double dcInput = 0.0;       // previous input of the DC blocker
    double dcOutput = 0.0;      // previous output of the DC blocker
    bool gateOpen = false;      // gate state of type 30

    void clear() { *this = ShaperChannel{}; }
};

// Distortion types 6..32: limited input, envelope follower, one of 27 curves
// between a drive-dependent input and output gain, then a per-type tone
// low-pass and a DC blocker. One state per channel (0 left, 1 right).
class ShaperBank {
public:
    static constexpr int32_t kFirstType = kFirstShaperType;
    static constexpr int32_t kLastType = kDistortionTypeCount - 1;

    ShaperBank() = default;

    // Sets every coefficient for the rate (at least 1000 Hz) and clears both channels.
    void prepare(double fs);

    // One sample of one channel. type 6..32; other types take the curve y = x.
    // A channel other than 0 or 1 returns 0 and changes nothing.
    double shapeSample(int32_t channel, int32_t type, double x, double drive, double inputGain,
                       double outputGain);

    // The curve of a type for the gained input Y, with x the limited input
    // and e the envelope; uses and updates the memories of s. Types outside
    // 6..32 return x unchanged.
    double curve(ShaperChannel& s, int32_t type, double x, double Y, double drive, double inputGain,
                 double e) const;

    void clearChannels();
    void clearChannel(int32_t channel);

    const ShaperChannel& channel(int32_t index) const { return channels[index == 1 ? 1 : 0]; }

    double getSampleRate() const { return sampleRate; }
    double getDcCoefficient() const { return dcCoefficient; }
    double getEnvelopeAttack() const { return envelopeAttack; }
    double getEnvelopeRelease() const { return envelopeRelease; }
    double getGateCoefficient() const { return gateCoefficient; }
    double getTapeCoefficient() const { return tapeCoefficient; }
    double getIronCoefficient() const { return ironCoefficient; }
    double getScreamCoefficient() const { return screamCoefficient; }
    // 0 for a type without a tone filter or outside 0..32.
    double getToneCoefficient(int32_t type) const;

    // Tone low-pass corner of a type in Hz, 0 for none.
    static double toneCutoffHz(int32_t type);

private:
    double sampleRate = 48000.0;
    double dcCoefficient = 0.0;
    double envelopeAttack = 0.0;
    double envelopeRelease = 0.0;
    double gateCoefficient = 0.0;
    double tapeCoefficient = 0.0;
    double ironCoefficient = 0.0;
    double screamCoefficient = 0.0;
    double toneCoefficient[kDistortionTypeCount] = {};
    ShaperChannel channels[2];
};

} // namespace Larkvane
