/*
 * Passes the editor's resize requests to the adapter and returns its result unchanged, and answers
 * queryInterface for FUnknown, IPlugFrame and Linux::IRunLoop.
 */
#include "vst2/AdapterPlugFrame.h"

#include "vst2/Vst2Adapter.h"

using namespace Steinberg;

namespace Larkvane::Vst2 {

tresult PLUGIN_API AdapterPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    return adapter.editorResize(view, newSize);
}

tresult PLUGIN_API AdapterPlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(&adapter.runLoop());
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Larkvane::Vst2
