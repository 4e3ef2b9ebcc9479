// The controller's preset operations: factory presets by index, the whole
// set of values as one grouped edit, and user presets saved to and loaded
// from .vstpreset files, keeping the preset strings in step.
#include "core/DialbenchController.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "base/source/fobject.h"
#include "core/state/PresetFileReader.h"
#include "core/state/PresetFileWriter.h"

#include "core/model/FactoryPresetTable.h"
#include "core/model/ParameterTable.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

void DialbenchController::applyPresetValues(const double* values)
{
    if (values == nullptr) return;
    for (int32 id = 0; id < kNumAutomatable; ++id)
        if (!(std::isfinite(values[id]) && values[id] >= 0.0 && values[id] <= 1.0)) return;

    // The host sees the whole preset as one change when it can group edits.
    FUnknownPtr<IComponentHandler2> handler2(componentHandler);
    if (handler2) handler2->startGroupEdit();
    for (int32 id = 0; id < kNumAutomatable; ++id) {
        const ParamID tag = static_cast<ParamID>(id);
        beginEdit(tag);
        setParamNormalized(tag, values[id]);
        performEdit(tag, values[id]);
        endEdit(tag);
    }
    if (handler2) {
        handler2->finishGroupEdit();
        handler2->setDirty(true);
    }
}

bool DialbenchController::loadFactoryPreset(int32 index)
{
    if (static_cast<uint32>(index) >= static_cast<uint32>(kFactoryPresetCount)) return false;
    const FactoryPreset& preset = FactoryPresetTable[static_cast<size_t>(index)];
    try {
        std::string name = preset.name;
        std::string path = preset.relativePath;
        presetName.swap(name);
        presetPath.swap(path);
    } catch (...) {
        return false;
    }
    applyPresetValues(preset.values);
    return true;
}

bool DialbenchController::saveUserPreset(const char* path)
{
    if (path == nullptr) return false;
    try {
        double values[kNumAutomatable];
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            values[id] = getParamNormalized(static_cast<Vst::ParamID>(id));
        // File names are bytes: the folder may be in any encoding; the name
        // the user typed for the new file is UTF-8.
        const std::filesystem::path target{std::string(path)};
        if (!isValidUtf8(target.filename().string())) return false;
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
        // Any bytes: only the name shown is converted for display.
        const std::filesystem::path source{std::string(path)};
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
