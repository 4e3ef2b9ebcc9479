#pragma once
// Writing .vstpreset files of this plug-in: the preset image and its atomic store.
#include <filesystem>
#include <string>

#include "core/model/ParameterTable.h"

namespace Larkvane {

// Builds the .vstpreset image of the 59 normalised values (header with our
// processor's class ID, one 'Comp' chunk holding the component state, the
// chunk list: 560 bytes) and stores it atomically at `path`. Refuses a value
// that is not finite or outside 0..1 before anything is built or written.
bool writePresetFile(const std::filesystem::path& path, const double (&values)[kNumAutomatable]);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(const std::string& text);

// The bytes as UTF-8 for display: well-formed sequences unchanged, every
// other byte replaced by U+FFFD.
std::string displayText(const std::string& bytes);

// The preset strings a preset file at `path` gives the controller: the file
// name without its last extension, as display text (the name is shown, never
// used as a path), and the folder that holds it and the whole path as the
// file system's bytes, which need not be UTF-8.
struct PresetFileStrings {
    std::string name;
    std::string folder;
    std::string path;
};
PresetFileStrings presetStringsForPath(const std::filesystem::path& path);

} // namespace Larkvane
