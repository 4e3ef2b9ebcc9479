#pragma once
#include <filesystem>
#include <string>

namespace Larkvane {

// The user manual ships in the bundle beside the module:
// KVX7.vst3/Contents/x86_64-linux/KVX7.so -> KVX7.vst3/Contents/Resources/manual.html.
std::filesystem::path manualPathForModule(const std::filesystem::path& modulePath);

// The file of the loaded module that holds this code (the plug-in's .so, or
// the program in tests), or an empty path when the loader does not say.
std::filesystem::path loadedModulePath();

// "file://" followed by the absolute path with every byte outside
// A-Z a-z 0-9 - . _ ~ / percent-encoded, so blanks and other bytes survive
// the launcher's address check. Empty for a relative or empty path.
std::string fileAddress(const std::filesystem::path& absolutePath);

// The address the ABOUT page opens: the manual of the loaded module.
std::string manualAddress();

} // namespace Larkvane
