/*
 * Builds and checks the container the header lays out. The two local helpers write and read a
 * 32-bit value byte by byte, least significant first, so the layout does not depend on the
 * machine's byte order. writeStateContainer lays out the header and then both parts in out.
 * readStateContainer only validates, and returns pointers into the caller's buffer, so parts stays
 * valid only while data does.
 */
#include "vst2/StateContainer.h"

#include "core/state/StateChunks.h"

#include "public.sdk/source/common/memorystream.h"

#include <cstring>

namespace Larkvane::Vst2 {

namespace {

void putInt32(std::uint8_t* at, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(u);
    at[1] = static_cast<std::uint8_t>(u >> 8);
    at[2] = static_cast<std::uint8_t>(u >> 16);
    at[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t getInt32(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) |
                                     (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24));
}

} // namespace

bool writeStateContainer(const std::vector<std::uint8_t>& component,
                         const std::vector<std::uint8_t>& controller, std::vector<std::uint8_t>& out)
{
    const std::size_t total = StateContainer::kHeaderSize + component.size() + controller.size();
    // The size is checked before the casts below; with kMaxSize at 1 MiB, each part's length fits
    // an int32.
    if (total > StateContainer::kMaxSize) return false;
    // out is resized to exactly total and its previous content is replaced, so a false return
    // above leaves it untouched.
    out.assign(total, 0);
    putInt32(&out[0], StateContainer::kMagic);
    putInt32(&out[4], StateContainer::kVersion);
    putInt32(&out[8], static_cast<std::int32_t>(component.size()));
    putInt32(&out[12], static_cast<std::int32_t>(controller.size()));
    if (!component.empty())
        std::memcpy(&out[StateContainer::kHeaderSize], component.data(), component.size());
    if (!controller.empty())
        std::memcpy(&out[StateContainer::kHeaderSize + component.size()], controller.data(),
                    controller.size());
    return true;
}

bool readStateContainer(const void* data, std::size_t size, StateContainerParts& parts)
{
    if (data == nullptr || size < StateContainer::kHeaderSize || size > StateContainer::kMaxSize)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (getInt32(bytes) != StateContainer::kMagic || getInt32(bytes + 4) != StateContainer::kVersion)
        return false;
    const std::int32_t componentSize = getInt32(bytes + 8);
    const std::int32_t controllerSize = getInt32(bytes + 12);
    // A stored size whose top bit is set reads back as negative and is rejected here, before it is
    // widened to size_t.
    if (componentSize < 0 || controllerSize < 0) return false;
    // The two parts fill the chunk exactly.
    if (StateContainer::kHeaderSize + std::size_t(componentSize) + std::size_t(controllerSize) != size)
        return false;

    const std::uint8_t* component = bytes + StateContainer::kHeaderSize;
    const std::uint8_t* controller = component + componentSize;

    // Both parts through the readers the processor and controller use.
    Steinberg::MemoryStream componentStream(const_cast<std::uint8_t*>(component), componentSize);
    double values[ComponentStateChunk::kCount];
    // MemoryStream takes a non-const pointer, hence the const_cast. values is filled and then
    // discarded; only whether the reader succeeds matters here, and the same holds for strings
    // below.
    if (!readStateChunk(&componentStream, values)) return false;
    Steinberg::MemoryStream controllerStream(const_cast<std::uint8_t*>(controller), controllerSize);
    ControllerStrings strings;
    if (readControllerStateChunk(&controllerStream, strings) != Steinberg::kResultOk) return false;

    // parts is written only after every check has passed, so a false return leaves it as it was.
    parts.component = component;
    parts.componentSize = std::size_t(componentSize);
    parts.controller = controller;
    parts.controllerSize = std::size_t(controllerSize);
    return true;
}

} // namespace Larkvane::Vst2
