#pragma once
#include <cstdint>

namespace Larkvane {

struct DistortionTypeInfo {
    const char* name;
    const char* family;
    const char* description;
};

constexpr int32_t kDistortionTypeCount = 33;

// Types with a circuit model of their own; from kFirstShaperType on, every
// type is one curve of the waveshaper bank.
enum DistortionTypeIndex : int32_t {
    kTypeOff = 0,
    kTypeDistoFuzz = 1,
    kTypeRageClip = 2,
    kTypeOverDrive = 3,
    kTypeBitReducer = 4,
    kTypeMultiFuzz = 5,
    kFirstShaperType = 6,
};

// Indexed by the distortion type 0..32.
extern const DistortionTypeInfo DistortionTypeTable[kDistortionTypeCount];

// Row of a type index; indices outside 0..32 are clamped into the table.
const DistortionTypeInfo& distortionTypeInfo(int32_t type);

} // namespace Larkvane
