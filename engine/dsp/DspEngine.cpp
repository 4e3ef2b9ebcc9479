#include "engine/dsp/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "core/model/SampleRateRange.h"
#include "engine/dsp/Flush.h"
#include "engine/dsp/Glide.h"

namespace Larkvane {

namespace {

constexpr double kSilenceLevel = 1e-6;             // -120 dBFS
constexpr double kDetectorFloor = 1e-12;           // -240 dB, keeps log10 finite
constexpr double kDbToLn = 0.11512925464970228420; // ln(10) / 20

// |x| per lane.
inline __m128d magnitudes(__m128d x)
{
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
}

// Per lane: non-finite becomes 0; huge values saturate at the signal limit.
inline __m128d limitSignals(__m128d x)
{
    const __m128d finite = _mm_cmple_pd(magnitudes(x), _mm_set1_pd(std::numeric_limits<double>::max()));
    const __m128d limited =
        _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(-kSignalLimit)), _mm_set1_pd(kSignalLimit));
    return _mm_and_pd(finite, limited);
}

// The unit's processing of the (left, right) pair at one position.
inline __m128d processed(DistortionUnit& unit, __m128d x, int32_t position)
{
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, x);
    unit.processSample(lanes[0], lanes[1], position);
    return _mm_load_pd(lanes);
}

} // namespace

DspEngine::DspEngine() : values(computeDefaultValues())
{
    for (auto& unit : distortionUnits) unit = std::make_unique<DistortionUnit>();
    // Start in the state a 48000 Hz set-up leaves, so a host that processes
    // before setting up gets correct (unity at defaults) output.
    setSampleRate(48000.0);
}

DspEngine::~DspEngine() = default;

bool DspEngine::setSampleRate(double fs)
{
    if (!std::isfinite(fs) || fs < kMinSampleRate || fs > kMaxSampleRate) return false;
    sampleRate = fs;
    smoothingCoefficient = std::exp(-1.0 / (fs * 0.005));
    peakDecay = std::exp(-1.0 / (fs * 0.3));
    fastAttackFrames = static_cast<uint32_t>(std::ceil(0.05 * fs));
    quietAfterFrames = static_cast<uint32_t>(std::ceil(0.5 * fs));
    for (auto& unit : distortionUnits)
        if (unit) unit->setSampleRate(fs);
    applyParameters();
    reset();
    return true;
}

void DspEngine::updateCrossovers()
{
    for (int i = 0; i < kNumCrossovers; ++i) crossover.setDesign(i, designCrossover(crossoverFrequency[i], sampleRate));
}

