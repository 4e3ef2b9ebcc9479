#pragma once

namespace Larkvane {

// One output frame as two float32, left then right (equal in mono). The
// element of the meter capture ring and of the "spectrum" reply attribute.
struct StereoFrame {
    float left;
    float right;
};

static_assert(sizeof(StereoFrame) == 8, "a frame is two packed float32");

} // namespace Larkvane
