#pragma once
#include <cstdint>

namespace Larkvane {

constexpr int32_t kFuzzTransferPointCount = 2001;
// The table's first input and its points per input unit, as constants for
// the lookups that would otherwise read them from the table every time.
constexpr float kFuzzTransferMinimumInput = -5.0f;
constexpr float kFuzzTransferPointsPerUnit = 200.0f;

// The fuzz stages' transfer curve: a smooth, strictly falling curve sampled
// at 200 points per input unit from -5 to 5.
struct FuzzTransferTable {
    float minimumInput;
    float maximumInput;
    float pointsPerUnit;
    int32_t pointCount;
    float values[kFuzzTransferPointCount];
};

// Built at compile time; lives in read-only data.
extern const FuzzTransferTable kFuzzTransferTable;
// The same values widened to double (exactly), for the two-lane lookup that
// reads a point and its neighbour in one load.
// Padded with zeros to a power of two plus one, so any index masked with
// kFuzzTransferWideMask reads a pair inside the array.
constexpr int32_t kFuzzTransferWideMask = 2047;
struct FuzzTransferWideValues {
    double values[kFuzzTransferWideMask + 2];
};
static_assert(kFuzzTransferPointCount <= kFuzzTransferWideMask + 1, "the mask must cover the table");
extern const FuzzTransferWideValues kFuzzTransferWide;

// Linear interpolation in the table. Below the first point by less than one
// step it extrapolates along the first interval; further below it gives the
// first value, at or above the last point the last value. A NaN stays NaN.
inline double fuzzTransferLookup(const FuzzTransferTable& table, double t)
{
    const double minimum = table.minimumInput;
    const double perUnit = table.pointsPerUnit;
    const int32_t count = table.pointCount;
    const double position = (t - minimum) * perUnit;
    if (position != position) return position;
    // Both limits are checked before the conversion to an index.
    if (position <= -1.0) return table.values[0];
    if (position >= static_cast<double>(count - 1)) return table.values[count - 1];
    const int32_t i = static_cast<int32_t>(position);
    const double r = position - i;
    return static_cast<double>(table.values[i]) * (1.0 - r) + static_cast<double>(table.values[i + 1]) * r;
}

} // namespace Larkvane
