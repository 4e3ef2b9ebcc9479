/*
 * Turns arbitrary preset names into file names: it drops forbidden bytes, trims spaces and dots,
 * and cuts on a UTF-8 character boundary, with a fallback name when nothing is left.
 */
#include "editor/presets/PresetFileName.h"

#include "core/model/PluginIdentity.h"

#include <algorithm>
#include <cstring>

std::string removeForbiddenFileNameChars(std::string text)
{
    auto forbidden = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above are never removed, so multi-byte UTF-8 characters pass through
        // whole.
        return byte < 0x20 || (byte < 0x80 && std::strchr("<>:\"/\\|?*", c) != nullptr);
    };
    text.erase(std::remove_if(text.begin(), text.end(), forbidden), text.end());
    return text;
}

std::string sanitizePresetFileName(std::string text)
{
    text = removeForbiddenFileNameChars(std::move(text));
    text.erase(0,
               text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    // text[cut] is the first byte dropped; when it is a continuation byte its character straddles
    // the limit, so the cut backs off to that character's lead byte and drops it whole.
    if (text.size() > kMaxPresetFileNameBytes) {
        size_t cut = kMaxPresetFileNameBytes;
        // Never split a character: back off over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

std::string defaultPresetSaveName(const std::string& presetName)
{
    // Trailing spaces and dots go after the cut, so "  My: Lead.  " becomes "My Lead" and the
    // proposal "My Lead.vstpreset".
    std::string name = sanitizePresetFileName(presetName);
    if (name.empty()) name = Larkvane::PluginIdentity::kFallbackPresetName;
    return name + ".vstpreset";
}
