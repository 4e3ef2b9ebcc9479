#include "engine/dsp/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "core/model/SampleRateRange.h"
#include "engine/dsp/band/CompressorLanes.h"
#include "engine/dsp/math/Flush.h"
#include "engine/dsp/math/Glide.h"
#include "engine/dsp/unit/UnitGroup.h"

namespace Larkvane {

namespace {

constexpr double kSilenceLevel = 1e-6;   // -120 dBFS
constexpr double kDetectorFloor = 1e-12; // -240 dB, keeps the logarithm finite

// |x| per lane.
inline __m128d magnitudes(__m128d x)
{
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
}

// Per lane: non-finite becomes 0; huge values saturate at the signal limit.
inline __m128d limitSignals(__m128d x)
{
    const __m128d finite = _mm_cmple_pd(magnitudes(x), _mm_set1_pd(std::numeric_limits<double>::max()));
    const __m128d limited = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(-kSignalLimit)), _mm_set1_pd(kSignalLimit));
    return _mm_and_pd(finite, limited);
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
    for (int i = 0; i < kNumCrossovers; ++i)
        crossover.setDesign(i, designCrossover(crossoverFrequency[i], sampleRate));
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
        band.slope = 1.0 - 1.0 / band.ratio;
        band.halfKnee = 0.5 * band.kneeDb;
        band.twiceKnee = 2.0 * band.kneeDb;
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

bool DspEngine::glide()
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
    const bool redesign = moving && (sampleCounter % 16u) == 0;

    for (BandState& band : bands) {
        band.makeup = glideToward(band.makeup, band.makeupTarget, c);
        band.enabled = glideToward(band.enabled, band.enabledTarget, c);
        band.audible = glideToward(band.audible, band.audibleTarget, c);
        settled = settled && band.makeup == band.makeupTarget && band.enabled == band.enabledTarget &&
                  band.audible == band.audibleTarget;
    }
    gliding = !settled;
    return redesign;
}

bool DspEngine::anyUnitActive() const
{
    for (const auto& unit : distortionUnits)
        if (unit && !unit->isIdle()) return true;
    return false;
}

// The crossover event of frame f, added at the end of the chunk's list.
static CrossoverEvents::Event& eventAt(CrossoverEvents& events, int32_t f)
{
    if (events.count > 0 && events.events[events.count - 1].frame == f)
        return events.events[events.count - 1];
    CrossoverEvents::Event& event = events.events[events.count++];
    event.frame = f;
    event.clear = false;
    event.redesign = false;
    return event;
}

void DspEngine::processSample(double inL, double inR, double& outL, double& outR, bool stereo)
{
    processBlock(&inL, &inR, &outL, &outR, 1, stereo);
}

void DspEngine::processBlock(const double* inL, const double* inR, double* outL, double* outR, int32_t frames,
                             bool stereo)
{
    // A chunk of two or three frames pays each active unit's run set-up
    // (recording, grouping, the shaper's slots, the Disto Fuzz lanes) for
    // those few frames alone, which costs more than their single frames,
    // where settled units skip it. Such blocks (and the pieces a block
    // splits into at parameter changes) go frame by frame: the same bits.
    if (frames > 1 && frames < kFewestChunkFrames && anyUnitActive()) {
        for (int32_t f = 0; f < frames; ++f)
            processChunk(inL + f, stereo ? inR + f : inL + f, outL + f, outR + f, 1, stereo);
        return;
    }
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, kChunkFrames);
        processChunk(inL + done, stereo ? inR + done : inL + done, outL + done, outR + done, n, stereo);
        done += n;
    }
}

