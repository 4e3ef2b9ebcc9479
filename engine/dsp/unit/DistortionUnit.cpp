#include "engine/dsp/unit/DistortionUnit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/dsp/unit/UnitLaneTails.h"

namespace Larkvane {

namespace {

using namespace UnitLaneTails;

constexpr double kLn40 = 3.6888794541139363;
constexpr double kMinusPoint4Ln40 = -1.4755517816455745;
// Snaps the fade onto its ends so rounding in the summed ramp steps never
// costs an extra frame.
constexpr double kFadeSnap = 1e-9;
// Runs shorter than this gain nothing from going together (set-up costs more).
constexpr int32_t kScreamTogetherMinFrames = 2;

inline double limited(double v, double lo, double hi, double fallback)
{
    if (!std::isfinite(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

// True when every band drive of the channel already holds d, bit for bit.
inline bool holdsDrives(const MultiFuzzChannel& channel, float d)
{
    for (float held : channel.bandDrive)
        if (std::memcmp(&held, &d, sizeof d) != 0) return false;
    return true;
}

// The common tail of every type: the float32 result at the wet gain,
// blended into the dry sample by weight; non-finite becomes 0.
inline void mixed(double& left, double& right, float sL, float sR, double wetGain, double weight)
{
    const double wetL = std::isfinite(sL) ? static_cast<double>(sL) * wetGain : 0.0;
    const double wetR = std::isfinite(sR) ? static_cast<double>(sR) * wetGain : 0.0;
    const double outL = left + (wetL - left) * weight;
    const double outR = right + (wetR - right) * weight;
    left = std::isfinite(outL) ? outL : 0.0;
    right = std::isfinite(outR) ? outR : 0.0;
}

// processBitReducerFrame on both channels at once, in the two low float
// lanes of lr (the others zero): the same float operations per lane, so the
// same bits, without taking the channels out of the register and back.
inline __m128 bitReducedLanes(BitReducerState& s, int32_t hold, __m128 lr)
{
    static_assert(offsetof(BitReducerState, heldRight) == offsetof(BitReducerState, heldLeft) + sizeof(float),
                  "the held channels side by side");
    int32_t p = s.phase;
    if (p < 0 || p >= hold) {
        p %= hold;
        if (p < 0) p += hold;
    }
    __m64* const held = reinterpret_cast<__m64*>(&s.heldLeft);
    __m128 heldLanes = lr;
    if (p == 0)
        _mm_storel_pi(held, lr);
    else
        heldLanes = _mm_loadl_pi(_mm_setzero_ps(), held);
    const __m128 mix = _mm_set1_ps(s.mix);
    const __m128 out =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), mix), lr), _mm_mul_ps(mix, heldLanes));
    s.phase = p + 1 == hold ? 0 : p + 1;
    const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), out), _mm_set1_ps(FLT_MAX));
    if ((_mm_movemask_ps(finite) & 3) != 3) {
        // Do not hold a non-finite value for up to 25 samples.
        s.reset();
        return _mm_setzero_ps();
    }
    return out;
}

// Sets every band drive of the channel to d, unless it already holds d
// (setting it again would change nothing).
inline void holdDrives(MultiFuzzChannel& channel, float d)
{
    if (holdsDrives(channel, d)) return;
    for (int32_t band = MultiFuzzChannel::kFirstBandDrive; band <= MultiFuzzChannel::kLastBandDrive; ++band)
        channel.setParam(band, d);
}

} // namespace

DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit()
{
    takeFuzzBack();
    multiFuzzCache.giveBack();
}

void DistortionUnit::setSampleRate(double fs)
{
    if (!std::isfinite(fs) || fs <= 0.0) return;
    takeFuzzBack();
    multiFuzzCache.giveBack();
    sampleRate = fs;
    smoothingCoefficient = std::exp(-1.0 / (fs * 0.005));
    fadeStep = 1.0 / (fs * 0.005);
    settled = false;
    shaper.prepare(fs);
}

void DistortionUnit::reset()
{
    takeFuzzBack();
    multiFuzzCache.giveBack();
    takeRageClipBack();
    for (int c = 0; c < 2; ++c) {
        fuzz[c].setSampleRate(sampleRate);
        rageClip[c].reset(sampleRate);
        overDrive[c].reset(sampleRate);
        multiFuzz[c].reset(sampleRate);
    }
    bitReducer.reset();
    shaper.clearChannels();
    lastShaperDrive = -1.0;
    post = pendingPost;
    type = pendingType;
    drive = driveTarget;
    mix = mixTarget;
    outputGain = outputGainTarget;
    fade = type != DistortionType::Off ? 1.0 : 0.0;
    settled = false;
}

