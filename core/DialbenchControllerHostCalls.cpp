// The controller's host calls that the SDK base answers, each run in the
// guard so that an exception in the base never reaches the host.
#include "core/DialbenchController.h"

#include "sdklayer/plugin/HostCallGuard.h"

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API DialbenchController::terminate()
{
    // The base's answer passes through the guard unchanged.
    return hostCall([&] { return EditControllerEx1::terminate(); });
}

int32 PLUGIN_API DialbenchController::getParameterCount()
{
    // hostCallOr takes a fallback of the method's own return type, 0 here, for methods that return
    // a count or a value rather than a tresult.
    return hostCallOr<int32>(0, [&] { return EditControllerEx1::getParameterCount(); });
}

ParamValue PLUGIN_API DialbenchController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    // The plain-value conversions and getParamNormalized all use 0.0 as their fallback.
    return hostCallOr<ParamValue>(
        0.0, [&] { return EditControllerEx1::normalizedParamToPlain(tag, valueNormalized); });
}

ParamValue PLUGIN_API DialbenchController::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    return hostCallOr<ParamValue>(0.0,
                                  [&] { return EditControllerEx1::plainParamToNormalized(tag, plainValue); });
}

ParamValue PLUGIN_API DialbenchController::getParamNormalized(ParamID tag)
{
    return hostCallOr<ParamValue>(0.0, [&] { return EditControllerEx1::getParamNormalized(tag); });
}

tresult PLUGIN_API DialbenchController::setComponentHandler(IComponentHandler* handler)
{
    // The base keeps this handler, and parameter edits made by the controller are reported to the
    // host through it.
    return hostCall([&] { return EditControllerEx1::setComponentHandler(handler); });
}

tresult PLUGIN_API DialbenchController::setKnobMode(KnobMode mode)
{
    return hostCall([&] { return EditControllerEx1::setKnobMode(mode); });
}

tresult PLUGIN_API DialbenchController::openHelp(TBool onlyCheck)
{
    return hostCall([&] { return EditControllerEx1::openHelp(onlyCheck); });
}

tresult PLUGIN_API DialbenchController::openAboutBox(TBool onlyCheck)
{
    return hostCall([&] { return EditControllerEx1::openAboutBox(onlyCheck); });
}

tresult PLUGIN_API DialbenchController::connect(IConnectionPoint* other)
{
    // The base keeps the peer, which is the connected processor that sendMeterRequest addresses
    // and whose messages reach notify.
    return hostCall([&] { return EditControllerEx1::connect(other); });
}

tresult PLUGIN_API DialbenchController::disconnect(IConnectionPoint* other)
{
    return hostCall([&] { return EditControllerEx1::disconnect(other); });
}

int32 PLUGIN_API DialbenchController::getUnitCount()
{
    // A fallback of 0 units makes getUnitInfo refuse every index, because it checks against this
    // count.
    return hostCallOr<int32>(0, [&] { return EditControllerEx1::getUnitCount(); });
}

int32 PLUGIN_API DialbenchController::getProgramListCount()
{
    // With a fallback of 0 lists, the program queries below get no valid list index to work from.
    return hostCallOr<int32>(0, [&] { return EditControllerEx1::getProgramListCount(); });
}

tresult PLUGIN_API DialbenchController::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    return hostCall([&] { return EditControllerEx1::getProgramListInfo(listIndex, info); });
}

tresult PLUGIN_API DialbenchController::getProgramName(ProgramListID listId, int32 programIndex,
                                                       String128 name)
{
    return hostCall([&] { return EditControllerEx1::getProgramName(listId, programIndex, name); });
}

tresult PLUGIN_API DialbenchController::getProgramInfo(ProgramListID listId, int32 programIndex,
                                                       Vst::CString attributeId, String128 attributeValue)
{
    return hostCall(
        [&] { return EditControllerEx1::getProgramInfo(listId, programIndex, attributeId, attributeValue); });
}

tresult PLUGIN_API DialbenchController::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    return hostCall([&] { return EditControllerEx1::hasProgramPitchNames(listId, programIndex); });
}

tresult PLUGIN_API DialbenchController::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                            int16 midiPitch, String128 name)
{
    return hostCall(
        [&] { return EditControllerEx1::getProgramPitchName(listId, programIndex, midiPitch, name); });
}

UnitID PLUGIN_API DialbenchController::getSelectedUnit()
{
    // The fallback is the root unit, the only one that selectUnit accepts.
    return hostCallOr<UnitID>(kRootUnitId, [&] { return EditControllerEx1::getSelectedUnit(); });
}

tresult PLUGIN_API DialbenchController::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                                     int32 channel, UnitID& unitId)
{
    // The unit for a bus comes from the base, and the answer is written into unitId.
    return hostCall([&] { return EditControllerEx1::getUnitByBus(type, dir, busIndex, channel, unitId); });
}

tresult PLUGIN_API DialbenchController::setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                           IBStream* data)
{
    return hostCall([&] { return EditControllerEx1::setUnitProgramData(listOrUnitId, programIndex, data); });
}

void PLUGIN_API DialbenchController::update(FUnknown* changedUnknown, int32 message)
{
    // update returns nothing, so the lambda returns 0 only to give hostCallOr a value type, and
    // that value is then discarded.
    hostCallOr(0, [&] {
        EditControllerEx1::update(changedUnknown, message);
        return 0;
    });
}

} // namespace Larkvane
