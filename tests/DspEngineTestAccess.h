#pragma once
// Write access to the engine's running state, for the few tests that plant a
// marker value to prove that a later step leaves it alone.
#include "engine/dsp/DspEngine.h"

namespace Larkvane {

class DspEngineTestAccess {
public:
    static EngineMeters& meters(DspEngine& engine) { return engine.meters; }
    static CrossoverNetwork& crossoverNetwork(DspEngine& engine, int channel)
    {
        return engine.crossoverNetworks[static_cast<size_t>(channel)];
    }
};

} // namespace Larkvane
