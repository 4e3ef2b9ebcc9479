#pragma once
// The preset catalog behind the editor's preset bar: an ordered list of
// presets, each identified by its path, placed in the menu by its category.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace MultiBand {

struct PresetEntry {
    // Lexically normal, "/"-separated; identifies the entry.
    std::filesystem::path path;
    // Menu position: empty for the top level, else submenu names joined by "/".
    std::string category; // UTF-8
    std::string name;     // UTF-8, the menu item's text
    // The factory-table row this entry stands for; -1 for a preset file at `path`.
    int32_t factoryRow = -1;
};

class PresetCatalog {
public:
    std::vector<PresetEntry> entries;

    // Index of the first entry whose path equals `path` (UTF-8) or -1. The
    // query is read with "\" as "/" and made lexically normal; letters are
    // compared without regard to ASCII case. Empty text and text that is not
    // valid UTF-8 match nothing.
    int32_t findPresetIndex(const std::string& path) const;

    int32_t size() const { return static_cast<int32_t>(entries.size()); }
};

// A catalog with the state of the scan that produced it. Never changed once
// it has been handed to the editor or published by a scan.
struct PresetScanResult {
    std::shared_ptr<PresetCatalog> catalog = std::make_shared<PresetCatalog>();
    uint64_t generation = 0;
    uint64_t filesVisited = 0; // filled only by a scan worker
    uint64_t entryCount = 0;
    uint64_t foldersVisited = 0; // filled only by a scan worker
    bool scanning = true;
    bool scanningUser = false;
    bool limitReached = false;
    bool failed = false;
};

// The catalog of the 32 factory presets in table order (catalog index = row),
// as a finished result of generation 0.
std::shared_ptr<PresetScanResult> makeBuiltInScanResult();

// The form in which catalog paths are stored and compared: "\" read as "/",
// lexically normal. Empty when `utf8` is empty or not valid UTF-8.
std::filesystem::path normalPresetPath(const std::string& utf8);

// The catalog index an arrow step lands on. `current` is the index of the
// current preset or -1 when it is not in the catalog (then a forward step
// starts at the first entry and a backward one at the last); steps wrap
// around at both ends. -1 for an empty catalog.
int32_t stepPresetIndex(int32_t current, int32_t size, int32_t direction);

} // namespace MultiBand
