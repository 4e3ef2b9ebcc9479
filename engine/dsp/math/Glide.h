#pragma once

namespace Larkvane {

// Distance from its target below which a glide lands exactly on it, so a
// glide toward 0 never settles on a subnormal value.
constexpr double kGlideLandingDistance = 1e-10;

// One-pole glide step that lands exactly on the target once within the
// landing distance.
inline double glideToward(double value, double target, double coefficient)
{
    const double next = (value - target) * coefficient + target;
    const double distance = next - target;
    return (distance < kGlideLandingDistance && distance > -kGlideLandingDistance) ? target : next;
}

} // namespace Larkvane