void DistortionUnit::setParams(int32_t newType, bool newPost, double newDrive, double newMix,
                               double newOutputGain)
{
    pendingType =
        newType < 0 ? 0 : (newType > DistortionType::LastShaper ? DistortionType::LastShaper : newType);
    pendingPost = newPost;
    driveTarget = limited(newDrive, 0.0, 1.0, 0.0);
    mixTarget = limited(newMix, 0.0, 1.0, 0.0);
    outputGainTarget = limited(newOutputGain, 0.0, 16.0, 1.0);
    settled = false;
}

double DistortionUnit::nextFade(bool changed) const
{
    double step = fadeStep;
    if (changed || type == DistortionType::Off) step = -step;

    const double next = fade + step;
    if (next >= 1.0 - kFadeSnap) return 1.0;
    if (next <= kFadeSnap) return 0.0;
    return next;
}

void DistortionUnit::tick()
{
    const bool changed = type != pendingType || post != pendingPost;
    fade = nextFade(changed);

    if (changed && fade == 0.0) {
        post = pendingPost;
        type = pendingType;
        shaper.clearChannels();
    }

    const double c = smoothingCoefficient;
    drive = glideToward(drive, driveTarget, c);
    mix = glideToward(mix, mixTarget, c);
    outputGain = glideToward(outputGain, outputGainTarget, c);

    if (type >= DistortionType::FirstShaper && std::fabs(drive - lastShaperDrive) > 1e-7) {
        lastShaperDrive = drive;
        shaperInputGain = std::exp(drive * kLn40);
        shaperOutputGain = 0.92 * std::exp(drive * kMinusPoint4Ln40);
    }
    const bool still = holdsStill();
    settledPeriod += still && !settled;
    settled = still;
}

bool DistortionUnit::holdsStill() const
{
    return type == pendingType && post == pendingPost && type != DistortionType::Off && fade == 1.0 &&
           drive == driveTarget && mix == mixTarget && outputGain == outputGainTarget;
}

void DistortionUnit::processSample(double& left, double& right, int32_t position)
{
    if (type <= DistortionType::Off || type >= kDistortionTypeCount) return;
    if (position != kBeforeCompressor && position != kAfterCompressor) return;
    if ((position == kAfterCompressor) != post) return;

    float sL = narrowToFloat32(left);
    float sR = narrowToFloat32(right);

    if (type >= DistortionType::FirstShaper) {
        // Both channels in one pass, through the same steps as the common
        // tail below, per lane.
        const __m128d in = _mm_set_pd(right, left);
        const __m128d shaped = shaper.shapeLanes(type, in, drive, shaperInputGain, shaperOutputGain);
        const __m128d result = shapedMixed(in, shaped, outputGain, fade * mix);
        _mm_storel_pd(&left, result);
        _mm_storeh_pd(&right, result);
        return;
    } else if (type == DistortionType::BitReducer) {
        bitReducer.holdLength = bitReducerHoldLength(drive);
        processBitReducerFrame(bitReducer, bitReducer.holdLength, sL, sR);
    } else {
        // Both channels share the drive and run together, two lanes at once.
        const float d = static_cast<float>(drive);
        switch (type) {
        case DistortionType::DistoFuzz:
            takeFuzzBack();
            fuzz[0].drive = d;
            fuzz[1].drive = d;
            Fuzz::processPair(fuzz[0], fuzz[1], sL, sR);
            break;
        case DistortionType::RageClip:
            takeRageClipBack();
            rageClip[0].drive = d;
            rageClip[1].drive = d;
            processRageClipPair(rageClip[0], rageClip[1], sL, sR);
            break;
        case DistortionType::OverDrive:
            overDrive[0].drive = d;
            overDrive[1].drive = d;
            processOverDrivePair(overDrive[0], overDrive[1], sL, sR);
            break;
        case DistortionType::MultiFuzz:
            multiFuzzCache.giveBack();
            holdDrives(multiFuzz[0], d);
            holdDrives(multiFuzz[1], d);
            MultiFuzzChannel::processPair(multiFuzz[0], multiFuzz[1], sL, sR);
            break;
        default: break;
        }
    }

    mixed(left, right, sL, sR, outputGain, fade * mix);
}

int32_t DistortionUnit::runBeforeCompressor(__m128d* lr, int32_t n)
{
    const int32_t frames = recordRun(n);
    if (!run.post) processRun(lr, frames);
    return frames;
}

