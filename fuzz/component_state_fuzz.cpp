// Feeds arbitrary bytes, as the component state a host hands to setState
// (the processor's and the controller's setComponentState), to the component
// chunk reader through an in-memory stream. Whatever the bytes, the reader must
// not crash or read out of bounds; a refused chunk says why and leaves the
// values alone; an accepted one holds 59 finite values in 0..1 and writes back
// as a chunk that reads as the same values.
//
// Links core/state/StateChunks.cpp and the SDK's base and memory stream (the
// CMake build, -DKVX7_FUZZ=ON, links them as kvx7_state).
// Run with the seed file (the default state, written by writeStateChunk):
//   ./component_state_fuzz -max_total_time=30 fuzz/corpus/component_state

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/source/fobject.h"
#include "core/state/StateChunks.h"
#include "public.sdk/source/common/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Steinberg;
    using namespace Larkvane;
    if (size > 4096) return 0;
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (size > 0) stream->write(const_cast<uint8_t*>(data), static_cast<int32>(size), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);

    constexpr int32_t kCount = ComponentStateChunk::kCount;
    double values[kCount];
    for (double& v : values) v = 0.25;
    StateChunkRefusal refusal;
    if (!readStateChunk(stream, values, refusal)) {
        if (refusal.kind == StateChunkRefusal::kNone) std::abort(); // refused without a reason
        for (double v : values)
            if (v != 0.25) std::abort(); // a refused chunk must leave the values alone
        return 0;
    }
    if (refusal.kind != StateChunkRefusal::kNone) std::abort();
    for (double v : values)
        if (!(std::isfinite(v) && v >= 0.0 && v <= 1.0)) std::abort();

    // What was accepted is written back and read as the same values.
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    if (!writeStateChunk(saved, values)) std::abort();
    if (saved->getSize() != ComponentStateChunk::kSize) std::abort();
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    double again[kCount];
    if (!readStateChunk(saved, again)) std::abort();
    if (std::memcmp(again, values, sizeof values) != 0) std::abort();
    return 0;
}
