#pragma once
// How far the knob's value moves per pixel of vertical drag and per wheel
// notch (the fine steps with Shift held), and the clamp of its user values.

namespace Larkvane {
namespace KnobSteps {

// Mouse steps per pixel of vertical drag and per wheel notch.
constexpr double kDragStep = 0.005;
constexpr double kFineDragStep = 0.0005;
constexpr double kWheelStep = 0.02;
constexpr double kFineWheelStep = 0.002;

// Clamps a user value into [0, 1]; NaN gives 1.
inline double clampUnit(double v)
{
    if (v > 0.0 && v < 1.0) return v;
    return v <= 0.0 ? 0.0 : 1.0;
}

} // namespace KnobSteps
} // namespace Larkvane