// A chunk runs in three passes: the inputs, glides and crossover frame by
// frame; then each band through all frames; then the mix frame by frame.
// Each band's running state sees its frames in order and the passes hand
// over per frame exactly what the single-frame order would use, so any
// split into chunks gives the same bits; the band pass has only short
// chains from frame to frame, so the CPU overlaps its frames.
void DspEngine::processChunk(const double* inL, const double* inR, double* outL, double* outR, int32_t n,
                             bool stereo)
{
    // Only new targets start glides, so without one at the chunk's start
    // every smoothed value holds through the chunk.
    chunk.glides = gliding;
    chunk.crossoverEvents.count = 0;
    for (int32_t f = 0; f < n; ++f) {
        // Raw inputs: finite and saturated. Lane 0 is left, lane 1 right; in
        // mono both lanes carry the left input.
        const __m128d in = _mm_set_pd(stereo ? inR[f] : inL[f], inL[f]);
        const __m128d inMagnitude = magnitudes(in);
        const bool overload =
            _mm_movemask_pd(
                _mm_and_pd(_mm_cmpgt_pd(inMagnitude, _mm_set1_pd(kSignalLimit)),
                           _mm_cmple_pd(inMagnitude, _mm_set1_pd(std::numeric_limits<double>::max())))) != 0;
        const __m128d raw = limitSignals(in);
        chunk.raw[f] = raw;
        chunk.clearEnvelopes[f] = false;
        if (overload) {
            overloaded = true;
        } else if (overloaded) {
            // The filters and envelopes hold the overload and would take
            // seconds to let it go; clear them, and let the compressors grab
            // the returning signal at once. The band pass clears the envelopes.
            eventAt(chunk.crossoverEvents, f).clear = true;
            chunk.clearEnvelopes[f] = true;
            fastAttackCountdown = fastAttackFrames;
            overloaded = false;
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
        chunk.hold[f] = fastAttackCountdown != 0;
        if (fastAttackCountdown != 0) --fastAttackCountdown;

        // Input peak meter, before the input gain.
        const double inputPeak =
            _mm_cvtsd_f64(_mm_max_sd(rawMagnitude, _mm_unpackhi_pd(rawMagnitude, rawMagnitude)));
        meters[kInputPeakMeter] = flushTiny(std::max(meters[kInputPeakMeter] * peakDecay, inputPeak));

        // Glides that have all arrived would return their targets unchanged.
        if (chunk.glides) {
            for (int b = 0; b < kNumBands; ++b) chunk.enabledBefore[b][f] = bands[b].enabled;
            if (gliding && glide()) {
                // Redesign every 16th frame while a crossover frequency moves.
                CrossoverEvents::Event& event = eventAt(chunk.crossoverEvents, f);
                event.redesign = true;
                for (int i = 0; i < kNumCrossovers; ++i) event.frequency[i] = crossoverFrequency[i];
            }
            for (int b = 0; b < kNumBands; ++b) {
                chunk.enabled[b][f] = bands[b].enabled;
                chunk.makeup[b][f] = bands[b].makeup;
                chunk.audible[b][f] = bands[b].audible;
            }
            chunk.mix[f] = mix;
            chunk.outputGain[f] = outputGain;
            chunk.bypass[f] = bypass;
        }
        ++sampleCounter;

        chunk.crossoverInput[f] = limitSignals(_mm_mul_pd(raw, _mm_set1_pd(inputGain)));
        chunk.dry[f] = _mm_setzero_pd();
        chunk.wet[f] = _mm_setzero_pd();
    }

    crossoverRun(crossover, chunk.crossoverInput, chunk.bands, n, chunk.crossoverEvents, sampleRate);
    runUnitsBefore(n);
    if (n == 1) {
        processBandFrame();
    } else {
        for (int b = 0; b < kNumBands; ++b) processBandChunk(b, n);
    }

    for (int32_t f = 0; f < n; ++f) {
        // Mix, output gain, global bypass.
        const __m128d dry = chunk.dry[f];
        const __m128d raw = chunk.raw[f];
        const double frameMix = chunk.glides ? chunk.mix[f] : mix;
        const double frameOutputGain = chunk.glides ? chunk.outputGain[f] : outputGain;
        const double frameBypass = chunk.glides ? chunk.bypass[f] : bypass;
        __m128d o =
            _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(chunk.wet[f], dry), _mm_set1_pd(frameMix)), dry),
                       _mm_set1_pd(frameOutputGain));
        if (frameBypass >= 1.0) {
            o = raw;
        } else {
            o = _mm_add_pd(o, _mm_mul_pd(_mm_sub_pd(raw, o), _mm_set1_pd(frameBypass)));
        }
        const __m128d limited = limitSignals(o);
        const double left = _mm_cvtsd_f64(limited);
        const double right = stereo ? _mm_cvtsd_f64(_mm_unpackhi_pd(limited, limited)) : left;
        outL[f] = left;
        outR[f] = right;
        // Output peak meter, as delivered.
        meters[kOutputPeakMeter] = flushTiny(
            std::max(meters[kOutputPeakMeter] * peakDecay, std::max(std::fabs(left), std::fabs(right))));
    }
}

