#pragma once
#include "engine/dsp/crossover/Biquad.h"

namespace Larkvane {

// One crossover point: two Butterworth low-pass sections in series and two
// high-pass ones (Linkwitz-Riley, 24 dB/oct). Both sections of a pair always
// share their coefficients.
struct CrossoverStage {
    Biquad lowPass[2];
    Biquad highPass[2];
};

// The three section sets of one crossover frequency.
struct CrossoverDesign {
    BiquadCoefficients lowPass;
    BiquadCoefficients highPass;
    BiquadCoefficients allPass; // same poles as the low/high pair
};

// Lowest and highest design frequency relative to the sample rate.
constexpr double kMinCrossoverHz = 5.0;
constexpr double kMaxCrossoverRatio = 0.45;

// Designs the sections for one crossover frequency; the frequency is first
// limited to [5 Hz, 0.45 * fs] so the bilinear transform stays away from its pole.
CrossoverDesign designCrossover(double frequency, double sampleRate);

// Splits one channel into four bands, lowest first. The two lower bands pass
// the all-passes of the crossovers above them so all four bands share one
// phase and sum to an all-pass.
struct CrossoverNetwork {
    CrossoverStage stages[3];
    // [0] all-pass of crossover 2, [1] and [2] all-pass of crossover 3.
    Biquad compensation[3];

    // Writes only coefficients; the states carry on.
    void setDesign(int crossover, const CrossoverDesign& design);
    void clearStates();

    void split(double x, double bands[4])
    {
        CrossoverStage& s1 = stages[0];
        double band1 = s1.lowPass[1].process(s1.lowPass[0].process(x));
        double rest = s1.highPass[1].process(s1.highPass[0].process(x));

        CrossoverStage& s2 = stages[1];
        double band2 = s2.lowPass[1].process(s2.lowPass[0].process(rest));
        rest = s2.highPass[1].process(s2.highPass[0].process(rest));

        CrossoverStage& s3 = stages[2];
        bands[2] = s3.lowPass[1].process(s3.lowPass[0].process(rest));
        bands[3] = s3.highPass[1].process(s3.highPass[0].process(rest));

        bands[0] = compensation[1].process(compensation[0].process(band1));
        bands[1] = compensation[2].process(band2);
    }
};

} // namespace Larkvane
