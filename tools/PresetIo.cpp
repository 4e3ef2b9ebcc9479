#include "tools/PresetIo.h"

#include "tools/ComponentChunk.h"

#include "core/model/FactoryPresetTable.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <cstdio>
#include <cstring>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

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
    for (const FactoryPreset& preset : FactoryPresetTable) {
        if (!sameText(name, preset.name)) continue;
        ComponentValues values{};
        for (size_t i = 0; i < static_cast<size_t>(kNumAutomatable); ++i) values[i] = preset.values[i];
        chunk = makeComponentChunk(values);
        return true;
    }
    error = "there is no factory preset \"" + name + "\"; the presets are:";
    for (const FactoryPreset& preset : FactoryPresetTable)
        error += std::string("\n  ") + preset.category + " / " + preset.name;
    return false;
}

bool readPresetFile(const std::string& path, const TUID processorId, std::vector<char>& chunk,
                    std::string& error)
{
    IPtr<IBStream> file = owned(FileStream::open(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    PresetFile preset(file);
    if (!preset.readChunkList()) {
        error = path + " is not a .vstpreset file";
        return false;
    }
    if (preset.getClassID() != FUID::fromTUID(processorId)) {
        error = path + " is a preset of another plug-in";
        return false;
    }
    const PresetFile::Entry* entry = preset.getEntry(kComponentState);
    if (entry == nullptr || entry->size <= 0 || entry->size > (1 << 20)) {
        error = path + " holds no component state";
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(entry->size));
    int32 read = 0;
    if (file->seek(entry->offset, IBStream::kIBSeekSet, nullptr) != kResultOk ||
        file->read(bytes.data(), static_cast<int32>(bytes.size()), &read) != kResultOk ||
        read != static_cast<int32>(bytes.size())) {
        error = "cannot read the component state of " + path;
        return false;
    }
    ComponentValues values{};
    if (!parseComponentChunk(bytes, values, error)) {
        error = path + ": " + error;
        return false;
    }
    chunk = std::move(bytes);
    return true;
}

bool applyComponentChunk(HostedPlugin& plugin, const std::vector<char>& chunk, std::string& error)
{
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
    IPtr<IBStream> file = owned(FileStream::open(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    const bool saved =
        PresetFile::savePreset(file, FUID::fromTUID(plugin.processorClassId()), plugin.component());
    file = nullptr; // closes the file
    if (!saved) {
        std::remove(path.c_str());
        error = "cannot write the preset " + path;
        return false;
    }
    return true;
}

} // namespace Larkvane
