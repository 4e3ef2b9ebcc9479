#include <algorithm>
#include <cmath>

#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"

namespace Larkvane {

std::array<double, kEngineValueCount> computeDefaultValues()
{
    std::array<double, kEngineValueCount> result{};
    for (int32_t id = 0; id < kEngineValueCount; ++id) {
        const double n = defaultNormalized(id);
        result[id] = !std::isfinite(n) ? 0.0 : n >= 1.0 ? 1.0 : n <= 0.0 ? 0.0 : n;
    }
    return result;
}

int32_t distortionTypeFromValue(double normalized)
{
    if (!std::isfinite(normalized)) return 0;
    const double limited = std::min(std::max(normalized, 0.0), 1.0);
    return static_cast<int32_t>(std::round(32.0 * limited));
}

namespace {

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// The processor stores only finite values in 0..1; anything else is read as
// the nearest valid value (NaN as 0) so no target can become NaN or leave
// its range.
double validNormalized(double v) { return v >= 1.0 ? 1.0 : v > 0.0 ? v : 0.0; }

} // namespace

void DspEngine::applyParameters()
{
    std::array<double, kEngineValueCount> v;
    for (int i = 0; i < kEngineValueCount; ++i) v[i] = validNormalized(values[i]);
    const double fs = sampleRate;

    inputGainTarget = dbToGain(48.0 * v[kInputGainId] - 24.0);
    outputGainTarget = dbToGain(48.0 * v[kOutputGainId] - 24.0);
    mixTarget = v[kMixId];
    bypassTarget = isToggleOn(v[kBypassId]) ? 1.0 : 0.0;

    crossoverTarget[0] = std::min(40.0 * std::pow(12.5, v[kCrossover1Id]), 0.35 * fs);
    crossoverTarget[1] = std::min(500.0 * std::pow(8.0, v[kCrossover2Id]), 0.4 * fs);
    crossoverTarget[2] = std::min(4000.0 * std::pow(4.0, v[kCrossover3Id]), 0.45 * fs);

    bool anySolo = false;
    for (int32_t b = 0; b < kEngineBandCount; ++b)
        anySolo = anySolo || isToggleOn(v[bandParameterId(b, kBandSolo)]);

    for (int32_t b = 0; b < kEngineBandCount; ++b) {
        BandState& band = bands[b];
        const auto p = [&](int32_t k) { return v[bandParameterId(b, k)]; };

        band.thresholdDb = 60.0 * p(kBandThreshold) - 60.0;
        band.ratio = std::pow(20.0, p(kBandRatio));
        const double attackMs = 0.1 * std::pow(2000.0, p(kBandAttack));
        band.attackCoefficient = std::exp(-1.0 / (attackMs * fs * 0.001));
        const double releaseMs = 10.0 * std::pow(200.0, p(kBandRelease));
        band.releaseCoefficient = std::exp(-1.0 / (releaseMs * fs * 0.001));
        band.kneeDb = 24.0 * p(kBandKnee);
        band.makeupTarget = dbToGain(36.0 * p(kBandMakeup) - 12.0);
        band.enabledTarget = isToggleOn(p(kBandBypass)) ? 0.0 : 1.0;
        band.audibleTarget = (!anySolo || isToggleOn(p(kBandSolo))) ? 1.0 : 0.0;

        if (distortionUnits[b]) {
            distortionUnits[b]->setParams(
                distortionTypeFromValue(p(kBandDistortionType)), isToggleOn(p(kBandPostCompression)),
                p(kBandDrive), p(kBandDistortionMix), dbToGain(36.0 * p(kBandDistortionOutput) - 24.0));
        }
    }
}

} // namespace Larkvane
