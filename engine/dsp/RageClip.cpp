#include "engine/dsp/RageClip.h"

#include "engine/dsp/ChannelLanes.h"

#include <emmintrin.h>

#include <cfloat>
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

// Scaling by 44100/fs keeps the corners near 25 Hz at every rate. The
// division is done again only when the coefficient or the rate changed.
inline double highPassStep(RageClipState& s)
{
    if (!(s.highPassCoefficient == s.cornerCoefficient && s.sampleRate == s.cornerRate)) {
        s.cornerCoefficient = s.highPassCoefficient;
        s.cornerRate = s.sampleRate;
        s.cornerStep = s.highPassCoefficient * 44100.0 / s.sampleRate;
    }
    return s.cornerStep;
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
    const double c = highPassStep(state);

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

namespace {


// rageCurve on two lanes.
inline __m128d rageCurvePair(__m128 y)
{
    const __m128d a = _mm_cvtps_pd(_mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))));
    const __m128d s = _mm_cvtps_pd(_mm_mul_ps(y, y));
    __m128d poly = _mm_add_pd(_mm_set1_pd(2.39304178773957), _mm_mul_pd(_mm_set1_pd(2.42262961841169), a));
    poly = _mm_add_pd(poly, _mm_mul_pd(_mm_set1_pd(0.940350192593669), s));
    poly = _mm_add_pd(poly, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.88080249764587), a), s));
    const __m128d num = _mm_mul_pd(_mm_cvtps_pd(y), poly);
    const __m128d inner =
        _mm_mul_pd(a, _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.876604976262445), a)));
    const __m128d den = _mm_add_pd(_mm_set1_pd(2.39707251423435),
                                   _mm_mul_pd(inner, _mm_add_pd(s, _mm_set1_pd(2.36431790907668))));
    return _mm_div_pd(num, den);
}

} // namespace

void processRageClipPair(RageClipState& L, RageClipState& R, float& leftSample, float& rightSample)
{
    RageClipState* const states[2] = {&L, &R};
    float gain[2];
    for (int c = 0; c < 2; ++c) {
        RageClipState& st = *states[c];
        st.smoothedDrive =
            st.driveCoefficient * st.smoothedDrive + st.driveCoefficientComplement * limitDrive(st.drive);
        gain[c] = 100.0f * st.smoothedDrive > 4.0f ? 100.0f * st.smoothedDrive : 4.0f;
    }
    const __m128d c = _mm_set_pd(highPassStep(R), highPassStep(L));

    __m128d x = _mm_cvtps_pd(channelLanes(leftSample, rightSample));
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    for (int k = 0; k < 3; ++k) {
        __m128d m = channelLanes(L.highPassMemory[k], R.highPassMemory[k]);
        m = _mm_add_pd(m, _mm_mul_pd(c, _mm_sub_pd(x, m)));
        x = _mm_sub_pd(x, m);
        m = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(m, absMask), _mm_set1_pd(1e-24)), m);
        _mm_storel_pd(&L.highPassMemory[k], m);
        _mm_storeh_pd(&R.highPassMemory[k], m);
    }
    // min(1, x) and max(-1, x) give x back when it is NaN, as the scalar comparisons do.
    x = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), x));

    const __m128 y = _mm_mul_ps(_mm_cvtpd_ps(x), channelLanes(gain[0], gain[1]));
    __m128 r = _mm_cvtpd_ps(rageCurvePair(y));
    r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
    const __m128 out = _mm_mul_ps(r, channelLanes(L.outputScale, R.outputScale));

    const float outs[2] = {_mm_cvtss_f32(out),
                           _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)))};
    float* const samples[2] = {&leftSample, &rightSample};
    for (int ch = 0; ch < 2; ++ch) {
        if (!std::isfinite(outs[ch])) {
            // A non-finite input would poison the filters for good.
            states[ch]->clear();
            *samples[ch] = 0.0f;
            continue;
        }
        *samples[ch] = outs[ch];
    }
}

void processRageClipPairRun(RageClipState& L, RageClipState& R, float* leftSamples, float* rightSamples,
                            int32_t count)
{
    if (leftSamples == nullptr || rightSamples == nullptr || count <= 0) return;
    // What processRageClipPair reads or recomputes each frame is fixed
    // through the run: the drives, the smoothing coefficients, the scales
    // and the high-pass step (the coefficient and rate do not change).
    const __m128 driveCoefficient = channelLanes(L.driveCoefficient, R.driveCoefficient);
    const __m128 driveTarget = _mm_mul_ps(channelLanes(L.driveCoefficientComplement, R.driveCoefficientComplement),
                                          channelLanes(limitDrive(L.drive), limitDrive(R.drive)));
    const __m128 outputScale = channelLanes(L.outputScale, R.outputScale);
    const __m128d c = _mm_set_pd(highPassStep(R), highPassStep(L));
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));

    __m128 smoothed = channelLanes(L.smoothedDrive, R.smoothedDrive);
    __m128d m[3];
    for (int k = 0; k < 3; ++k) m[k] = channelLanes(L.highPassMemory[k], R.highPassMemory[k]);

    for (int32_t i = 0; i < count; ++i) {
        smoothed = _mm_add_ps(_mm_mul_ps(driveCoefficient, smoothed), driveTarget);
        const __m128 hundredSmoothed = _mm_mul_ps(_mm_set1_ps(100.0f), smoothed);
        // maxps(a, 4) is a > 4 ? a : 4, the scalar choice.
        const __m128 gain = _mm_max_ps(hundredSmoothed, _mm_set1_ps(4.0f));

        __m128d x = _mm_cvtps_pd(channelLanes(leftSamples[i], rightSamples[i]));
        for (int k = 0; k < 3; ++k) {
            m[k] = _mm_add_pd(m[k], _mm_mul_pd(c, _mm_sub_pd(x, m[k])));
            x = _mm_sub_pd(x, m[k]);
            m[k] = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(m[k], absMask), _mm_set1_pd(1e-24)), m[k]);
        }
        x = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), x));

        const __m128 y = _mm_mul_ps(_mm_cvtpd_ps(x), gain);
        __m128 r = _mm_cvtpd_ps(rageCurvePair(y));
        r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
        __m128 out = _mm_mul_ps(r, outputScale);

        // |out| <= FLT_MAX is false for inf and NaN.
        const __m128 finite =
            _mm_cmple_ps(_mm_and_ps(out, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(FLT_MAX));
        if ((_mm_movemask_ps(finite) & 3) != 3) {
            // A non-finite result clears that channel's running values (as
            // clear() does) and gives 0.
            const __m128d keep = _mm_castps_pd(_mm_unpacklo_ps(finite, finite));
            smoothed = _mm_and_ps(smoothed, finite);
            for (__m128d& memory : m) memory = _mm_and_pd(memory, keep);
            out = _mm_and_ps(out, finite);
        }
        leftSamples[i] = _mm_cvtss_f32(out);
        rightSamples[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    _mm_store_ss(&L.smoothedDrive, smoothed);
    _mm_store_ss(&R.smoothedDrive, _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(1, 1, 1, 1)));
    for (int k = 0; k < 3; ++k) storeChannelLanes(L.highPassMemory[k], R.highPassMemory[k], m[k]);
}

} // namespace Larkvane
