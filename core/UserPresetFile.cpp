#include "core/UserPresetFile.h"

#include <cmath>
#include <cstring>

#include "base/source/fobject.h"
#include "core/AtomicFile.h"
#include "core/ClassIds.h"
#include "core/DialbenchController.h"
#include "core/PresetFileReader.h"
#include "core/StateChunks.h"
#include "core/model/ParameterTable.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace Larkvane {

using namespace Steinberg;

bool isValidUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

PresetFileStrings presetStringsForPath(const std::filesystem::path& path)
{
    return {path.stem().string(), path.parent_path().string(), path.string()};
}

bool writePresetFile(const std::filesystem::path& path, const double (&values)[59])
{
    for (double v : values)
        if (!(std::isfinite(v) && v >= 0.0 && v <= 1.0))
            return false;
    try {
        IPtr<MemoryStream> component = owned(new MemoryStream());
        if (!writeStateChunk(component, values))
            return false;
        if (component->seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
            return false;
        IPtr<MemoryStream> file = owned(new MemoryStream());
        if (!Vst::PresetFile::savePreset(file, ProcessorUID, component, nullptr, nullptr, -1))
            return false;
        const int64 size = file->getSize();
        if (size <= 0 || file->getData() == nullptr)
            return false;
        return writeFileAtomically(path, file->getData(), static_cast<uint64_t>(size));
    } catch (...) {
        return false;
    }
}

bool DialbenchController::saveUserPreset(const char* path)
{
    if (path == nullptr)
        return false;
    try {
        double values[kNumAutomatable];
        for (int32_t id = 0; id < kNumAutomatable; ++id)
            values[id] = getParamNormalized(static_cast<Vst::ParamID>(id));
        const std::string utf8(path);
        if (!isValidUtf8(utf8))
            return false;
        const std::filesystem::path target(utf8);
        // Everything that can fail comes before the file is moved into place,
        // so a save that reports false never leaves the strings half-set.
        PresetFileStrings strings = presetStringsForPath(target);
        if (!writePresetFile(target, values))
            return false;
        presetName.swap(strings.name);
        presetFolder.swap(strings.folder);
        presetPath.swap(strings.path);
        return true;
    } catch (...) {
        return false;
    }
}

bool DialbenchController::loadUserPreset(const char* path)
{
    if (path == nullptr)
        return false;
    try {
        const std::string utf8(path);
        if (!isValidUtf8(utf8))
            return false;
        const std::filesystem::path source(utf8);
        double values[kNumAutomatable];
        if (!readPresetFilePath(source, values))
            return false;
        PresetFileStrings strings = presetStringsForPath(source);
        applyPresetValues(values);
        presetName.swap(strings.name);
        presetFolder.swap(strings.folder);
        presetPath.swap(strings.path);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Larkvane
