#pragma once
// Units and their frames, gathered for one call that takes them together.
#include <emmintrin.h>

#include <cstdint>

#include "engine/dsp/unit/DistortionUnit.h"

namespace Larkvane {

// (One per band at most: the engine has as many bands as units go together.)
struct UnitGroup {
    DistortionUnit* units[DistortionUnit::kMaxUnitsTogether];
    __m128d* frames[DistortionUnit::kMaxUnitsTogether];
    int32_t count = 0;
    void add(DistortionUnit* unit, __m128d* lr)
    {
        units[count] = unit;
        frames[count] = lr;
        ++count;
    }
};

} // namespace Larkvane
