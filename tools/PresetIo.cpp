/*
 * Supplies component state chunks either from the factory preset table or from .vstpreset files,
 * applies a chunk to a hosted plug-in, and saves the processor's state as a preset. Both sources
 * go through ComponentValues and makeComponentChunk, so every chunk built here comes from the same
 * writer. Saving runs the processor's state through parseComponentChunk before writing, so a state
 * the tools would refuse is never written.
 */
#include "tools/PresetIo.h"

#include "tools/ComponentChunk.h"

#include "core/model/FactoryPresetTable.h"
#include "core/state/PresetFileReader.h"
#include "core/state/PresetFileWriter.h"

#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Compares without regard to case, folding only ASCII A to Z, so "ABC" matches "abc". Strings of
// different lengths never match.
bool sameText(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Each call makes a new stream rewound to the start, so each reader gets its own position.
IPtr<MemoryStream> streamOf(const std::vector<char>& bytes)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

} // namespace

bool factoryPresetChunk(const std::string& name, std::vector<char>& chunk, std::string& error)
{
    // The first preset whose name matches wins.
    for (const FactoryPreset& preset : FactoryPresetTable) {
        if (!sameText(name, preset.name)) continue;
        ComponentValues values{};
        for (size_t i = 0; i < static_cast<size_t>(kNumAutomatable); ++i) values[i] = preset.values[i];
        chunk = makeComponentChunk(values);
        return true;
    }
    // The error lists every preset as category / name, one per line.
    error = "there is no factory preset \"" + name + "\"; the presets are:";
    for (const FactoryPreset& preset : FactoryPresetTable)
        error += std::string("\n  ") + preset.category + " / " + preset.name;
    return false;
}

bool readPresetFile(const std::string& path, std::vector<char>& chunk, std::string& error)
{
    double values[kNumAutomatable];
    PresetFileRefusal refusal;
    if (!readPresetFilePath(path, values, refusal)) {
        switch (refusal.kind) {
        case PresetFileRefusal::kTooLarge: error = path + " is too large for a preset file"; break;
        case PresetFileRefusal::kNotAPresetFile: error = path + " is not a .vstpreset file"; break;
        case PresetFileRefusal::kOtherPlugin: error = path + " is a preset of another plug-in"; break;
        case PresetFileRefusal::kNoComponentState: error = path + " holds no component state"; break;
        case PresetFileRefusal::kBadComponentState:
            error = path + ": " + describeRefusal(refusal.state);
            break;
        // Any other refusal kind gets a generic message.
        default: error = "cannot open " + path; break;
        }
        return false;
    }
    ComponentValues componentValues{};
    std::copy(std::begin(values), std::end(values), componentValues.begin());
    chunk = makeComponentChunk(componentValues);
    return true;
}

bool applyComponentChunk(HostedPlugin& plugin, const std::vector<char>& chunk, std::string& error)
{
    // The processor goes first. If the controller then refuses, the processor keeps the new state.
    if (plugin.component()->setState(streamOf(chunk)) != kResultOk) {
        error = "the processor refused the state";
        return false;
    }
    if (plugin.controller()->setComponentState(streamOf(chunk)) != kResultOk) {
        error = "the controller refused the state";
        return false;
    }
    return true;
}

bool savePresetFile(const std::string& path, HostedPlugin& plugin, std::string& error)
{
    IPtr<MemoryStream> state = owned(new MemoryStream);
    if (plugin.component()->getState(state) != kResultOk) {
        error = "the processor gave no state to save";
        return false;
    }
    const char* data = state->getData();
    const std::vector<char> bytes(data, data + state->getSize());
    ComponentValues componentValues{};
    // The error text from the parse is passed on as it is.
    if (!parseComponentChunk(bytes, componentValues, error)) return false;
    double values[kNumAutomatable];
    std::copy(componentValues.begin(), componentValues.end(), std::begin(values));
    // The plug-in's own writer: a temporary file renamed into place, so a
    // failed save leaves any file already at path as it was.
    if (!writePresetFile(path, values)) {
        // The writer gives no reason, so the message names only the path.
        error = "cannot write the preset " + path;
        return false;
    }
    return true;
}

} // namespace Larkvane
