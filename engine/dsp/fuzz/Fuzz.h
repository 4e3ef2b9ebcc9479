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

// Analogue prototype of the Disto Fuzz input network, rows j = 0..5 of
// powers of s, columns of powers of the drive position p. Denominator D_j = c0 + c1 p + c2 p^2.
inline constexpr double kFuzzNetworkDenominator[6][3] = {
    {2.44402781742033e-9, 0.0, 0.0},
    {2.656153123652e-11, 5.372455272708e-10, -5.374658235516e-10},
    {4.590390102624e-14, 5.740924159251e-12, -5.767997924752e-12},
    {2.488033168886e-16, 3.645029410400e-15, -3.893829612999e-15},
    {2.493661089047e-23, 6.352704857916e-22, -6.602070913797e-22},
    {0.0, 1.166537735281e-30, -1.166537735281e-30},
};
// Numerator without its (1 - q) factor: N_j = c0 + c1 p + c2 p^2.
inline constexpr double kFuzzNetworkNumerator[6][3] = {
    {0.0, 0.0, 0.0},
    {0.0, 0.0, 0.0},
    {2.904055385557e-13, 0.0, 0.0},
    {6.321629239815e-14, -6.254333921227e-14, -6.729396349861e-16},
    {0.0, 2.981196959371e-21, -2.981196959371e-21},
    {0.0, 0.0, 0.0},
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

    // One sample of each of two channels at once, two SSE2 lanes: the same
    // operations in the same order as processInPlace(sample, 1) on each, so
    // left and right end bit for bit as the two calls would leave them. It is
    // processPairRun on one frame.
    static void processPair(Fuzz& left, Fuzz& right, float& leftSample, float& rightSample);
    // processPair on n frames in turn (leftSamples[k], rightSamples[k] in
    // place), drive and volume held: bit for bit the same, with the network
    // states in registers through the frames.
    static void processPairRun(Fuzz& left, Fuzz& right, float* leftSamples, float* rightSamples, int32_t n);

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

    // Every state back to rest (pots and coefficient cache included).
    void clearState();
    // The network coefficients of the last sample and the pot positions they
    // belong to: while both pots hold still they are reused. Public for the
    // multi-channel runs (FuzzLanes.h), which step the pots themselves.
    double cachedDrivePot = 0.0, cachedVolumePot = 0.0;
    bool cacheValid = false;
    double cachedA[6] = {}, cachedB[6] = {};

private:
    // Moves both pots one sample toward their positions and brings the
    // cached network coefficients up to date.
    void advancePots(double driveStep, double volumeStep);
};

} // namespace Larkvane
