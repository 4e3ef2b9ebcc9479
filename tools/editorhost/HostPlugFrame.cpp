/*
 * Implements the host's IPlugFrame for a test or tool: queryInterface also hands out the optional
 * run loop, and resizeView records every request and then either refuses it or resizes the parent
 * window and calls onSize on the view.
 */
#include "tools/editorhost/HostPlugFrame.h"

using namespace Steinberg;

namespace Larkvane {

HostPlugFrame::HostPlugFrame(Linux::IRunLoop* runLoop, HostWindow* hostWindow, bool acceptResize)
    : loop(runLoop), window(hostWindow), accepting(acceptResize){FUNKNOWN_CTOR}

      HostPlugFrame::~HostPlugFrame(){FUNKNOWN_DTOR}

      IMPLEMENT_REFCOUNT(HostPlugFrame)

          tresult PLUGIN_API HostPlugFrame::queryInterface(const TUID iid, void** obj)
{
    // Both FUnknown and IPlugFrame resolve to this object.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
    if (loop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        // The caller gets its own reference, as queryInterface requires, and releases it when
        // done.
        loop->addRef();
        *obj = loop.get();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize) return kInvalidArgument;
    // A request is recorded even when it is then refused, so requests() lists every request that
    // got past the null check.
    requested.push_back(*newSize);
    // When refusing, the window and the view are left as they were.
    if (!accepting) return kResultFalse;
    // The parent window is resized before the view hears of the change.
    if (window) window->resize(newSize->getWidth(), newSize->getHeight());
    // onSize gets a copy, so nothing it writes reaches the caller's newSize.
    ViewRect r = *newSize;
    view->onSize(&r);
    return kResultTrue;
}

} // namespace Larkvane