int32_t DistortionUnit::recordRun(int32_t n)
{
    if (n > kRunFrames) n = kRunFrames;
    int32_t frames = 0;
    for (; frames < n; ++frames) {
        // Settled, and a tick has checked the shaper gains for this drive
        // (the last tick at frame 0, this run's first tick after it): every
        // further tick leaves everything as it is (a landed glide returns its
        // target, the fade stays at 1), so the rest of the run is filled in.
        if (frames > 0 ? holdsStill() : settled) {
            for (int32_t k = frames; k < n; ++k) {
                run.drive[k] = drive;
                run.shaperInputGain[k] = shaperInputGain;
                run.shaperOutputGain[k] = shaperOutputGain;
                run.wetGain[k] = outputGain;
                run.weight[k] = fade * mix;
            }
            frames = n;
            break;
        }
        if (isIdle()) break;
        if (frames > 0) {
            const bool changed = type != pendingType || post != pendingPost;
            if (changed && nextFade(changed) == 0.0) break;
        }
        tick();
        run.drive[frames] = drive;
        run.shaperInputGain[frames] = shaperInputGain;
        run.shaperOutputGain[frames] = shaperOutputGain;
        run.wetGain[frames] = outputGain;
        run.weight[frames] = fade * mix;
    }
    // Type and position hold from the first tick on.
    run.frames = frames;
    run.type = type;
    run.post = post;
    return frames;
}

bool DistortionUnit::heldFuzzRun(bool postPosition) const
{
    if (run.type != DistortionType::DistoFuzz || run.post != postPosition || run.frames <= 0) return false;
    for (int32_t k = 1; k < run.frames; ++k)
        if (std::memcmp(&run.drive[k], &run.drive[0], sizeof(double)) != 0) return false;
    return true;
}

void DistortionUnit::processHeldFuzz(__m128d* lr, int32_t begin, int32_t end)
{
    if (end <= begin) return;
    takeFuzzBack();
    // One drive through the run: the frames in one pass with the network
    // states in registers.
    const float d = static_cast<float>(run.drive[0]);
    fuzz[0].drive = d;
    fuzz[1].drive = d;
    const int32_t n = end - begin;
    float left[kRunFrames], right[kRunFrames];
    for (int32_t k = 0; k < n; ++k) {
        const __m128 narrowed = narrowedLanes(lr[begin + k]);
        left[k] = _mm_cvtss_f32(narrowed);
        right[k] = _mm_cvtss_f32(_mm_shuffle_ps(narrowed, narrowed, 1));
    }
    Fuzz::processPairRun(fuzz[0], fuzz[1], left, right, n);
    for (int32_t k = 0; k < n; ++k)
        lr[begin + k] = mixedLanes(lr[begin + k], _mm_unpacklo_ps(_mm_set_ss(left[k]), _mm_set_ss(right[k])),
                                   run.wetGain[begin + k], run.weight[begin + k]);
}

void DistortionUnit::processRecordedBefore(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                           FuzzLanesCache* lanesCache, bool allHeldFuzz)
{
    // Held Disto Fuzz runs go side by side, two bands (four lanes) or four
    // (eight) at a time; everything else alone, as runBeforeCompressor would.
    if (count <= 0) return;
    if (allHeldFuzz && count <= kMaxUnitsTogether) {
        processHeldFuzzTogether(units, lr, count, lanesCache);
        return;
    }
    DistortionUnit* held[kMaxUnitsTogether];
    __m128d* heldLr[kMaxUnitsTogether];
    int32_t heldCount = 0;
    DistortionUnit* scream[kMaxUnitsTogether];
    __m128d* screamLr[kMaxUnitsTogether];
    int32_t screamCount = 0;
    DistortionUnit* single[kMaxUnitsTogether];
    __m128d* singleLr[kMaxUnitsTogether];
    int32_t singleCount = 0;
    DistortionUnit* rage[kMaxUnitsTogether];
    __m128d* rageLr[kMaxUnitsTogether];
    int32_t rageCount = 0;
    DistortionUnit* runs[kMaxUnitsTogether];
    __m128d* runsLr[kMaxUnitsTogether];
    int32_t runsCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        DistortionUnit* unit = units[i];
        // (Each unit fits one test at most; the shaper runs, the usual kind
        // in blocks, are tried first.)
        if (runsCount < kMaxUnitsTogether && unit->shaperRunTogether()) {
            runs[runsCount] = unit;
            runsLr[runsCount] = lr[i];
            ++runsCount;
        } else if (singleCount < kMaxUnitsTogether && unit->singleShaperFrame()) {
            single[singleCount] = unit;
            singleLr[singleCount] = lr[i];
            ++singleCount;
        } else if (heldCount < kMaxUnitsTogether && unit->heldFuzzRun(false)) {
            held[heldCount] = unit;
            heldLr[heldCount] = lr[i];
            ++heldCount;
        } else if (rageCount < kMaxUnitsTogether && unit->singleRageClipFrame()) {
            rage[rageCount] = unit;
            rageLr[rageCount] = lr[i];
            ++rageCount;
        } else if (screamCount < kMaxUnitsTogether && unit->screamRun()) {
            scream[screamCount] = unit;
            screamLr[screamCount] = lr[i];
            ++screamCount;
        } else if (!unit->run.post) {
            unit->processRun(lr[i], unit->run.frames);
        }
    }

    processShaperFramesTogether(single, singleLr, singleCount);
    processShaperRunsTogether(runs, runsLr, runsCount);
    if (rageCount > 0) processRageClipFramesTogether(rage, rageLr, rageCount);
    if (screamCount >= 2)
        processScreamTogether(scream, screamLr, screamCount);
    else if (screamCount == 1)
        scream[0]->processRun(screamLr[0], scream[0]->run.frames);

    processHeldFuzzTogether(held, heldLr, heldCount, lanesCache);
}

