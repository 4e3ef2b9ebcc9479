/*
 * Loads a module in stages, and each failure returns early so the half-made object's destructor
 * undoes only what happened: entered is set only once ModuleEntry succeeded, and handle is
 * non-null only once dlopen did. The destructor drops the factory reference before ModuleExit and
 * closes the library last, because the factory's code lives in it.
 */
#include "host/PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace Larkvane {

namespace {

using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string bundleLibraryPath(const std::string& bundlePath)
{
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const size_t slash = bundle.find_last_of('/');
    std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const std::string suffix = ".vst3";
    // A name that is just ".vst3" keeps its suffix, so the base name is never empty.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error)
{
    error.clear();
    if (path.empty()) {
        error = "no module path given";
        return nullptr;
    }
    if (!exists(path)) {
        error = "module not found: " + path;
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule);
    // A path that is not a directory is taken as the library itself.
    module->library = isDirectory(path) ? bundleLibraryPath(path) : path;
    if (!exists(module->library)) {
        error = "bundle has no library for this platform: " + module->library;
        return nullptr;
    }

    // A path with a slash makes dlopen take it as given rather than search.
    std::string openPath = module->library;
    if (openPath.find('/') == std::string::npos) openPath = "./" + openPath;
    // RTLD_NOW resolves all undefined symbols here, so a missing dependency fails at load rather
    // than at first call; RTLD_LOCAL keeps the plug-in's symbols out of the global lookup.
    module->handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr) {
        const char* reason = ::dlerror();
        error = "cannot load " + module->library + ": " + (reason ? reason : "unknown error");
        return nullptr;
    }

    auto entry = reinterpret_cast<ModuleEntryProc>(module->symbol("ModuleEntry"));
    if (entry == nullptr) {
        error = module->library + " does not export ModuleEntry";
        return nullptr;
    }
    if (!entry(module->handle)) {
        error = "ModuleEntry of " + module->library + " failed";
        return nullptr;
    }
    module->entered = true;

    auto getFactory = reinterpret_cast<GetFactoryProc>(module->symbol("GetPluginFactory"));
    if (getFactory == nullptr) {
        error = module->library + " does not export GetPluginFactory";
        return nullptr;
    }
    // The factory comes with one reference, which the module object keeps.
    module->pluginFactory = Steinberg::owned(getFactory());
    if (!module->pluginFactory) {
        error = "GetPluginFactory of " + module->library + " returned no factory";
        return nullptr;
    }
    return module;
}

void* PluginModule::symbol(const char* name) const { return handle ? ::dlsym(handle, name) : nullptr; }

PluginModule::~PluginModule()
{
    pluginFactory = nullptr;
    if (entered) {
        // ModuleExit is optional: a library without it is simply closed.
        if (auto exitProc = reinterpret_cast<ModuleExitProc>(symbol("ModuleExit"))) exitProc();
    }
    if (handle) ::dlclose(handle);
}

} // namespace Larkvane
