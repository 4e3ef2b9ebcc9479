#pragma once
// Peak and RMS levels of interleaved audio, in dBFS.

#include <string>
#include <vector>

namespace Larkvane {

struct SignalLevels {
    double peak = 0.0; // linear
    double rms = 0.0;  // linear, over all channels
};

SignalLevels measureLevels(const std::vector<double>& samples);

// "-3.01 dBFS"; silence reads "-inf dBFS". Always with a '.' decimal point.
std::string dbfsText(double linear);

} // namespace Larkvane
