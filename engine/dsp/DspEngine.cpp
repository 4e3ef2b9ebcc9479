#include "engine/dsp/DspEngine.h"

#include <cmath>

namespace Larkvane {

DspEngine::DspEngine() : values(computeDefaultValues())
{
    for (auto& unit : distortionUnits) unit = createDistortionUnit();
    // Start in the state a 48000 Hz set-up leaves, so a host that processes
    // before setting up gets correct (unity at defaults) output.
    setSampleRate(48000.0);
}

DspEngine::~DspEngine()
{
    for (auto& unit : distortionUnits) releaseDistortionUnitPtr(unit);
}

bool DspEngine::setSampleRate(double fs)
{
    if (!std::isfinite(fs) || fs < kMinEngineSampleRate || fs > kMaxEngineSampleRate) return false;
    sampleRate = fs;
    smoothingCoefficient = std::exp(-1.0 / (fs * 0.005));
    peakDecay = std::exp(-1.0 / (fs * 0.3));
    for (auto& unit : distortionUnits)
        if (unit) unit->setSampleRate(fs);
    applyParameters();
    reset();
    return true;
}

void DspEngine::updateCrossovers()
{
    for (int i = 0; i < 3; ++i) {
        const CrossoverDesign design = designCrossover(crossoverFrequency[i], sampleRate);
        for (CrossoverNetwork& network : crossoverNetworks) network.setDesign(i, design);
    }
}

} // namespace Larkvane
