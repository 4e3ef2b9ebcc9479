#include "engine/dsp/clip/RageClip.h"

#include "engine/dsp/math/ChannelLanes.h"
#include "engine/dsp/math/CpuFeatures.h"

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

void lendRageClipPair(RageClipState& left, RageClipState& right, RageClipPairLanes& lanes)
{
    RageClipState* const channels[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        RageClipState& s = *channels[c];
        for (int k = 0; k < 3; ++k) lanes.highPassMemory[k][c] = s.highPassMemory[k];
        lanes.step[c] = highPassStep(s);
        lanes.driveCoefficients[c] = s.driveCoefficient;
        lanes.driveCoefficients[2 + c] = s.driveCoefficientComplement;
        lanes.smoothedDrive[c] = s.smoothedDrive;
        lanes.outputScale[c] = s.outputScale;
    }
    lanes.lent = true;
}

void giveBackRageClipPair(RageClipPairLanes& lanes, RageClipState& left, RageClipState& right)
{
    if (!lanes.lent) return;
    RageClipState* const channels[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k) channels[c]->highPassMemory[k] = lanes.highPassMemory[k][c];
        channels[c]->smoothedDrive = lanes.smoothedDrive[c];
    }
    lanes.lent = false;
}

namespace {

// One high-pass stage on a pair: the memory m on, x past it, m flushed.
inline __m128d highPassStage(__m128d& x, __m128d m, __m128d step)
{
    m = _mm_add_pd(m, _mm_mul_pd(step, _mm_sub_pd(x, m)));
    x = _mm_sub_pd(x, m);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    return _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(m, absMask), _mm_set1_pd(1e-24)), m);
}

// processRageClipPair on N lent pairs at once. The float values of two pairs
// a, b share one register, lanes [a left, a right, b left, b right] (an odd
// last pair fills both halves and keeps one); the double values of each pair
// its own register. Each lane does processRageClipPair's operations in its
// order; the pairs' chains are independent, so they overlap.
template <int32_t N>
inline void rageClipLanesFrames(RageClipPairLanes* const* pairs, __m128* frames)
{
    constexpr int32_t kQuads = (N + 1) / 2;
    for (int32_t q = 0; q < kQuads; ++q) {
        const int32_t a = 2 * q, b = 2 * q + 1 < N ? 2 * q + 1 : 2 * q;
        RageClipPairLanes& A = *pairs[a];
        RageClipPairLanes& B = *pairs[b];
        const __m128 coefficientsA = _mm_load_ps(A.driveCoefficients);
        const __m128 coefficientsB = _mm_load_ps(B.driveCoefficients);
        const __m128 coefficient = _mm_movelh_ps(coefficientsA, coefficientsB);
        const __m128 complement = _mm_movehl_ps(coefficientsB, coefficientsA);
        const __m128 drive = _mm_shuffle_ps(_mm_load_ss(&A.drive), _mm_load_ss(&B.drive), 0);
        // limitDrive: d >= 0 keeps d (-0 too), else 0; then min(d, 1).
        const __m128 limited =
            _mm_min_ps(_mm_and_ps(_mm_cmpge_ps(drive, _mm_setzero_ps()), drive), _mm_set1_ps(1.0f));
        const __m128 previous =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(A.smoothedDrive)),
                         reinterpret_cast<const __m64*>(B.smoothedDrive));
        __m128 smoothed = _mm_add_ps(_mm_mul_ps(coefficient, previous), _mm_mul_ps(complement, limited));
        const __m128 gain = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(100.0f), smoothed), _mm_set1_ps(4.0f));
        const __m128 scale =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(A.outputScale)),
                         reinterpret_cast<const __m64*>(B.outputScale));

        const __m128d stepA = _mm_load_pd(A.step), stepB = _mm_load_pd(B.step);
        __m128d xA = _mm_cvtps_pd(frames[a]), xB = _mm_cvtps_pd(frames[b]);
        __m128d memoryA[3], memoryB[3];
        for (int k = 0; k < 3; ++k) {
            memoryA[k] = highPassStage(xA, _mm_load_pd(A.highPassMemory[k]), stepA);
            memoryB[k] = highPassStage(xB, _mm_load_pd(B.highPassMemory[k]), stepB);
        }
        // min(1, x) and max(-1, x) give x back when it is NaN, as the scalar comparisons do.
        xA = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), xA));
        xB = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), xB));

        const __m128 y = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(xA), _mm_cvtpd_ps(xB)), gain);
        const __m128 first = _mm_cvtpd_ps(rageCurvePair(y));
        const __m128 second = _mm_cvtpd_ps(rageCurvePair(_mm_movehl_ps(y, y)));
        __m128 r = _mm_movelh_ps(first, second);
        r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
        __m128 out = _mm_mul_ps(r, scale);
        // |out| <= FLT_MAX is false for inf and NaN.
        const __m128 finite =
            _mm_cmple_ps(_mm_and_ps(out, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(FLT_MAX));
        if (_mm_movemask_ps(finite) != 0xf) {
            // A non-finite result clears that channel's running values (as
            // clear() does) and gives 0.
            smoothed = _mm_and_ps(smoothed, finite);
            const __m128d keepA = _mm_castps_pd(_mm_unpacklo_ps(finite, finite));
            const __m128d keepB = _mm_castps_pd(_mm_unpackhi_ps(finite, finite));
            for (int k = 0; k < 3; ++k) {
                memoryA[k] = _mm_and_pd(memoryA[k], keepA);
                memoryB[k] = _mm_and_pd(memoryB[k], keepB);
            }
            out = _mm_and_ps(out, finite);
        }
        frames[a] = out;
        _mm_storel_pi(reinterpret_cast<__m64*>(A.smoothedDrive), smoothed);
        for (int k = 0; k < 3; ++k) _mm_store_pd(A.highPassMemory[k], memoryA[k]);
        if (b != a) {
            frames[b] = _mm_movehl_ps(out, out);
            _mm_storeh_pi(reinterpret_cast<__m64*>(B.smoothedDrive), smoothed);
            for (int k = 0; k < 3; ++k) _mm_store_pd(B.highPassMemory[k], memoryB[k]);
        }
    }
}

} // namespace

