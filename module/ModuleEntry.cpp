// Entry points a Linux VST3 host calls around loading and unloading the
// module. Entries and exits are counted; the module is set up on the first
// entry and torn down on the last exit. InitDll/ExitDll share the count.
// Entries only count; the exits run the tear-down inside the guard.

#include "sdklayer/plugin/HostCallGuard.h"

#include "pluginterfaces/base/fplatform.h"
#include "viewframework/ViewFramework.h"

namespace {

int gModuleCount = 0;
void* gModuleHandle = nullptr;

bool enterModule(void* handle)
{
    if (++gModuleCount == 1) gModuleHandle = handle;
    return true;
}

bool exitModule()
{
    // An exit without a matching entry is refused and leaves the count alone.
    if (gModuleCount <= 0) return false;
    if (--gModuleCount == 0) {
        // Shared fonts and the text backend go before the module's statics.
        VSTGUI::shutdownViewFramework();
        gModuleHandle = nullptr;
    }
    return true;
}

} // namespace

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) { return enterModule(sharedLibraryHandle); }

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return Larkvane::hostCallOr(false, [] { return exitModule(); });
}

SMTG_EXPORT_SYMBOL bool InitDll() { return enterModule(nullptr); }

SMTG_EXPORT_SYMBOL bool ExitDll()
{
    return Larkvane::hostCallOr(false, [] { return exitModule(); });
}

} // extern "C"
