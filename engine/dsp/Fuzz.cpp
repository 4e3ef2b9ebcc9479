/*
 * Simulates one channel of a fuzz circuit, sample by sample. setSampleRate limits the rate, turns
 * the analogue input network into digital coefficients kept as quadratics in the drive pot,
 * derives the feedback and coupling filter coefficients, and clears all state; the constructor
 * runs it once, so a new object can process at once. processInPlace smooths both pots each sample,
 * runs the fifth-order network over inputHistory, then passes its output through the three stages
 * in turn, each with its own filter history. process copies the input buffer to the output buffer
 * and processes it there.
 */
#include "engine/dsp/Fuzz.h"

#include "engine/dsp/FuzzTransferTable.h"

#include <cmath>

namespace Larkvane {

namespace {

// Analogue prototype of the input network. Denominator D_j = c0 + c1 p + c2 p^2.
constexpr double kDenominator[6][3] = {
    {2.44402781742033e-9, 0.0, 0.0},
    {2.656153123652e-11, 5.372455272708e-10, -5.374658235516e-10},
    {4.590390102624e-14, 5.740924159251e-12, -5.767997924752e-12},
    {2.488033168886e-16, 3.645029410400e-15, -3.893829612999e-15},
    {2.493661089047e-23, 6.352704857916e-22, -6.602070913797e-22},
    {0.0, 1.166537735281e-30, -1.166537735281e-30},
};
// Numerator without its (1 - q) factor: N_j = c0 + c1 p + c2 p^2.
constexpr double kNumerator[6][3] = {
    {0.0, 0.0, 0.0},
    {0.0, 0.0, 0.0},
    {2.904055385557e-13, 0.0, 0.0},
    {6.321629239815e-14, -6.254333921227e-14, -6.729396349861e-16},
    {0.0, 2.981196959371e-21, -2.981196959371e-21},
    {0.0, 0.0, 0.0},
};

// Coefficient of z^-k in (1 - z^-1)^j (1 + z^-1)^(5 - j).
constexpr double bilinearTerm(int j, int k)
{
    // Builds the product in place: starting from 1, the first j passes multiply by (1 - z^-1) and
    // the rest by (1 + z^-1). Example: j = 0 gives 1, 5, 10, 10, 5, 1, so bilinearTerm(0, 1) is 5.
    double poly[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int n = 0; n < 5; ++n) {
        const double sign = n < j ? -1.0 : 1.0;
        // m runs downward so poly[m - 1] still holds the previous pass's value when it is added.
        for (int m = n + 1; m > 0; --m) poly[m] += sign * poly[m - 1];
    }
    return poly[k];
}

// Third-order Butterworth low-pass at fs / 2.1, the same at every rate.
constexpr double kLowPassInput = 0.9302847925323914;
constexpr double kLowPassPole = 0.8605695850647829;
constexpr double kTwoPole1 = 1.8405051250752198;
constexpr double kTwoPole2 = 0.8612942439318627;
constexpr double kTwoPoleGain = 0.9254498422517706;

// With l and f both 0 the lookup lands on the bias, and subtracting kRestLevel brings W back to
// about 0, so a silent stage stays silent.
constexpr double kBias = -3.571981;
constexpr double kRestLevel = 117.70440740740739; // curve value at the bias
// Each sample a pot keeps 0.993 of itself and adds 0.007 of its target; from 0 toward a target of
// 0.5 it reaches 0.0035 after one sample.
constexpr double kPotSmoothing = 0.993;

// Decaying filter states are flushed to 0 so silence never runs on denormals.
inline double flushTiny(double x) { return std::fabs(x) < 1e-24 ? 0.0 : x; }

inline double limitUnit(float v)
{
    if (!(v >= 0.0f)) return 0.0; // also catches NaN
    return v > 1.0f ? 1.0 : static_cast<double>(v);
}

} // namespace

Fuzz::Fuzz() { setSampleRate(kDefaultSampleRate); }

void Fuzz::setSampleRate(double fs)
{
    // Example: 48000.7 becomes 48000 Hz; NaN, infinity or 0 fall back to 44100; other rates
    // outside the range are pinned to its ends.
    double rate = kDefaultSampleRate;
    if (fs > 0.0 && std::isfinite(fs))
        rate = fs < kMinSampleRate ? kMinSampleRate : (fs > kMaxSampleRate ? kMaxSampleRate : fs);
    // Limited first, so the conversion to whole hertz is always defined.
    sampleRateHz = static_cast<int32_t>(rate);
    sampleRate = static_cast<double>(sampleRateHz);

    // Bilinear transform with K = 2 fs: substituting s = K (1 - z^-1) / (1 + z^-1) into sum_j c_j
    // s^j and clearing (1 + z^-1)^5 gives the z^-k coefficient sum_j c_j K^j bilinearTerm(j, k).
    // Each power of p (index i) is kept apart.
    const double K = 2.0 * sampleRate;
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 3; ++i) {
            double den = 0.0, num = 0.0, power = 1.0;
            for (int j = 0; j < 6; ++j) {
                const double m = bilinearTerm(j, k) * power;
                den += kDenominator[j][i] * m;
                num += kNumerator[j][i] * m;
                power *= K;
            }
            networkDenominator[k][i] = den;
            networkNumerator[k][i] = num;
        }
    }

    // fb is 1 / tan of the prewarped cutoff angle; feedback sums the last two curve values
    // (low-pass), coupling differences them (high-pass).
    const double fb = 1.0 / std::tan(270.1769682087222 / sampleRate); // 86 Hz
    feedbackGain = 0.027 / (fb + 1.0);
    feedbackPole = -(1.0 - fb) / (fb + 1.0);
    const double cp = 1.0 / std::tan(97.38937226128358 / sampleRate); // 31 Hz
    couplingGain = (0.025 / (cp + 1.0)) * cp;
    couplingPole = -(1.0 - cp) / (cp + 1.0);

    clearState();
}

