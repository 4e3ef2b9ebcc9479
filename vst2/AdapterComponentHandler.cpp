/*
 * Forwards each IComponentHandler call from the controller to the matching editor method of the
 * adapter and answers kResultOk whatever the adapter does with it. queryInterface hands out only
 * FUnknown and IComponentHandler, both as the same pointer. No reference is counted, since addRef
 * and release return a fixed 1.
 */
#include "vst2/AdapterComponentHandler.h"

#include "vst2/Vst2Adapter.h"

using namespace Steinberg;

namespace Larkvane::Vst2 {

tresult PLUGIN_API AdapterComponentHandler::beginEdit(Vst::ParamID id)
{
    adapter.editorBeginEdit(id);
    return kResultOk;
}

tresult PLUGIN_API AdapterComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    adapter.editorPerformEdit(id, valueNormalized);
    return kResultOk;
}

tresult PLUGIN_API AdapterComponentHandler::endEdit(Vst::ParamID id)
{
    adapter.editorEndEdit(id);
    return kResultOk;
}

tresult PLUGIN_API AdapterComponentHandler::restartComponent(int32 flags)
{
    adapter.editorRestart(flags);
    return kResultOk;
}

tresult PLUGIN_API AdapterComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid)) {
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Larkvane::Vst2
