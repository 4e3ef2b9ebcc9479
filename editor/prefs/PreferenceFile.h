#pragma once
#include <cstdint>
#include <filesystem>

namespace Larkvane {

// The per-user preference file KVX7.conf, shared by every instance of the
// plug-in of one user and read anew on each use (nothing is cached). It lives
// in $XDG_CONFIG_HOME/Larkvane/KVX7, or ~/.config/Larkvane/KVX7 when that
// variable is unset, empty or not an absolute path. User-interface thread.

// The folder, or an empty path when neither $XDG_CONFIG_HOME nor $HOME gives
// an absolute path.
std::filesystem::path dataFolderPath();

// The folder joined with "KVX7.conf", or an empty path.
std::filesystem::path preferenceFilePath();

// Writes the view size of step `sizeIndex` (0..5 into kViewSizePercents) as
// [Graphics] SizePercent, creating the folders when missing and keeping the
// rest of the file. True when the file now holds it.
bool saveViewSizePreference(const int32_t& sizeIndex);

// The view-size step stored in the file: the step whose percent the
// SizePercent value gives, or the 100 % step when the file, the key or a
// usable value is missing.
int32_t loadViewSizeIndex();

// [PluginUI] userpresetpath: a starting folder for the preset save dialog,
// or an empty path when absent, not valid UTF-8, or the file cannot be read.
// The folder need not exist. Never throws.
std::filesystem::path userPresetPath();

} // namespace Larkvane
