/*
 * Turns an array of per-band dB levels, one float per analyser band, into text. spectrumChart
 * takes the loudest of each group of neighbouring bands as one column, draws rows of '#' and '.'
 * from the top level down, and adds a frequency axis whose labels are placed by columnOf and
 * placeLabel. spectrumCsv lists every band with its centre frequency. Every printed number comes
 * from fixedText or from std::to_string of an integer, so no locale decimal comma can appear.
 */
#include "tools/SpectrumReport.h"

#include "core/model/SpectrumAnalyser.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Larkvane {

namespace {

// With 256 bands and 32 columns each column covers 8 bands; any bands beyond columns times this
// quotient are not drawn.
constexpr uint32_t kBandsPerColumn = SpectrumAnalyser::kBands / kSpectrumChartColumns;
constexpr int kTopRowDb = 0;
constexpr int kRowStepDb = 12;
constexpr int kRows = 8;

// Places `label` at `column` of the axis text unless it would overlap.
void placeLabel(std::string& axis, size_t column, const std::string& label)
{
    // A label that would run past the right edge is pulled back to end at it: "20k" asked for at
    // column 32 of 32 starts at column 29.
    if (column + label.size() > axis.size()) column = axis.size() - label.size();
    // The cell just before the label is checked too, so labels always keep at least one space
    // between them; a label that would touch or overlap an earlier one is left out.
    for (size_t i = (column > 0 ? column - 1 : 0); i < column + label.size(); ++i)
        if (axis[i] != ' ') return;
    axis.replace(column, label.size(), label);
}

// Chart column that holds the band centred on `hz`.
size_t columnOf(double hz)
{
    // A log scale from 20 Hz at band 0 to 20 kHz at band 255, since log10(1000) is 3: 200 Hz gives
    // band 85, which is column 10, and 2 kHz gives band 170, which is column 21.
    const double band = 255.0 * std::log10(hz / 20.0) / 3.0;
    return static_cast<size_t>(band) / kBandsPerColumn;
}

} // namespace

std::string fixedText(double value, int decimals)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // std::to_chars ignores the locale; it fails only when the fixed text does not fit in the
    // 64-character buffer, for example a value near 1e70, and "nan" is returned then.
    if (end.ec != std::errc()) return "nan";
    return std::string(text, end.ptr);
}

std::string spectrumChart(const float* levels)
{
    float columns[kSpectrumChartColumns];
    for (uint32_t c = 0; c < kSpectrumChartColumns; ++c) {
        const float* first = levels + c * kBandsPerColumn;
        // A column shows its loudest band, so one narrow peak stays visible after the bands are
        // folded together.
        columns[c] = *std::max_element(first, first + kBandsPerColumn);
    }
    std::string chart;
    for (int row = 0; row < kRows; ++row) {
        // Rows go 0, -12, ... down to -84 dB.
        const int rowDb = kTopRowDb - row * kRowStepDb;
        std::string label = std::to_string(rowDb);
        // Right-aligns the row label in 4 characters, so "-84" becomes " -84" and every bar starts
        // at the same column.
        chart += std::string(4 - std::min<size_t>(4, label.size()), ' ') + label + " |";
        for (float level : columns)
            chart += level >= rowDb ? '#' : level > rowDb - kRowStepDb / 2 ? '.' : ' ';
        chart += "|\n";
    }
    // The bottom rule is as wide as the chart, with one '+' at each end lining up with the row's
    // '|' characters.
    chart += "  dB +" + std::string(kSpectrumChartColumns, '-') + "+\n";
    std::string axis(kSpectrumChartColumns, ' ');
    // Labels are placed left to right, so a later label that would collide gives way to an earlier
    // one.
    placeLabel(axis, 0, "20");
    placeLabel(axis, columnOf(200.0), "200");
    placeLabel(axis, columnOf(2000.0), "2k");
    // Asking for the far edge puts "20k" flush right, through the clamp in placeLabel.
    placeLabel(axis, kSpectrumChartColumns, "20k");
    // The "  Hz  " prefix is 6 characters, the same as a 4-character row label plus " |", so each
    // axis label sits under its columns.
    chart += "  Hz  " + axis + "\n";
    return chart;
}

std::string spectrumCsv(const float* levels)
{
    std::string csv = "band,frequency_hz,level_db\n";
    // One line per band in band order, with the frequency at 3 decimals and the level at 2.
    for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b)
        csv += std::to_string(b) + "," + fixedText(spectrumBandCentre(b), 3) + "," + fixedText(levels[b], 2) +
               "\n";
    return csv;
}

} // namespace Larkvane