namespace {

// The compressor's static curve and envelope step for one frame.
inline double envelopeStep(const BandState& band, bool above, double levelDb, bool hold, double envelope)
{
    // compressorGainReductionDb with the band's precomputed terms.
    double gr = 0.0;
    if (above) {
        const double over = levelDb - band.thresholdDb;
        if (band.kneeDb > 0.0 && over > -band.halfKnee && over < band.halfKnee) {
            const double t = over + band.halfKnee;
            gr = band.slope * t * t / band.twiceKnee;
        } else if (over > 0.0) {
            gr = band.slope * over;
        }
    }
    double coefficient = band.releaseCoefficient;
    if (gr > envelope) coefficient = hold ? 0.0 : band.attackCoefficient;
    return flushTiny((1.0 - coefficient) * gr + coefficient * envelope);
}

// p[0] and p[1] in lanes 0 and 1, read as two doubles: a 16-byte load of
// two values just stored one by one would wait for the stores to leave the
// store buffer, which short chunks feel.
inline __m128d pairAt(const double* p) { return _mm_loadh_pd(_mm_load_sd(p), p + 1); }

// The louder channel's magnitude, at least the detector floor.
inline double detectorLevel(__m128d y)
{
    const __m128d magnitude = magnitudes(y);
    return _mm_cvtsd_f64(
        _mm_max_sd(_mm_max_sd(magnitude, _mm_unpackhi_pd(magnitude, magnitude)), _mm_set_sd(kDetectorFloor)));
}

} // namespace

static_assert(kNumBands <= DistortionUnit::kMaxUnitsTogether, "a unit group holds every band's unit");

void DspEngine::runUnitsBefore(int32_t n)
{
    if (n == 1) {
        runUnitFramesBefore();
        return;
    }
    UnitGroup recorded;
    for (int b = 0; b < kNumBands; ++b) {
        DistortionUnit* unit = distortionUnits[b].get();
        chunk.unitActive[b] = unit && !unit->isIdle();
        if (!chunk.unitActive[b]) continue;
        for (int32_t f = 0; f < n; ++f) chunk.unitBefore[b][f] = chunk.bands[f][b];
        // A run takes at least the first frame of an active unit (never 0,
        // which would stall the band's segments).
        chunk.firstRunEnd[b] = std::max(unit->recordRun(n), int32_t{1});
        recorded.add(unit, chunk.unitBefore[b]);
    }
    DistortionUnit::processRecordedBefore(recorded.units, recorded.frames, recorded.count, &fuzzLanesCache);
}

