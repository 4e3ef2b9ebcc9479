#pragma once
// Conversion of the engine's float64 results into the host's sample type.
// The host never receives NaN or infinity: a non-finite result becomes 0, and
// a result beyond the float32 range is saturated rather than made infinite.

#include <cfloat>
#include <cmath>

namespace Larkvane {

template <typename Sample>
Sample toOutputSample(double v);

template <>
inline double toOutputSample<double>(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

template <>
inline float toOutputSample<float>(double v)
{
    if (!std::isfinite(v)) return 0.0f;
    if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

// A stored sample as the float32 the capture ring keeps.
inline float toCaptureSample(float v) { return v; }
inline float toCaptureSample(double v) { return toOutputSample<float>(v); }

} // namespace Larkvane
