#pragma once
// Write access to the engine's running state, for the few tests that plant a
// marker value to prove that a later step leaves it alone.
#include "engine/dsp/DspEngine.h"

namespace Larkvane {

class DspEngineTestAccess {
public:
    static EngineMeters& meters(DspEngine& engine) { return engine.meters; }
    // Replaces one channel's crossover sections (coefficients and states).
    static void setCrossoverNetwork(DspEngine& engine, int channel, const CrossoverNetwork& network)
    {
        engine.crossover.setChannel(channel, network);
    }
};

} // namespace Larkvane