void DspEngine::runUnitFramesBefore()
{
    using SettledFrame = DistortionUnit::SettledFrame;
    if (settledBands.valid && runSettledBandsAgain()) return;
    UnitGroup recorded, shapers, rageClips;
    bool anyActive = false;
    int32_t fuzzes = 0; // settled Disto Fuzz units among the recorded ones
    // Whether the next call may take these units the same way at once.
    bool again = true;
    for (int b = 0; b < kNumBands; ++b) {
        DistortionUnit* unit = distortionUnits[b].get();
        chunk.unitActive[b] = unit && !unit->isIdle();
        if (!chunk.unitActive[b]) continue;
        anyActive = true;
        __m128d* frame = chunk.unitBefore[b];
        frame[0] = chunk.bands[0][b];
        chunk.firstRunEnd[b] = 1; // an active unit's run takes its one frame
        const SettledFrame kind = unit->settledFrame();
        // (An Alone unit's frame is as quick through the full path: its
        // processing starts there as soon as its band is looked at.)
        again &= DistortionUnit::takenAgain(kind);
        if (kind == SettledFrame::Alone) {
            unit->processSettledFrame(frame[0]);
            continue;
        }
        if (kind == SettledFrame::None)
            unit->recordRun(1);
        else
            unit->recordSettledFrame();
        UnitGroup& group = kind == SettledFrame::Shapers     ? shapers
                           : kind == SettledFrame::RageClips ? rageClips
                                                             : recorded;
        group.add(unit, frame);
        fuzzes += kind == SettledFrame::Fuzzes;
    }
    if (shapers.count > 0)
        DistortionUnit::processSettledFramesTogether(SettledFrame::Shapers, shapers.units, shapers.frames,
                                                     shapers.count, &settledShapers);
    if (rageClips.count > 0)
        DistortionUnit::processSettledFramesTogether(SettledFrame::RageClips, rageClips.units,
                                                     rageClips.frames, rageClips.count);
    if (recorded.count > 0) {
        // Settled Disto Fuzz units alone need no sorting: they all go to the lanes.
        DistortionUnit::processRecordedBefore(recorded.units, recorded.frames, recorded.count,
                                              &fuzzLanesCache, fuzzes == recorded.count);
    } else if (anyActive) {
        // Every active unit was settled: the Disto Fuzz lanes cache notes a
        // call without Disto Fuzz side by side, as processRecordedBefore
        // would have had it seen these units.
        fuzzLanesCache.noteOtherCall();
    }
    // Kept shaper frames for these units, and Disto Fuzz frames that all
    // went through the lent lanes (so the next call's would too).
    // (Idle bands alone cost no more to check in full.)
    again &= anyActive;
    again &= shapers.count < 2 || settledShapers.frames.count == shapers.count;
    again &= recorded.count == 0 ||
             DistortionUnit::fuzzChannelsLent(recorded.units, recorded.count, fuzzLanesCache);
    settledBands.valid = again;
    if (again) recordSettledBands();
}

