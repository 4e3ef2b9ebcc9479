/*
 * Shapes a block in place with a smoothed overdrive curve. reset derives the smoothing
 * coefficients from the rate, and processOverDrive steps the drive and amount smoothers once per
 * call, then shapes each sample with a per-sample smoothed gain. clear zeroes the running values
 * after a non-finite result.
 */
#include "engine/dsp/OverDrive.h"

#include <cmath>
#include "core/model/SampleRateRange.h"

namespace Larkvane {

namespace {

inline float limitUnit(float v)
{
    if (!(v >= 0.0f)) return 0.0f; // also catches NaN
    return v > 1.0f ? 1.0f : v;
}

// Rates are limited to the plug-in's 1000..768000 Hz; one that is not
// finite or not above 0 counts as 44100 Hz.
inline double usableSampleRate(double fs)
{
    if (!(fs > 0.0) || !std::isfinite(fs)) return 44100.0;
    return fs < kMinSampleRate ? kMinSampleRate : (fs > kMaxSampleRate ? kMaxSampleRate : fs);
}

} // namespace

void OverDriveState::reset(double fs)
{
    const double rate = usableSampleRate(fs);
    // At 44100 Hz the exponent is -0.0356, so the coefficient is about 0.965.
    driveCoefficient = std::exp(-6.2831855f / (static_cast<float>(rate) * 0.004f));
    amountCoefficient = driveCoefficient;
    driveCoefficientComplement = 1.0f - driveCoefficient;
    amountCoefficientComplement = 1.0f - amountCoefficient;
    clear();
}

void OverDriveState::clear()
{
    smoothedDrive = 0.0f;
    smoothedAmount = 0.0f;
    gain = 0.0;
}

void processOverDrive(OverDriveState& s, float* samples, int32_t count)
{
    // The smoothers advance once per call, even an empty one, so their speed depends on how often
    // this is called.
    s.smoothedDrive =
        s.driveCoefficientComplement * limitUnit(s.drive) + s.driveCoefficient * s.smoothedDrive;
    s.smoothedAmount =
        s.amountCoefficientComplement * limitUnit(s.amountTarget) + s.amountCoefficient * s.smoothedAmount;
    if (samples == nullptr || count <= 0) return;

    // k runs from 1 to 20, so target runs from -0.5 dB to -10 dB (gain ≈ 0.316).
    const double k = 1.0 + 19.0 * static_cast<double>(s.smoothedDrive);
    const double m100 = 100.0 * static_cast<double>(s.smoothedAmount);
    const double m = m100 * 0.01;
    const double m2 = m100 * m100 * 0.0001;
    const double target = std::pow(10.0, (0.0 - 0.5 * k) * 0.05); // -k/2 dB

    for (int32_t i = 0; i < count; ++i) {
        s.gain = 0.999 * s.gain + (1.0 - 0.999) * target;
        const double x = samples[i];
        const double a = std::fabs(x * m);
        // With m = 0 this returns x; with m = 1 and large |x| it tends to ±gain.
        const double y = x * ((1.0 - m) + m * s.gain * (a + k) / (x * x * m2 + a * (k - 1.0) + 1.0));
        const float out = static_cast<float>(y);
        if (!std::isfinite(out)) {
            s.clear();
            samples[i] = 0.0f;
            continue;
        }
        samples[i] = out;
    }
}

} // namespace Larkvane
