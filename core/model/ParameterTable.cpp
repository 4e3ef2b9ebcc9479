#include "core/model/ParameterTable.h"

#include <cmath>

namespace Larkvane {
namespace {

struct Row {
    const char* name;
    const char* unit;
    double min;
    double max;
    double def;
    bool logarithmic;
    bool toggle;
};

constexpr Row kGlobalRows[7] = {
    {"Bypass", "", 0.0, 1.0, 0.0, false, true},
    {"Input gain", "dB", -24.0, 24.0, 0.0, false, false},
    {"Output gain", "dB", -24.0, 24.0, 0.0, false, false},
    {"Mix", "%", 0.0, 100.0, 100.0, false, false},
    {"Crossover 1", "Hz", 40.0, 500.0, 150.0, true, false},
    {"Crossover 2", "Hz", 500.0, 4000.0, 1000.0, true, false},
    {"Crossover 3", "Hz", 4000.0, 16000.0, 6000.0, true, false},
};

constexpr Row kBandRows[kParamsPerBand] = {
    {"Threshold", "dB", -60.0, 0.0, -18.0, false, false},
    {"Ratio", ":1", 1.0, 20.0, 3.0, true, false},
    {"Attack", "ms", 0.1, 200.0, 15.0, true, false},
    {"Release", "ms", 10.0, 2000.0, 150.0, true, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, false, false},
    {"Makeup", "dB", -12.0, 24.0, 0.0, false, false},
    {"Solo", "", 0.0, 1.0, 0.0, false, true},
    {"Band bypass", "", 0.0, 1.0, 0.0, false, true},
    {"Distortion type", "", 0.0, 32.0, 0.0, false, false},
    {"Post compression", "", 0.0, 1.0, 0.0, false, true},
    {"Drive / Reduce", "%", 0.0, 100.0, 50.0, false, false},
    {"Distortion mix", "%", 0.0, 100.0, 100.0, false, false},
    {"Distortion output", "dB", -24.0, 12.0, 0.0, false, false},
};

constexpr Row kReductionRow = {"", "dB", 0.0, 60.0, 0.0, false, false};
constexpr Row kInputPeakRow = {"Input peak", "dB", -90.0, 12.0, -90.0, false, false};
constexpr Row kOutputPeakRow = {"Output peak", "dB", -90.0, 12.0, -90.0, false, false};

ParameterDescriptor fromRow(const Row& row, std::string name)
{
    ParameterDescriptor d;
    d.name = std::move(name);
    d.unit = row.unit;
    d.min = row.min;
    d.max = row.max;
    d.defaultValue = row.def;
    d.logarithmic = row.logarithmic;
    d.toggle = row.toggle;
    return d;
}

} // namespace

ParameterDescriptor describeParameter(int32_t id)
{
    if (id < 0) id = 0;
    if (id <= kCrossover3Id) return fromRow(kGlobalRows[id], kGlobalRows[id].name);
    if (id <= kLastBandId) {
        const Row& row = kBandRows[bandParamOfId(id)];
        return fromRow(row, "Band " + std::to_string(bandOfId(id) + 1) + " " + row.name);
    }
    if (id < kInputPeakId) return fromRow(kReductionRow, "Band " + std::to_string(id - 58) + " reduction");
    if (id == kInputPeakId) return fromRow(kInputPeakRow, kInputPeakRow.name);
    return fromRow(kOutputPeakRow, kOutputPeakRow.name);
}

double plainToNormalized(int32_t id, double plain)
{
    const ParameterDescriptor d = describeParameter(id);
    // Written as "unless" tests so a NaN lands on max.
    if (!(plain < d.max)) plain = d.max;
    if (!(plain > d.min)) plain = d.min;
    const double n =
        d.logarithmic ? std::log(plain / d.min) / std::log(d.max / d.min) : (plain - d.min) / (d.max - d.min);
    if (!std::isfinite(n)) return 0.0;
    if (!(n < 1.0)) return 1.0;
    if (!(n > 0.0)) return 0.0;
    return n;
}

double normalizedToPlain(int32_t id, double n)
{
    const ParameterDescriptor d = describeParameter(id);
    if (!std::isfinite(n)) n = 0.0;
    if (!(n < 1.0)) n = 1.0;
    if (!(n > 0.0)) n = 0.0;
    if (isDistortionTypeId(id)) return static_cast<double>(static_cast<int32_t>(std::round(n * 32.0)));
    if (d.toggle) return n >= 0.5 ? 1.0 : 0.0;
    if (d.logarithmic) return d.min * std::pow(d.max / d.min, n);
    return d.min + (d.max - d.min) * n;
}

double defaultNormalized(int32_t id) { return plainToNormalized(id, describeParameter(id).defaultValue); }

} // namespace Larkvane