void DspEngine::processBandFrame()
{
    // processBandChunk's steps for a chunk of one frame, on all four bands
    // at once: each band's own steps side by side, so their chains overlap,
    // and the dB conversions and gains two bands per call (each lane's bits
    // are its own, whatever the other lane holds). A level under its band's
    // floor needs no dB, an envelope at 0 no gain.
    __m128d x[kNumBands], y[kNumBands];
    double level[kNumBands];
    bool above[kNumBands];
    for (int b = 0; b < kNumBands; ++b) {
        const BandState& band = bands[b];
        x[b] = chunk.bands[0][b];
        if (chunk.unitActive[b]) {
            // runUnitsBefore ran the unit's pre pass into unitBefore.
            const double enabledBefore = chunk.glides ? chunk.enabledBefore[b][0] : band.enabled;
            y[b] = _mm_add_pd(
                x[b], _mm_mul_pd(_mm_set1_pd(enabledBefore), _mm_sub_pd(chunk.unitBefore[b][0], x[b])));
        } else {
            // The blend x + enabled (x - x) is x but for the sign of a zero,
            // which neither the detector nor the sums below can show.
            y[b] = x[b];
        }
        level[b] = detectorLevel(y[b]);
        above[b] = !(level[b] < band.curveFloorLevel);
    }
    alignas(16) double levelDb[kNumBands];
    for (int b = 0; b < kNumBands; b += 2)
        _mm_store_pd(levelDb + b, above[b] || above[b + 1] ? levelsDb(_mm_set_pd(level[b + 1], level[b]))
                                                           : _mm_setzero_pd());
    alignas(16) double envelopes[kNumBands];
    for (int b = 0; b < kNumBands; ++b) {
        const BandState& band = bands[b];
        const double envelope = chunk.clearEnvelopes[0] ? 0.0 : band.gainReductionDb;
        envelopes[b] = envelopeStep(band, above[b], levelDb[b], chunk.hold[0], envelope);
    }
    alignas(16) double gains[kNumBands];
    for (int b = 0; b < kNumBands; b += 2)
        _mm_store_pd(gains + b, envelopes[b] != 0.0 || envelopes[b + 1] != 0.0
                                    ? reductionGains(_mm_set_pd(envelopes[b + 1], envelopes[b]))
                                    : _mm_set1_pd(1.0));
    for (int b = 0; b < kNumBands; ++b) {
        BandState& band = bands[b];
        const double envelope = envelopes[b];
        const double makeup = chunk.glides ? chunk.makeup[b][0] : band.makeup;
        const double enabled = chunk.glides ? chunk.enabled[b][0] : band.enabled;
        // At no reduction the gain is exactly the makeup (e^-0 is 1).
        const double compressedGain = envelope == 0.0 ? makeup : gains[b] * makeup;
        const __m128d c = _mm_mul_pd(_mm_set1_pd(1.0 + enabled * (compressedGain - 1.0)), y[b]);
        __m128d w = c;
        if (chunk.unitActive[b]) {
            DistortionUnit& unit = *distortionUnits[b];
            const bool after = unit.runsAfterCompressor();
            __m128d q = c;
            unit.runAfterCompressor(&q, 1);
            if (after) w = _mm_add_pd(c, _mm_mul_pd(_mm_set1_pd(enabled), _mm_sub_pd(q, c)));
        }
        // Without a unit, or with one before the compressor, which leaves q
        // at c, the blend c + enabled (c - c) is c itself, but for the sign
        // of a zero, which no sum can show: they start at +0. Bands add up in
        // band order.
        const __m128d audible = _mm_set1_pd(chunk.glides ? chunk.audible[b][0] : band.audible);
        chunk.dry[0] = _mm_add_pd(chunk.dry[0], _mm_mul_pd(audible, x[b]));
        chunk.wet[0] = _mm_add_pd(chunk.wet[0], _mm_mul_pd(audible, w));
        band.gainReductionDb = envelope;
        double& meter = meters[kFirstReductionMeter + b];
        meter = flushTiny(std::max(meter * peakDecay, enabled * envelope));
    }
}

