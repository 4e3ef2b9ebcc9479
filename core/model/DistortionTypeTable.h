#pragma once
#include <cstdint>

#include "core/model/DistortionType.h"

namespace Larkvane {

struct DistortionTypeInfo {
    const char* name;
    const char* family;
    const char* description;
};

// Indexed by the distortion type, Off to DistortionType::LastShaper.
extern const DistortionTypeInfo DistortionTypeTable[kDistortionTypeCount];

// Row of a type index; indices outside the table are clamped into it.
const DistortionTypeInfo& distortionTypeInfo(int32_t type);

} // namespace Larkvane
