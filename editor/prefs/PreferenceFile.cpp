/*
 * Reads and writes the plug-in's preference file in the user's configuration folder. The folder is
 * XDG_CONFIG_HOME, or HOME/.config, followed by the vendor and product names. The view size is
 * stored as a percent under Graphics/SizePercent and mapped back to a step index on load, and the
 * user preset folder is read from PluginUI/userpresetpath. Reading goes through loadIniFile, and
 * writing goes through writeIniValue, which changes only the one key.
 */
#include "editor/prefs/PreferenceFile.h"

#include <cstdlib>
#include <string>

#include "editor/prefs/IniDocument.h"
#include "editor/prefs/IniReader.h"
#include "editor/prefs/IniWriter.h"
#include "editor/ViewSizes.h"

#include "core/model/PluginIdentity.h"

namespace Larkvane {

namespace {

constexpr const char* kGraphicsSection = "Graphics";
constexpr const char* kSizePercentKey = "SizePercent";
constexpr const char* kPluginUiSection = "PluginUI";
constexpr const char* kUserPresetPathKey = "userpresetpath";

std::filesystem::path absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // Unset, empty and relative values all give an empty path, so a relative setting is ignored
    // instead of being resolved against the host's current folder.
    if (value == nullptr || value[0] != '/') return {};
    return std::filesystem::path(value);
}

bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t point;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            // A continuation byte (0x80 to 0xBF) or any byte from 0xF8 up cannot start a sequence.
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            point = (point << 6) | (next & 0x3F);
        }
        const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // surrogate halves.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The leading decimal integer of a value, the way a profile reader takes it:
// blanks skipped, an optional sign, digits up to the first other byte; no
// digits give 0. Out-of-range numbers are held far outside the six sizes.
int64_t leadingInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Example: "150%" gives 150, " -7" gives -7 and "x" gives 0.
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Clamping on every digit means a digit run of any length cannot overflow int64_t.
        if (number > 1000000) number = 1000000;
    }
    return negative ? -number : number;
}

// The step of a percent value, or -1 when it is not one of the six.
int32_t stepOfPercent(int64_t percent)
{
    // A linear search over kViewSizePercents; the first equal entry gives the step.
    for (int32_t i = 0; i < kViewSizeCount; ++i)
        if (kViewSizePercents[i] == percent) return i;
    return -1;
}

} // namespace

std::filesystem::path dataFolderPath()
{
    std::filesystem::path base = absoluteFromEnvironment("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::filesystem::path home = absoluteFromEnvironment("HOME");
        if (home.empty()) return {};
        base = home / ".config";
    }
    return base / PluginIdentity::kVendor / PluginIdentity::kProduct;
}

std::filesystem::path preferenceFilePath()
{
    const std::filesystem::path folder = dataFolderPath();
    if (folder.empty()) return {};
    return folder / PluginIdentity::kPreferenceFileName.c_str();
}

bool saveViewSizePreference(const int32_t& sizeIndex)
{
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // -1 (4294967295) and any index at or past kViewSizeCount.
    if (static_cast<uint32_t>(sizeIndex) >= static_cast<uint32_t>(kViewSizeCount)) return false;
    const std::filesystem::path file = preferenceFilePath();
    if (file.empty()) return false;
    std::error_code error;
    // Creates the vendor and product folders when they are missing; an existing folder gives no
    // error.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;
    // The percent is written rather than the index, so a stored value that no longer matches any
    // size falls back to the default on load.
    return writeIniValue(file, kGraphicsSection, kSizePercentKey,
                         std::to_string(kViewSizePercents[sizeIndex]));
}

int32_t loadViewSizeIndex()
{
    const std::filesystem::path file = preferenceFilePath();
    if (file.empty()) return kDefaultSizeIndex;
    IniDocument document;
    // The result is ignored because a failed read leaves the document empty; value is then null
    // and the default index is returned.
    loadIniFile(file.string(), document);
    const std::string* value = document.value(kGraphicsSection, kSizePercentKey);
    if (value == nullptr) return kDefaultSizeIndex;
    // Example: "150" maps to its step when 150 is in kViewSizePercents; otherwise stepOfPercent
    // returns -1 and the default is used.
    const int32_t index = stepOfPercent(leadingInteger(*value));
    return index < 0 ? kDefaultSizeIndex : index;
}

std::filesystem::path userPresetPath()
{
    try {
        const std::filesystem::path file = preferenceFilePath();
        if (file.empty()) return {};
        IniDocument document;
        loadIniFile(file.string(), document);
        const std::string* value = document.value(kPluginUiSection, kUserPresetPathKey);
        // An empty or non-UTF-8 value gives an empty path, which the caller treats as no setting.
        if (value == nullptr || value->empty() || !isValidUtf8(*value)) return {};
        return std::filesystem::path(*value);
    } catch (...) {
        // Out of memory is the only way here; the dialog then uses its other folders.
        return {};
    }
}

} // namespace Larkvane
