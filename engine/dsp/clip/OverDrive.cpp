/*
 * A per-channel soft saturator. reset derives both smoothing coefficients from the sample rate and
 * clears the running values. Each call first runs advanceOverDrive, which moves the drive and
 * amount smoothers one step and gives the curve's coefficients. The scalar path and the two-lane
 * SSE2 path then apply the same rational curve, scaled by a per-sample gain follower. A non-finite
 * result clears that channel's running values and writes 0.
 */
#include "engine/dsp/clip/OverDrive.h"

#include <emmintrin.h>

#include <cfloat>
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
    // One-pole pole exp(-2π/(rate·0.004)); at 44100 Hz that is exp(-0.0356) ≈ 0.965, the header's
    // default.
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

namespace {

// The per-call part of processOverDrive: advances the smoothers and gives
// the curve's coefficients for this call.
struct OverDriveCurve {
    double k, m, m2, target;
};

inline OverDriveCurve advanceOverDrive(OverDriveState& s)
{
    // The smoothers step once per call, not per sample, so the smoothing time depends on how often
    // the caller calls.
    s.smoothedDrive =
        s.driveCoefficientComplement * limitUnit(s.drive) + s.driveCoefficient * s.smoothedDrive;
    s.smoothedAmount =
        s.amountCoefficientComplement * limitUnit(s.amountTarget) + s.amountCoefficient * s.smoothedAmount;
    OverDriveCurve curve;
    curve.k = 1.0 + 19.0 * static_cast<double>(s.smoothedDrive);
    const double m100 = 100.0 * static_cast<double>(s.smoothedAmount);
    curve.m = m100 * 0.01;
    curve.m2 = m100 * m100 * 0.0001;
    // targetDrive starts at -1, so the first call always computes the target; after that, pow runs
    // only while the smoothed drive still moves. Example: drive 1 gives k = 20 and a target of
    // 10^-0.5 ≈ 0.316.
    if (!(s.smoothedDrive == s.targetDrive)) {
        s.targetDrive = s.smoothedDrive;
        s.target = std::pow(10.0, (0.0 - 0.5 * curve.k) * 0.05); // -k/2 dB
    }
    curve.target = s.target;
    return curve;
}

} // namespace

void processOverDrive(OverDriveState& s, float* samples, int32_t count)
{
    const OverDriveCurve curve = advanceOverDrive(s);
    if (samples == nullptr || count <= 0) return;
    const double k = curve.k, m = curve.m, m2 = curve.m2, target = curve.target;

    for (int32_t i = 0; i < count; ++i) {
        // After clear() the gain is 0, so the output fades in: the first sample uses 0.001·target.
        s.gain = 0.999 * s.gain + (1.0 - 0.999) * target;
        const double x = samples[i];
        const double a = std::fabs(x * m);
        // With m = 0 the output is the dry x. At x = 0 the slope is (1 - m) + m·gain·k.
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

void processOverDrivePair(OverDriveState& L, OverDriveState& R, float& leftSample, float& rightSample)
{
    // set_ss zeroes the upper lanes, and unpacklo puts left in lane 0 and right in lane 1.
    const __m128 out =
        processOverDriveLanes(L, R, _mm_unpacklo_ps(_mm_set_ss(leftSample), _mm_set_ss(rightSample)));
    leftSample = _mm_cvtss_f32(out);
    rightSample = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
}

__m128 processOverDriveLanes(OverDriveState& L, OverDriveState& R, __m128 samples)
{
    const OverDriveCurve cl = advanceOverDrive(L);
    const OverDriveCurve cr = advanceOverDrive(R);
    const __m128d k = _mm_set_pd(cr.k, cl.k);
    const __m128d m = _mm_set_pd(cr.m, cl.m);
    const __m128d m2 = _mm_set_pd(cr.m2, cl.m2);
    const __m128d target = _mm_set_pd(cr.target, cl.target);
    const __m128d one = _mm_set1_pd(1.0);

    // L.gain is loaded into the low half and R.gain into the high half, and both are stored back,
    // so each channel keeps its own follower.
    __m128d gain = _mm_loadh_pd(_mm_load_sd(&L.gain), &R.gain);
    gain = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.999), gain), _mm_mul_pd(_mm_set1_pd(1.0 - 0.999), target));
    _mm_storel_pd(&L.gain, gain);
    _mm_storeh_pd(&R.gain, gain);
    const __m128d x = _mm_cvtps_pd(samples);
    // Clearing the sign bit gives fabs, as in the scalar path.
    const __m128d a = _mm_and_pd(_mm_mul_pd(x, m), _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
    const __m128d den =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(x, x), m2), _mm_mul_pd(a, _mm_sub_pd(k, one))), one);
    const __m128d num = _mm_mul_pd(_mm_mul_pd(m, gain), _mm_add_pd(a, k));
    const __m128d y = _mm_mul_pd(x, _mm_add_pd(_mm_sub_pd(one, m), _mm_div_pd(num, den)));
    const __m128 out = _mm_cvtpd_ps(y);

    // A channel whose result is not finite starts again from rest, its
    // sample 0 (the mask: |out| <= FLT_MAX, false for NaN).
    const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), out), _mm_set1_ps(FLT_MAX));
    // Only lanes 0 and 1 carry samples, because cvtpd_ps zeroes the upper two.
    const int kept = _mm_movemask_ps(finite) & 3;
    if (kept == 3) return out;
    if (!(kept & 1)) L.clear();
    if (!(kept & 2)) R.clear();
    // The mask zeroes the non-finite lane, the same 0 that the scalar path writes.
    return _mm_and_ps(out, finite);
}

} // namespace Larkvane
