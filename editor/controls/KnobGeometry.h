#pragma once
// Geometry of the rotary knob: an 11-tick scale over 270 degrees starting at
// the lower left, angles in degrees from the positive x axis with y growing
// downwards (so angles grow clockwise on screen).

#include <cmath>

namespace Larkvane {
namespace KnobGeometry {

constexpr int kTickCount = 11;
constexpr double kCentreOffsetY = 32.0; // centre lies this far below the view's top
constexpr double kTickInnerRadius = 31.0;
constexpr double kPointerInnerRadius = 8.0;
constexpr double kPointerOuterRadius = 20.0;
constexpr int kKnurlLines = 32;

constexpr bool isMajorTick(int i) { return i == 0 || i == 5 || i == 10; }
constexpr double tickAngle(int i) { return i * 270.0 / 10.0 + 135.0; }
constexpr double tickOuterRadius(int i) { return isMajorTick(i) ? 36.0 : 34.0; }
constexpr double tickLineWidth(int i) { return isMajorTick(i) ? 1.7 : 1.0; }
// Compared in float, as the knob stores its value; tick 0 is always lit.
inline bool tickLit(float value, int i) { return value * 10.0f >= static_cast<float>(i); }
inline double pointerAngle(float value) { return value * 270.0 + 135.0; }

struct Point {
    double x, y;
};
inline Point polar(double cx, double cy, double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {cx + radius * std::cos(a), cy + radius * std::sin(a)};
}

} // namespace KnobGeometry
} // namespace Larkvane
