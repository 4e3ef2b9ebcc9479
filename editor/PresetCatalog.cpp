/*
 * Finds catalog entries by path and provides the scanner's request, stop and result calls; each of
 * those calls does nothing, or returns 0 or null, while no scan state exists.
 */
#include "editor/PresetCatalog.h"

namespace MultiBand {

int32_t PresetCatalog::findPresetIndex(const std::string& path) const
{
    if (path.empty()) return -1;
    std::wstring wanted;
    // Entry paths are wide strings with backslash separators, so each byte is widened on its own
    // and '/' becomes '\'.
    for (char c : path)
        wanted.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].path == wanted) return static_cast<int32_t>(i);
    return -1;
}

// Request numbers start at 1, so 0 always means no scan was requested.
uint64_t PresetScanner::requestScan() { return state ? ++requestCounter : 0; }

void PresetScanner::stop() { state.reset(); }

std::shared_ptr<PresetScanResult> PresetScanner::latestResult() const
{
    // atomic_load reads a result another thread may publish at the same moment.
    return state ? std::atomic_load(&state->publishedResult) : nullptr;
}

} // namespace MultiBand
