// Feeds arbitrary bytes, as the controller state a host hands to setState, to
// the controller chunk reader through an in-memory stream. Whatever the bytes,
// the reader must not crash, read out of bounds or allocate for a length the
// bytes do not hold; a refused chunk leaves the three preset strings alone; an
// accepted one holds strings within the limit that write back as a chunk that
// reads as the same strings.
//
// Links core/state/StateChunks.cpp and the SDK's base and memory stream (the
// CMake build, -DKVX7_FUZZ=ON, links them as kvx7_state).
// Run with the seed file (written by writeControllerStateChunk):
//   ./controller_state_fuzz -max_total_time=30 fuzz/corpus/controller_state

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/source/fobject.h"
#include "core/state/StateChunks.h"
#include "public.sdk/source/common/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Steinberg;
    using namespace Larkvane;
    if (size > 3 * ControllerStateChunk::kMaxStringLength + 64) return 0;
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (size > 0) stream->write(const_cast<uint8_t*>(data), static_cast<int32>(size), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);

    const ControllerStrings before{"Init", "/home/someone/presets", "/home/someone/presets/Init.vstpreset"};
    ControllerStrings strings = before;
    const tresult result = readControllerStateChunk(stream, strings);
    if (result != kResultOk) {
        if (result != kResultFalse) std::abort(); // the stream was there: only "malformed"
        if (strings.presetName != before.presetName || strings.presetFolder != before.presetFolder ||
            strings.presetPath != before.presetPath)
            std::abort(); // a refused chunk must leave the strings alone
        return 0;
    }
    for (const std::string* s : {&strings.presetName, &strings.presetFolder, &strings.presetPath})
        if (s->size() > static_cast<size_t>(ControllerStateChunk::kMaxStringLength)) std::abort();

    // What was accepted is written back and read as the same strings.
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    if (writeControllerStateChunk(saved, strings) != kResultOk) std::abort();
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    ControllerStrings again;
    if (readControllerStateChunk(saved, again) != kResultOk) std::abort();
    if (again.presetName != strings.presetName || again.presetFolder != strings.presetFolder ||
        again.presetPath != strings.presetPath)
        std::abort();
    return 0;
}
