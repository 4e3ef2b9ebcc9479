#pragma once
// Peak and RMS levels of interleaved audio, in dBFS.

#include <cstddef>
#include <string>
#include <vector>

namespace Larkvane {

struct SignalLevels {
    double peak = 0.0; // linear
    double rms = 0.0;  // linear, over all channels
};

SignalLevels measureLevels(const std::vector<double>& samples);

// The same levels gathered block by block.
class SignalLevelMeter {
public:
    void add(const double* samples, size_t count);
    SignalLevels levels() const;

private:
    double peak = 0.0;
    double sum = 0.0;
    size_t count = 0;
};

// "-3.01 dBFS"; silence reads "-inf dBFS". Always with a '.' decimal point.
std::string dbfsText(double linear);

} // namespace Larkvane
