#pragma once
#include "pluginterfaces/base/ftypes.h"
#include "pluginterfaces/base/funknown.h"

#include <cstdint>
#include <string>

#include "core/model/ParameterTable.h"

namespace Steinberg {
class IBStream;
}

namespace Larkvane {

// Component state: magic, version, count, then the 59 automatable values,
// all little-endian.
namespace ComponentStateChunk {
constexpr int32_t kMagic = 0x4B565831; // 'KVX1', stored as 31 58 56 4B
constexpr int32_t kVersion = 2;
constexpr int32_t kCount = kNumAutomatable;
constexpr int32_t kSize = 12 + 8 * kCount; // 484 bytes
} // namespace ComponentStateChunk

// Controller state: magic, version, then three length-prefixed UTF-8 strings.
namespace ControllerStateChunk {
constexpr int32_t kMagic = 0x474D4250; // stored as 50 42 4D 47
constexpr int32_t kVersion = 1;
constexpr int32_t kMaxStringLength = 65536;
} // namespace ControllerStateChunk

// Reads a component chunk. On success `values` holds the 59 values; on any
// failure (null stream, short read, wrong header, a value that is not finite
// or outside 0..1) `values` is left unchanged and false is returned.
bool readStateChunk(Steinberg::IBStream* stream, double (&values)[ComponentStateChunk::kCount]);

// Why a component chunk was refused, for callers that explain it to a user.
struct StateChunkRefusal {
    enum Kind { kNone, kNoStream, kTruncated, kWrongHeader, kBadValue } kind = kNone;
    int32_t valueIndex = -1; // with kBadValue: the parameter id of the value
};

// readStateChunk that also says why it refused.
bool readStateChunk(Steinberg::IBStream* stream, double (&values)[ComponentStateChunk::kCount],
                    StateChunkRefusal& refusal);

// Writes a component chunk, stopping at the first failed write. Values a
// reader would refuse (not finite or outside 0..1) are refused here too:
// false, with nothing written.
bool writeStateChunk(Steinberg::IBStream* stream, const double (&values)[ComponentStateChunk::kCount]);

// The controller's three preset strings.
struct ControllerStrings {
    std::string presetName;
    std::string presetFolder;
    std::string presetPath;
};

// kInvalidArgument for a null stream, kResultFalse on the first failed write
// or a string longer than the limit (what was written stays in the stream).
Steinberg::tresult writeControllerStateChunk(Steinberg::IBStream* stream, const ControllerStrings& strings);

// kInvalidArgument for a null stream, kResultFalse for a malformed chunk with
// `strings` unchanged; kResultOk after all three strings were read.
Steinberg::tresult readControllerStateChunk(Steinberg::IBStream* stream, ControllerStrings& strings);

} // namespace Larkvane