bool DistortionUnit::singleShaperFrame() const
{
    return run.frames == 1 && !run.post && ShaperBank::framesTogetherPay(run.type);
}

void DistortionUnit::processShaperFramesTogether(DistortionUnit* const* units, __m128d* const* lr,
                                                 int32_t count)
{
    // Each unit's frame as processRun's single-frame path forms it: the
    // shaper's lanes, then the blend with the frame's wet gain and weight.
    if (count <= 1) {
        if (count == 1) units[0]->processRun(lr[0], 1);
        return;
    }
    bool done[kMaxUnitsTogether] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (done[i]) continue;
        const int32_t t = units[i]->run.type;
        ShaperBank* banks[kMaxUnitsTogether];
        int32_t members[kMaxUnitsTogether];
        alignas(16) __m128d x[kMaxUnitsTogether];
        double drives[kMaxUnitsTogether], inputGains[kMaxUnitsTogether], outputGains[kMaxUnitsTogether];
        int32_t group = 0;
        for (int32_t j = i; j < count; ++j) {
            if (done[j] || units[j]->run.type != t) continue;
            done[j] = true;
            const Run& r = units[j]->run;
            members[group] = j;
            banks[group] = &units[j]->shaper;
            x[group] = lr[j][0];
            drives[group] = r.drive[0];
            inputGains[group] = r.shaperInputGain[0];
            outputGains[group] = r.shaperOutputGain[0];
            ++group;
        }
        if (group == 1) {
            units[i]->processRun(lr[i], 1);
            continue;
        }
        ShaperBank::shapeLanesTogether(banks, t, x, drives, inputGains, outputGains, group);
        for (int32_t g = 0; g < group; ++g) {
            const Run& r = units[members[g]]->run;
            __m128d* frame = lr[members[g]];
            frame[0] = shapedMixed(frame[0], x[g], r.wetGain[0], r.weight[0]);
        }
    }
}

bool DistortionUnit::shaperRunTogether() const
{
    return run.frames >= 2 && !run.post && ShaperBank::runsTogetherPay(run.type);
}

void DistortionUnit::processShaperRunsTogether(DistortionUnit* const* units, __m128d* const* lr,
                                               int32_t count)
{
    // The shaper takes each type's units' common frames together, each
    // unit's remaining frames alone; the dry frames stay for the blend.
    bool done[kMaxUnitsTogether] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (done[i]) continue;
        const int32_t t = units[i]->run.type;
        DistortionUnit* group[kMaxUnitsTogether];
        int32_t members[kMaxUnitsTogether];
        int32_t size = 0;
        int32_t common = kRunFrames;
        for (int32_t j = i; j < count; ++j) {
            if (done[j] || units[j]->run.type != t) continue;
            done[j] = true;
            members[size] = j;
            group[size] = units[j];
            common = std::min(common, units[j]->run.frames);
            ++size;
        }
        if (size == 1) {
            units[i]->processRun(lr[i], units[i]->run.frames);
            continue;
        }
        __m128d shaped[kMaxUnitsTogether][kRunFrames];
        ShaperBank* banks[kMaxUnitsTogether];
        const __m128d* dry[kMaxUnitsTogether];
        __m128d* frames[kMaxUnitsTogether];
        const double* drives[kMaxUnitsTogether];
        const double* inputGains[kMaxUnitsTogether];
        const double* outputGains[kMaxUnitsTogether];
        for (int32_t g = 0; g < size; ++g) {
            DistortionUnit& unit = *group[g];
            const __m128d* x = lr[members[g]];
            // The common frames are read from x; the rest go alone below.
            for (int32_t k = common; k < unit.run.frames; ++k) shaped[g][k] = x[k];
            banks[g] = &unit.shaper;
            dry[g] = x;
            frames[g] = shaped[g];
            drives[g] = unit.run.drive;
            inputGains[g] = unit.run.shaperInputGain;
            outputGains[g] = unit.run.shaperOutputGain;
        }
        ShaperBank::shapeRunsTogether(banks, t, dry, frames, drives, inputGains, outputGains, size, common);
        for (int32_t g = 0; g < size; ++g) {
            DistortionUnit& unit = *group[g];
            const Run& r = unit.run;
            if (r.frames > common)
                unit.shaper.shapeBlock(t, shaped[g] + common, r.drive + common, r.shaperInputGain + common,
                                       r.shaperOutputGain + common, r.frames - common);
            __m128d* x = lr[members[g]];
            for (int32_t k = 0; k < r.frames; ++k)
                x[k] = shapedMixed(x[k], shaped[g][k], r.wetGain[k], r.weight[k]);
        }
    }
}

