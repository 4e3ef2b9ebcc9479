#pragma once
// Text forms of the 256 display bands: a small terminal chart and a CSV
// table. Numbers always use "." as decimal point, whatever the locale.

#include <cstdint>
#include <string>

namespace Larkvane {

constexpr uint32_t kSpectrumChartColumns = 32;

// `decimals` digits after the point, "C"-locale style.
std::string fixedText(double value, int decimals);

// Rows from 0 dB down to -84 dB in 12 dB steps; each of the 32 columns is
// the highest of 8 neighbouring bands. '#' reaches the row's level, '.'
// comes within 6 dB of it. Ends with a frequency axis.
std::string spectrumChart(const float* levels);

// "band,frequency_hz,level_db" and one row per band.
std::string spectrumCsv(const float* levels);

} // namespace Larkvane
