#pragma once
// Where the four band strips stand in the unzoomed frame: the layout table
// places each strip's controls from it, and the faceplate paints the strips'
// panels behind them at the same place.

#include <cstdint>

namespace Larkvane {

// Left edge of band `band`'s strip (0 low .. 3 high).
constexpr double bandStripLeft(int32_t band) { return 59 + 274 * band; }

} // namespace Larkvane
