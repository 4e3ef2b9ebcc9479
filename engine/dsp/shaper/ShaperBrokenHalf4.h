#pragma once
// Germanium Broken's half-wave term on four AVX2 lanes, with u per lane: the
// paired path's brokenHalf (ShaperBankPair.h) in the same operations and
// order. For the files built with -mavx2 and contraction off, with internal
// linkage as LaneMathShort4.h's functions.
#include "engine/dsp/math/LaneMathShort4.h"

namespace Larkvane {

namespace {

inline Lanes4 brokenHalf(Lanes4 z, Lanes4 u)
{
    const Lanes4 m = _mm256_max_pd(sub(absolute(z), u), _mm256_setzero_pd());
    const Lanes4 positive = greaterOrEqual(z, _mm256_setzero_pd());
    const Lanes4 t = tanh(select(positive, mul(2.0, m), mul(3.0, m)));
    return mul(select(positive, broadcast(0.85), broadcast(-0.52)), t);
}

} // namespace

} // namespace Larkvane
