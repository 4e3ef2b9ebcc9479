/*
 * Converts between the tools' ComponentValues array and the plug-in's component state bytes by
 * running writeStateChunk and readStateChunk over a Steinberg MemoryStream, and puts a
 * StateChunkRefusal into words.
 */
#include "tools/ComponentChunk.h"

#include "core/state/StateChunks.h"

#include "base/source/fobject.h"
#include "public.sdk/source/common/memorystream.h"

#include <algorithm>

namespace Larkvane {

using namespace Steinberg;

std::string describeRefusal(const StateChunkRefusal& refusal)
{
    switch (refusal.kind) {
    case StateChunkRefusal::kWrongHeader: return "the component state is not a KVX7 state";
    case StateChunkRefusal::kBadValue:
        return "the component state holds an invalid value for parameter " +
               std::to_string(refusal.valueIndex);
    // Any other refusal kind is reported as a short state.
    default: return "the component state is too short";
    }
}

std::vector<char> makeComponentChunk(const ComponentValues& values)
{
    // The chunk code works on a plain array, so the values are copied into one.
    double chunkValues[ComponentStateChunk::kCount];
    std::copy(values.begin(), values.end(), chunkValues);
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    // An empty vector marks a failed write.
    if (!writeStateChunk(stream, chunkValues)) return {};
    const char* data = stream->getData();
    return std::vector<char>(data, data + stream->getSize());
}

bool parseComponentChunk(const std::vector<char>& bytes, ComponentValues& values, std::string& error)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    // An empty input leaves the stream empty, and readStateChunk refuses it.
    if (!bytes.empty())
        stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    // Writing left the position at the end, so it must be rewound before reading.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);

    double chunkValues[ComponentStateChunk::kCount];
    StateChunkRefusal refusal;
    if (!readStateChunk(stream, chunkValues, refusal)) {
        error = describeRefusal(refusal);
        return false;
    }
    // values changes only when the whole chunk was accepted.
    std::copy(std::begin(chunkValues), std::end(chunkValues), values.begin());
    return true;
}

} // namespace Larkvane
