/*
 * Applies a factory preset by index: the index is checked, the preset's name and path are swapped
 * in, and its values then go to the host as edits, grouped when the host supports it.
 */
#include "core/DialbenchController.h"

#include <cmath>

#include "core/model/FactoryPresetTable.h"
#include "core/model/ParameterTable.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

void DialbenchController::applyPresetValues(const double* values)
{
    if (values == nullptr) return;
    // Every value is checked before any edit, so one non-finite or out-of-range value rejects the
    // whole preset and nothing is applied partially.
    for (int32 id = 0; id < kNumAutomatable; ++id)
        if (!(std::isfinite(values[id]) && values[id] >= 0.0 && values[id] <= 1.0)) return;

    // The host sees the whole preset as one change when it can group edits.
    FUnknownPtr<IComponentHandler2> handler2(componentHandler);
    if (handler2) handler2->startGroupEdit();
    for (int32 id = 0; id < kNumAutomatable; ++id) {
        const ParamID tag = static_cast<ParamID>(id);
        // Each parameter gets its own begin, set, perform and end, so the controller's value and
        // the host's automation both change.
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
    // The unsigned cast turns a negative index into a huge one, e.g. -1 becomes 4294967295, so one
    // comparison rejects both ends.
    if (static_cast<uint32>(index) >= static_cast<uint32>(kFactoryPresetCount)) return false;
    const FactoryPreset& preset = FactoryPresetTable[static_cast<size_t>(index)];
    // Both strings are copied before either swap; swap cannot throw, so a failed copy leaves name
    // and path as they were.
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

} // namespace Larkvane
