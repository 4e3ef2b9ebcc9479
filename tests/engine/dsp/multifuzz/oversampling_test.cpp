/*
 * Tests the oversampling filter record and the routines that design its taps: the record layout
 * for each factor, the decimator's frequency response, the interpolator's polyphase sums, a full
 * interpolate-then-decimate round trip, clearing, refusal of bad design input, and the Bessel,
 * Kaiser and sinc helpers. The helpers design a record for each factor and capture the decimator's
 * impulse response by feeding one unit sample followed by zeros. They also evaluate that response
 * as a sum over complex exponentials in dB, and drive a block through the filters in the same
 * order as the channel. Each test designs its own record, so no filter state is shared between
 * tests.
 */
#include "engine/dsp/multifuzz/OversamplingDesign.h"
#include "engine/dsp/multifuzz/OversamplingFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

// A record of the given factor, designed as the Multi Fuzz channel does.
std::unique_ptr<OversamplingFir> designedFir(uint32_t factor)
{
    auto fir = std::make_unique<OversamplingFir>(factor);
    switch (factor) {
    case 2: designOversamplingFir2x(*fir, 0.5f); break;
    case 4: designOversamplingFir4x(*fir, 0.5f); break;
    // Any factor other than 2 or 4, including unknown ones, gets the 8x design.
    default: designOversamplingFir8x(*fir, 0.5f); break;
    }
    return fir;
}

// Impulse response of the decimator, one result per oversampled sample.
std::vector<double> decimatorImpulseResponse(OversamplingFir& fir)
{
    std::vector<double> response;
    // Eight extra samples past the ring length show that the impulse has left the ring;
    // ImpulseResponseIsTheTapsNewestFirst expects those outputs to be zero.
    for (uint32_t k = 0; k < fir.decimatorLength() + 8; ++k) {
        const float x = k == 0 ? 1.0f : 0.0f;
        // The 2x record uses the 32-tap decimator and 4x and 8x use the 64-tap one, matching the
        // tap counts in the layout rows.
        response.push_back(fir.factor == 2 ? decimate32Tap(fir, x) : decimate64Tap(fir, x));
    }
    return response;
}

// Gain in dB at a frequency given as a fraction of the base sample rate.
double gainDb(const std::vector<double>& h, uint32_t factor, double baseFraction)
{
    std::complex<double> sum = 0.0;
    // Converts a base-rate fraction to radians per oversampled sample, for example factor 4 at
    // 0.25 gives 2π·0.0625 = π/8.
    const double omega = 2.0 * kPi * baseFraction / factor;
    for (size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -omega * static_cast<double>(k));
    // An exact null would give log10(0), which is negative infinity; the stopband checks still
    // pass on that value.
    return 20.0 * std::log10(std::abs(sum));
}

// Runs a block through interpolation and decimation, as the channel does.
std::vector<float> resample(OversamplingFir& fir, const std::vector<float>& in)
{
    const uint32_t L = fir.factor;
    std::vector<float> up(in.size() * L);
    interpolateOversampled(fir, in.data(), static_cast<int32_t>(in.size()), up.data());
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Only the first of each L oversampled values yields an output. The other L−1 are pushed
        // into the ring afterwards, so the next output also sees them; this keeps the 1-in-L
        // decimation phase of the channel.
        out[i] = L == 2 ? decimate32Tap(fir, up[i * L]) : decimate64Tap(fir, up[i * L]);
        for (uint32_t j = 1; j < L; ++j) decimatorPush(fir, up[i * L + j]);
    }
    return out;
}

// Sums (x²/4)^k/(k!)² by updating each term from the previous one. Because only x² appears,
// negative x gives the same result as positive x.
double besselI0Series(double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x * x / 4.0) / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

} // namespace

TEST(OversamplingFirLayout, MasksAndLengthsPerFactor)
{
    struct Row {
        uint32_t requested, factor, historyMask, decimatorMask, taps;
    };
    // Fields are requested factor, resolved factor, masks and tap count. The counts equal
    // (historyMask+1)·factor: 16·2=32, 16·4=64, 8·8=64.
    const Row rows[] = {
        {2, 2, 15, 31, 32}, {4, 4, 15, 63, 64}, {8, 8, 7, 63, 64},
        {3, 2, 15, 31, 32}, {0, 2, 15, 31, 32}, // unknown factors fall back to 2x
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.requested);
        OversamplingFir fir(r.requested);
        EXPECT_EQ(fir.factor, r.factor);
        EXPECT_EQ(fir.historyMask, r.historyMask);
        EXPECT_EQ(fir.decimatorMask, r.decimatorMask);
        EXPECT_EQ(fir.interpolatorTapCount(), r.taps);
        EXPECT_EQ(fir.historyIndex, 0u);
        EXPECT_EQ(fir.decimatorIndex, 0u);
        for (uint32_t k = 0; k < fir.historyLength(); ++k) EXPECT_EQ(fir.history[k], 0.0f);
        for (float v : fir.decimatorRing) EXPECT_EQ(v, 0.0f);
    }
}

