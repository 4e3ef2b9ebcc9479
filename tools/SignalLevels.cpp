/*
 * Accumulates peak and RMS over any number of runs of samples, and formats linear levels as dBFS
 * text with two decimals.
 */
#include "tools/SignalLevels.h"

#include <cmath>
#include <cstdio>

namespace Larkvane {

void SignalLevelMeter::add(const double* samples, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const double a = std::fabs(samples[i]);
        // A NaN sample makes the peak NaN, and it stays NaN because no later comparison is true.
        // The sum becomes NaN as well.
        if (a > peak || std::isnan(a)) peak = a;
        sum += samples[i] * samples[i];
    }
    count += n;
}

SignalLevels SignalLevelMeter::levels() const
{
    SignalLevels levels;
    // With no samples, default SignalLevels are returned.
    if (count == 0) return levels;
    levels.peak = peak;
    levels.rms = std::sqrt(sum / static_cast<double>(count));
    return levels;
}

SignalLevels measureLevels(const std::vector<double>& samples)
{
    SignalLevelMeter meter;
    meter.add(samples.data(), samples.size());
    return meter.levels();
}

std::string dbfsText(double linear)
{
    if (std::isnan(linear)) return "nan dBFS";
    // NaN is handled first because it would also fail this test. Zero and negative values read as
    // -inf.
    if (!(linear > 0.0)) return "-inf dBFS";
    // Integer arithmetic keeps the text free of the C library's locale.
    const double db = 20.0 * std::log10(linear);
    // An infinite linear value gives "inf dBFS".
    if (!std::isfinite(db)) return db > 0 ? "inf dBFS" : "-inf dBFS";
    // Example: linear 0.5 gives -6.0206 dB, so -602 hundredths and "-6.02 dBFS". A level that
    // rounds to 0 hundredths prints "0.00" without a sign.
    const long long hundredths = std::llround(db * 100.0);
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%02lld dBFS", hundredths < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
    return text;
}

} // namespace Larkvane
