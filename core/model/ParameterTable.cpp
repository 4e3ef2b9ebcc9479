/*
 * Converts between a parameter's plain value and its normalised 0..1 value using the descriptor
 * table. Plain input is clamped to min..max, then mapped linearly or by log ratio. Normalised
 * input is clamped, then snapped for types and toggles before plainInRange.
 */
#include "core/model/ParameterTable.h"

#include <cmath>

namespace Larkvane {
double plainToNormalized(int32_t id, double plain)
{
    const ParameterDescriptor& d = describeParameter(id);
    // Written as "unless" tests so a NaN lands on max.
    if (!(plain < d.max)) plain = d.max;
    if (!(plain > d.min)) plain = d.min;
    // Logarithmic example: Crossover 1 (40..500 Hz) at 150 Hz gives log(3.75)/log(12.5) ≈ 0.523.
    const double n =
        d.logarithmic ? std::log(plain / d.min) / std::log(d.max / d.min) : (plain - d.min) / (d.max - d.min);
    // A non-finite ratio reads as 0.
    if (!std::isfinite(n)) return 0.0;
    if (!(n < 1.0)) return 1.0;
    if (!(n > 0.0)) return 0.0;
    return n;
}

double normalizedToPlain(int32_t id, double n)
{
    const ParameterDescriptor& d = describeParameter(id);
    if (!std::isfinite(n)) n = 0.0;
    if (!(n < 1.0)) n = 1.0;
    if (!(n > 0.0)) n = 0.0;
    if (isDistortionTypeId(id))
        return static_cast<double>(static_cast<int32_t>(std::round(n * kMaxDistortionType)));
    if (d.toggle) return n >= 0.5 ? 1.0 : 0.0;
    return plainInRange(d, n);
}

double defaultNormalized(int32_t id) { return plainToNormalized(id, describeParameter(id).defaultValue); }

} // namespace Larkvane
