// The VST2 entry a host calls after loading the module, under each of the
// names hosts look for: VSTPluginMain, main and MAIN.

#include "vst2/Vst2Adapter.h"

#include "core/model/PluginIdentity.h"
#include "core/state/ClassIds.h"
#include "sdklayer/plugin/HostCallGuard.h"
#include "viewframework/ViewFramework.h"

#include "pluginterfaces/base/fplatform.h"
#include "pluginterfaces/base/ipluginbase.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

using namespace Steinberg;

extern "C" SMTG_EXPORT_SYMBOL AEffect* VSTPluginMain(audioMasterCallback host);

namespace Larkvane::Vst2 {

namespace {

// A VST2 module is one file, not a bundle: the editor's fonts ship in
// "KVX7.resources/fonts" beside it. A font folder given in the environment
// still wins.
void useResourcesBesideModule()
{
    static bool done = false;
    if (done) return;
    done = true;
    if (!VSTGUI::getBundleResourceFolder().empty() || std::getenv("KVX7_FONT_DIR") != nullptr) return;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&VSTPluginMain), &info) || info.dli_fname == nullptr) return;
    const std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    VSTGUI::setFontFolder(folder + "/" + PluginIdentity::kVst2ResourcesFolder.c_str() + "/fonts");
}

} // namespace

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
    return Larkvane::hostCallOr<AEffect*>(nullptr, [&]() -> AEffect* {
        Larkvane::Vst2::useResourcesBesideModule();
        Larkvane::Vst2::Vst2Adapter* adapter = Larkvane::Vst2::createEffectInstance(host);
        return adapter != nullptr ? adapter->effect() : nullptr;
    });
}

SMTG_EXPORT_SYMBOL AEffect* MAIN(audioMasterCallback host) { return VSTPluginMain(host); }

} // extern "C"

// Old hosts look the entry up as "main". A C++ function of that name cannot
// return a pointer, so the symbol is an assembler alias of VSTPluginMain.
asm(".globl main\n"
    ".type main, @function\n"
    ".set main, VSTPluginMain\n");
