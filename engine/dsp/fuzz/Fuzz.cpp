/*
 * Models a fuzz circuit per channel. A fifth-order input network feeds three stages, each made of
 * a one-pole low-pass, a two-pole filter, a table-driven curve with low-passed feedback, and a
 * coupling high-pass. The network's coefficients come from analog polynomial tables,
 * bilinear-transformed at the set rate. setSampleRate precomputes everything that depends on the
 * rate and clears state. For each sample, advancePots refreshes cachedA and cachedB before the
 * network and stages run. processPairRun runs two channels in SSE2 lanes with processInPlace's
 * operations, keeping their states in registers until the end.
 */
#include "engine/dsp/fuzz/Fuzz.h"

#include "engine/dsp/math/ChannelLanes.h"
#include "engine/dsp/fuzz/FuzzLanesKernel.h"
#include "engine/dsp/fuzz/FuzzTransferTable.h"

#include <emmintrin.h>

#include <cmath>

namespace Larkvane {

namespace {

// Coefficient of z^-k in (1 - z^-1)^j (1 + z^-1)^(5 - j).
constexpr double bilinearTerm(int j, int k)
{
    // Multiplies out five factors into poly, the first j as (1 - z^-1) and the rest as (1 + z^-1).
    // For j = 1 the product is 1 + 3z^-1 + 2z^-2 - 2z^-3 - 3z^-4 - z^-5, so bilinearTerm(1, 1) =
    // 3.
    double poly[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int n = 0; n < 5; ++n) {
        const double sign = n < j ? -1.0 : 1.0;
        // m runs downward so that poly[m - 1] still holds the previous product's coefficient when
        // it is added.
        for (int m = n + 1; m > 0; --m) poly[m] += sign * poly[m - 1];
    }
    return poly[k];
}

// The circuit's constants and small helpers, shared with the lane kernels.
using fuzzlanes::kBias;
using fuzzlanes::kLowPassInput;
using fuzzlanes::kLowPassPole;
using fuzzlanes::kPotSmoothing;
using fuzzlanes::kRestLevel;
using fuzzlanes::kTwoPole1;
using fuzzlanes::kTwoPole2;
using fuzzlanes::kTwoPoleGain;
using fuzzlanes::limitUnit;

// Decaying filter states are flushed to 0 so silence never runs on denormals.
inline double flushTiny(double x) { return std::fabs(x) < 1e-24 ? 0.0 : x; }

} // namespace

Fuzz::Fuzz() { setSampleRate(kDefaultSampleRate); }

void Fuzz::setSampleRate(double fs)
{
    double rate = kDefaultSampleRate;
    if (fs > 0.0 && std::isfinite(fs))
        rate = fs < kMinSampleRate ? kMinSampleRate : (fs > kMaxSampleRate ? kMaxSampleRate : fs);
    // Limited first, so the conversion to whole hertz is always defined.
    sampleRateHz = static_cast<int32_t>(rate);
    // Every coefficient below uses the whole-hertz value, so a rate of 44100.7 gets the
    // coefficients for 44100.
    sampleRate = static_cast<double>(sampleRateHz);

    // Substituting s = K(1 - z^-1)/(1 + z^-1) into sum c_j s^j and multiplying by (1 + z^-1)^5
    // makes the z^-k coefficient equal to sum c_j K^j bilinearTerm(j, k); power carries K^j.
    // Column i keeps each p^i part separate, so networkCoefficients can evaluate it for any p.
    const double K = 2.0 * sampleRate;
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 3; ++i) {
            double den = 0.0, num = 0.0, power = 1.0;
            for (int j = 0; j < 6; ++j) {
                const double m = bilinearTerm(j, k) * power;
                den += kFuzzNetworkDenominator[j][i] * m;
                num += kFuzzNetworkNumerator[j][i] * m;
                power *= K;
            }
            networkDenominator[k][i] = den;
            networkNumerator[k][i] = num;
        }
    }

    // fb = cot(pi * 86 / fs) is the prewarped bilinear one-pole. The feedback f = G(c[n-1] +
    // c[n-2]) + P f[n-1] has DC gain 2G/(1 - P) = G(fb + 1) = 0.027.
    const double fb = 1.0 / std::tan(270.1769682087222 / sampleRate); // 86 Hz
    feedbackGain = 0.027 / (fb + 1.0);
    feedbackPole = -(1.0 - fb) / (fb + 1.0);
    // The coupling high-pass h = G(W[n] - W[n-1]) + P h[n-1] has gain 0 at DC and 2G/(1 + P) =
    // 0.025 at half the rate.
    const double cp = 1.0 / std::tan(97.38937226128358 / sampleRate); // 31 Hz
    couplingGain = (0.025 / (cp + 1.0)) * cp;
    couplingPole = -(1.0 - cp) / (cp + 1.0);

    // Drops states built at the old rate. The invalid cache makes the next advancePots compute the
    // coefficients again from the new tables.
    clearState();
}

