/*
 * Designs one crossover's second-order sections with the bilinear transform, then writes them into
 * a four-band CrossoverNetwork. Its compensation all-passes are filled in by the second and third
 * crossovers.
 */
#include "engine/dsp/crossover/CrossoverNetwork.h"

#include <cmath>
#include "core/model/MathConstants.h"

namespace Larkvane {

CrossoverDesign designCrossover(double frequency, double sampleRate)
{
    double f = frequency;
    const double top = kMaxCrossoverRatio * sampleRate;
    if (!(top > f)) f = top; // also catches a NaN frequency
    if (!(f > kMinCrossoverHz)) f = kMinCrossoverHz;

    const double sqrt2 = 1.41421356237309504880;
    // k = tan(pi f / fs) prewarps the corner. For example, f = fs / 4 gives k = 1, n = 1 / (2 +
    // sqrt2) = 0.2929, a1 = 0 and a2 = 0.1716, so the low-pass numerator is {0.2929, 0.5858,
    // 0.2929}.
    const double k = std::tan(kPi * f / sampleRate);
    const double k2 = k * k;
    const double n = 1.0 / (1.0 + sqrt2 * k + k2);

    CrossoverDesign d;
    const double a1 = 2.0 * (k2 - 1.0) * n;
    const double a2 = (1.0 - sqrt2 * k + k2) * n;
    d.lowPass = {k2 * n, 2.0 * k2 * n, k2 * n, a1, a2};
    d.highPass = {n, -2.0 * n, n, a1, a2};
    // Using the denominator reversed as the numerator gives unit gain at every frequency, with the
    // same poles as the low/high pair.
    d.allPass = {a2, a1, 1.0, a1, a2};
    return d;
}

void CrossoverNetwork::setDesign(int crossover, const CrossoverDesign& design)
{
    if (crossover < 0 || crossover > 2) return;
    CrossoverStage& stage = stages[crossover];
    for (Biquad& section : stage.lowPass) section.setCoefficients(design.lowPass);
    for (Biquad& section : stage.highPass) section.setCoefficients(design.highPass);
    if (crossover == 1) {
        compensation[0].setCoefficients(design.allPass);
    } else if (crossover == 2) {
        compensation[1].setCoefficients(design.allPass);
        compensation[2].setCoefficients(design.allPass);
    }
}

void CrossoverNetwork::clearStates()
{
    for (CrossoverStage& stage : stages) {
        for (Biquad& section : stage.lowPass) section.clearState();
        for (Biquad& section : stage.highPass) section.clearState();
    }
    for (Biquad& section : compensation) section.clearState();
}

} // namespace Larkvane