void DspEngine::applyParameters()
{
    EngineValues v;
    for (int i = 0; i < kNumAutomatable; ++i) v[i] = validNormalized(values[i]);
    const double fs = sampleRate;
    const auto plain = [&](int32_t id) { return mappedPlain(id, v[id]); };
    gliding = true; // new targets; the next frames glide until all have arrived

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
        band.curveFloorLevel = curveFloorLevel(band.thresholdDb, band.kneeDb);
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

double curveFloorLevel(double thresholdDb, double kneeDb)
{
    const double lowerEnd = thresholdDb - (kneeDb > 0.0 ? 0.5 * kneeDb : 0.0);
    const double level = std::pow(10.0, lowerEnd / 20.0) * (1.0 - 1e-6);
    return std::isfinite(level) ? level : 0.0;
}

// The filters and envelopes hold the overload and would take seconds to let
// it go; clear them, and let the compressors grab the returning signal at once.
void DspEngine::recoverFromOverload()
{
    crossover.clearStates();
    for (BandState& band : bands) band.gainReductionDb = 0.0;
    fastAttackCountdown = fastAttackFrames;
    overloaded = false;
}

void DspEngine::glide()
{
    const double c = smoothingCoefficient;
    inputGain = glideToward(inputGain, inputGainTarget, c);
    outputGain = glideToward(outputGain, outputGainTarget, c);
    mix = glideToward(mix, mixTarget, c);
    bypass = glideToward(bypass, bypassTarget, c);
    bool settled = inputGain == inputGainTarget && outputGain == outputGainTarget && mix == mixTarget &&
                   bypass == bypassTarget;

    // Crossover glide; redesign every 16th frame while a frequency moves.
    bool moving = false;
    for (int i = 0; i < kNumCrossovers; ++i) {
        moving = moving || std::fabs(crossoverFrequency[i] - crossoverTarget[i]) > 1e-8;
        crossoverFrequency[i] = glideToward(crossoverFrequency[i], crossoverTarget[i], c);
        settled = settled && crossoverFrequency[i] == crossoverTarget[i];
    }
    if (moving && (sampleCounter % 16u) == 0) updateCrossovers();

    for (BandState& band : bands) {
        band.makeup = glideToward(band.makeup, band.makeupTarget, c);
        band.enabled = glideToward(band.enabled, band.enabledTarget, c);
        band.audible = glideToward(band.audible, band.audibleTarget, c);
        settled = settled && band.makeup == band.makeupTarget && band.enabled == band.enabledTarget &&
                  band.audible == band.audibleTarget;
    }
    gliding = !settled;
}

void DspEngine::processSample(double inL, double inR, double& outL, double& outR, bool stereo)
{
    // Raw inputs: finite and saturated. Lane 0 is left, lane 1 right; in
    // mono both lanes carry the left input.
    if (!stereo) inR = inL;
    const __m128d in = _mm_set_pd(inR, inL);
    const __m128d inMagnitude = magnitudes(in);
    const bool overload =
        _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(inMagnitude, _mm_set1_pd(kSignalLimit)),
                                   _mm_cmple_pd(inMagnitude, _mm_set1_pd(std::numeric_limits<double>::max())))) != 0;
    const __m128d raw = limitSignals(in);
    if (overload) {
        overloaded = true;
    } else if (overloaded) {
        recoverFromOverload();
    }

    // Silence detection; a sound after silence gets instant attack for 50 ms.
    const __m128d rawMagnitude = magnitudes(raw);
    if (_mm_movemask_pd(_mm_cmpgt_pd(rawMagnitude, _mm_set1_pd(kSilenceLevel))) != 0) {
        silentSampleCount = 0;
        if (quiet) {
            fastAttackCountdown = fastAttackFrames;
            quiet = false;
        }
    } else if (silentSampleCount < quietAfterFrames) {
        ++silentSampleCount;
        if (silentSampleCount == quietAfterFrames) {
            quiet = true;
            fastAttackCountdown = 0;
        }
    }
    const uint32_t hold = fastAttackCountdown;
    if (hold != 0) --fastAttackCountdown;

    // Glides that have all arrived would return their targets unchanged.
    double enabledBefore[kNumBands];
    for (int b = 0; b < kNumBands; ++b) enabledBefore[b] = bands[b].enabled;
    if (gliding) glide();
    ++sampleCounter;

    // Split both channels.
    __m128d x[kNumBands];
    crossover.split(limitSignals(_mm_mul_pd(raw, _mm_set1_pd(inputGain))), x);

    // Bands.
    __m128d dry = _mm_setzero_pd();
    __m128d wet = _mm_setzero_pd();
    for (int b = 0; b < kNumBands; ++b) {
        BandState& band = bands[b];
        DistortionUnit* unit = distortionUnits[b].get();
        // An idle unit's tick and processing change nothing: skip the calls.
        const bool unitActive = unit && !unit->isIdle();
        __m128d p = x[b];
        if (unitActive) {
            unit->tick();
            p = processed(*unit, p, kBeforeCompressor);
        }
        const __m128d y = _mm_add_pd(x[b], _mm_mul_pd(_mm_set1_pd(enabledBefore[b]), _mm_sub_pd(p, x[b])));

        const __m128d yMagnitude = magnitudes(y);
        const double detected = _mm_cvtsd_f64(_mm_max_sd(
            _mm_max_sd(yMagnitude, _mm_unpackhi_pd(yMagnitude, yMagnitude)), _mm_set_sd(kDetectorFloor)));
        double gr = 0.0;
        if (!(detected < band.curveFloorLevel)) {
            const double over = 20.0 * std::log10(detected) - band.thresholdDb;
            gr = compressorGainReductionDb(over, band.ratio, band.kneeDb);
        }
        double coefficient = band.releaseCoefficient;
        if (gr > band.gainReductionDb) coefficient = hold != 0 ? 0.0 : band.attackCoefficient;
        band.gainReductionDb = flushTiny((1.0 - coefficient) * gr + coefficient * band.gainReductionDb);

        // At no reduction the gain is exactly the makeup (e^-0 is 1).
        const double compressed = band.gainReductionDb == 0.0
                                      ? band.makeup
                                      : std::exp(-band.gainReductionDb * kDbToLn) * band.makeup;
        const __m128d enabled = _mm_set1_pd(band.enabled);
        const __m128d gain = _mm_set1_pd(1.0 + band.enabled * (compressed - 1.0));
        const __m128d compressedSignal = _mm_mul_pd(gain, y);
        __m128d q = compressedSignal;
        if (unitActive) q = processed(*unit, q, kAfterCompressor);
        const __m128d w = _mm_add_pd(compressedSignal, _mm_mul_pd(enabled, _mm_sub_pd(q, compressedSignal)));

        const __m128d audible = _mm_set1_pd(band.audible);
        dry = _mm_add_pd(dry, _mm_mul_pd(audible, x[b]));
        wet = _mm_add_pd(wet, _mm_mul_pd(audible, w));

        meters[kFirstReductionMeter + b] = flushTiny(
            std::max(meters[kFirstReductionMeter + b] * peakDecay, band.enabled * band.gainReductionDb));
    }

    // Mix, output gain, global bypass.
    __m128d o = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(wet, dry), _mm_set1_pd(mix)), dry),
                           _mm_set1_pd(outputGain));
    if (bypass >= 1.0) {
        o = raw;
    } else {
        o = _mm_add_pd(o, _mm_mul_pd(_mm_sub_pd(raw, o), _mm_set1_pd(bypass)));
    }
    const __m128d limited = limitSignals(o);
    outL = _mm_cvtsd_f64(limited);
    outR = stereo ? _mm_cvtsd_f64(_mm_unpackhi_pd(limited, limited)) : outL;

    // Peak meters: input before the input gain, output as delivered.
    const double inputPeak =
        _mm_cvtsd_f64(_mm_max_sd(rawMagnitude, _mm_unpackhi_pd(rawMagnitude, rawMagnitude)));
    meters[kInputPeakMeter] = flushTiny(std::max(meters[kInputPeakMeter] * peakDecay, inputPeak));
    meters[kOutputPeakMeter] =
        flushTiny(std::max(meters[kOutputPeakMeter] * peakDecay, std::max(std::fabs(outL), std::fabs(outR))));
}

void DspEngine::reset()
{
    for (auto& unit : distortionUnits)
        if (unit) unit->reset();
    crossover.clearStates();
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
    gliding = false;
    sampleCounter = 0;
    for (double& meter : meters) meter = 0.0;
    quiet = true;
    fastAttackCountdown = 0;
    silentSampleCount = 0;
    overloaded = false;
}

} // namespace Larkvane
