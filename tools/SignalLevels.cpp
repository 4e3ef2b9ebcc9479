#include "tools/SignalLevels.h"

#include <cmath>
#include <cstdio>

namespace Larkvane {

SignalLevels measureLevels(const std::vector<double>& samples)
{
    SignalLevels levels;
    if (samples.empty()) return levels;
    double sum = 0.0;
    for (double s : samples) {
        const double a = std::fabs(s);
        if (a > levels.peak || std::isnan(a)) levels.peak = a;
        sum += s * s;
    }
    levels.rms = std::sqrt(sum / static_cast<double>(samples.size()));
    return levels;
}

std::string dbfsText(double linear)
{
    if (std::isnan(linear)) return "nan dBFS";
    if (!(linear > 0.0)) return "-inf dBFS";
    // Integer arithmetic keeps the text free of the C library's locale.
    const double db = 20.0 * std::log10(linear);
    if (!std::isfinite(db)) return db > 0 ? "inf dBFS" : "-inf dBFS";
    const long long hundredths = std::llround(db * 100.0);
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%02lld dBFS", hundredths < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
    return text;
}

} // namespace Larkvane
