#pragma once
// The plug-in's component state as bytes, for the tools: built and read by
// the plug-in's own state chunk code, with the reason of a refusal in words.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/model/ParameterTable.h"
#include "core/state/StateChunks.h"

namespace Larkvane {

// A user's explanation of why a component state was refused.
std::string describeRefusal(const StateChunkRefusal& refusal);

using ComponentValues = std::array<double, kNumAutomatable>;

std::vector<char> makeComponentChunk(const ComponentValues& values);

// False with an error text unless the bytes start with a whole valid chunk
// (every value finite and within 0..1). Bytes after it are ignored.
bool parseComponentChunk(const std::vector<char>& bytes, ComponentValues& values, std::string& error);

} // namespace Larkvane
