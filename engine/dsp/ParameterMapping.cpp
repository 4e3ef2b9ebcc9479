/*
 * Builds defaults from the parameter table, clamped to 0..1 with NaN as 0, and maps a normalised
 * value to a distortion type by rounding, where halves round up.
 */
#include "engine/dsp/ParameterMapping.h"

#include <algorithm>

namespace Larkvane {

EngineValues computeDefaultValues()
{
    EngineValues result{};
    for (int32_t id = 0; id < kNumAutomatable; ++id) {
        const double n = defaultNormalized(id);
        result[id] = !std::isfinite(n) ? 0.0 : n >= 1.0 ? 1.0 : n <= 0.0 ? 0.0 : n;
    }
    return result;
}

int32_t distortionTypeFromValue(double normalized)
{
    if (!std::isfinite(normalized)) return 0;
    const double limited = std::min(std::max(normalized, 0.0), 1.0);
    return static_cast<int32_t>(std::round(kMaxDistortionType * limited));
}

} // namespace Larkvane
