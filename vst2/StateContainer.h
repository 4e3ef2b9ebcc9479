#pragma once
// The chunk a VST2 host saves for the plug-in: the component state and the
// controller state in one container, little-endian:
//   int32 magic 'KV2S', int32 version 1, int32 component size,
//   int32 controller size, component bytes, controller bytes.
// Reading checks the header and both sizes against the chunk's length, then
// checks each part with the plug-in's own state-chunk readers, before anyone
// changes anything.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Larkvane::Vst2 {

namespace StateContainer {
constexpr std::int32_t kMagic = 0x4B563253; // 'KV2S'
constexpr std::int32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
// Component chunk plus three controller strings at their limit, with room.
constexpr std::size_t kMaxSize = 1u << 20;
} // namespace StateContainer

// Builds a container from the two parts; false when they are too large.
bool writeStateContainer(const std::vector<std::uint8_t>& component,
                         const std::vector<std::uint8_t>& controller, std::vector<std::uint8_t>& out);

// Where the two parts lie inside a container the host handed back.
struct StateContainerParts {
    const std::uint8_t* component = nullptr;
    std::size_t componentSize = 0;
    const std::uint8_t* controller = nullptr;
    std::size_t controllerSize = 0;
};

// True when data holds a well-formed container whose component part is a
// valid component chunk and whose controller part a valid controller chunk.
bool readStateContainer(const void* data, std::size_t size, StateContainerParts& parts);

} // namespace Larkvane::Vst2
