#pragma once
// The common tails of a distortion unit's frame on both lanes of a register
// (left in lane 0, right in lane 1), for the files that process units'
// frames: the narrowing to float32 and the blend of the wet result into the
// dry frame, with the same operations as the unit's per-sample path.
#include <emmintrin.h>

#include <cfloat>

namespace Larkvane {
namespace UnitLaneTails {

// finite(v) per lane, as an all-ones mask.
inline __m128d finiteLanes(__m128d v)
{
    return _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(DBL_MAX));
}

// narrowToFloat32 of both lanes, in the two low float lanes. NaN passes the
// clamps (maxpd and minpd return their second operand then), as it passes
// narrowToFloat32's comparisons.
inline __m128 narrowedLanes(__m128d x)
{
    const __m128d clamped = _mm_min_pd(_mm_set1_pd(static_cast<double>(FLT_MAX)),
                                       _mm_max_pd(_mm_set1_pd(-static_cast<double>(FLT_MAX)), x));
    return _mm_cvtpd_ps(clamped);
}

// The common tail of every type on both lanes: the float32 results in the
// two low lanes of s at the wet gain, blended into the dry x by weight;
// non-finite becomes 0.
inline __m128d mixedLanes(__m128d x, __m128 s, double wetGain, double weight)
{
    const __m128d widened = _mm_cvtps_pd(s);
    const __m128d wet = _mm_and_pd(finiteLanes(widened), _mm_mul_pd(widened, _mm_set1_pd(wetGain)));
    const __m128d out = _mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(wet, x), _mm_set1_pd(weight)));
    return _mm_and_pd(finiteLanes(out), out);
}

// The same tail for the shaper, both lanes in the register. The shaper's
// output is finite and below 64 in magnitude (curves within +-8 at an output
// gain below 1, then a one-pole low-pass and a DC blocker, which at most
// doubles a peak), so narrowing needs no clamp and the narrowed value is
// finite.
inline __m128d shapedMixed(__m128d in, __m128d shaped, double wetGain, double weight)
{
    const __m128d narrowed = _mm_cvtps_pd(_mm_cvtpd_ps(shaped));
    const __m128d wet = _mm_mul_pd(narrowed, _mm_set1_pd(wetGain));
    const __m128d out = _mm_add_pd(in, _mm_mul_pd(_mm_sub_pd(wet, in), _mm_set1_pd(weight)));
    const __m128d finite = _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), out), _mm_set1_pd(DBL_MAX));
    return _mm_and_pd(finite, out);
}

} // namespace UnitLaneTails
} // namespace Larkvane
