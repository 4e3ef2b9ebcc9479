#include "engine/dsp/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/model/SampleRateRange.h"
#include "engine/dsp/Flush.h"
#include "engine/dsp/Glide.h"

namespace Larkvane {

namespace {

constexpr double kSilenceLevel = 1e-6;             // -120 dBFS
constexpr double kDetectorFloor = 1e-12;           // -240 dB, keeps log10 finite
constexpr double kDbToLn = 0.11512925464970228420; // ln(10) / 20

// Non-finite becomes 0; huge values saturate at the signal limit.
inline double limitSignal(double x)
{
    if (!std::isfinite(x)) return 0.0;
    return std::min(std::max(x, -kSignalLimit), kSignalLimit);
}

// A finite sample beyond the signal limit (non-finite ones are simply zeroed).
inline bool isOverload(double x)
{
    const double magnitude = std::fabs(x);
    return magnitude > kSignalLimit && magnitude <= std::numeric_limits<double>::max();
}

} // namespace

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
    if (!std::isfinite(fs) || fs < kMinSampleRate || fs > kMaxSampleRate) return false;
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
    for (int i = 0; i < kNumCrossovers; ++i) {
        const CrossoverDesign design = designCrossover(crossoverFrequency[i], sampleRate);
        for (CrossoverNetwork& network : crossoverNetworks) network.setDesign(i, design);
    }
}

void DspEngine::applyParameters()
{
    EngineValues v;
    for (int i = 0; i < kNumAutomatable; ++i) v[i] = validNormalized(values[i]);
    const double fs = sampleRate;
    const auto plain = [&](int32_t id) { return mappedPlain(id, v[id]); };

    // Percent parameters (mix, drive, distortion mix) act as their 0..1 fraction.
    inputGainTarget = dbToGain(plain(kInputGainId));
    outputGainTarget = dbToGain(plain(kOutputGainId));
    mixTarget = v[kMixId];
    bypassTarget = isToggleOn(v[kBypassId]) ? 1.0 : 0.0;

    // Each crossover also stays below a share of the sample rate.
    crossoverTarget[0] = std::min(plain(kCrossover1Id), 0.35 * fs);
    crossoverTarget[1] = std::min(plain(kCrossover2Id), 0.4 * fs);
    crossoverTarget[2] = std::min(plain(kCrossover3Id), 0.45 * fs);

    bool anySolo = false;
    for (int32_t b = 0; b < kNumBands; ++b) anySolo = anySolo || isToggleOn(v[bandParameterId(b, kBandSolo)]);

    for (int32_t b = 0; b < kNumBands; ++b) {
        BandState& band = bands[b];
        const auto p = [&](int32_t k) { return v[bandParameterId(b, k)]; };
        const auto bandPlain = [&](int32_t k) { return plain(bandParameterId(b, k)); };

        band.thresholdDb = bandPlain(kBandThreshold);
        band.ratio = bandPlain(kBandRatio);
        const double attackMs = bandPlain(kBandAttack);
        band.attackCoefficient = std::exp(-1.0 / (attackMs * fs * 0.001));
        const double releaseMs = bandPlain(kBandRelease);
        band.releaseCoefficient = std::exp(-1.0 / (releaseMs * fs * 0.001));
        band.kneeDb = bandPlain(kBandKnee);
        band.makeupTarget = dbToGain(bandPlain(kBandMakeup));
        band.enabledTarget = isToggleOn(p(kBandBypass)) ? 0.0 : 1.0;
        band.audibleTarget = (!anySolo || isToggleOn(p(kBandSolo))) ? 1.0 : 0.0;

        if (distortionUnits[b]) {
            distortionUnits[b]->setParams(distortionTypeFromValue(p(kBandDistortionType)),
                                          isToggleOn(p(kBandPostCompression)), p(kBandDrive),
                                          p(kBandDistortionMix), dbToGain(bandPlain(kBandDistortionOutput)));
        }
    }
}

double compressorGainReductionDb(double overDb, double ratio, double kneeDb)
{
    const double slope = 1.0 - 1.0 / ratio;
    const double half = 0.5 * kneeDb;
    if (kneeDb > 0.0 && overDb > -half && overDb < half) {
        const double t = overDb + half;
        return slope * t * t / (2.0 * kneeDb);
    }
    return overDb > 0.0 ? slope * overDb : 0.0;
}

// The filters and envelopes hold the overload and would take seconds to let
// it go; clear them, and let the compressors grab the returning signal at once.
void DspEngine::recoverFromOverload()
{
    for (CrossoverNetwork& network : crossoverNetworks) network.clearStates();
    for (BandState& band : bands) band.gainReductionDb = 0.0;
    fastAttackCountdown = static_cast<uint32_t>(std::ceil(0.05 * sampleRate));
    overloaded = false;
}

