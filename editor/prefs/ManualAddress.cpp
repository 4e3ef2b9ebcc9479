/*
 * Finds the loaded module's file through the dynamic loader, derives the manual's path inside the
 * bundle from it, and turns that path into a percent-encoded file address.
 */
#include "editor/prefs/ManualAddress.h"

#include <dlfcn.h>

namespace Larkvane {

std::filesystem::path manualPathForModule(const std::filesystem::path& modulePath)
{
    if (modulePath.empty()) return {};
    // The two parent_path steps go from the .so up past the architecture folder to Contents.
    return modulePath.parent_path().parent_path() / "Resources" / "manual.html";
}

std::filesystem::path loadedModulePath()
{
    Dl_info info{};
    // Passing the address of this function makes dladdr report the shared object that contains
    // this code rather than the host program.
    if (::dladdr(reinterpret_cast<const void*>(&loadedModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code error;
    // A relative name from the loader is made absolute against the current folder, then normalised
    // so that "." and ".." parts are removed.
    const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::filesystem::path() : path.lexically_normal();
}

std::string fileAddress(const std::filesystem::path& absolutePath)
{
    const std::string& text = absolutePath.native();
    if (text.empty() || text[0] != '/') return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~' || byte == '/';
        if (plain) {
            address += c;
        } else {
            // Every other byte becomes '%' followed by two upper-case hex digits, high nibble
            // first; for example, a blank (0x20) becomes "%20".
            address += '%';
            address += hex[byte >> 4];
            address += hex[byte & 15];
        }
    }
    return address;
}

std::string manualAddress() { return fileAddress(manualPathForModule(loadedModulePath())); }

} // namespace Larkvane
