#pragma once
// The silent-tail cut of Multi Fuzz's band biquads, on both channels' lanes
// at once: a band whose input has been exactly 0 for two samples and whose
// output has fallen below the smallest normal float comes to exact rest, so
// its tail never decays through subnormals. The channels' own frame step and
// the pair cache's both use it, so they cut on the same frames, bit for bit.
#include <emmintrin.h>

namespace Larkvane {

// All-ones in the lanes that cut this step: the input x and the previous
// input x1 both 0, the output y and the previous output y1 both below the
// float normal range, and not both already exactly 0.
inline __m128d bandTailCut(__m128d x, __m128d x1, __m128d y, __m128d y1)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d tiny = _mm_set1_pd(1.1754943508222875e-38);
    const __m128d inputSilent = _mm_and_pd(_mm_cmpeq_pd(x, zero), _mm_cmpeq_pd(x1, zero));
    const __m128d outputAtRest = _mm_and_pd(_mm_cmpeq_pd(y, zero), _mm_cmpeq_pd(y1, zero));
    const __m128d outputTiny =
        _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(y, absMask), tiny), _mm_cmplt_pd(_mm_and_pd(y1, absMask), tiny));
    return _mm_andnot_pd(outputAtRest, _mm_and_pd(inputSilent, outputTiny));
}

// The band's float output (lanes 0 and 1) with a cutting lane's result
// below the float normal range set to +0.
inline __m128 afterTailCut(__m128 out, __m128d cut)
{
    const __m128 cutLanes = _mm_shuffle_ps(_mm_castpd_ps(cut), _mm_castpd_ps(cut), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 outTiny = _mm_cmplt_ps(_mm_and_ps(out, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))),
                                        _mm_set1_ps(1.1754944e-38f));
    return _mm_andnot_ps(_mm_and_ps(cutLanes, outTiny), out);
}

} // namespace Larkvane
