#pragma once
#include <cstdint>
#include <string>

namespace Larkvane {

// Identifier layout of the 65 parameters.
constexpr int32_t kBypassId = 0;
constexpr int32_t kInputGainId = 1;
constexpr int32_t kOutputGainId = 2;
constexpr int32_t kMixId = 3;
constexpr int32_t kCrossover1Id = 4;
constexpr int32_t kCrossover2Id = 5;
constexpr int32_t kCrossover3Id = 6;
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
constexpr int32_t kNumDistortionTypes = 33;
constexpr int32_t kMaxDistortionType = 32;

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
constexpr bool isReductionMeterId(int32_t id) { return id >= kFirstReductionId && id < kInputPeakId; }

struct ParameterDescriptor {
    std::string name;      // UTF-8
    const char* unit = ""; // static text, "" when there is no unit, never null
    double min = 0.0;      // plain units
    double max = 1.0;
    double defaultValue = 0.0;
    bool logarithmic = false; // normalised values map exponentially between min and max
    bool toggle = false;      // two states, plain 0 and 1
};

// Builds the description of one parameter. Ids above 64 are described as the
// output peak; negative ids as id 0, so no lookup ever leaves the tables.
ParameterDescriptor describeParameter(int32_t id);

// Plain value (dB, Hz, ms, %, ratio, type index) to 0..1. A NaN plain value
// clamps to max, so it gives 1.
double plainToNormalized(int32_t id, double plain);

// 0..1 to plain value; non-finite input counts as 0. The distortion type
// comes back as a whole number 0..32, toggles as 0 or 1.
double normalizedToPlain(int32_t id, double normalized);

double defaultNormalized(int32_t id);

} // namespace Larkvane
