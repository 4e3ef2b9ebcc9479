#pragma once
// Presets for the tools: factory presets by name, .vstpreset files read and
// written with the SDK's PresetFile, and a component state handed to both
// the processor and the controller.

#include "host/HostedPlugin.h"

#include <string>
#include <vector>

namespace Larkvane {

// The component state of the factory preset called name (case does not
// matter). False with an error listing the names when there is none.
bool factoryPresetChunk(const std::string& name, std::vector<char>& chunk, std::string& error);

// Reads a .vstpreset file; accepts only files of the given processor class
// holding a valid component state.
bool readPresetFile(const std::string& path, const Steinberg::TUID processorId, std::vector<char>& chunk,
                    std::string& error);

// Processor setState, then controller setComponentState; both must accept.
bool applyComponentChunk(HostedPlugin& plugin, const std::vector<char>& chunk, std::string& error);

// Writes the processor's current state as a .vstpreset file.
bool savePresetFile(const std::string& path, HostedPlugin& plugin, std::string& error);

} // namespace Larkvane
