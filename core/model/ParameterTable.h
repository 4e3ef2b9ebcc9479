#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "core/model/DistortionTypeTable.h"

namespace Larkvane {

// Identifier layout of the 65 parameters.
constexpr int32_t kBypassId = 0;
constexpr int32_t kInputGainId = 1;
constexpr int32_t kOutputGainId = 2;
constexpr int32_t kMixId = 3;
constexpr int32_t kCrossover1Id = 4;
constexpr int32_t kCrossover2Id = 5;
constexpr int32_t kCrossover3Id = 6;
constexpr int32_t kNumCrossovers = 3;
constexpr int32_t kFirstBandId = 7;
constexpr int32_t kNumBands = 4;
constexpr int32_t kParamsPerBand = 13;
constexpr int32_t kLastBandId = kFirstBandId + kNumBands * kParamsPerBand - 1; // 58
constexpr int32_t kFirstReductionId = 59;                                      // 59..62
constexpr int32_t kInputPeakId = 63;
constexpr int32_t kOutputPeakId = 64;
constexpr int32_t kFirstMeterId = kFirstReductionId;
constexpr int32_t kNumMeters = 6;
constexpr int32_t kNumAutomatable = 59;
constexpr int32_t kNumParameters = 65;
// The type parameter's steps: a normalised type v is type round(kMaxDistortionType * v).
constexpr int32_t kMaxDistortionType = DistortionType::LastShaper;

static_assert(kLastBandId == 58, "band block ends at 58");
static_assert(kNumAutomatable + kNumMeters == kNumParameters, "65 parameters");

// Position k of a parameter inside its band's block of thirteen.
enum BandParam : int32_t {
    kBandThreshold = 0,
    kBandRatio = 1,
    kBandAttack = 2,
    kBandRelease = 3,
    kBandKnee = 4,
    kBandMakeup = 5,
    kBandSolo = 6,
    kBandBypass = 7,
    kBandDistortionType = 8,
    kBandPostCompression = 9,
    kBandDrive = 10,
    kBandDistortionMix = 11,
    kBandDistortionOutput = 12,
};

constexpr int32_t bandParameterId(int32_t band, int32_t k)
{
    return kFirstBandId + kParamsPerBand * band + k;
}
constexpr bool isBandParameterId(int32_t id) { return id >= kFirstBandId && id <= kLastBandId; }
// Only meaningful when isBandParameterId(id).
constexpr int32_t bandOfId(int32_t id) { return (id - kFirstBandId) / kParamsPerBand; }
constexpr int32_t bandParamOfId(int32_t id) { return (id - kFirstBandId) % kParamsPerBand; }
constexpr bool isDistortionTypeId(int32_t id)
{
    return isBandParameterId(id) && bandParamOfId(id) == kBandDistortionType;
}
constexpr bool isAutomatableId(int32_t id) { return id >= 0 && id < kNumAutomatable; }
constexpr bool isMeterId(int32_t id) { return id >= kFirstMeterId && id < kNumParameters; }

struct ParameterDescriptor {
    const char* name = ""; // UTF-8, static text
    const char* unit = ""; // static text, "" when there is no unit, never null
    double min = 0.0;      // plain units
    double max = 1.0;
    double defaultValue = 0.0;
    bool logarithmic = false; // normalised values map exponentially between min and max
    bool toggle = false;      // two states, plain 0 and 1
};

namespace ParameterTableRows {

// Fixed-size name storage, so the whole table is constant data that any
// thread (the audio thread included) may read.
struct Name {
    char text[32] = {};
};

struct Row {
    const char* name;
    const char* unit;
    double min;
    double max;
    double def;
    bool logarithmic;
    bool toggle;
};

inline constexpr Row kGlobal[kCrossover3Id + 1] = {
    {"Bypass", "", 0.0, 1.0, 0.0, false, true},
    {"Input gain", "dB", -24.0, 24.0, 0.0, false, false},
    {"Output gain", "dB", -24.0, 24.0, 0.0, false, false},
    {"Mix", "%", 0.0, 100.0, 100.0, false, false},
    {"Crossover 1", "Hz", 40.0, 500.0, 150.0, true, false},
    {"Crossover 2", "Hz", 500.0, 4000.0, 1000.0, true, false},
    {"Crossover 3", "Hz", 4000.0, 16000.0, 6000.0, true, false},
};

inline constexpr Row kBand[kParamsPerBand] = {
    {"Threshold", "dB", -60.0, 0.0, -18.0, false, false},
    {"Ratio", ":1", 1.0, 20.0, 3.0, true, false},
    {"Attack", "ms", 0.1, 200.0, 15.0, true, false},
    {"Release", "ms", 10.0, 2000.0, 150.0, true, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, false, false},
    {"Makeup", "dB", -12.0, 24.0, 0.0, false, false},
    {"Solo", "", 0.0, 1.0, 0.0, false, true},
    {"Band bypass", "", 0.0, 1.0, 0.0, false, true},
    {"Distortion type", "", 0.0, static_cast<double>(kMaxDistortionType), 0.0, false, false},
    {"Post compression", "", 0.0, 1.0, 0.0, false, true},
    {"Drive / Reduce", "%", 0.0, 100.0, 50.0, false, false},
    {"Distortion mix", "%", 0.0, 100.0, 100.0, false, false},
    {"Distortion output", "dB", -24.0, 12.0, 0.0, false, false},
};

inline constexpr Row kReduction = {"reduction", "dB", 0.0, 60.0, 0.0, false, false};
inline constexpr Row kInputPeak = {"Input peak", "dB", -90.0, 12.0, -90.0, false, false};
inline constexpr Row kOutputPeak = {"Output peak", "dB", -90.0, 12.0, -90.0, false, false};

constexpr void append(Name& name, int& length, const char* text)
{
    for (int i = 0; text[i] != '\0' && length + 1 < static_cast<int>(sizeof(name.text)); ++i)
        name.text[length++] = text[i];
}

// "Band N " + row name for band rows, "Band N reduction" for the meters.
constexpr std::array<Name, kNumParameters> buildNames()
{
    std::array<Name, kNumParameters> names{};
    for (int32_t id = 0; id < kNumParameters; ++id) {
        int length = 0;
        if (id <= kCrossover3Id) {
            append(names[id], length, kGlobal[id].name);
        } else if (id <= kLastBandId || id < kInputPeakId) {
            const int32_t band = id <= kLastBandId ? bandOfId(id) : id - kFirstReductionId;
            const char number[2] = {static_cast<char>('1' + band), '\0'};
            append(names[id], length, "Band ");
            append(names[id], length, number);
            append(names[id], length, " ");
            append(names[id], length, id <= kLastBandId ? kBand[bandParamOfId(id)].name : kReduction.name);
        } else {
            append(names[id], length, id == kInputPeakId ? kInputPeak.name : kOutputPeak.name);
        }
    }
    return names;
}

inline constexpr std::array<Name, kNumParameters> kNames = buildNames();

constexpr const Row& rowOf(int32_t id)
{
    if (id <= kCrossover3Id) return kGlobal[id];
    if (id <= kLastBandId) return kBand[bandParamOfId(id)];
    if (id < kInputPeakId) return kReduction;
    return id == kInputPeakId ? kInputPeak : kOutputPeak;
}

constexpr std::array<ParameterDescriptor, kNumParameters> buildDescriptors()
{
    std::array<ParameterDescriptor, kNumParameters> table{};
    for (int32_t id = 0; id < kNumParameters; ++id) {
        const Row& row = rowOf(id);
        table[id] = ParameterDescriptor{kNames[id].text, row.unit,        row.min,   row.max,
                                        row.def,         row.logarithmic, row.toggle};
    }
    return table;
}

} // namespace ParameterTableRows

// The description of every parameter, indexed by id.
inline constexpr std::array<ParameterDescriptor, kNumParameters> kParameterDescriptors =
    ParameterTableRows::buildDescriptors();

// Ids above 64 are described as the output peak; negative ids as id 0, so
// no lookup ever leaves the table.
constexpr const ParameterDescriptor& describeParameter(int32_t id)
{
    return kParameterDescriptors[id < 0 ? 0 : (id >= kNumParameters ? kNumParameters - 1 : id)];
}

// The continuous map of a normalised value already limited to 0..1 onto the
// descriptor's range: exponential for logarithmic parameters, linear
// otherwise. Free of allocation and locks, so the audio thread maps with it.
inline double plainInRange(const ParameterDescriptor& d, double normalized)
{
    if (d.logarithmic) return d.min * std::pow(d.max / d.min, normalized);
    return d.min + (d.max - d.min) * normalized;
}

// Plain value (dB, Hz, ms, %, ratio, type index) to 0..1. A NaN plain value
// clamps to max, so it gives 1.
double plainToNormalized(int32_t id, double plain);

// 0..1 to plain value; non-finite input counts as 0. The distortion type
// comes back as a whole number 0..32, toggles as 0 or 1.
double normalizedToPlain(int32_t id, double normalized);

double defaultNormalized(int32_t id);

} // namespace Larkvane