bool DistortionUnit::singleRageClipFrame() const
{
    return run.type == DistortionType::RageClip && run.frames == 1 && !run.post;
}

void DistortionUnit::processRageClipFramesTogether(DistortionUnit* const* units, __m128d* const* lr,
                                                   int32_t count)
{
    // processRun's single-frame path for each unit: the drive on both
    // channels, the narrowed frame through the pair, then the blend. Two or
    // more lend their channels to their lanes at once, until another path
    // needs them: a pair's lending and giving back cost about one frame's
    // gathering, and blocks of random length 1 to 3 measured no slower so.
    if (count == 1) {
        units[0]->processRun(lr[0], 1);
        return;
    }
    static_assert(kMaxUnitsTogether <= kMaxRageClipPairs, "every unit fits in one call");
    RageClipPairLanes* pairs[kMaxUnitsTogether] = {};
    __m128 frames[kMaxUnitsTogether];
    for (int32_t g = 0; g < count; ++g) {
        DistortionUnit& unit = *units[g];
        const float d = static_cast<float>(unit.run.drive[0]);
        unit.rageClip[0].drive = d;
        unit.rageClip[1].drive = d;
        if (!unit.rageClipLanes.lent)
            lendRageClipPair(unit.rageClip[0], unit.rageClip[1], unit.rageClipLanes);
        unit.rageClipLanes.drive = d;
        pairs[g] = &unit.rageClipLanes;
        frames[g] = narrowedLanes(lr[g][0]);
    }
    units[0]->rageClipLanesFrames(pairs, frames, count);
    for (int32_t g = 0; g < count; ++g)
        lr[g][0] = mixedLanes(lr[g][0], frames[g], units[g]->run.wetGain[0], units[g]->run.weight[0]);
}

bool DistortionUnit::screamRun() const
{
    return run.type == DistortionType::FeedbackScream && !run.post && run.frames > 0;
}

void DistortionUnit::processScreamTogether(DistortionUnit* const* units, __m128d* const* lr, int32_t count)
{
    // Runs of two or more frames in every unit go through the shaper's runs
    // together (processShaperRunsTogether), as the other types that gain
    // from it; single frames here.
    int32_t common = kRunFrames;
    for (int32_t u = 0; u < count; ++u) common = std::min(common, units[u]->run.frames);
    if (common < kScreamTogetherMinFrames) {
        // Single frames (where the AVX2 form of shapeLanesTogether does not
        // run): the paired path's frame of each unit, one after the other in
        // one loop (no call between them), so the chains overlap.
        bool single = true;
        for (int32_t u = 0; u < count; ++u) single = single && units[u]->run.frames == 1;
        if (!single) {
            for (int32_t u = 0; u < count; ++u) units[u]->processRun(lr[u], units[u]->run.frames);
            return;
        }
        for (int32_t u = 0; u < count; ++u) {
            DistortionUnit& unit = *units[u];
            const Run& r = unit.run;
            lr[u][0] =
                shapedMixed(lr[u][0],
                            unit.shaper.shapeLanes(DistortionType::FeedbackScream, lr[u][0], r.drive[0],
                                                   r.shaperInputGain[0], r.shaperOutputGain[0]),
                            r.wetGain[0], r.weight[0]);
        }
        return;
    }
    processShaperRunsTogether(units, lr, count);
}

void DistortionUnit::processBitReducerRun(__m128d* lr, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        const int32_t hold = bitReducerHoldLength(run.drive[k]);
        bitReducer.holdLength = hold;
        lr[k] = mixedLanes(lr[k], bitReducedLanes(bitReducer, hold, narrowedLanes(lr[k])), run.wetGain[k],
                           run.weight[k]);
    }
}

