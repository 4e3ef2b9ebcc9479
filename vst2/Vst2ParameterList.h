#pragma once
// The parameters a VST2 host sees, derived from the parameter table: every
// parameter a host may set, in id order (the controller's order), except
// Bypass, which hosts switch through effSetBypass. The read-only meters are
// not among them. VST2 index and parameter id map through this one table.

#include "core/model/ParameterTable.h"

#include <array>
#include <cstdint>

namespace Larkvane::Vst2 {

constexpr bool isVst2ParameterId(int32_t id) { return isAutomatableId(id) && id != kBypassId; }

constexpr int countVst2Parameters()
{
    int count = 0;
    for (int32_t id = 0; id < kNumParameters; ++id) count += isVst2ParameterId(id) ? 1 : 0;
    return count;
}

constexpr int kVst2ParameterCount = countVst2Parameters();
static_assert(kVst2ParameterCount == 58, "the writable parameters without Bypass");

// Parameter id of each VST2 index.
constexpr std::array<int32_t, kVst2ParameterCount> buildVst2ParameterIds()
{
    std::array<int32_t, kVst2ParameterCount> ids{};
    int index = 0;
    for (int32_t id = 0; id < kNumParameters; ++id)
        if (isVst2ParameterId(id)) ids[static_cast<std::size_t>(index++)] = id;
    return ids;
}

inline constexpr std::array<int32_t, kVst2ParameterCount> kVst2ParameterIds = buildVst2ParameterIds();

// VST2 index of each parameter id, -1 for the ids hosts do not see.
constexpr std::array<int, kNumParameters> buildVst2Indices()
{
    std::array<int, kNumParameters> indices{};
    for (auto& index : indices) index = -1;
    for (int index = 0; index < kVst2ParameterCount; ++index)
        indices[static_cast<std::size_t>(kVst2ParameterIds[static_cast<std::size_t>(index)])] = index;
    return indices;
}

inline constexpr std::array<int, kNumParameters> kVst2Indices = buildVst2Indices();

constexpr int vst2IndexOfId(int64_t id)
{
    return id >= 0 && id < kNumParameters ? kVst2Indices[static_cast<std::size_t>(id)] : -1;
}

// Every parameter name fits the name buffer whole.
constexpr bool namesFit(std::size_t capacity)
{
    for (int32_t id : kVst2ParameterIds) {
        std::size_t length = 0;
        while (describeParameter(id).name[length] != '\0') ++length;
        if (length + 1 > capacity) return false;
    }
    return true;
}

} // namespace Larkvane::Vst2
