/*
 * Keeps the view layer's module-wide settings: a font folder taken from an explicit setting, the
 * environment or the bundle path, and a list of objects held until shutdown. Function-local
 * statics hold both, so they exist on first use whatever the order of static initialization.
 * shutdownViewFramework releases the kept objects newest first, then resets the font backend.
 */
#include "ViewFramework.h"

#include "platform/TextBackend.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

namespace VSTGUI {

namespace {
std::string& fontFolderSetting()
{
    static std::string folder;
    return folder;
}
std::vector<CBaseObject*>& kept()
{
    static std::vector<CBaseObject*> objects;
    return objects;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

std::string getBundleResourceFolder()
{
    Dl_info info{};
    // dladdr on this function's own address gives the path of the module that contains it; on
    // failure, or with no path, the result is an empty folder.
    if (!dladdr(reinterpret_cast<void*>(&getBundleResourceFolder), &info) || !info.dli_fname) return {};
    // <bundle>/Contents/<arch>/<module>.so
    const std::string archFolder = parentOf(info.dli_fname);
    const std::string contents = parentOf(archFolder);
    // The folder two levels above the module must end in "/Contents": for
    // "/p/A.vst3/Contents/x86_64-linux/a.so" the result is "/p/A.vst3/Contents/Resources".
    if (contents.size() < 9 || contents.compare(contents.size() - 9, 9, "/Contents") != 0) return {};
    return contents + "/Resources";
}

void setFontFolder(const std::string& folder)
{
    if (folder == fontFolderSetting()) return;
    fontFolderSetting() = folder;
    // A backend started on another folder starts again on this one.
    FontBackend::shutdown();
}

std::string getFontFolder()
{
    if (!fontFolderSetting().empty()) return fontFolderSetting();
    // An empty variable counts as unset.
    if (const char* env = std::getenv("KVX7_FONT_DIR"); env && *env) return env;
    const std::string resources = getBundleResourceFolder();
    return resources.empty() ? std::string() : resources + "/fonts";
}

void keepUntilShutdown(CBaseObject* object)
{
    if (!object) return;
    object->remember();
    kept().push_back(object);
}

void shutdownViewFramework()
{
    std::vector<CBaseObject*> objects;
    // Swapping first empties the list before any forget runs, so anything kept from inside a
    // destructor goes into a fresh list.
    objects.swap(kept());
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->forget();
    FontBackend::shutdown();
}

} // namespace VSTGUI