void DistortionUnit::processFrame(__m128d& lr)
{
    const int32_t t = run.type;
    if (t <= DistortionType::Off || t >= kDistortionTypeCount) return;
    if (t >= DistortionType::FirstShaper) {
        // A single frame needs none of the block path's passes.
        lr = shapedMixed(
            lr, shaper.shapeLanes(t, lr, run.drive[0], run.shaperInputGain[0], run.shaperOutputGain[0]),
            run.wetGain[0], run.weight[0]);
        return;
    }
    __m128d* const frame = &lr;
    switch (t) {
    case DistortionType::BitReducer: processBitReducerRun(frame, 1); return;
    case DistortionType::DistoFuzz: processHeldFuzz(frame, 0, 1); return;
    case DistortionType::MultiFuzz: {
        // A single frame (blocks of one) stays in registers from the
        // narrowing to the blend. Once single frames come call after
        // call, the channels are lent to the pair cache, which holds
        // their states side by side.
        const float d = static_cast<float>(run.drive[0]);
        if (multiFuzzCache.isLent()) {
            if (!multiFuzzCache.holdsDrive(d)) {
                holdDrives(multiFuzz[0], d);
                holdDrives(multiFuzz[1], d);
                multiFuzzCache.setDrives(d);
            }
            lr = mixedLanes(lr, multiFuzzCache.process(narrowedLanes(lr)), run.wetGain[0], run.weight[0]);
            return;
        }
        holdDrives(multiFuzz[0], d);
        holdDrives(multiFuzz[1], d);
        if (multiFuzzCache.noteSingleFrame() && MultiFuzzPairCache::canLend(multiFuzz[0], multiFuzz[1])) {
            multiFuzzCache.lend(multiFuzz[0], multiFuzz[1], d);
            lr = mixedLanes(lr, multiFuzzCache.process(narrowedLanes(lr)), run.wetGain[0], run.weight[0]);
            return;
        }
        lr = mixedLanes(lr, MultiFuzzChannel::processPairLanes(multiFuzz[0], multiFuzz[1], narrowedLanes(lr)),
                        run.wetGain[0], run.weight[0]);
        return;
    }
    default: break;
    }
    // Rage Clip and OverDrive: the narrowing, the pair and the blend in the register.
    const __m128 narrowed = narrowedLanes(lr);
    const float d = static_cast<float>(run.drive[0]);
    if (t != DistortionType::RageClip) {
        overDrive[0].drive = d;
        overDrive[1].drive = d;
        lr = mixedLanes(lr, processOverDriveLanes(overDrive[0], overDrive[1], narrowed), run.wetGain[0],
                        run.weight[0]);
        return;
    }
    float sL = _mm_cvtss_f32(narrowed);
    float sR = _mm_cvtss_f32(_mm_shuffle_ps(narrowed, narrowed, 1));
    takeRageClipBack();
    rageClip[0].drive = d;
    rageClip[1].drive = d;
    processRageClipPair(rageClip[0], rageClip[1], sL, sR);
    lr = mixedLanes(lr, _mm_unpacklo_ps(_mm_set_ss(sL), _mm_set_ss(sR)), run.wetGain[0], run.weight[0]);
}