void processRageClipLanesFrames(RageClipPairLanes* const* pairs, __m128* frames, int32_t count)
{
    switch (count) {
    case 2: rageClipLanesFrames<2>(pairs, frames); break;
    case 3: rageClipLanesFrames<3>(pairs, frames); break;
    case 4: rageClipLanesFrames<4>(pairs, frames); break;
    default: break;
    }
}

bool rageClipLanesAvxSupported() { return cpuRunsAvx(); }

RageClipLanesFrames bestRageClipLanesFrames()
{
    return rageClipLanesAvxSupported() ? &processRageClipLanesFramesAvx : &processRageClipLanesFrames;
}

namespace {

// The run's fixed values: what processRageClipPair reads or recomputes each
// frame and which cannot change within a run (the drives, the smoothing
// coefficients, the scales and the high-pass step).
struct RunConstants {
    __m128 driveCoefficient;
    __m128 driveTarget; // complement * limited drive, per lane
    __m128 outputScale;
    __m128d step;
};

// The running values in registers.
struct RunState {
    __m128 smoothed;
    __m128d memory[3];
};

const __m128d kAbsMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));

// One frame exactly as processRageClipPair does it.
inline void runFrame(const RunConstants& k, RunState& st, float& leftSample, float& rightSample)
{
    st.smoothed = _mm_add_ps(_mm_mul_ps(k.driveCoefficient, st.smoothed), k.driveTarget);
    // maxps(a, 4) is a > 4 ? a : 4, the scalar choice.
    const __m128 gain = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(100.0f), st.smoothed), _mm_set1_ps(4.0f));

    __m128d x = _mm_cvtps_pd(channelLanes(leftSample, rightSample));
    for (__m128d& m : st.memory) {
        m = _mm_add_pd(m, _mm_mul_pd(k.step, _mm_sub_pd(x, m)));
        x = _mm_sub_pd(x, m);
        m = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(m, kAbsMask), _mm_set1_pd(1e-24)), m);
    }
    x = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), x));

    const __m128 y = _mm_mul_ps(_mm_cvtpd_ps(x), gain);
    __m128 r = _mm_cvtpd_ps(rageCurvePair(y));
    r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
    __m128 out = _mm_mul_ps(r, k.outputScale);

    // |out| <= FLT_MAX is false for inf and NaN.
    const __m128 finite =
        _mm_cmple_ps(_mm_and_ps(out, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_set1_ps(FLT_MAX));
    if ((_mm_movemask_ps(finite) & 3) != 3) {
        // A non-finite result clears that channel's running values (as
        // clear() does) and gives 0.
        const __m128d keep = _mm_castps_pd(_mm_unpacklo_ps(finite, finite));
        st.smoothed = _mm_and_ps(st.smoothed, finite);
        for (__m128d& m : st.memory) m = _mm_and_pd(m, keep);
        out = _mm_and_ps(out, finite);
    }
    leftSample = _mm_cvtss_f32(out);
    rightSample = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
}