void DspEngine::processSample(double inL, double inR, double& outL, double& outR, bool stereo)
{
    // 1. Raw inputs: finite and saturated.
    if (!stereo) inR = inL;
    const bool overload = isOverload(inL) || isOverload(inR);
    const double rawL = limitSignal(inL);
    const double rawR = limitSignal(inR);
    if (overload) {
        overloaded = true;
    } else if (overloaded) {
        recoverFromOverload();
    }

    // 2. Silence detection; a sound after silence gets instant attack for 50 ms.
    const double fs = sampleRate;
    const double level = stereo ? std::max(std::fabs(rawL), std::fabs(rawR)) : std::fabs(rawL);
    if (level > kSilenceLevel) {
        silentSampleCount = 0;
        if (quiet) {
            fastAttackCountdown = static_cast<uint32_t>(std::ceil(0.05 * fs));
            quiet = false;
        }
    } else {
        const uint32_t limit = static_cast<uint32_t>(std::ceil(0.5 * fs));
        if (silentSampleCount < limit) {
            ++silentSampleCount;
            if (silentSampleCount == limit) {
                quiet = true;
                fastAttackCountdown = 0;
            }
        }
    }
    const uint32_t hold = fastAttackCountdown;
    if (hold != 0) --fastAttackCountdown;

    // 3. Global glides.
    const double c = smoothingCoefficient;
    inputGain = glideToward(inputGain, inputGainTarget, c);
    outputGain = glideToward(outputGain, outputGainTarget, c);
    mix = glideToward(mix, mixTarget, c);
    bypass = glideToward(bypass, bypassTarget, c);

    // 4. Crossover glide; redesign every 16th frame while a frequency moves.
    bool moving = false;
    for (int i = 0; i < kNumCrossovers; ++i) {
        moving = moving || std::fabs(crossoverFrequency[i] - crossoverTarget[i]) > 1e-8;
        crossoverFrequency[i] = glideToward(crossoverFrequency[i], crossoverTarget[i], c);
    }
    const uint32_t frame = sampleCounter++;
    if (moving && (frame % 16u) == 0) updateCrossovers();

    // 5. Split both channels.
    double xL[kNumBands];
    double xR[kNumBands];
    crossoverNetworks[0].split(limitSignal(rawL * inputGain), xL);
    crossoverNetworks[1].split(limitSignal(rawR * inputGain), xR);

    // 6.-7. Bands.
    double dryL = 0.0, dryR = 0.0, wetL = 0.0, wetR = 0.0;
    for (int b = 0; b < kNumBands; ++b) {
        BandState& band = bands[b];
        DistortionUnit* unit = distortionUnits[b].get();
        if (unit) unit->tick();

        double pL = xL[b], pR = xR[b];
        if (unit) unit->processSample(pL, pR, kBeforeCompressor);
        const double enabledBefore = band.enabled;
        const double yL = xL[b] + enabledBefore * (pL - xL[b]);
        const double yR = xR[b] + enabledBefore * (pR - xR[b]);

        const double detected = std::max(std::fabs(yL), std::fabs(yR));
        const double over = 20.0 * std::log10(std::max(detected, kDetectorFloor)) - band.thresholdDb;
        const double gr = compressorGainReductionDb(over, band.ratio, band.kneeDb);
        double coefficient = band.releaseCoefficient;
        if (gr > band.gainReductionDb) coefficient = hold != 0 ? 0.0 : band.attackCoefficient;
        band.gainReductionDb = flushTiny((1.0 - coefficient) * gr + coefficient * band.gainReductionDb);

        band.makeup = glideToward(band.makeup, band.makeupTarget, c);
        band.enabled = glideToward(band.enabled, band.enabledTarget, c);
        band.audible = glideToward(band.audible, band.audibleTarget, c);

        const double compressed = std::exp(-band.gainReductionDb * kDbToLn) * band.makeup;
        const double gain = 1.0 + band.enabled * (compressed - 1.0);
        const double cL = gain * yL;
        const double cR = gain * yR;
        double qL = cL, qR = cR;
        if (unit) unit->processSample(qL, qR, kAfterCompressor);
        const double wL = cL + band.enabled * (qL - cL);
        const double wR = cR + band.enabled * (qR - cR);

        dryL += band.audible * xL[b];
        dryR += band.audible * xR[b];
        wetL += band.audible * wL;
        wetR += band.audible * wR;

        meters[kFirstReductionMeter + b] = flushTiny(
            std::max(meters[kFirstReductionMeter + b] * peakDecay, band.enabled * band.gainReductionDb));
    }

    // 8. Mix, output gain, global bypass.
    double oL = ((wetL - dryL) * mix + dryL) * outputGain;
    double oR = ((wetR - dryR) * mix + dryR) * outputGain;
    if (bypass >= 1.0) {
        oL = rawL;
        oR = rawR;
    } else {
        oL = oL + (rawL - oL) * bypass;
        oR = oR + (rawR - oR) * bypass;
    }
    outL = limitSignal(oL);
    outR = stereo ? limitSignal(oR) : outL;

    // 9. Peak meters: input before the input gain, output as delivered.
    meters[kInputPeakMeter] =
        flushTiny(std::max(meters[kInputPeakMeter] * peakDecay, std::max(std::fabs(rawL), std::fabs(rawR))));
    meters[kOutputPeakMeter] =
        flushTiny(std::max(meters[kOutputPeakMeter] * peakDecay, std::max(std::fabs(outL), std::fabs(outR))));
}

void DspEngine::reset()
{
    for (auto& unit : distortionUnits) resetDistortionUnit(unit);
    for (CrossoverNetwork& network : crossoverNetworks) network.clearStates();
    for (BandState& band : bands) {
        band.makeup = band.makeupTarget;
        band.enabled = band.enabledTarget;
        band.audible = band.audibleTarget;
        band.gainReductionDb = 0.0;
    }
    inputGain = inputGainTarget;
    outputGain = outputGainTarget;
    mix = mixTarget;
    bypass = bypassTarget;
    for (int i = 0; i < kNumCrossovers; ++i) crossoverFrequency[i] = crossoverTarget[i];
    updateCrossovers();
    sampleCounter = 0;
    for (double& meter : meters) meter = 0.0;
    quiet = true;
    fastAttackCountdown = 0;
    silentSampleCount = 0;
    overloaded = false;
}

} // namespace Larkvane