void DistortionUnit::processRun(__m128d* lr, int32_t n)
{
    const int32_t t = run.type;
    if (t <= DistortionType::Off || t >= kDistortionTypeCount) return;
    if (n == 1) {
        processFrame(lr[0]);
        return;
    }

    if (t >= DistortionType::FirstShaper) {
        // The shaper takes the run in its own passes; the dry frames stay
        // for the blend.
        __m128d shaped[kRunFrames];
        for (int32_t k = 0; k < n; ++k) shaped[k] = lr[k];
        shaper.shapeBlock(t, shaped, run.drive, run.shaperInputGain, run.shaperOutputGain, n);
        for (int32_t k = 0; k < n; ++k) lr[k] = shapedMixed(lr[k], shaped[k], run.wetGain[k], run.weight[k]);
        return;
    }

    // One type through all frames; per frame the steps of processSample,
    // the narrowing and the common tail on both lanes in the register.
    const auto each = [&](auto&& process) {
        for (int32_t k = 0; k < n; ++k) {
            const __m128 narrowed = narrowedLanes(lr[k]);
            float sL = _mm_cvtss_f32(narrowed);
            float sR = _mm_cvtss_f32(_mm_shuffle_ps(narrowed, narrowed, 1));
            process(k, sL, sR);
            lr[k] = mixedLanes(lr[k], _mm_unpacklo_ps(_mm_set_ss(sL), _mm_set_ss(sR)), run.wetGain[k],
                               run.weight[k]);
        }
    };
    // The same narrowing and tail around a type that takes the whole run at once.
    const auto whole = [&](auto&& processRun) {
        float left[kRunFrames], right[kRunFrames];
        for (int32_t k = 0; k < n; ++k) {
            const __m128 narrowed = narrowedLanes(lr[k]);
            left[k] = _mm_cvtss_f32(narrowed);
            right[k] = _mm_cvtss_f32(_mm_shuffle_ps(narrowed, narrowed, 1));
        }
        processRun(left, right);
        for (int32_t k = 0; k < n; ++k)
            lr[k] = mixedLanes(lr[k], _mm_unpacklo_ps(_mm_set_ss(left[k]), _mm_set_ss(right[k])),
                               run.wetGain[k], run.weight[k]);
    };
    // True when every frame of the run has the first frame's drive, bit for bit.
    const auto driveHeld = [&] {
        for (int32_t k = 1; k < n; ++k)
            if (std::memcmp(&run.drive[k], &run.drive[0], sizeof(double)) != 0) return false;
        return n > 0;
    };
    switch (t) {
    case DistortionType::BitReducer: processBitReducerRun(lr, n); break;
    case DistortionType::DistoFuzz: {
        if (driveHeld()) {
            processHeldFuzz(lr, 0, n);
            break;
        }
        takeFuzzBack();
        each([&](int32_t k, float& sL, float& sR) {
            const float d = static_cast<float>(run.drive[k]);
            fuzz[0].drive = d;
            fuzz[1].drive = d;
            Fuzz::processPair(fuzz[0], fuzz[1], sL, sR);
        });
        break;
    }
    case DistortionType::RageClip:
        takeRageClipBack();
        if (n > 1 && driveHeld()) {
            // One drive through the run: set it once, then the frames in one
            // call with the states in registers (a single frame is cheaper
            // without the run's arrays).
            const float d = static_cast<float>(run.drive[0]);
            rageClip[0].drive = d;
            rageClip[1].drive = d;
            whole([&](float* left, float* right) {
                processRageClipPairRun(rageClip[0], rageClip[1], left, right, n);
            });
            break;
        }
        each([&](int32_t k, float& sL, float& sR) {
            const float d = static_cast<float>(run.drive[k]);
            rageClip[0].drive = d;
            rageClip[1].drive = d;
            processRageClipPair(rageClip[0], rageClip[1], sL, sR);
        });
        break;
    case DistortionType::OverDrive:
        for (int32_t k = 0; k < n; ++k) {
            const float d = static_cast<float>(run.drive[k]);
            overDrive[0].drive = d;
            overDrive[1].drive = d;
            lr[k] = mixedLanes(lr[k], processOverDriveLanes(overDrive[0], overDrive[1], narrowedLanes(lr[k])),
                               run.wetGain[k], run.weight[k]);
        }
        break;
    case DistortionType::MultiFuzz: {
        multiFuzzCache.giveBack();
        if (driveHeld()) {
            // One drive through the run: set it once, then the frames in
            // one pass with the band states in registers.
            const float d = static_cast<float>(run.drive[0]);
            holdDrives(multiFuzz[0], d);
            holdDrives(multiFuzz[1], d);
            whole([&](float* left, float* right) {
                MultiFuzzChannel::processPairRun(multiFuzz[0], multiFuzz[1], left, right, n);
            });
            break;
        }
        each([&](int32_t k, float& sL, float& sR) {
            // Setting the drives again with the last frame's value would
            // change nothing.
            if (k == 0 || std::memcmp(&run.drive[k], &run.drive[k - 1], sizeof(double)) != 0) {
                const float d = static_cast<float>(run.drive[k]);
                holdDrives(multiFuzz[0], d);
                holdDrives(multiFuzz[1], d);
            }
            MultiFuzzChannel::processPair(multiFuzz[0], multiFuzz[1], sL, sR);
        });
        break;
    }
    default: break;
    }
}

void DistortionUnit::processKeptShaperFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                             SettledShapers& kept)
{
    ShaperBank::FramesTogether& frames = kept.frames;
    const int32_t type = units[0]->run.type;
    // Bitwise, not short-circuit: a few compares cost less than branches.
    const bool wide = hasFramesAvx(type) && units[0]->shaper.usesWideCurves();
    bool same = frames.count == count && frames.type == type && frames.wide == wide;
    for (int32_t u = 0; u < count; ++u)
        same &= (kept.units[u] == units[u]) & (kept.periods[u] == units[u]->settledPeriod);
    if (!same) {
        ShaperBank* banks[kMaxUnitsTogether];
        double drives[kMaxUnitsTogether], inputGains[kMaxUnitsTogether], outputGains[kMaxUnitsTogether];
        bool oneType = true;
        for (int32_t u = 0; u < count; ++u) {
            DistortionUnit& unit = *units[u];
            oneType &= unit.run.type == type;
            banks[u] = &unit.shaper;
            drives[u] = unit.run.drive[0];
            inputGains[u] = unit.run.shaperInputGain[0];
            outputGains[u] = unit.run.shaperOutputGain[0];
            kept.units[u] = &unit;
            kept.periods[u] = unit.settledPeriod;
        }
        if (!oneType) {
            frames.count = 0; // nothing kept: the next call looks again
            processShaperFramesTogether(units, lr, count);
            return;
        }
        ShaperBank::formFramesTogether(frames, banks, type, drives, inputGains, outputGains, count);
    }
    shapeKeptFrames(units, lr, count, kept);
}

