// Every original type (Disto Fuzz, Rage Clip, OverDrive, Bit Reducer) at the drive extremes and the sample-rate extremes,
// fed a hot logarithmic sine sweep with a few non-finite samples mixed in.
#include "engine/dsp/clip/BitReducer.h"
#include "engine/dsp/fuzz/Fuzz.h"
#include "engine/dsp/clip/OverDrive.h"
#include "engine/dsp/clip/RageClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "core/model/MathConstants.h"

using namespace Larkvane;

namespace {

// Half a second from 20 Hz to just below half the rate, amplitude 8.
std::vector<float> hotSweep(double fs)
{
    // The sweep lasts fs/2 samples, half a second: 500 samples at 1000 Hz, 384000 at 768000 Hz.
    const int n = static_cast<int>(fs / 2);
    const double f0 = 20.0, f1 = 0.45 * fs;
    // f1 is 0.45·fs, so the sweep stays below Nyquist at any rate; rate is the per-sample log
    // growth that takes f0·exp(rate·i) up to f1 by the last sample, e.g. at 1000 Hz f1 = 450 and
    // rate = ln(22.5)/500 ≈ 0.00623.
    const double rate = std::log(f1 / f0) / n;
    std::vector<float> x(n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        // Phase is accumulated from the instantaneous frequency, so the rising frequency never
        // makes the waveform jump.
        phase += 2.0 * kPi * f0 * std::exp(rate * i) / fs;
        x[i] = 8.0f * static_cast<float>(std::sin(phase));
    }
    // The NaN and both infinities sit at a third, a half and two thirds of the way in, all before
    // the last quarter, so lastQuarterPeak shows whether each type keeps producing output after
    // them.
    x[n / 3] = std::numeric_limits<float>::quiet_NaN();
    x[n / 2] = std::numeric_limits<float>::infinity();
    x[2 * n / 3] = -std::numeric_limits<float>::infinity();
    return x;
}

// peak covers every output sample, finite is cleared by the first non-finite one, and
// lastQuarterPeak only covers samples past 3n/4.
struct Result {
    float peak = 0.0f;
    bool finite = true;
    float lastQuarterPeak = 0.0f;
};

void note(Result& r, float y, bool lastQuarter)
{
    if (!std::isfinite(y)) r.finite = false;
    r.peak = std::max(r.peak, std::fabs(y));
    if (lastQuarter) r.lastQuarterPeak = std::max(r.lastQuarterPeak, std::fabs(y));
}

Result runType(const std::string& type, double fs, float drive, const std::vector<float>& input)
{
    Result r;
    const size_t n = input.size();
    if (type == "Rage Clip") {
        RageClipState s;
        s.reset(fs);
        for (size_t i = 0; i < n; ++i) {
            float y = input[i];
            // Drive is written again before each one-sample call; the state object carries
            // everything else from sample to sample.
            s.drive = drive;
            processRageClip(s, &y, 1);
            note(r, y, i > 3 * n / 4);
        }
    } else if (type == "OverDrive") {
        OverDriveState s;
        s.reset(fs);
        for (size_t i = 0; i < n; ++i) {
            float y = input[i];
            s.drive = drive;
            processOverDrive(s, &y, 1);
            note(r, y, i > 3 * n / 4);
        }
    } else if (type == "Bit Reducer") {
        BitReducerState s;
        s.reset();
        for (size_t i = 0; i < n; ++i) {
            // The Bit Reducer runs stereo: the right channel gets the negated input, and both
            // outputs count toward the same Result.
            float l = input[i], rr = -input[i];
            s.holdLength = bitReducerHoldLength(drive);
            processBitReducer(s, &l, &rr, 1);
            note(r, l, i > 3 * n / 4);
            note(r, rr, i > 3 * n / 4);
        }
    } else {
        Fuzz f;
        f.setSampleRate(fs);
        for (size_t i = 0; i < n; ++i) {
            float y = input[i];
            f.drive = drive;
            f.processInPlace(&y, 1);
            note(r, y, i > 3 * n / 4);
        }
    }
    return r;
}

} // namespace

TEST(OriginalTypesSweep, FiniteAndBoundedAtExtremeDriveAndRates)
{
    struct Type {
        const char* name;
        float bound;
    };
    const Type types[] = {
        {"Disto Fuzz", 10.0f}, {"Rage Clip", 0.2f}, {"OverDrive", 10.0f}, {"Bit Reducer", 8.0f}};
    // Both rate extremes share one sweep per rate, run at drive 0 and drive 1 for every type.
    for (double fs : {1000.0, 768000.0}) {
        const std::vector<float> input = hotSweep(fs);
        for (const Type& t : types)
            for (float drive : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << t.name << " fs " << fs << " drive " << drive);
                const Result r = runType(t.name, fs, drive, input);
                EXPECT_TRUE(r.finite);
                EXPECT_LE(r.peak, t.bound);
                EXPECT_GT(r.lastQuarterPeak, 0.0f); // still sounding after the bad samples
            }
    }
}
