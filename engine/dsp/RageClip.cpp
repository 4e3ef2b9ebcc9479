#include "engine/dsp/RageClip.h"

#include <cmath>
#include "core/model/SampleRateRange.h"

namespace Larkvane {

namespace {

// Odd rational approximation of tanh (within 0.0025 for |y| <= 20).
inline double rageCurve(float y)
{
    const float ay = std::fabs(y);
    const float y2 = y * y;
    const double a = ay;
    const double s = y2;
    const double num = static_cast<double>(y) * (2.39304178773957 + 2.42262961841169 * a +
                                                 0.940350192593669 * s + 0.88080249764587 * a * s);
    const double den = 2.39707251423435 + a * (1.0 + 0.876604976262445 * a) * (s + 2.36431790907668);
    return num / den;
}

// Drive limited to 0..1; a value that is not finite counts as 0.
inline float limitDrive(float d)
{
    if (!(d >= 0.0f)) return 0.0f; // also catches NaN
    return d > 1.0f ? 1.0f : d;
}

// Rates are limited to the plug-in's 1000..768000 Hz; one that is not
// finite or not above 0 counts as 44100 Hz.
inline double usableSampleRate(double fs)
{
    if (!(fs > 0.0) || !std::isfinite(fs)) return 44100.0;
    return fs < kMinSampleRate ? kMinSampleRate : (fs > kMaxSampleRate ? kMaxSampleRate : fs);
}

} // namespace

void RageClipState::reset(double fs)
{
    sampleRate = usableSampleRate(fs);
    driveCoefficient = std::exp(-6.2831855f / (static_cast<float>(sampleRate) * 0.04f));
    driveCoefficientComplement = 1.0f - driveCoefficient;
    clear();
}

void RageClipState::clear()
{
    smoothedDrive = 0.0f;
    highPassMemory[0] = highPassMemory[1] = highPassMemory[2] = 0.0;
}

void processRageClip(RageClipState& state, float* samples, int32_t count)
{
    if (samples == nullptr || count <= 0) return;
    // Scaling by 44100/fs keeps the corners near 25 Hz at every rate.
    const double c = state.highPassCoefficient * 44100.0 / state.sampleRate;

    for (int32_t i = 0; i < count; ++i) {
        state.smoothedDrive = state.driveCoefficient * state.smoothedDrive +
                              state.driveCoefficientComplement * limitDrive(state.drive);

        double x = samples[i];
        for (double& m : state.highPassMemory) {
            m = m + c * (x - m);
            x = x - m;
            if (std::fabs(m) < 1e-24) m = 0.0; // no denormals in silence
        }
        // Comparisons let a NaN through unchanged; it is caught below.
        if (x > 1.0)
            x = 1.0;
        else if (x < -1.0)
            x = -1.0;

        const float gain = 100.0f * state.smoothedDrive > 4.0f ? 100.0f * state.smoothedDrive : 4.0f;
        const float y = static_cast<float>(x) * gain;
        float r = static_cast<float>(rageCurve(y));
        if (r > 0.8f)
            r = 0.8f;
        else if (r < -0.8f)
            r = -0.8f;

        const float out = r * state.outputScale;
        if (!std::isfinite(out)) {
            // A non-finite input would poison the filters for good.
            state.clear();
            samples[i] = 0.0f;
            continue;
        }
        samples[i] = out;
    }
}

} // namespace Larkvane