void Fuzz::clearState()
{
    cacheValid = false;
    drivePot = 0.0;
    volumePot = 0.0;
    for (double& w : inputHistory) w = 0.0;
    networkOutput = 0.0;
    for (FuzzStage& s : stages) s = FuzzStage{};
}

void Fuzz::networkCoefficients(double p, double q, double a[6], double b[6]) const
{
    // q = 1 zeroes every numerator coefficient, so the network outputs 0. Each coefficient is c0 +
    // p(c1 + p c2) in Horner form.
    const double open = 1.0 - q;
    for (int k = 0; k < 6; ++k) {
        a[k] = networkDenominator[k][0] + p * (networkDenominator[k][1] + p * networkDenominator[k][2]);
        b[k] = open * (networkNumerator[k][0] + p * (networkNumerator[k][1] + p * networkNumerator[k][2]));
    }
}

inline void Fuzz::advancePots(double driveStep, double volumeStep)
{
    fuzzlanes::advancePots(*this, driveStep, volumeStep);
}

void Fuzz::processInPlace(float* samples, int32_t count)
{
    if (samples == nullptr || count <= 0) return;
    // Worked out once per call, so a drive or volume written during a call takes effect on the
    // next call.
    const double driveStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(drive));
    const double volumeStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(volume));
    const FuzzTransferTable& table = kFuzzTransferTable;

    for (int32_t n = 0; n < count; ++n) {
        advancePots(driveStep, volumeStep);
        const double* a = cachedA;
        const double* b = cachedB;
        const double* w1 = inputHistory;
        // Direct form II with unnormalized coefficients, divided by a0 each time. inputHistory[k]
        // holds w[n-1-k].
        const double w = static_cast<double>(samples[n]) -
                         (a[1] * w1[0] + a[2] * w1[1] + a[3] * w1[2] + a[4] * w1[3] + a[5] * w1[4]) / a[0];
        const double y =
            (b[0] * w + b[1] * w1[0] + b[2] * w1[1] + b[3] * w1[2] + b[4] * w1[3] + b[5] * w1[4]) / a[0];
        // The shift comes after both sums so they read w[n-1..n-5] undisturbed.
        for (int k = 4; k > 0; --k) inputHistory[k] = inputHistory[k - 1];
        inputHistory[0] = flushTiny(w);

        double e = y;
        double ePrev = networkOutput;
        networkOutput = flushTiny(y);
        for (FuzzStage& s : stages) {
            // u is a bilinear one-pole low-pass of the stage input. v and l form a two-pole
            // section with numerator 1 + 2z^-1 + z^-2.
            const double u = kLowPassInput * (e + ePrev) - kLowPassPole * s.lowPassPrev;
            const double v = u - kTwoPole1 * s.twoPolePrev1 - kTwoPole2 * s.twoPolePrev2;
            const double l = kTwoPoleGain * (v + 2.0 * s.twoPolePrev1 + s.twoPolePrev2);
            // The feedback uses only past curve outputs, so no equation has to be solved within
            // the sample.
            const double f = feedbackGain * (s.curvePrev1 + s.curvePrev2) + feedbackPole * s.feedbackPrev;
            const double W = fuzzTransferLookup(table, l + f + kBias) - kRestLevel;
            const double h = couplingGain * (W - s.curvePrev1) + couplingPole * s.outputPrev;
            s.lowPassPrev = flushTiny(u);
            s.twoPolePrev2 = s.twoPolePrev1;
            s.twoPolePrev1 = flushTiny(v);
            s.feedbackPrev = flushTiny(f);
            s.curvePrev2 = s.curvePrev1;
            s.curvePrev1 = W;
            // Reads outputPrev before it is overwritten below: this stage's previous output is the
            // next stage's previous input.
            ePrev = s.outputPrev;
            e = h;
            s.outputPrev = flushTiny(h);
        }

        const float out = static_cast<float>(e);
        if (!std::isfinite(out) || !std::isfinite(y)) {
            // An infinite input can leave the output finite but the network
            // poisoned; start again from rest rather than stay silent.
            clearState();
            // clearState also resets the pots to 0 and invalidates the cache, so the next sample
            // computes new coefficients from there.
            samples[n] = 0.0f;
            continue;
        }
        samples[n] = out;
    }
}