TEST(OversamplingDecimator, ResponseFiguresAtEveryFactor)
{
    struct Row {
        uint32_t factor;
        double fraction, expectedDb, toleranceDb;
    };
    // Every factor is about −6 dB at a quarter of the base rate. The deep stopband rows get looser
    // tolerances because small gains move a lot in dB.
    const Row rows[] = {
        {2, 0.25, -6.0, 0.1}, {4, 0.25, -6.0, 0.1},  {8, 0.25, -6.0, 0.1},  {2, 0.20, -1.6, 0.1},
        {4, 0.20, -1.6, 0.1}, {2, 0.35, -34.0, 1.5}, {4, 0.35, -34.0, 1.5}, {8, 0.10, -0.6, 0.1},
        {8, 0.20, -3.3, 0.1}, {8, 0.40, -24.0, 0.6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.factor << "x at " << r.fraction);
        auto fir = designedFir(r.factor);
        const auto h = decimatorImpulseResponse(*fir);
        EXPECT_NEAR(gainDb(h, r.factor, r.fraction), r.expectedDb, r.toleranceDb);
    }
}

TEST(OversamplingDecimator, PassbandAndStopbandLimits)
{
    struct Row {
        uint32_t factor;
        double passEnd, passDeviationDb, stopStart, stopDb;
    };
    const Row rows[] = {
        {2, 0.15, 0.2, 0.4, -60.0},
        {4, 0.15, 0.2, 0.4, -60.0},
        {8, 0.1, 0.6, 0.5, -55.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.factor);
        auto fir = designedFir(r.factor);
        const auto h = decimatorImpulseResponse(*fir);
        // 0 dB at DC within 1e-5 means the decimator taps sum to 1.
        EXPECT_NEAR(gainDb(h, r.factor, 0.0), 0.0, 1e-5);
        // The frequency accumulates in steps of 0.005, so rounding decides whether passEnd itself
        // is tested.
        for (double f = 0.0; f <= r.passEnd; f += 0.005)
            EXPECT_LE(std::fabs(gainDb(h, r.factor, f)), r.passDeviationDb) << f;
        // Up to the oversampled Nyquist frequency.
        for (double f = r.stopStart; f <= 0.5 * r.factor; f += 0.002)
            EXPECT_LT(gainDb(h, r.factor, f), r.stopDb) << f;
    }
}

