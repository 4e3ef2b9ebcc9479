#pragma once
// A built-in stereo test signal: drum-like bursts (a pitched kick and a noise
// snare) over a slow logarithmic sine sweep. Deterministic.

#include "tools/AudioFile.h"

namespace Larkvane {

AudioBuffer makeDemoSignal(int sampleRate = 48000, double seconds = 4.0);

} // namespace Larkvane
