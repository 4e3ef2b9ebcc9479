#pragma once
#include "core/model/ParameterTable.h"

#include <array>
#include <cstdint>

namespace Larkvane {

constexpr int32_t kFactoryPresetCount = 32;
constexpr int32_t kFactoryPresetValueCount = kNumAutomatable;

// One built-in preset: texts are static UTF-8, values are the normalised
// values of parameters 0..58 in identifier order.
struct FactoryPreset {
    const char* category;
    const char* name;
    // "KVX7-PRESETS/<category>/<name>.vstpreset": identifies the preset, no
    // file of that name is ever read or written.
    const char* relativePath;
    double values[kFactoryPresetValueCount];
};

// The 32 presets, eight categories of four; the row index is the preset's
// number everywhere (catalog index included). Filled from plain settings
// during static initialisation: do not read it from another static initialiser.
extern const std::array<FactoryPreset, kFactoryPresetCount> FactoryPresetTable;

// Index of a distortion type by its name in the type table, -1 if unknown.
int32_t distortionTypeByName(const char* name);

} // namespace Larkvane
