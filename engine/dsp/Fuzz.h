#pragma once
#include <cstdint>
#include "core/model/SampleRateRange.h"

namespace Larkvane {

// State of one of the fuzz's three identical gain stages.
struct FuzzStage {
    double lowPassPrev = 0.0;  // u'
    double twoPolePrev1 = 0.0; // v'
    double twoPolePrev2 = 0.0; // v''
    double feedbackPrev = 0.0; // f'
    double curvePrev1 = 0.0;   // W'
    double curvePrev2 = 0.0;   // W''
    double outputPrev = 0.0;   // h'
};

// Circuit model of the "Disto Fuzz" type, one channel: a fifth-order input
// network that follows the smoothed drive and volume potentiometers, then
// three gain stages (low-pass, biased transfer curve with low-frequency
// feedback, high-pass output coupling).
class Fuzz {
public:
    static constexpr double kDefaultSampleRate = 44100.0;

    // Usable at once: prepared for 44100 Hz until setSampleRate is called.
    Fuzz();

    // Processes count samples in place; count <= 0 does nothing.
    virtual void processInPlace(float* samples, int32_t count);
    // buffers[0] is the input, buffers[1] the output. The input is copied to
    // the output and processed there; the input is left as it was.
    virtual void process(float* const* buffers, int32_t count);
    // Truncates the rate to whole hertz (limited to 1000..768000; one that
    // is not finite or not above 0 counts as 44100), prepares the
    // coefficients and clears every state.
    virtual void setSampleRate(double fs);

    // Input network's digital coefficients for potentiometer positions p
    // (drive) and q (volume), not normalised: a[0..5] and b[0..5].
    void networkCoefficients(double p, double q, double a[6], double b[6]) const;

    float drive = 0.5f;  // 0..1, written by the caller before every call
    float volume = 0.9f; // 0..1; nothing else writes it
    int32_t sampleRateHz = 0;
    double sampleRate = 0.0;
    double drivePot = 0.0;  // p, follows 1 - drive
    double volumePot = 0.0; // q, follows 1 - volume
    // Network coefficients as polynomials in p: a_k = sum_i den[k][i] p^i,
    // b_k = (1 - q) sum_i num[k][i] p^i.
    double networkDenominator[6][3] = {};
    double networkNumerator[6][3] = {};
    double inputHistory[5] = {}; // w[n-1] .. w[n-5]
    double networkOutput = 0.0;
    FuzzStage stages[3];
    double feedbackGain = 0.0, feedbackPole = 0.0; // S, U
    double couplingGain = 0.0, couplingPole = 0.0; // G, Z

private:
    void clearState();
};

} // namespace Larkvane
