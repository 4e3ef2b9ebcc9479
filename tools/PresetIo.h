#pragma once
// Presets for the tools: factory presets by name, .vstpreset files read and
// written with the plug-in's own preset file code, and a component state
// handed to both the processor and the controller.

#include "host/HostedPlugin.h"

#include <string>
#include <vector>

namespace Larkvane {

// The component state of the factory preset called name (case does not
// matter). False with an error listing the names when there is none.
bool factoryPresetChunk(const std::string& name, std::vector<char>& chunk, std::string& error);

// Reads a .vstpreset file; accepts only presets of this plug-in holding a
// valid component state.
bool readPresetFile(const std::string& path, std::vector<char>& chunk, std::string& error);

// Processor setState, then controller setComponentState; both must accept.
bool applyComponentChunk(HostedPlugin& plugin, const std::vector<char>& chunk, std::string& error);

// Writes the processor's current state as a .vstpreset file, atomically.
bool savePresetFile(const std::string& path, HostedPlugin& plugin, std::string& error);

} // namespace Larkvane
