#include "engine/dsp/DistortionUnit.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Larkvane {

namespace {

constexpr double kLn40 = 3.6888794541139363;
constexpr double kMinusPoint4Ln40 = -1.4755517816455745;
// Snaps the fade onto its ends so rounding in the summed ramp steps never
// costs an extra frame.
constexpr double kFadeSnap = 1e-9;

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

} // namespace

DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit() = default;

void DistortionUnit::setSampleRate(double fs)
{
    if (!std::isfinite(fs) || fs <= 0.0) return;
    sampleRate = fs;
    smoothingCoefficient = std::exp(-1.0 / (fs * 0.005));
    shaper.prepare(fs);
}

void DistortionUnit::reset()
{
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
    fade = type != kTypeOff ? 1.0 : 0.0;
}

void DistortionUnit::setParams(int32_t newType, bool newPost, double newDrive, double newMix,
                               double newOutputGain)
{
    pendingType = newType < 0 ? 0 : (newType > kDistortionTypeCount - 1 ? kDistortionTypeCount - 1 : newType);
    pendingPost = newPost;
    driveTarget = limited(newDrive, 0.0, 1.0, 0.0);
    mixTarget = limited(newMix, 0.0, 1.0, 0.0);
    outputGainTarget = limited(newOutputGain, 0.0, 16.0, 1.0);
}

void DistortionUnit::tick()
{
    const bool changed = type != pendingType || post != pendingPost;
    double step = 1.0 / (sampleRate * 0.005);
    if (changed || type == kTypeOff) step = -step;

    fade += step;
    if (fade >= 1.0 - kFadeSnap)
        fade = 1.0;
    else if (fade <= kFadeSnap)
        fade = 0.0;

    if (changed && fade == 0.0) {
        post = pendingPost;
        type = pendingType;
        shaper.clearChannels();
    }

    const double c = smoothingCoefficient;
    drive = glideToward(drive, driveTarget, c);
    mix = glideToward(mix, mixTarget, c);
    outputGain = glideToward(outputGain, outputGainTarget, c);

    if (type >= ShaperBank::kFirstType && std::fabs(drive - lastShaperDrive) > 1e-7) {
        lastShaperDrive = drive;
        shaperInputGain = std::exp(drive * kLn40);
        shaperOutputGain = 0.92 * std::exp(drive * kMinusPoint4Ln40);
    }
}

void DistortionUnit::processSample(double& left, double& right, int32_t position)
{
    if (type <= kTypeOff || type >= kDistortionTypeCount) return;
    if (position != kBeforeCompressor && position != kAfterCompressor) return;
    if ((position == kAfterCompressor) != post) return;

    float sL = narrowToFloat32(left);
    float sR = narrowToFloat32(right);

    if (type >= ShaperBank::kFirstType) {
        // Both channels in one pass, through the same steps as the common
        // tail below, per lane. The shaper's output is finite and below 64 in
        // magnitude (curves within +-8 at an output gain below 1, then a
        // one-pole low-pass and a DC blocker, which at most doubles a peak),
        // so narrowing needs no clamp and the narrowed value is finite.
        const __m128d in = _mm_set_pd(right, left);
        const __m128d shaped = shaper.shapeLanes(type, in, drive, shaperInputGain, shaperOutputGain);
        const __m128d narrowed = _mm_cvtps_pd(_mm_cvtpd_ps(shaped));
        const __m128d wet = _mm_mul_pd(narrowed, _mm_set1_pd(outputGain));
        const __m128d out = _mm_add_pd(in, _mm_mul_pd(_mm_sub_pd(wet, in), _mm_set1_pd(fade * mix)));
        const __m128d finite = _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), out), _mm_set1_pd(DBL_MAX));
        const __m128d result = _mm_and_pd(finite, out);
        _mm_storel_pd(&left, result);
        _mm_storeh_pd(&right, result);
        return;
    } else if (type == kTypeBitReducer) {
        bitReducer.holdLength = bitReducerHoldLength(drive);
        processBitReducerFrame(bitReducer, bitReducer.holdLength, sL, sR);
    } else {
        // Both channels share the drive and run together, two lanes at once.
        const float d = static_cast<float>(drive);
        switch (type) {
        case kTypeDistoFuzz:
            fuzz[0].drive = d;
            fuzz[1].drive = d;
            Fuzz::processPair(fuzz[0], fuzz[1], sL, sR);
            break;
        case kTypeRageClip:
            rageClip[0].drive = d;
            rageClip[1].drive = d;
            processRageClipPair(rageClip[0], rageClip[1], sL, sR);
            break;
        case kTypeOverDrive:
            overDrive[0].drive = d;
            overDrive[1].drive = d;
            processOverDrivePair(overDrive[0], overDrive[1], sL, sR);
            break;
        case kTypeMultiFuzz:
            // Setting the drives again while they hold would change nothing.
            for (MultiFuzzChannel& channel : multiFuzz)
                if (!holdsDrives(channel, d))
                    for (int32_t band = MultiFuzzChannel::kFirstBandDrive;
                         band <= MultiFuzzChannel::kLastBandDrive; ++band)
                        channel.setParam(band, d);
            MultiFuzzChannel::processPair(multiFuzz[0], multiFuzz[1], sL, sR);
            break;
        default: break;
        }
    }

    const double weight = fade * mix;
    const double wetL = std::isfinite(sL) ? static_cast<double>(sL) * outputGain : 0.0;
    const double wetR = std::isfinite(sR) ? static_cast<double>(sR) * outputGain : 0.0;
    const double outL = left + (wetL - left) * weight;
    const double outR = right + (wetR - right) * weight;
    left = std::isfinite(outL) ? outL : 0.0;
    right = std::isfinite(outR) ? outR : 0.0;
}

} // namespace Larkvane
