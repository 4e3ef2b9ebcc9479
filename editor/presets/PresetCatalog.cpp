/*
 * Keeps catalog paths in one comparable form and works with them. normalPresetPath turns UTF-8
 * text into a lexically normal path with "/" separators, and findPresetIndex compares a query in
 * that form with the stored paths, ignoring ASCII case. makeBuiltInScanResult fills a catalog from
 * the factory table, so each entry's index equals its row. stepPresetIndex moves through the
 * catalog and wraps around at both ends.
 */
#include "editor/presets/PresetCatalog.h"

#include <algorithm>

#include "core/model/FactoryPresetTable.h"
#include "core/state/PresetFileWriter.h"

namespace MultiBand {

namespace {

// Only A to Z are folded; bytes of 0x80 and above, as in UTF-8 sequences, must match exactly.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

std::filesystem::path normalPresetPath(const std::string& utf8)
{
    if (utf8.empty() || !Larkvane::isValidUtf8(utf8)) return {};
    std::string text = utf8;
    // Example: "Factory\Bass\..\Lead.vstpreset" becomes "Factory/Bass/../Lead.vstpreset" and then,
    // once normalised, "Factory/Lead.vstpreset".
    std::replace(text.begin(), text.end(), '\\', '/');
    return std::filesystem::path(text).lexically_normal();
}

int32_t PresetCatalog::findPresetIndex(const std::string& path) const
{
    const std::filesystem::path query = normalPresetPath(path);
    if (query.empty()) return -1;
    const std::string& text = query.native();
    for (size_t i = 0; i < entries.size(); ++i)
        if (equalIgnoringAsciiCase(entries[i].path.native(), text)) return static_cast<int32_t>(i);
    return -1;
}

std::shared_ptr<PresetScanResult> makeBuiltInScanResult()
{
    auto result = std::make_shared<PresetScanResult>();
    auto catalog = std::make_shared<PresetCatalog>();
    catalog->entries.reserve(Larkvane::FactoryPresetTable.size());
    for (int32_t row = 0; row < Larkvane::kFactoryPresetCount; ++row) {
        const Larkvane::FactoryPreset& preset = Larkvane::FactoryPresetTable[static_cast<size_t>(row)];
        catalog->entries.push_back(
            {normalPresetPath(preset.relativePath), preset.category, preset.name, row});
    }
    result->entryCount = catalog->entries.size();
    result->catalog = std::move(catalog);
    result->scanning = false;
    return result;
}

int32_t stepPresetIndex(int32_t current, int32_t size, int32_t direction)
{
    if (size <= 0) return -1;
    if (current < 0 || current >= size) return direction > 0 ? 0 : size - 1;
    // The step is 64-bit, so current + step + size is summed without int32 overflow. With size 5,
    // current 0 and direction -1 this gives (0 - 1 + 5) % 5 = 4; direction 0 returns current
    // unchanged.
    const int64_t step = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
    return static_cast<int32_t>((current + step + size) % size);
}

} // namespace MultiBand
