/*
 * Serialises the component state and the controller state as little-endian chunks through an
 * IBStreamer over the caller's stream. The component reader reads the header and all values into a
 * local array before touching `values`, so a refusal leaves the caller's data as it was. The
 * controller chunk carries three strings, each an int32 length followed by raw bytes, capped at
 * kMaxStringLength on both write and read. The reader builds the strings in a local struct and
 * moves it out only after all three have been read.
 */
#include "core/state/StateChunks.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ibstream.h"

#include <cmath>

namespace Larkvane {

using namespace Steinberg;

namespace {

bool isValidValue(double v) { return std::isfinite(v) && !(v < 0.0) && !(v > 1.0); }

bool writeString(IBStreamer& s, const std::string& text)
{
    // The cap also keeps the size_t-to-int32 cast below from overflowing.
    if (text.size() > static_cast<size_t>(ControllerStateChunk::kMaxStringLength)) return false;
    const int32 length = static_cast<int32>(text.size());
    if (!s.writeInt32(length)) return false;
    // An empty string is only its length field; no raw write is made.
    if (length == 0) return true;
    return s.writeRaw(text.data(), length) == length;
}

bool readString(IBStreamer& s, std::string& text)
{
    int32 length = 0;
    if (!s.readInt32(length)) return false;
    // Taken as unsigned, so a negative length is refused as well.
    if (static_cast<uint32>(length) > static_cast<uint32>(ControllerStateChunk::kMaxStringLength))
        return false;
    // The buffer is allocated only after the length is checked, so a malformed chunk can ask for
    // at most 64 KiB.
    std::string buffer(static_cast<size_t>(length), '\0');
    if (length > 0 && s.readRaw(&buffer[0], length) != length) return false;
    // Swapping in the buffer after the read completes leaves `text` unchanged on a short read.
    text.swap(buffer);
    return true;
}

} // namespace

bool readStateChunk(IBStream* stream, double (&values)[ComponentStateChunk::kCount],
                    StateChunkRefusal& refusal)
{
    // Cleared first, so a success reports kNone and a valueIndex of -1.
    refusal = {};
    auto refuse = [&refusal](StateChunkRefusal::Kind kind, int32_t index = -1) {
        refusal.kind = kind;
        refusal.valueIndex = index;
        return false;
    };
    if (stream == nullptr) return refuse(StateChunkRefusal::kNoStream);
    IBStreamer s(stream, kLittleEndian);
    int32 magic = 0;
    int32 version = 0;
    int32 count = 0;
    if (!s.readInt32(magic) || !s.readInt32(version) || !s.readInt32(count))
        return refuse(StateChunkRefusal::kTruncated);
    if (magic != ComponentStateChunk::kMagic || version != ComponentStateChunk::kVersion ||
        count != ComponentStateChunk::kCount)
        return refuse(StateChunkRefusal::kWrongHeader);
    // Values are staged here, so a refusal at value 30 leaves all 59 of the caller's values
    // untouched.
    double read[ComponentStateChunk::kCount] = {};
    for (int32_t i = 0; i < ComponentStateChunk::kCount; ++i) {
        if (!s.readDouble(read[i])) return refuse(StateChunkRefusal::kTruncated);
        // The index reported is the position within the chunk, from 0 to kCount - 1.
        if (!isValidValue(read[i])) return refuse(StateChunkRefusal::kBadValue, i);
    }
    for (int32_t i = 0; i < ComponentStateChunk::kCount; ++i) values[i] = read[i];
    return true;
}

bool readStateChunk(IBStream* stream, double (&values)[ComponentStateChunk::kCount])
{
    StateChunkRefusal refusal;
    return readStateChunk(stream, values, refusal);
}

bool writeStateChunk(IBStream* stream, const double (&values)[ComponentStateChunk::kCount])
{
    if (stream == nullptr) return false;
    // All values are checked before the header is written, so an invalid value leaves the stream
    // unwritten.
    for (double v : values) {
        if (!isValidValue(v)) return false;
    }
    IBStreamer s(stream, kLittleEndian);
    if (!s.writeInt32(ComponentStateChunk::kMagic) || !s.writeInt32(ComponentStateChunk::kVersion) ||
        !s.writeInt32(ComponentStateChunk::kCount))
        return false;
    for (double v : values) {
        if (!s.writeDouble(v)) return false;
    }
    return true;
}

tresult writeControllerStateChunk(IBStream* stream, const ControllerStrings& strings)
{
    if (stream == nullptr) return kInvalidArgument;
    IBStreamer s(stream, kLittleEndian);
    if (!s.writeInt32(ControllerStateChunk::kMagic) || !s.writeInt32(ControllerStateChunk::kVersion))
        return kResultFalse;
    // The order presetName, presetFolder, presetPath must match the reader; a failure here leaves
    // the bytes written so far in the stream.
    if (!writeString(s, strings.presetName) || !writeString(s, strings.presetFolder) ||
        !writeString(s, strings.presetPath))
        return kResultFalse;
    return kResultOk;
}

tresult readControllerStateChunk(IBStream* stream, ControllerStrings& strings)
{
    if (stream == nullptr) return kInvalidArgument;
    IBStreamer s(stream, kLittleEndian);
    int32 magic = 0;
    int32 version = 0;
    if (!s.readInt32(magic) || !s.readInt32(version)) return kResultFalse;
    if (magic != ControllerStateChunk::kMagic || version != ControllerStateChunk::kVersion)
        return kResultFalse;
    ControllerStrings read;
    if (!readString(s, read.presetName) || !readString(s, read.presetFolder) ||
        !readString(s, read.presetPath))
        return kResultFalse;
    // Reached only after all three strings were read, so a failure leaves the caller's strings as
    // they were.
    strings = std::move(read);
    return kResultOk;
}

} // namespace Larkvane