constexpr int32_t kSplitFrames = 64;
// A gain at or below this keeps every curve value finite (|y| <= 1e6).
constexpr float kSplitGainLimit = 1e6f;

// Up to kSplitFrames frames in two passes: first the loop-carried part (the
// drive smoothing and the high-pass chain) for every frame, keeping each
// frame's curve input y, then the curve for every frame, two frames at a
// time, with no chain between frames. The first pass leaves out the flush
// to zero and the restart after a non-finite result; it notes whether
// either would have changed anything (a flush that meets a value other than
// +0, a NaN y, a gain so high the curve could overflow), and then the
// caller does the frames again with runFrame from the saved state. Returns
// false in that case, having changed nothing.
inline bool runSplit(const RunConstants& k, RunState& st, float* leftSamples, float* rightSamples, int32_t n)
{
    alignas(16) float ys[2 * kSplitFrames + 2];
    __m128 smoothed = st.smoothed;
    __m128d m0 = st.memory[0], m1 = st.memory[1], m2 = st.memory[2];
    __m128d flushed = _mm_setzero_pd();
    __m128 notANumber = _mm_setzero_ps();
    __m128 maxGain = _mm_setzero_ps();
    const __m128d threshold = _mm_set1_pd(1e-24);
    for (int32_t i = 0; i < n; ++i) {
        smoothed = _mm_add_ps(_mm_mul_ps(k.driveCoefficient, smoothed), k.driveTarget);
        const __m128 gain = _mm_max_ps(_mm_mul_ps(_mm_set1_ps(100.0f), smoothed), _mm_set1_ps(4.0f));
        maxGain = _mm_max_ps(maxGain, gain);

        __m128d x = _mm_cvtps_pd(channelLanes(leftSamples[i], rightSamples[i]));
        m0 = _mm_add_pd(m0, _mm_mul_pd(k.step, _mm_sub_pd(x, m0)));
        x = _mm_sub_pd(x, m0);
        flushed = _mm_or_pd(flushed, _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(m0, kAbsMask), threshold), m0));
        m1 = _mm_add_pd(m1, _mm_mul_pd(k.step, _mm_sub_pd(x, m1)));
        x = _mm_sub_pd(x, m1);
        flushed = _mm_or_pd(flushed, _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(m1, kAbsMask), threshold), m1));
        m2 = _mm_add_pd(m2, _mm_mul_pd(k.step, _mm_sub_pd(x, m2)));
        x = _mm_sub_pd(x, m2);
        flushed = _mm_or_pd(flushed, _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(m2, kAbsMask), threshold), m2));
        x = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(_mm_set1_pd(1.0), x));

        const __m128 y = _mm_mul_ps(_mm_cvtpd_ps(x), gain);
        notANumber = _mm_or_ps(notANumber, _mm_cmpunord_ps(y, y));
        _mm_storel_pi(reinterpret_cast<__m64*>(ys + 2 * i), y);
    }
    const __m128i flushBits = _mm_castpd_si128(flushed);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(flushBits, _mm_setzero_si128())) != 0xffff ||
        (_mm_movemask_ps(notANumber) & 3) != 0 ||
        (_mm_movemask_ps(_mm_cmple_ps(maxGain, _mm_set1_ps(kSplitGainLimit))) & 3) != 3)
        return false;

    // No flush or restart: the states are those of runFrame frame by frame,
    // and every result is finite (|y| <= 1e6 and the scale is finite), so
    // the finite test would pass everywhere.
    st.smoothed = smoothed;
    st.memory[0] = m0;
    st.memory[1] = m1;
    st.memory[2] = m2;
    const __m128 scale = _mm_movelh_ps(k.outputScale, k.outputScale);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 y = _mm_load_ps(ys + 2 * i); // frames i and i + 1, left and right
        const __m128 first = _mm_cvtpd_ps(rageCurvePair(y));
        const __m128 second = _mm_cvtpd_ps(rageCurvePair(_mm_movehl_ps(y, y)));
        __m128 r = _mm_movelh_ps(first, second);
        r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
        const __m128 out = _mm_mul_ps(r, scale);
        const __m128 byChannel = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(leftSamples + i), byChannel);
        _mm_storeh_pi(reinterpret_cast<__m64*>(rightSamples + i), byChannel);
    }
    if (i < n) {
        const __m128 y = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(ys + 2 * i)));
        __m128 r = _mm_cvtpd_ps(rageCurvePair(y));
        r = _mm_max_ps(_mm_set1_ps(-0.8f), _mm_min_ps(_mm_set1_ps(0.8f), r));
        const __m128 out = _mm_mul_ps(r, k.outputScale);
        leftSamples[i] = _mm_cvtss_f32(out);
        rightSamples[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    return true;
}

} // namespace

