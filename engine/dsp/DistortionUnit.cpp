#include "engine/dsp/DistortionUnit.h"

#include <cmath>

namespace Larkvane {

namespace {

constexpr double kLn40 = 3.6888794541139363;
constexpr double kMinusPoint4Ln40 = -1.4755517816455745;
constexpr double kLandingDistance = 1e-10;
// Snaps the fade onto its ends so rounding in the summed ramp steps never
// costs an extra frame.
constexpr double kFadeSnap = 1e-9;

// One-pole step that lands exactly on its target once close enough, so a
// glide toward 0 never settles on a subnormal value.
inline double glide(double value, double target, double c)
{
    const double next = (value - target) * c + target;
    return std::fabs(next - target) < kLandingDistance ? target : next;
}

inline double limited(double v, double lo, double hi, double fallback)
{
    if (!std::isfinite(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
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
    fade = type != 0 ? 1.0 : 0.0;
}

void DistortionUnit::setParams(int32_t newType, bool newPost, double newDrive, double newMix,
                               double newOutputGain)
{
    pendingType = newType < 0 ? 0 : (newType > kTypeCount - 1 ? kTypeCount - 1 : newType);
    pendingPost = newPost;
    driveTarget = limited(newDrive, 0.0, 1.0, 0.0);
    mixTarget = limited(newMix, 0.0, 1.0, 0.0);
    outputGainTarget = limited(newOutputGain, 0.0, 16.0, 1.0);
}

void DistortionUnit::tick()
{
    const bool changed = type != pendingType || post != pendingPost;
    double step = 1.0 / (sampleRate * 0.005);
    if (changed || type == 0) step = -step;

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
    drive = glide(drive, driveTarget, c);
    mix = glide(mix, mixTarget, c);
    outputGain = glide(outputGain, outputGainTarget, c);

    if (type >= ShaperBank::kFirstType && std::fabs(drive - lastShaperDrive) > 1e-7) {
        lastShaperDrive = drive;
        shaperInputGain = std::exp(drive * kLn40);
        shaperOutputGain = 0.92 * std::exp(drive * kMinusPoint4Ln40);
    }
}

void DistortionUnit::processSample(double& left, double& right, int32_t position)
{
    if (type <= 0 || type >= kTypeCount) return;
    if (position != 0 && position != 1) return;
    if ((position == 1) != post) return;

    float sL = narrowToFloat32(left);
    float sR = narrowToFloat32(right);

    if (type >= ShaperBank::kFirstType) {
        sL = narrowToFloat32(shaper.shapeSample(0, type, left, drive, shaperInputGain, shaperOutputGain));
        sR = narrowToFloat32(shaper.shapeSample(1, type, right, drive, shaperInputGain, shaperOutputGain));
    } else if (type == 4) {
        bitReducer.holdLength = bitReducerHoldLength(drive);
        processBitReducer(bitReducer, &sL, &sR, 1);
    } else {
        const float d = static_cast<float>(drive);
        float* samples[2] = {&sL, &sR};
        for (int c = 0; c < 2; ++c) {
            switch (type) {
            case 1:
                fuzz[c].drive = d;
                fuzz[c].processInPlace(samples[c], 1);
                break;
            case 2:
                rageClip[c].drive = d;
                processRageClip(rageClip[c], samples[c], 1);
                break;
            case 3:
                overDrive[c].drive = d;
                processOverDrive(overDrive[c], samples[c], 1);
                break;
            case 5:
                for (int32_t band = 5; band <= 8; ++band) multiFuzz[c].setParam(band, d);
                multiFuzz[c].process(samples[c], samples[c], 1);
                break;
            default: break;
            }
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

std::unique_ptr<DistortionUnit> createDistortionUnit() { return std::make_unique<DistortionUnit>(); }

void resetDistortionUnit(std::unique_ptr<DistortionUnit>& unit)
{
    if (unit) unit->reset();
}

void releaseDistortionUnitPtr(std::unique_ptr<DistortionUnit>& unit) { unit.reset(); }

} // namespace Larkvane
