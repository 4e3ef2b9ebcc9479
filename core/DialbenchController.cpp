/*
 * Answers the host's calls to the edit controller, each one run through hostCall or hostCallOr
 * from the guard header. initialize builds the parameter objects once. setComponentState copies
 * the processor's automatable values into them through this class's own setParamNormalized, so the
 * same finiteness check applies there. getState and setState carry only the three preset strings.
 * createView hands the "editor" request to whatever factory the module registered. The index and
 * text queries check their arguments before the SDK base sees them.
 */
#include "core/DialbenchController.h"
#include "core/EditorFactory.h"

#include "core/MultiBandParameter.h"
#include "core/state/StateChunks.h"
#include "core/model/ParameterTable.h"
#include "sdklayer/plugin/HostCallGuard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Seconds on the monotonic steady clock. Its epoch is unspecified, so only the difference between
// two readings means anything.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The display stays zeroed until initialize fills it. spectrumBusy at 0 means no answer is feeding
// the analyser. The clock defaults to steadySeconds, and the test-access friend can replace it.
DialbenchController::DialbenchController()
    : spectrumDisplay{}, spectrumBusy(0), clockSeconds(&steadySeconds), intakeFrames{}
{}

DialbenchController::~DialbenchController() = default;

FUnknown* DialbenchController::createInstance(void*)
{
    // Going through IEditController picks one FUnknown base for the returned pointer, since the
    // controller reaches FUnknown through more than one interface.
    return static_cast<IEditController*>(new DialbenchController());
}

tresult PLUGIN_API DialbenchController::initialize(FUnknown* context)
{
    return hostCall([&]() -> tresult {
        // The base accepts a second call after a null context; parameters that
        // already exist mean we are initialised, whatever the base thinks.
        if (parameters.getParameterCount() > 0) return kResultFalse;
        // If the base fails, no parameters are added, so the count check above still lets a later
        // call try again.
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk) return result;
        // Filling the display with the floor level makes the editor show silence until the first
        // meter answer that carries frames.
        std::fill(std::begin(spectrumDisplay), std::end(spectrumDisplay), SpectrumAnalyser::kFloorDb);
        // Ids run 0 to kNumParameters-1, in the same order as the parameter list's indices.
        for (int32_t id = 0; id < kNumParameters; ++id) parameters.addParameter(new MultiBandParameter(id));
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchController::setComponentState(IBStream* state)
{
    return hostCall([&]() -> tresult {
        // Values are only applied after the whole chunk has read successfully, so a bad stream
        // changes no parameter. A non-finite entry is skipped on its own, because the
        // per-parameter result is ignored. Ids from kNumAutomatable upward are left as they are.
        double values[kNumAutomatable];
        if (!readStateChunk(state, values)) return kResultFalse;
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            setParamNormalized(static_cast<ParamID>(id), values[id]);
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchController::getState(IBStream* state)
{
    return hostCall([&]() -> tresult {
        // The controller's own state holds only the preset strings. Parameter values come through
        // setComponentState instead.
        const ControllerStrings strings{presetName, presetFolder, presetPath};
        return writeControllerStateChunk(state, strings);
    });
}

tresult PLUGIN_API DialbenchController::setState(IBStream* state)
{
    return hostCall([&]() -> tresult {
        ControllerStrings strings{presetName, presetFolder, presetPath};
        const tresult result = readControllerStateChunk(state, strings);
        // The strings are swapped in only on kResultOk, so a failed read leaves the current preset
        // strings untouched.
        if (result == kResultOk) {
            presetName.swap(strings.presetName);
            presetFolder.swap(strings.presetFolder);
            presetPath.swap(strings.presetPath);
        }
        return result;
    });
}

IPlugView* PLUGIN_API DialbenchController::createView(FIDString name)
{
    return hostCallOr<IPlugView*>(nullptr, [&]() -> IPlugView* {
        // "editor" is the only view this controller offers; it comes from the
        // factory the module set at load, if any.
        if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
        // With no factory registered the host gets a null view, the same answer as for an unknown
        // name.
        const EditorFactory factory = editorFactory();
        return factory != nullptr ? factory(*this) : nullptr;
    });
}

tresult PLUGIN_API DialbenchController::setParamNormalized(ParamID tag, ParamValue value)
{
    return hostCall([&]() -> tresult {
        // NaN and infinity are stopped here, before the base stores anything.
        if (!std::isfinite(value)) return kResultFalse;
        return EditControllerEx1::setParamNormalized(tag, value);
    });
}

tresult PLUGIN_API DialbenchController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    return hostCall([&]() -> tresult {
        // The index is checked against the parameter list's count.
        if (paramIndex < 0 || paramIndex >= parameters.getParameterCount()) return kInvalidArgument;
        return EditControllerEx1::getParameterInfo(paramIndex, info);
    });
}

tresult PLUGIN_API DialbenchController::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    return hostCall([&]() -> tresult {
        // getUnitCount is this class's guarded override, so if its guard yields 0, every index is
        // refused.
        if (unitIndex < 0 || unitIndex >= getUnitCount()) return kInvalidArgument;
        return EditControllerEx1::getUnitInfo(unitIndex, info);
    });
}

tresult PLUGIN_API DialbenchController::getParamStringByValue(ParamID tag, ParamValue valueNormalized,
                                                              String128 string)
{
    return hostCall([&]() -> tresult {
        // A null text buffer is refused before the base would write into it or read from it.
        if (string == nullptr) return kInvalidArgument;
        return EditControllerEx1::getParamStringByValue(tag, valueNormalized, string);
    });
}

tresult PLUGIN_API DialbenchController::getParamValueByString(ParamID tag, TChar* string,
                                                              ParamValue& valueNormalized)
{
    return hostCall([&]() -> tresult {
        if (string == nullptr) return kInvalidArgument;
        return EditControllerEx1::getParamValueByString(tag, string, valueNormalized);
    });
}

tresult PLUGIN_API DialbenchController::selectUnit(UnitID unitId)
{
    return hostCall([&]() -> tresult {
        // Root is the only unit this controller accepts.
        if (unitId != kRootUnitId) return kInvalidArgument;
        return EditControllerEx1::selectUnit(unitId);
    });
}

} // namespace Larkvane