void Fuzz::process(float* const* buffers, int32_t count)
{
    // buffers[0] is the input and buffers[1] the output. A separate output is filled with the
    // input first; the same pointer in both works in place.
    if (buffers == nullptr || buffers[0] == nullptr || buffers[1] == nullptr || count <= 0) return;
    const float* input = buffers[0];
    float* output = buffers[1];
    if (output != input)
        for (int32_t n = 0; n < count; ++n) output[n] = input[n];
    processInPlace(output, count);
}

void Fuzz::processPair(Fuzz& L, Fuzz& R, float& leftSample, float& rightSample)
{
    processPairRun(L, R, &leftSample, &rightSample, 1);
}

void Fuzz::processPairRun(Fuzz& L, Fuzz& R, float* leftSamples, float* rightSamples, int32_t n)
{
    // The steps are fixed for the whole run from each channel's drive and volume at the time of
    // the call.
    const double leftDriveStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(L.drive));
    const double leftVolumeStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(L.volume));
    const double rightDriveStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(R.drive));
    const double rightVolumeStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(R.volume));

    // processPair's steps, with the states in registers through the run.
    __m128d w1[5];
    // Lane 0 is left and lane 1 right throughout; the output reads and the failure mask below rely
    // on this.
    for (int k = 0; k < 5; ++k) w1[k] = channelLanes(L.inputHistory[k], R.inputHistory[k]);
    __m128d networkOutput = channelLanes(L.networkOutput, R.networkOutput);
    __m128d lowPassPrev[3], twoPolePrev1[3], twoPolePrev2[3], feedbackPrev[3], curvePrev1[3], curvePrev2[3],
        outputPrev[3];
    for (int i = 0; i < 3; ++i) {
        const FuzzStage& sl = L.stages[i];
        const FuzzStage& sr = R.stages[i];
        lowPassPrev[i] = channelLanes(sl.lowPassPrev, sr.lowPassPrev);
        twoPolePrev1[i] = channelLanes(sl.twoPolePrev1, sr.twoPolePrev1);
        twoPolePrev2[i] = channelLanes(sl.twoPolePrev2, sr.twoPolePrev2);
        feedbackPrev[i] = channelLanes(sl.feedbackPrev, sr.feedbackPrev);
        curvePrev1[i] = channelLanes(sl.curvePrev1, sr.curvePrev1);
        curvePrev2[i] = channelLanes(sl.curvePrev2, sr.curvePrev2);
        outputPrev[i] = channelLanes(sl.outputPrev, sr.outputPrev);
    }
    const __m128d feedbackGain = channelLanes(L.feedbackGain, R.feedbackGain);
    const __m128d feedbackPole = channelLanes(L.feedbackPole, R.feedbackPole);
    const __m128d couplingGain = channelLanes(L.couplingGain, R.couplingGain);
    const __m128d couplingPole = channelLanes(L.couplingPole, R.couplingPole);

    // The coefficients are read again only when advancePots computed them
    // anew: the cache was invalid, or a cached pot took a new value.
    __m128d a[6] = {}, b[6] = {};
    bool loaded = false;
    for (int32_t s = 0; s < n; ++s) {
        // These snapshots, taken before advancePots, let the test below see whether either
        // channel's coefficients were computed again in this frame. loaded forces a read on the
        // first frame.
        const bool leftStale = !L.cacheValid, rightStale = !R.cacheValid;
        const double leftDrivePot = L.cachedDrivePot, leftVolumePot = L.cachedVolumePot;
        const double rightDrivePot = R.cachedDrivePot, rightVolumePot = R.cachedVolumePot;
        L.advancePots(leftDriveStep, leftVolumeStep);
        R.advancePots(rightDriveStep, rightVolumeStep);
        if (!loaded || leftStale || rightStale || !fuzzlanes::sameBits(leftDrivePot, L.cachedDrivePot) ||
            !fuzzlanes::sameBits(leftVolumePot, L.cachedVolumePot) ||
            !fuzzlanes::sameBits(rightDrivePot, R.cachedDrivePot) ||
            !fuzzlanes::sameBits(rightVolumePot, R.cachedVolumePot)) {
            for (int k = 0; k < 6; ++k) {
                a[k] = channelLanes(L.cachedA[k], R.cachedA[k]);
                b[k] = channelLanes(L.cachedB[k], R.cachedB[k]);
            }
            loaded = true;
        }
        // Each sample sits in the low lane of its own register. unpacklo pairs them as (left,
        // right), and the conversion widens those two to doubles.
        const __m128d x =
            _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(leftSamples[s]), _mm_set_ss(rightSamples[s])));
        // The sums run in the same left-to-right order as processInPlace's expressions, so each
        // lane rounds the same way.
        __m128d feedback = _mm_mul_pd(a[1], w1[0]);
        for (int k = 2; k < 6; ++k) feedback = _mm_add_pd(feedback, _mm_mul_pd(a[k], w1[k - 1]));
        const __m128d w = _mm_sub_pd(x, _mm_div_pd(feedback, a[0]));
        __m128d forward = _mm_mul_pd(b[0], w);
        for (int k = 1; k < 6; ++k) forward = _mm_add_pd(forward, _mm_mul_pd(b[k], w1[k - 1]));
        const __m128d y = _mm_div_pd(forward, a[0]);
        for (int k = 4; k > 0; --k) w1[k] = w1[k - 1];
        w1[0] = fuzzlanes::flushTiny(w);

        __m128d e = y;
        __m128d ePrev = networkOutput;
        networkOutput = fuzzlanes::flushTiny(y);
        for (int i = 0; i < 3; ++i) {
            const __m128d u = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(kLowPassInput), _mm_add_pd(e, ePrev)),
                                         _mm_mul_pd(_mm_set1_pd(kLowPassPole), lowPassPrev[i]));
            const __m128d v = _mm_sub_pd(_mm_sub_pd(u, _mm_mul_pd(_mm_set1_pd(kTwoPole1), twoPolePrev1[i])),
                                         _mm_mul_pd(_mm_set1_pd(kTwoPole2), twoPolePrev2[i]));
            const __m128d l = _mm_mul_pd(
                _mm_set1_pd(kTwoPoleGain),
                _mm_add_pd(_mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(2.0), twoPolePrev1[i])), twoPolePrev2[i]));
            const __m128d f = _mm_add_pd(_mm_mul_pd(feedbackGain, _mm_add_pd(curvePrev1[i], curvePrev2[i])),
                                         _mm_mul_pd(feedbackPole, feedbackPrev[i]));
            const __m128d W = _mm_sub_pd(fuzzlanes::lookup(_mm_add_pd(_mm_add_pd(l, f), _mm_set1_pd(kBias))),
                                         _mm_set1_pd(kRestLevel));
            const __m128d h = _mm_add_pd(_mm_mul_pd(couplingGain, _mm_sub_pd(W, curvePrev1[i])),
                                         _mm_mul_pd(couplingPole, outputPrev[i]));
            lowPassPrev[i] = fuzzlanes::flushTiny(u);
            twoPolePrev2[i] = twoPolePrev1[i];
            twoPolePrev1[i] = fuzzlanes::flushTiny(v);
            feedbackPrev[i] = fuzzlanes::flushTiny(f);
            curvePrev2[i] = curvePrev1[i];
            curvePrev1[i] = W;
            ePrev = outputPrev[i];
            e = h;
            outputPrev[i] = fuzzlanes::flushTiny(h);
        }

        const float outLeft = static_cast<float>(_mm_cvtsd_f64(e));
        const float outRight = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(e, e)));
        const bool leftFailed = !std::isfinite(outLeft) || !std::isfinite(_mm_cvtsd_f64(y));
        const bool rightFailed =
            !std::isfinite(outRight) || !std::isfinite(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
        leftSamples[s] = outLeft;
        rightSamples[s] = outRight;
        if (leftFailed || rightFailed) {
            // As in processInPlace: that channel starts again from rest.
            const __m128d keep =
                _mm_castsi128_pd(_mm_set_epi64x(rightFailed ? 0 : -1LL, leftFailed ? 0 : -1LL));
            // keep is all ones in a surviving lane and 0 in a failed one. With only the left
            // channel failed it is (0, all ones), so every register state loses lane 0 and keeps
            // lane 1.
            for (int k = 0; k < 5; ++k) w1[k] = _mm_and_pd(w1[k], keep);
            networkOutput = _mm_and_pd(networkOutput, keep);
            for (int i = 0; i < 3; ++i) {
                lowPassPrev[i] = _mm_and_pd(lowPassPrev[i], keep);
                twoPolePrev1[i] = _mm_and_pd(twoPolePrev1[i], keep);
                twoPolePrev2[i] = _mm_and_pd(twoPolePrev2[i], keep);
                feedbackPrev[i] = _mm_and_pd(feedbackPrev[i], keep);
                curvePrev1[i] = _mm_and_pd(curvePrev1[i], keep);
                curvePrev2[i] = _mm_and_pd(curvePrev2[i], keep);
                outputPrev[i] = _mm_and_pd(outputPrev[i], keep);
            }
            // The register states are what gets written back. Here clearState matters for the
            // channel's pots and coefficient cache, which the next frame's advancePots reads.
            if (leftFailed) {
                L.clearState();
                leftSamples[s] = 0.0f;
            }
            if (rightFailed) {
                R.clearState();
                rightSamples[s] = 0.0f;
            }
        }
    }

    // The channels get their run states back only here. Until now their stage fields held the
    // values from before the run.
    for (int k = 0; k < 5; ++k) storeChannelLanes(L.inputHistory[k], R.inputHistory[k], w1[k]);
    storeChannelLanes(L.networkOutput, R.networkOutput, networkOutput);
    for (int i = 0; i < 3; ++i) {
        FuzzStage& sl = L.stages[i];
        FuzzStage& sr = R.stages[i];
        storeChannelLanes(sl.lowPassPrev, sr.lowPassPrev, lowPassPrev[i]);
        storeChannelLanes(sl.twoPolePrev1, sr.twoPolePrev1, twoPolePrev1[i]);
        storeChannelLanes(sl.twoPolePrev2, sr.twoPolePrev2, twoPolePrev2[i]);
        storeChannelLanes(sl.feedbackPrev, sr.feedbackPrev, feedbackPrev[i]);
        storeChannelLanes(sl.curvePrev1, sr.curvePrev1, curvePrev1[i]);
        storeChannelLanes(sl.curvePrev2, sr.curvePrev2, curvePrev2[i]);
        storeChannelLanes(sl.outputPrev, sr.outputPrev, outputPrev[i]);
    }
}

} // namespace Larkvane
