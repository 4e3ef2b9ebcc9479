// The crossover with AVX registers. This file alone is built with -mavx and
// with floating-point contraction off, so every lane does exactly the
// multiplies and adds of StereoBiquad::process, unfused; it runs only where
// bestCrossoverRun found AVX.
#include "engine/dsp/crossover/StereoCrossover.h"

#include <immintrin.h>

namespace Larkvane {

namespace {

// Two StereoBiquads side by side: the low 128 bits one, the high the other.
struct QuadBiquad {
    __m256d b0, b1, b2, a1, a2, s1, s2;

    void load(const StereoBiquad& low, const StereoBiquad& high)
    {
        b0 = _mm256_set_m128d(high.b0, low.b0);
        b1 = _mm256_set_m128d(high.b1, low.b1);
        b2 = _mm256_set_m128d(high.b2, low.b2);
        a1 = _mm256_set_m128d(high.a1, low.a1);
        a2 = _mm256_set_m128d(high.a2, low.a2);
        s1 = _mm256_set_m128d(high.s1, low.s1);
        s2 = _mm256_set_m128d(high.s2, low.s2);
    }

    void storeStates(StereoBiquad& low, StereoBiquad& high) const
    {
        low.s1 = _mm256_castpd256_pd128(s1);
        low.s2 = _mm256_castpd256_pd128(s2);
        high.s1 = _mm256_extractf128_pd(s1, 1);
        high.s2 = _mm256_extractf128_pd(s2, 1);
    }

    __m256d process(__m256d x)
    {
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0, x), s1);
        const __m256d n1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, x), _mm256_mul_pd(a1, y)), s2);
        const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(b2, x), _mm256_mul_pd(a2, y));
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m256d level = _mm256_set1_pd(kFlushLevel);
        // "Not below" the flush level, true for NaN as in the SSE2 form.
        const __m256d alive = _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd(n1, magnitude), level, _CMP_NLT_UQ),
                                           _mm256_cmp_pd(_mm256_and_pd(n2, magnitude), level, _CMP_NLT_UQ));
        s1 = _mm256_and_pd(alive, n1);
        s2 = _mm256_and_pd(alive, n2);
        return y;
    }
};

inline __m256d both(__m128d x) { return _mm256_set_m128d(x, x); }

// The sections of one crossover as quads: each stage's low- and high-pass
// section k together, and the two all-passes of crossover 3.
struct QuadCrossover {
    QuadBiquad stage[3][2];
    QuadBiquad compensation; // compensation[1] low, [2] high
    StereoBiquad firstCompensation;

    void load(const StereoCrossover& c)
    {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 2; ++k) stage[i][k].load(c.stages[i].lowPass[k], c.stages[i].highPass[k]);
        compensation.load(c.compensation[1], c.compensation[2]);
        firstCompensation = c.compensation[0];
    }

    void storeStates(StereoCrossover& c) const
    {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 2; ++k)
                stage[i][k].storeStates(c.stages[i].lowPass[k], c.stages[i].highPass[k]);
        compensation.storeStates(c.compensation[1], c.compensation[2]);
        c.compensation[0].s1 = firstCompensation.s1;
        c.compensation[0].s2 = firstCompensation.s2;
    }

    // StereoCrossover::split, lane for lane.
    void split(__m128d x, __m128d bands[4])
    {
        const __m256d s1 = stage[0][1].process(stage[0][0].process(both(x))); // band 1 | rest
        const __m256d s2 = stage[1][1].process(stage[1][0].process(both(_mm256_extractf128_pd(s1, 1))));
        const __m256d s3 = stage[2][1].process(stage[2][0].process(both(_mm256_extractf128_pd(s2, 1))));
        bands[2] = _mm256_castpd256_pd128(s3);
        bands[3] = _mm256_extractf128_pd(s3, 1);
        const __m128d band1 = firstCompensation.process(_mm256_castpd256_pd128(s1));
        const __m256d low = compensation.process(_mm256_set_m128d(_mm256_castpd256_pd128(s2), band1));
        bands[0] = _mm256_castpd256_pd128(low);
        bands[1] = _mm256_extractf128_pd(low, 1);
    }
};

} // namespace

void splitFramesAvx(StereoCrossover& crossover, const __m128d* in, __m128d (*bands)[4], int n,
                    const CrossoverEvents& events, double sampleRate)
{
    QuadCrossover quads;
    int next = 0;
    for (int f = 0; f < n;) {
        while (next < events.count && events.events[next].frame == f)
            crossover.apply(events.events[next++], sampleRate);
        const int end = next < events.count ? events.events[next].frame : n;
        quads.load(crossover);
        for (; f < end; ++f) quads.split(in[f], bands[f]);
        quads.storeStates(crossover);
    }
}

} // namespace Larkvane
