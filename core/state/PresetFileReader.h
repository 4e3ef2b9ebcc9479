#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/model/ParameterTable.h"
#include "core/state/StateChunks.h"

namespace Steinberg {
class IBStream;
}

namespace Larkvane {

// Largest preset file that is read at all; ours are 560 bytes, and even a
// host's file with controller state and meta information stays far below.
constexpr uint64_t kMaxPresetFileSize = 4u << 20;

// Reads a .vstpreset image and returns the 59 normalised values of its
// component state. Accepted only when the file is a well-formed preset file,
// its class ID is our processor's and its 'Comp' chunk is a valid component
// state; otherwise false with `values` unchanged. Every offset and size in
// the file is checked against the image before it is used.
bool readPresetFileBytes(const void* data, size_t size, double (&values)[kNumAutomatable]);

// The same from a stream, read from its start (at most kMaxPresetFileSize bytes).
bool readPresetFileStream(Steinberg::IBStream* stream, double (&values)[kNumAutomatable]);

// The same from a file on disk.
bool readPresetFilePath(const std::filesystem::path& path, double (&values)[kNumAutomatable]);

// Why a preset file was refused, for callers that explain it to a user.
struct PresetFileRefusal {
    enum Kind {
        kNone,
        kCannotRead,        // the file cannot be opened or read
        kTooLarge,          // larger than kMaxPresetFileSize
        kNotAPresetFile,    // no well-formed .vstpreset header and chunk list
        kOtherPlugin,       // a preset of another plug-in's class
        kNoComponentState,  // no 'Comp' chunk inside the file
        kBadComponentState, // the 'Comp' chunk is no valid state; see `state`
    } kind = kNone;
    StateChunkRefusal state;
};

// The readers above that also say why they refused.
bool readPresetFileBytes(const void* data, size_t size, double (&values)[kNumAutomatable],
                         PresetFileRefusal& refusal);
bool readPresetFilePath(const std::filesystem::path& path, double (&values)[kNumAutomatable],
                        PresetFileRefusal& refusal);

} // namespace Larkvane
