#pragma once
// Where the preset dialogs open.
#include <filesystem>
#include <string>

// The folder where VST3 hosts on this platform look for this plug-in's user
// presets: ~/.vst3/presets/Larkvane/KVX7. Empty when there is no home folder.
std::filesystem::path vst3UserPresetFolder();

// The dialogs' starting folder, the first that applies: the folder of the
// last preset saved or loaded (UTF-8), the configured user preset folder, then
// `fallbackFolder`, which is created when missing. A candidate that is not an
// absolute path to an existing folder is skipped; empty when none is left.
std::filesystem::path presetDialogStartFolder(const std::string& lastUsedFolder,
                                              const std::filesystem::path& configuredFolder,
                                              const std::filesystem::path& fallbackFolder);