void DistortionUnit::processSettledFramesTogether(SettledFrame kind, DistortionUnit* const* units,
                                                  __m128d* const* lr, int32_t count, SettledShapers* kept)
{
    if (count <= 0) return;
    if (kind == SettledFrame::Shapers) {
        if (kept != nullptr && count >= 2)
            processKeptShaperFrames(units, lr, count, *kept);
        else
            processShaperFramesTogether(units, lr, count);
    }
    if (kind == SettledFrame::RageClips) processRageClipFramesTogether(units, lr, count);
}

void DistortionUnit::processHeldFuzzTogether(DistortionUnit* const* held, __m128d* const* heldLr,
                                             int32_t heldCount, FuzzLanesCache* lanesCache)
{
    int32_t first = 0;
    bool lanesNoted = false;
    while (heldCount - first >= 2) {
        const FuzzLanesRuns& lanesRuns = held[first]->fuzzLanesRuns;
        const int32_t group = heldCount - first >= 4 ? 4 : 2;
        int32_t common = kRunFrames;
        for (int32_t g = 0; g < group; ++g) common = std::min(common, held[first + g]->run.frames);
        Fuzz* channels[8];
        const int32_t lanes = 2 * group;
        for (int32_t g = 0; g < group; ++g) {
            DistortionUnit& unit = *held[first + g];
            const float d = static_cast<float>(unit.run.drive[0]);
            unit.fuzz[0].drive = d;
            unit.fuzz[1].drive = d;
            channels[2 * g] = &unit.fuzz[0];
            channels[2 * g + 1] = &unit.fuzz[1];
        }
        // The channels stay lent while the same units come call after call
        // (lent once they have come a few calls in a row); another set of
        // units takes them over.
        bool lent = false;
        if (lanesCache != nullptr) {
            lanesNoted = true;
            lent = lanesCache->holds(channels, lanes);
            if (!lent && lanesCache->noteLanesCall(channels, lanes) >= FuzzLanesCache::kLendAfterCalls) {
                FuzzLanesCache** holders[kMaxUnitsTogether];
                for (int32_t g = 0; g < group; ++g) {
                    held[first + g]->takeFuzzBack();
                    holders[g] = &held[first + g]->fuzzLentTo;
                }
                lanesCache->giveBack();
                lanesCache->lend(channels, lanes, holders, group);
                lent = true;
            }
        }
        if (lent && common == 1) {
            processLentFuzzFrames(held + first, heldLr + first, group, *lanesCache);
            for (int32_t g = 0; g < group; ++g)
                held[first + g]->processHeldFuzz(heldLr[first + g], 1, held[first + g]->run.frames);
            first += group;
            continue;
        }
        alignas(16) float frames[kRunFrames * 8];
        for (int32_t g = 0; g < group; ++g)
            for (int32_t k = 0; k < common; ++k)
                _mm_storel_pi(reinterpret_cast<__m64*>(frames + k * lanes + 2 * g),
                              narrowedLanes(heldLr[first + g][k]));
        // A lent run that a moving pot or a failing lane turns down leaves
        // everything as it was: the channels go back and take the run there.
        if (!lent || !(group == 4 ? lanesRuns.lentEight : lanesRuns.lentFour)(*lanesCache, frames, common)) {
            for (int32_t g = 0; g < group; ++g) held[first + g]->takeFuzzBack();
            (group == 4 ? lanesRuns.eight : lanesRuns.four)(channels, frames, common);
        }
        for (int32_t g = 0; g < group; ++g) {
            DistortionUnit& unit = *held[first + g];
            __m128d* x = heldLr[first + g];
            for (int32_t k = 0; k < common; ++k)
                x[k] = mixedLanes(
                    x[k],
                    _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frames + k * lanes + 2 * g))),
                    unit.run.wetGain[k], unit.run.weight[k]);
            unit.processHeldFuzz(x, common, unit.run.frames);
        }
        first += group;
    }
    for (; first < heldCount; ++first) held[first]->processRun(heldLr[first], held[first]->run.frames);
    if (lanesCache != nullptr && !lanesNoted) lanesCache->noteOtherCall();
}

} // namespace Larkvane
