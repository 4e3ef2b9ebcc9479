#pragma once
// Loads a VST3 module the way a Linux host does: dlopen the shared library
// of a bundle, call ModuleEntry and GetPluginFactory; on destruction release
// the factory, call ModuleExit and dlclose.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <memory>
#include <string>

namespace Larkvane {

class PluginModule {
public:
    // path is a bundle folder ("X.vst3") or the shared library itself.
    // Returns null and sets error to a readable text on failure.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string& error);

    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    Steinberg::IPluginFactory* factory() const { return pluginFactory.get(); }
    const std::string& libraryPath() const { return library; }
    // Looks up an exported symbol of the loaded library.
    void* symbol(const char* name) const;

private:
    PluginModule() = default;

    void* handle = nullptr;
    bool entered = false;
    std::string library;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
};

// The shared library inside a bundle: <bundle>/Contents/x86_64-linux/<name>.so,
// where <name> is the bundle's folder name without ".vst3".
std::string bundleLibraryPath(const std::string& bundlePath);

} // namespace Larkvane
