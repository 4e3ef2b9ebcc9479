#pragma once
// The preset catalog and the record a background preset scan publishes it
// in. No scan worker exists: without scan state every scanner operation is
// inert and the editor's catalog is the built-in one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MultiBand {

struct PresetEntry {
    std::wstring path; // lexically normal, backslash separators
    std::string category;
    std::string name;
};

class PresetCatalog {
public:
    std::vector<PresetEntry> entries;
    // Index of the first entry whose path matches, or -1.
    int32_t findPresetIndex(const std::string& path) const;
};

struct PresetScanResult {
    std::shared_ptr<PresetCatalog> catalog = std::make_shared<PresetCatalog>();
    uint64_t generation = 0;
    uint64_t filesVisited = 0;
    uint64_t entryCount = 0;
    uint64_t foldersVisited = 0;
    bool scanning = true;
    bool scanningUser = false;
    bool limitReached = false;
    bool failed = false;
};

struct PresetScanState {
    std::atomic<uint8_t> cancelRequested{0};
    std::atomic<uint64_t> requestedGeneration{0};
    std::shared_ptr<void> workSlot;
    std::shared_ptr<PresetScanResult> publishedResult;
};

class PresetScanner {
public:
    ~PresetScanner() { stop(); }
    uint64_t requestScan();
    void stop();
    std::shared_ptr<PresetScanResult> latestResult() const;

    std::shared_ptr<PresetScanState> state;
    uint64_t requestCounter = 0;
};

} // namespace MultiBand
