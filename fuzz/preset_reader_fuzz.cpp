// Feeds arbitrary bytes, as the content of a .vstpreset file, to the preset
// file reader through an in-memory stream. Whatever the bytes, the reader must
// not crash or read out of bounds, and whatever it accepts must be 59 finite
// values in 0..1.
//
// Links the reader (core/state/PresetFileReader.cpp), the component-state
// reader (core/state/StateChunks.cpp), the class IDs (core/state/ClassIds.cpp)
// and the SDK's base, memory stream and preset file sources; the CMake build
// (-DKVX7_FUZZ=ON) links them as kvx7_state. Stand-alone build from the
// repository root, SDK = the VST3 SDK folder:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address -DRELEASE=1 -I. -I$SDK \
//     fuzz/preset_reader_fuzz.cpp core/state/PresetFileReader.cpp core/state/StateChunks.cpp core/state/ClassIds.cpp \
//     $SDK/base/source/baseiids.cpp $SDK/base/source/fbuffer.cpp $SDK/base/source/fdebug.cpp \
//     $SDK/base/source/fobject.cpp $SDK/base/source/fstreamer.cpp $SDK/base/source/fstring.cpp \
//     $SDK/base/source/updatehandler.cpp $SDK/base/thread/source/flock.cpp \
//     $SDK/pluginterfaces/base/conststringtable.cpp $SDK/pluginterfaces/base/coreiids.cpp \
//     $SDK/pluginterfaces/base/funknown.cpp $SDK/pluginterfaces/base/ustring.cpp \
//     $SDK/public.sdk/source/common/memorystream.cpp $SDK/public.sdk/source/vst/vstinitiids.cpp \
//     $SDK/public.sdk/source/vst/vstpresetfile.cpp -lpthread -o preset_reader_fuzz
// Run with the dictionary and the seed file:
//   ./preset_reader_fuzz -dict=fuzz/preset_reader.dict -max_total_time=60 fuzz/corpus/preset_reader

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/source/fobject.h"
#include "core/model/ParameterTable.h"
#include "core/state/PresetFileReader.h"
#include "public.sdk/source/common/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Steinberg;
    if (size > Larkvane::kMaxPresetFileSize + 1) return 0;
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (size > 0) stream->write(const_cast<uint8_t*>(data), static_cast<int32>(size), nullptr);

    double values[Larkvane::kNumAutomatable];
    for (double& v : values) v = 0.25;
    if (Larkvane::readPresetFileStream(stream, values)) {
        for (double v : values)
            if (!(std::isfinite(v) && v >= 0.0 && v <= 1.0)) std::abort();
    } else {
        for (double v : values)
            if (v != 0.25) std::abort(); // a refused file must leave the values alone
    }
    return 0;
}
