/*
 * Chooses where the preset dialogs open. homeFolder takes HOME when it is absolute, and otherwise
 * the account's entry in the password database. vst3UserPresetFolder appends the VST3 user preset
 * path for this vendor and product. presetDialogStartFolder tries its three candidates in turn,
 * creates only the last one, and returns an empty path instead of throwing.
 */
#include "editor/presets/PresetStartFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "core/model/PluginIdentity.h"
#include "core/state/PresetFileWriter.h"

namespace {

std::filesystem::path homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // No usable HOME: the account's home folder.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

bool isExistingAbsoluteFolder(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload turns missing or unreadable paths into false instead of an
    // exception.
    return !path.empty() && path.is_absolute() && std::filesystem::is_directory(path, ec);
}

} // namespace

std::filesystem::path vst3UserPresetFolder()
{
    const std::filesystem::path home = homeFolder();
    if (home.empty()) return {};
    return home / ".vst3" / "presets" / Larkvane::PluginIdentity::kVendor /
           Larkvane::PluginIdentity::kProduct;
}

std::filesystem::path presetDialogStartFolder(const std::string& lastUsedFolder,
                                              const std::filesystem::path& configuredFolder,
                                              const std::filesystem::path& fallbackFolder)
{
    try {
        // The folder's bytes as the file system gave them, UTF-8 or not.
        if (!lastUsedFolder.empty()) {
            const std::filesystem::path lastUsed(lastUsedFolder);
            // A relative last-used path is skipped even if it names an existing folder.
            if (isExistingAbsoluteFolder(lastUsed)) return lastUsed;
        }
        if (isExistingAbsoluteFolder(configuredFolder)) return configuredFolder;
        if (fallbackFolder.empty() || !fallbackFolder.is_absolute()) return {};
        std::error_code ec;
        // A creation error is ignored here; the check below alone decides whether the folder is
        // usable.
        std::filesystem::create_directories(fallbackFolder, ec);
        if (isExistingAbsoluteFolder(fallbackFolder)) return fallbackFolder;
    } catch (...) {
        // Out of memory while building a path: the dialog opens where the platform chooses.
    }
    return {};
}