TEST(OversamplingDecimator, ImpulseResponseIsTheTapsNewestFirst)
{
    for (uint32_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        auto fir = designedFir(factor);
        const auto h = decimatorImpulseResponse(*fir);
        double sum = 0.0;
        for (uint32_t k = 0; k < fir->decimatorLength(); ++k) {
            // Exact equality holds because each output is one tap times 1.0 plus products with
            // zero, so output k is tap k.
            EXPECT_EQ(h[k], fir->decimatorTaps[k]);
            sum += h[k];
        }
        for (size_t k = fir->decimatorLength(); k < h.size(); ++k)
            EXPECT_EQ(h[k], 0.0); // the impulse has left the ring
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

TEST(OversamplingInterpolator, EveryPhasePassesDcWithUnitGain)
{
    for (uint32_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        auto fir = designedFir(factor);
        for (uint32_t j = 0; j < factor; ++j) {
            double phaseSum = 0.0;
            // Phase j uses taps j, j+L, j+2L and so on. A sum of 1 in every phase means a constant
            // input is reproduced at every oversampled position.
            for (uint32_t m = 0; m < fir->historyLength(); ++m)
                phaseSum += fir->interpolatorTaps[m * factor + j];
            EXPECT_NEAR(phaseSum, 1.0, 1e-4) << "phase " << j;
        }
    }
}

TEST(OversamplingInterpolator, TwoTimesTapsVanishAtMultiplesOfPi)
{
    auto fir = designedFir(2);
    const float* taps = fir->interpolatorTaps.get();
    // These indices lie 4, 8, 12 and 16 taps from the centre tap 16. A bound of 1e-15 requires
    // them to be essentially zero in float.
    for (int k : {0, 4, 8, 12, 20, 24, 28}) EXPECT_LT(std::fabs(taps[k]), 1e-15) << k;
    for (int k = 0; k < 32; ++k) {
        if (k != 16) EXPECT_LT(taps[k], taps[16]) << k;
    }
}

TEST(OversamplingRoundTrip, ConstantPassesWithUnitGainOnceFilled)
{
    for (uint32_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        auto fir = designedFir(factor);
        const auto out = resample(*fir, std::vector<float>(200, 0.7f));
        // The first 100 outputs are skipped so the history and the ring fill first; the tolerance
        // is relative to 0.7.
        for (size_t i = 100; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.7f, 0.7f * 1e-4) << i;
    }
}

TEST(OversamplingRoundTrip, SilenceStaysExactlyZeroAfterClear)
{
    for (uint32_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        auto fir = designedFir(factor);
        // A fresh record must give exact zeros. The noise then dirties both rings, so exact zeros
        // after clearing prove that every stored value was zeroed, not only that the indices were
        // reset.
        for (float v : resample(*fir, std::vector<float>(64, 0.0f))) EXPECT_EQ(v, 0.0f);
        std::vector<float> noise(64);
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(0.37f * static_cast<float>(i));
        resample(*fir, noise);
        clearOversamplingFir(*fir);
        EXPECT_EQ(fir->historyIndex, 0u);
        EXPECT_EQ(fir->decimatorIndex, 0u);
        for (float v : resample(*fir, std::vector<float>(64, 0.0f))) EXPECT_EQ(v, 0.0f);
    }
}

TEST(OversamplingDesign, RefusesMismatchedRecordAndBadCutoff)
{
    // A 4x design on the shorter 2x record would write past its taps.
    auto fir = designedFir(2);
    // Snapshot of the 32 interpolator taps. The 4x and 8x designs on this 2x record, and zero,
    // negative, NaN and infinite cutoffs, must all leave them unchanged.
    const std::vector<float> before(fir->interpolatorTaps.get(), fir->interpolatorTaps.get() + 32);
    designOversamplingFir4x(*fir, 0.5f);
    designOversamplingFir8x(*fir, 0.5f);
    for (float cutoff : {0.0f, -0.5f, NAN, INFINITY}) designOversamplingFir2x(*fir, cutoff);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(fir->interpolatorTaps[k], before[k]) << k;
}

TEST(OversamplingDesign, BesselI0MatchesItsSeries)
{
    // The values lie on both sides of 3.75 and include −6.4 to check that the function is even;
    // the tolerance is relative to the series value.
    for (double x : {0.0, 0.5, 1.0, 3.7, 3.75, 3.8, 6.4, -6.4, 10.0, 20.0}) {
        const double expected = besselI0Series(x);
        EXPECT_NEAR(besselI0(x), expected, 2e-7 * expected) << x;
    }
    // 6.4 is the β used by the window tests below.
    EXPECT_NEAR(besselI0(6.4), 96.96, 0.01);
}

TEST(OversamplingDesign, KaiserWindowShape)
{
    // At the window ends the Kaiser argument is zero and I0(0)=1, so the edge value is 1/I0(β).
    const double edge = 1.0 / besselI0(6.4); // about 0.0103
    for (int32_t n : {32, 64}) {
        SCOPED_TRACE(n);
        std::vector<float> w(n, 1.0f);
        // The buffer is preset to 1.0 because the window multiplies existing values, as the
        // single-tap case with 2.0 shows.
        kaiserWindow(w.data(), n, 6.4, 1.0);
        EXPECT_NEAR(w[0], edge, 1e-6);
        EXPECT_NEAR(w[n - 1], edge, 1e-6);
        for (int32_t k = 0; k < n; ++k) EXPECT_FLOAT_EQ(w[k], w[n - 1 - k]) << k;
        // With even n no sample falls on the exact centre, so even the middle value stays below 1.
        EXPECT_LT(w[n / 2], 1.0f);
    }
    std::vector<float> w32(32, 1.0f);
    kaiserWindow(w32.data(), 32, 6.4, 1.0);
    EXPECT_NEAR(w32[15], 0.997, 5e-4);

    float single = 2.0f;
    kaiserWindow(&single, 1, 6.4, 1.0);
    EXPECT_FLOAT_EQ(single, 2.0f); // one tap: window value 1
    float untouched = 3.0f;
    kaiserWindow(&untouched, 0, 6.4, 1.0);
    EXPECT_EQ(untouched, 3.0f);
}

TEST(OversamplingDesign, SincTableFromSineRecursion)
{
    struct Row {
        double omega;
        int32_t n;
    };
    const Row rows[] = {{kPi / 4, 32}, {kPi / 8, 64}, {kPi / 16, 64}, {0.3, 7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        // The buffer has n+1 entries with a −5 sentinel to catch any write at index n.
        std::vector<float> taps(r.n + 1, -5.0f);
        generateSincTable(r.omega, taps.data(), r.n);
        const int32_t centre = r.n / 2;
        // The centre n/2 holds the sinc limit of exactly 1; for odd n=7 the centre is 3. The other
        // taps must match sin θ/θ within 1e-7, despite the recursion.
        EXPECT_EQ(taps[centre], 1.0f);
        for (int32_t k = 0; k < r.n; ++k) {
            if (k == centre) continue;
            const double theta = (k - centre) * r.omega;
            EXPECT_NEAR(taps[k], std::sin(theta) / theta, 1e-7) << k;
        }
        EXPECT_EQ(taps[r.n], -5.0f); // nothing written past n
    }
    float untouched = 4.0f;
    // With n=0 nothing is written.
    generateSincTable(0.5, &untouched, 0);
    EXPECT_EQ(untouched, 4.0f);
}
