#include "tools/ComponentChunk.h"

#include "core/state/StateChunks.h"

#include "base/source/fobject.h"
#include "public.sdk/source/common/memorystream.h"

#include <algorithm>

namespace Larkvane {

using namespace Steinberg;

std::vector<char> makeComponentChunk(const ComponentValues& values)
{
    double chunkValues[ComponentStateChunk::kCount];
    std::copy(values.begin(), values.end(), chunkValues);
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (!writeStateChunk(stream, chunkValues)) return {};
    const char* data = stream->getData();
    return std::vector<char>(data, data + stream->getSize());
}

bool parseComponentChunk(const std::vector<char>& bytes, ComponentValues& values, std::string& error)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (!bytes.empty())
        stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);

    double chunkValues[ComponentStateChunk::kCount];
    StateChunkRefusal refusal;
    if (!readStateChunk(stream, chunkValues, refusal)) {
        switch (refusal.kind) {
        case StateChunkRefusal::kWrongHeader: error = "the component state is not a KVX7 state"; break;
        case StateChunkRefusal::kBadValue:
            error = "the component state holds an invalid value for parameter " +
                    std::to_string(refusal.valueIndex);
            break;
        default: error = "the component state is too short"; break;
        }
        return false;
    }
    std::copy(std::begin(chunkValues), std::end(chunkValues), values.begin());
    return true;
}

} // namespace Larkvane
