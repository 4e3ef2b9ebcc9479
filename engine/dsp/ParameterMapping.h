#pragma once
// How the engine reads its normalised parameter values: validation, toggles,
// the distortion type, gains. Ranges come from the parameter table.
#include <array>
#include <cmath>
#include <cstdint>

#include "core/model/ParameterTable.h"

namespace Larkvane {

using EngineValues = std::array<double, kNumAutomatable>;

// Default normalised values of the automatable parameters.
EngineValues computeDefaultValues();

// The engine stores only finite values in 0..1; anything else is read as the
// nearest valid value (NaN as 0) so no target can become NaN or leave its range.
inline double validNormalized(double v) { return v >= 1.0 ? 1.0 : v > 0.0 ? v : 0.0; }

// Plain value of parameter id for a valid normalised value, through the
// parameter table's descriptor.
inline double mappedPlain(int32_t id, double validValue)
{
    return plainInRange(describeParameter(id), validValue);
}

// A toggle value counts as on from 0.5; NaN counts as off.
inline bool isToggleOn(double normalized) { return normalized >= 0.5; }

// Distortion type Off..DistortionType::LastShaper from its normalised value v:
// round(LastShaper * v), halves up; NaN gives Off.
int32_t distortionTypeFromValue(double normalized);

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

} // namespace Larkvane