void processRageClipPairRun(RageClipState& L, RageClipState& R, float* leftSamples, float* rightSamples,
                            int32_t count)
{
    if (leftSamples == nullptr || rightSamples == nullptr || count <= 0) return;
    RunConstants k;
    k.driveCoefficient = channelLanes(L.driveCoefficient, R.driveCoefficient);
    k.driveTarget = _mm_mul_ps(channelLanes(L.driveCoefficientComplement, R.driveCoefficientComplement),
                               channelLanes(limitDrive(L.drive), limitDrive(R.drive)));
    k.outputScale = channelLanes(L.outputScale, R.outputScale);
    k.step = _mm_set_pd(highPassStep(R), highPassStep(L));
    // The split passes need every result finite whenever y is: a finite scale.
    const bool finiteScale = std::isfinite(L.outputScale) && std::isfinite(R.outputScale);

    RunState st;
    st.smoothed = channelLanes(L.smoothedDrive, R.smoothedDrive);
    for (int j = 0; j < 3; ++j) st.memory[j] = channelLanes(L.highPassMemory[j], R.highPassMemory[j]);

    for (int32_t begin = 0; begin < count; begin += kSplitFrames) {
        const int32_t n = count - begin < kSplitFrames ? count - begin : kSplitFrames;
        float* const left = leftSamples + begin;
        float* const right = rightSamples + begin;
        // A few frames are cheaper one by one than in two passes.
        if (n >= 4 && finiteScale && runSplit(k, st, left, right, n)) continue;
        for (int32_t i = 0; i < n; ++i) runFrame(k, st, left[i], right[i]);
    }

    _mm_store_ss(&L.smoothedDrive, st.smoothed);
    _mm_store_ss(&R.smoothedDrive, _mm_shuffle_ps(st.smoothed, st.smoothed, _MM_SHUFFLE(1, 1, 1, 1)));
    for (int j = 0; j < 3; ++j) storeChannelLanes(L.highPassMemory[j], R.highPassMemory[j], st.memory[j]);
}

} // namespace Larkvane
