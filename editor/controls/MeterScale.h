#pragma once
// Scales of the two meter faces: the 24-segment gain-reduction bar (0 to
// 60 dB parameter range) and the needle peak meter (-90 to +12 dBFS range,
// drawn over seven equally spaced marks from -60 to +6 dBFS).

#include <algorithm>
#include <cmath>

namespace Larkvane {
namespace MeterScale {

constexpr int kBarSegments = 24;
constexpr double kSegmentPitch = 6.3;
constexpr double kSegmentWidth = 4.0;

inline double reductionDb(float v) { return 60.0 * v; }
// One segment per dB, rounded half up; all 24 lit from 23.5 dB.
inline int litSegments(double reductionDb)
{
    return static_cast<int>(std::min(reductionDb / 24.0, 1.0) * 24.0 + 0.5);
}

inline double peakDbfs(float v) { return 102.0 * v - 90.0; }
// Position 0..1 along the needle's sweep; linear in dB between marks.
inline double scalePosition(double u)
{
    if (u >= 6.0) return 1.0;
    if (u <= -60.0) return 0.0;
    if (u < -36.0) return ((u + 60.0) / 24.0) / 6.0;
    if (u < -24.0) return ((u + 36.0) / 12.0 + 1.0) / 6.0;
    if (u < -12.0) return ((u + 24.0) / 12.0 + 2.0) / 6.0;
    if (u < -6.0) return ((u + 12.0) / 6.0 + 3.0) / 6.0;
    if (u < 0.0) return ((u + 6.0) / 6.0 + 4.0) / 6.0;
    return (u / 6.0 + 5.0) / 6.0;
}
// Needle angle in radians, screen coordinates: -147 degrees to -33 degrees.
inline double needleAngle(double p) { return (114.0 * p - 147.0) * M_PI / 180.0; }

} // namespace MeterScale
} // namespace Larkvane
