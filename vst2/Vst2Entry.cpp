// The VST2 entry a host calls after loading the module, under each of the
// names hosts look for: VSTPluginMain, main and MAIN.

#include "vst2/Vst2Adapter.h"

#include "core/state/ClassIds.h"

#include "pluginterfaces/base/fplatform.h"
#include "pluginterfaces/base/ipluginbase.h"

using namespace Steinberg;

namespace Larkvane::Vst2 {

// The plug-in instance over this module's own factory and processor class.
// The factory reference goes to the adapter, which releases it on failure
// and on close.
Vst2Adapter* createEffectInstance(audioMasterCallback host)
{
    IPluginFactory* factory = GetPluginFactory();
    if (factory == nullptr) return nullptr;
    TUID processorId;
    ProcessorUID.toTUID(processorId);
    return Vst2Adapter::create(factory, processorId, kUniqueId, host);
}

} // namespace Larkvane::Vst2

extern "C" {

SMTG_EXPORT_SYMBOL AEffect* VSTPluginMain(audioMasterCallback host)
{
    // A host that cannot answer, or answers 0 to the version request, gets
    // nothing, and nothing is created.
    if (host == nullptr) return nullptr;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0) return nullptr;
    Larkvane::Vst2::Vst2Adapter* adapter = Larkvane::Vst2::createEffectInstance(host);
    return adapter != nullptr ? adapter->effect() : nullptr;
}

SMTG_EXPORT_SYMBOL AEffect* MAIN(audioMasterCallback host) { return VSTPluginMain(host); }

} // extern "C"

// Old hosts look the entry up as "main". A C++ function of that name cannot
// return a pointer, so the symbol is an assembler alias of VSTPluginMain.
asm(".globl main\n"
    ".type main, @function\n"
    ".set main, VSTPluginMain\n");