void DspEngine::processIdleBandChunk(int b, int32_t n)
{
    BandState& band = bands[b];
    double envelope = band.gainReductionDb;
    double meter = meters[kFirstReductionMeter + b];
    const double floorLevel = band.curveFloorLevel;
    __m128d y[kChunkFrames];
    alignas(16) double detected[kChunkFrames + 1];
    alignas(16) double levelDb[kChunkFrames + 1];
    alignas(16) double envelopes[kChunkFrames + 1];
    alignas(16) double gains[kChunkFrames + 1];
    bool above[kChunkFrames];
    for (int32_t f = 0; f < n; ++f) {
        // The blend x + enabled (x - x) is x but for the sign of a zero,
        // which neither the detector nor the sums below can show.
        y[f] = chunk.bands[f][b];
        detected[f] = detectorLevel(y[f]);
        above[f] = !(detected[f] < floorLevel);
    }
    detected[n] = 1.0;
    for (int32_t f = 0; f < n; f += 2)
        _mm_store_pd(levelDb + f, above[f] || (f + 1 < n && above[f + 1])
                                      ? levelsDb(_mm_load_pd(detected + f))
                                      : _mm_setzero_pd());
    for (int32_t f = 0; f < n; ++f) {
        if (chunk.clearEnvelopes[f]) envelope = 0.0;
        envelope = envelopeStep(band, above[f], levelDb[f], chunk.hold[f], envelope);
        envelopes[f] = envelope;
    }
    envelopes[n] = 0.0;
    for (int32_t f = 0; f < n; f += 2)
        _mm_store_pd(gains + f, envelopes[f] != 0.0 || envelopes[f + 1] != 0.0
                                    ? reductionGains(_mm_load_pd(envelopes + f))
                                    : _mm_set1_pd(1.0));
    for (int32_t f = 0; f < n; ++f) {
        // At no reduction the gain is exactly the makeup (e^-0 is 1).
        const double makeup = chunk.glides ? chunk.makeup[b][f] : band.makeup;
        const double enabled = chunk.glides ? chunk.enabled[b][f] : band.enabled;
        const double compressedGain = envelopes[f] == 0.0 ? makeup : gains[f] * makeup;
        const __m128d gain = _mm_set1_pd(1.0 + enabled * (compressedGain - 1.0));
        // Without a unit the blend c + enabled (c - c) is c itself, but
        // for the sign of a zero, which no sum can show: they start at +0.
        const __m128d w = _mm_mul_pd(gain, y[f]);
        // Bands add up in band order, as the single-frame order adds them.
        const __m128d audible = _mm_set1_pd(chunk.glides ? chunk.audible[b][f] : band.audible);
        chunk.dry[f] = _mm_add_pd(chunk.dry[f], _mm_mul_pd(audible, chunk.bands[f][b]));
        chunk.wet[f] = _mm_add_pd(chunk.wet[f], _mm_mul_pd(audible, w));
        meter = flushTiny(std::max(meter * peakDecay, enabled * envelopes[f]));
    }
    band.gainReductionDb = envelope;
    meters[kFirstReductionMeter + b] = meter;
}

