#pragma once
#include <cstdint>

namespace Larkvane {

struct DistortionTypeInfo {
    const char* name;
    const char* family;
    const char* description;
};

constexpr int32_t kDistortionTypeCount = 33;

// Indexed by the distortion type 0..32.
extern const DistortionTypeInfo DistortionTypeTable[kDistortionTypeCount];

// Row of a type index; indices outside 0..32 are clamped into the table.
const DistortionTypeInfo& distortionTypeInfo(int32_t type);

} // namespace Larkvane
