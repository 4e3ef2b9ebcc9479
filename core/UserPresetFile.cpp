// The controller's user-preset operations: save the current values to a
// .vstpreset file and load one back, keeping the preset strings in step.
#include <filesystem>
#include <string>

#include "base/source/fobject.h"
#include "core/DialbenchController.h"
#include "core/state/PresetFileWriter.h"
#include "core/state/PresetFileReader.h"
#include "core/model/ParameterTable.h"

namespace Larkvane {

using namespace Steinberg;

bool DialbenchController::saveUserPreset(const char* path)
{
    if (path == nullptr) return false;
    try {
        double values[kNumAutomatable];
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            values[id] = getParamNormalized(static_cast<Vst::ParamID>(id));
        const std::string utf8(path);
        if (!isValidUtf8(utf8)) return false;
        const std::filesystem::path target(utf8);
        // Everything that can fail comes before the file is moved into place,
        // so a save that reports false never leaves the strings half-set.
        PresetFileStrings strings = presetStringsForPath(target);
        if (!writePresetFile(target, values)) return false;
        presetName.swap(strings.name);
        presetFolder.swap(strings.folder);
        presetPath.swap(strings.path);
        return true;
    } catch (...) {
        return false;
    }
}

bool DialbenchController::loadUserPreset(const char* path)
{
    if (path == nullptr) return false;
    try {
        const std::string utf8(path);
        if (!isValidUtf8(utf8)) return false;
        const std::filesystem::path source(utf8);
        double values[kNumAutomatable];
        if (!readPresetFilePath(source, values)) return false;
        PresetFileStrings strings = presetStringsForPath(source);
        applyPresetValues(values);
        presetName.swap(strings.name);
        presetFolder.swap(strings.folder);
        presetPath.swap(strings.path);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Larkvane
