#pragma once
// The plug-in's component state as bytes: the 'KVX1' magic, version 2,
// count 59 and the 59 normalised values, all little-endian. Host-side copy
// of the layout so the tools need nothing from inside the plug-in.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Larkvane {

constexpr size_t kComponentValueCount = 59;
using ComponentValues = std::array<double, kComponentValueCount>;

std::vector<char> makeComponentChunk(const ComponentValues& values);

// False with an error text unless the bytes start with a whole valid chunk
// (every value finite and within 0..1). Bytes after it are ignored.
bool parseComponentChunk(const std::vector<char>& bytes, ComponentValues& values,
                         std::string& error);

} // namespace Larkvane
