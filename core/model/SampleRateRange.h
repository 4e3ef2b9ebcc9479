#pragma once

namespace Larkvane {

// Sample rates the plug-in accepts, in Hz. The processor refuses a set-up
// outside this range; the signal stages clamp into it.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;

} // namespace Larkvane
