#pragma once
// The editor's side of a background preset scan: it asks for a generation,
// adopts the result published for it, and stops the scan when the editor
// closes. The plug-in starts no thread of its own, so nothing here creates a
// scan state; without one every operation is inert and the editor keeps its
// built-in catalog. A worker that is added later owns a PresetScanState
// shared with the scanner and publishes into it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "editor/presets/PresetCatalog.h"

namespace MultiBand {

struct PresetScanState {
    std::atomic<uint8_t> cancelRequested{0};
    std::atomic<uint64_t> requestedGeneration{0};
    // Both pointers are read and written only with std::atomic_load/atomic_store.
    std::shared_ptr<void> workSlot;
    std::shared_ptr<PresetScanResult> publishedResult;
    // Raised by stop; a worker that sleeps between scans watches it.
    std::atomic<uint32_t> wakeSignal{0};
};

class PresetScanner {
public:
    PresetScanner() = default;
    ~PresetScanner();
    PresetScanner(const PresetScanner&) = delete;
    PresetScanner& operator=(const PresetScanner&) = delete;

    // Starts a new generation and returns it; 0 without scan state.
    uint64_t requestScan();
    // Ends scanning and drops the scan state; the worker is not waited for.
    void stop();
    // The published result; empty without scan state.
    std::shared_ptr<PresetScanResult> latestResult() const;

    std::shared_ptr<PresetScanState> state;
    uint64_t requestCounter = 0;
    std::thread workerThread; // never started by the plug-in
};

// The status line for an adopted result: the scan's progress or outcome,
// empty for a finished scan without problem.
std::string presetScanStatusText(const PresetScanResult& result);

// The result to adopt on an idle tick: the scanner's latest result when it
// answers `requestedGeneration` and is not `current` already; else empty.
std::shared_ptr<PresetScanResult> resultToAdopt(const PresetScanner& scanner, uint64_t requestedGeneration,
                                                const std::shared_ptr<PresetScanResult>& current);

} // namespace MultiBand