void Fuzz::clearState()
{
    drivePot = 0.0;
    volumePot = 0.0;
    for (double& w : inputHistory) w = 0.0;
    networkOutput = 0.0;
    for (FuzzStage& s : stages) s = FuzzStage{};
}

void Fuzz::networkCoefficients(double p, double q, double a[6], double b[6]) const
{
    const double open = 1.0 - q;
    for (int k = 0; k < 6; ++k) {
        a[k] = networkDenominator[k][0] + p * (networkDenominator[k][1] + p * networkDenominator[k][2]);
        b[k] = open * (networkNumerator[k][0] + p * (networkNumerator[k][1] + p * networkNumerator[k][2]));
    }
}

void Fuzz::processInPlace(float* samples, int32_t count)
{
    if (samples == nullptr || count <= 0) return;
    // Targets are read once per call, so drive and volume hold for the whole call; p glides toward
    // 1 - drive.
    const double driveStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(drive));
    const double volumeStep = (1.0 - kPotSmoothing) * (1.0 - limitUnit(volume));
    const FuzzTransferTable& table = kFuzzTransferTable;

    for (int32_t n = 0; n < count; ++n) {
        drivePot = kPotSmoothing * drivePot + driveStep;
        volumePot = kPotSmoothing * volumePot + volumeStep;

        double a[6], b[6];
        networkCoefficients(drivePot, volumePot, a, b);
        const double* w1 = inputHistory;
        // Direct form II: w is the input minus the weighted history, and both w and y are divided
        // by a[0] instead of normalising the coefficients.
        const double w = static_cast<double>(samples[n]) -
                         (a[1] * w1[0] + a[2] * w1[1] + a[3] * w1[2] + a[4] * w1[3] + a[5] * w1[4]) / a[0];
        const double y =
            (b[0] * w + b[1] * w1[0] + b[2] * w1[1] + b[3] * w1[2] + b[4] * w1[3] + b[5] * w1[4]) / a[0];
        for (int k = 4; k > 0; --k) inputHistory[k] = inputHistory[k - 1];
        inputHistory[0] = flushTiny(w);

        double e = y;
        double ePrev = networkOutput;
        networkOutput = flushTiny(y);
        for (FuzzStage& s : stages) {
            const double u = kLowPassInput * (e + ePrev) - kLowPassPole * s.lowPassPrev;
            const double v = u - kTwoPole1 * s.twoPolePrev1 - kTwoPole2 * s.twoPolePrev2;
            const double l = kTwoPoleGain * (v + 2.0 * s.twoPolePrev1 + s.twoPolePrev2);
            const double f = feedbackGain * (s.curvePrev1 + s.curvePrev2) + feedbackPole * s.feedbackPrev;
            const double W = fuzzTransferLookup(table, l + f + kBias) - kRestLevel;
            const double h = couplingGain * (W - s.curvePrev1) + couplingPole * s.outputPrev;
            s.lowPassPrev = flushTiny(u);
            s.twoPolePrev2 = s.twoPolePrev1;
            s.twoPolePrev1 = flushTiny(v);
            s.feedbackPrev = flushTiny(f);
            s.curvePrev2 = s.curvePrev1;
            s.curvePrev1 = W;
            // Taken before outputPrev is overwritten, so the next stage sees its input's previous
            // value.
            ePrev = s.outputPrev;
            e = h;
            s.outputPrev = flushTiny(h);
        }

        const float out = static_cast<float>(e);
        if (!std::isfinite(out) || !std::isfinite(y)) {
            // An infinite input can leave the output finite but the network
            // poisoned; start again from rest rather than stay silent.
            clearState();
            samples[n] = 0.0f;
            continue;
        }
        samples[n] = out;
    }
}

void Fuzz::process(float* const* buffers, int32_t count)
{
    if (buffers == nullptr || buffers[0] == nullptr || buffers[1] == nullptr || count <= 0) return;
    const float* input = buffers[0];
    float* output = buffers[1];
    if (output != input)
        for (int32_t n = 0; n < count; ++n) output[n] = input[n];
    processInPlace(output, count);
}

} // namespace Larkvane
