/*
 * Turns 59 normalised values into a .vstpreset image and stores it, and turns file-system paths
 * into the strings the controller shows for a preset. writePresetFile checks the values first. It
 * then serialises a component chunk into one memory stream, wraps that chunk with the SDK's
 * PresetFile under ProcessorUID into a second stream, and hands that image to writeFileAtomically.
 * isValidUtf8 is a strict well-formedness check; displayText calls it on growing slices of the
 * bytes, and presetStringsForPath passes only the file name through displayText.
 */
#include "core/state/PresetFileWriter.h"

#include <cmath>
#include <cstring>

#include "base/source/fobject.h"
#include "core/state/AtomicFile.h"
#include "core/state/ClassIds.h"
#include "core/state/StateChunks.h"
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
        // ASCII bytes stand alone; lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fall to the final else
        // and are refused, which rules out two-byte overlong forms without any code-point check.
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
        // The lead byte at i needs `extra` bytes after it: with two bytes left and extra 2, n - i
        // is 2, so the sequence is refused as cut short.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Three-byte sequences must decode to at least U+0800 and not to a surrogate; four-byte
        // ones must decode to U+10000 to U+10FFFF.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string displayText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed sequence at i; a byte that starts none
        // stands for itself as U+FFFD.
        size_t length = 1;
        while (length <= 4 && i + length <= bytes.size() && !isValidUtf8(bytes.substr(i, length))) ++length;
        if (length <= 4 && i + length <= bytes.size()) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

PresetFileStrings presetStringsForPath(const std::filesystem::path& path)
{
    return {displayText(path.stem().string()), path.parent_path().string(), path.string()};
}

bool writePresetFile(const std::filesystem::path& path, const double (&values)[kNumAutomatable])
{
    // The negated test also catches NaN, since every comparison with NaN is false.
    for (double v : values)
        if (!(std::isfinite(v) && v >= 0.0 && v <= 1.0)) return false;
    try {
        IPtr<MemoryStream> component = owned(new MemoryStream());
        if (!writeStateChunk(component, values)) return false;
        // Rewinds the chunk so savePreset copies it from its first byte rather than from the end
        // the write left behind.
        if (component->seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk) return false;
        IPtr<MemoryStream> file = owned(new MemoryStream());
        if (!Vst::PresetFile::savePreset(file, ProcessorUID, component, nullptr, nullptr, -1)) return false;
        const int64 size = file->getSize();
        // An empty image is refused instead of being stored as an empty file.
        if (size <= 0 || file->getData() == nullptr) return false;
        return writeFileAtomically(path, file->getData(), static_cast<uint64_t>(size));
    } catch (...) {
        return false;
    }
}

} // namespace Larkvane
