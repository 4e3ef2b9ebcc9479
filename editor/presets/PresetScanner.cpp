/*
 * Drives the editor's view of a background scan through a shared PresetScanState. requestScan
 * raises the generation and republishes the last result under it. latestResult reads what is
 * published, and resultToAdopt filters that by generation and identity. stop cancels the scan and
 * drops the state, after which every call returns at once.
 */
#include "editor/presets/PresetScanner.h"

namespace MultiBand {

PresetScanner::~PresetScanner() { stop(); }

uint64_t PresetScanner::requestScan()
{
    if (!state) return 0;
    ++requestCounter;
    state->requestedGeneration.exchange(requestCounter);
    std::atomic_store(&state->workSlot, std::shared_ptr<void>());
    // Published results are never changed: publish a modified copy.
    std::shared_ptr<PresetScanResult> previous = std::atomic_load(&state->publishedResult);
    // The copy shares the previous catalog pointer, so the entries stay as they were. Because the
    // copy already carries the new generation, an editor waiting for that generation can adopt it
    // before any worker answers.
    auto next =
        previous ? std::make_shared<PresetScanResult>(*previous) : std::make_shared<PresetScanResult>();
    next->generation = requestCounter;
    next->scanning = false;
    std::atomic_store(&state->publishedResult, std::shared_ptr<PresetScanResult>(std::move(next)));
    return requestCounter;
}

void PresetScanner::stop()
{
    if (!state) return;
    state->cancelRequested.exchange(1);
    // No running scan's generation is current any more.
    state->requestedGeneration.fetch_add(1);
    state->wakeSignal.fetch_add(1);
    // Detaching means the editor does not wait for the worker. A worker still holds its own share
    // of the state after the reset below.
    if (workerThread.joinable()) workerThread.detach();
    state.reset();
}

std::shared_ptr<PresetScanResult> PresetScanner::latestResult() const
{
    if (!state) return {};
    return std::atomic_load(&state->publishedResult);
}

std::string presetScanStatusText(const PresetScanResult& result)
{
    const std::string count = std::to_string(result.entryCount);
    // Scanning takes precedence over limit and failure; for example, 12 entries during a user scan
    // read "Scanning User: 12".
    if (result.scanning) return (result.scanningUser ? "Scanning User: " : "Scanning Factory: ") + count;
    if (result.limitReached) return "Scan limit reached: " + count;
    if (result.failed) return "Preset scan failed";
    return {};
}

std::shared_ptr<PresetScanResult> resultToAdopt(const PresetScanner& scanner, uint64_t requestedGeneration,
                                                const std::shared_ptr<PresetScanResult>& current)
{
    std::shared_ptr<PresetScanResult> latest = scanner.latestResult();
    // Empty when there is no state, when an older or newer generation is published, or when the
    // editor already holds this exact result.
    if (!latest || latest->generation != requestedGeneration || latest == current) return {};
    return latest;
}

} // namespace MultiBand