void DspEngine::processBandChunk(int b, int32_t n)
{
    // An idle unit's tick and processing change nothing, and it stays idle
    // through the chunk (only new parameters wake it): skip the calls, and
    // run the frames in passes (a function of their own).
    if (!chunk.unitActive[b]) {
        processIdleBandChunk(b, n);
        return;
    }
    BandState& band = bands[b];
    DistortionUnit* unit = distortionUnits[b].get();
    double envelope = band.gainReductionDb;
    double meter = meters[kFirstReductionMeter + b];
    const double floorLevel = band.curveFloorLevel;

    // The band's signal before its compressor, its detector level in dB, the
    // gain of its envelope, and the compressed signal, per frame. Level and
    // gain are computed two frames at a time (the same per lane whatever the
    // pairing); a level under the band's floor needs no dB, an envelope at 0
    // no gain.
    __m128d y[kChunkFrames];
    __m128d compressed[kChunkFrames];
    __m128d processedAfter[kChunkFrames];
    alignas(16) double detected[kChunkFrames + 1];
    alignas(16) double levelDb[kChunkFrames + 1];
    alignas(16) double envelopes[kChunkFrames + 1];
    alignas(16) double gains[kChunkFrames + 1];
    bool above[kChunkFrames];

    // With an active unit the chunk runs in segments: one run of the unit
    // (it ends where the unit goes idle or switches type or position), or
    // the rest of the chunk once the unit is idle. Each segment goes through
    // the passes below, its unit's post-compressor pass included, before the
    // next one starts, so every state sees its frames in order.
    // The first segment's pre pass ran in runUnitsBefore.
    for (int32_t start = 0; start < n;) {
        const bool unitActive = start == 0 || (unit && !unit->isIdle());
        int32_t end = n;
        if (unitActive) {
            if (start == 0) {
                end = chunk.firstRunEnd[b];
                for (int32_t f = 0; f < end; ++f) y[f] = chunk.unitBefore[b][f];
            } else {
                for (int32_t f = start; f < n; ++f) y[f] = chunk.bands[f][b];
                // A run takes at least the first frame of an active unit
                // (never 0, which would stall the loop).
                end = start + std::max(unit->runBeforeCompressor(y + start, n - start), int32_t{1});
            }
            for (int32_t f = start; f < end; ++f) {
                const __m128d x = chunk.bands[f][b];
                const double enabled = chunk.glides ? chunk.enabledBefore[b][f] : band.enabled;
                y[f] = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(enabled), _mm_sub_pd(y[f], x)));
                detected[f] = detectorLevel(y[f]);
                above[f] = !(detected[f] < floorLevel);
            }
        } else {
            // The unit went idle inside the chunk: the rest as above.
            for (int32_t f = start; f < n; ++f) {
                y[f] = chunk.bands[f][b];
                detected[f] = detectorLevel(y[f]);
                above[f] = !(detected[f] < floorLevel);
            }
        }
        detected[end] = 1.0;
        for (int32_t f = start; f < end; f += 2)
            _mm_storeu_pd(levelDb + f, above[f] || (f + 1 < end && above[f + 1])
                                           ? levelsDb(pairAt(detected + f))
                                           : _mm_setzero_pd());
        for (int32_t f = start; f < end; ++f) {
            if (chunk.clearEnvelopes[f]) envelope = 0.0;
            envelope = envelopeStep(band, above[f], levelDb[f], chunk.hold[f], envelope);
            envelopes[f] = envelope;
        }
        envelopes[end] = 0.0;
        for (int32_t f = start; f < end; f += 2)
            _mm_storeu_pd(gains + f, envelopes[f] != 0.0 || envelopes[f + 1] != 0.0
                                         ? reductionGains(pairAt(envelopes + f))
                                         : _mm_set1_pd(1.0));
        const auto compressedAt = [&](int32_t f) {
            // At no reduction the gain is exactly the makeup (e^-0 is 1).
            const double makeup = chunk.glides ? chunk.makeup[b][f] : band.makeup;
            const double enabled = chunk.glides ? chunk.enabled[b][f] : band.enabled;
            const double gain = envelopes[f] == 0.0 ? makeup : gains[f] * makeup;
            return _mm_mul_pd(_mm_set1_pd(1.0 + enabled * (gain - 1.0)), y[f]);
        };
        const auto sum = [&](int32_t f, __m128d w) {
            // Bands add up in band order, as the single-frame order adds them.
            const __m128d audible = _mm_set1_pd(chunk.glides ? chunk.audible[b][f] : band.audible);
            chunk.dry[f] = _mm_add_pd(chunk.dry[f], _mm_mul_pd(audible, chunk.bands[f][b]));
            chunk.wet[f] = _mm_add_pd(chunk.wet[f], _mm_mul_pd(audible, w));
            const double enabled = chunk.glides ? chunk.enabled[b][f] : band.enabled;
            meter = flushTiny(std::max(meter * peakDecay, enabled * envelopes[f]));
        };
        if (unitActive && unit->runsAfterCompressor()) {
            for (int32_t f = start; f < end; ++f) {
                compressed[f] = compressedAt(f);
                processedAfter[f] = compressed[f];
            }
            unit->runAfterCompressor(processedAfter + start, end - start);
            for (int32_t f = start; f < end; ++f) {
                const double enabled = chunk.glides ? chunk.enabled[b][f] : band.enabled;
                sum(f, _mm_add_pd(compressed[f], _mm_mul_pd(_mm_set1_pd(enabled),
                                                            _mm_sub_pd(processedAfter[f], compressed[f]))));
            }
        } else {
            // Without a unit, or with one before the compressor (whose run
            // after it leaves the frames as they are), the blend
            // c + enabled (c - c) is c itself, but for the sign of a zero,
            // which no sum can show: they start at +0.
            for (int32_t f = start; f < end; ++f) sum(f, compressedAt(f));
            if (unitActive) unit->runAfterCompressor(nullptr, 0); // ends the run
        }
        start = end;
    }
    band.gainReductionDb = envelope;
    meters[kFirstReductionMeter + b] = meter;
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
