#pragma once

namespace Larkvane {

// Below this magnitude running states are set to exactly 0, so a decaying
// recursion never drops into denormal numbers.
constexpr double kFlushLevel = 1e-24;

// x, or 0 when its magnitude is below the flush level (NaN passes through).
inline double flushTiny(double x) { return (x < kFlushLevel && x > -kFlushLevel) ? 0.0 : x; }

} // namespace Larkvane
