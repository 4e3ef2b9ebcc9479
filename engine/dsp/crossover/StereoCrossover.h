#pragma once
// The crossover of both channels at once: each section runs the left and
// right channel in the two lanes of one SSE2 register, with exactly the
// operations of Biquad::process and CrossoverNetwork::split per lane, so its
// lanes give the bits two CrossoverNetwork splits give.

#include <emmintrin.h>

#include "engine/dsp/crossover/CrossoverNetwork.h"

namespace Larkvane {

// Two second-order sections side by side: lane 0 left, lane 1 right. Each
// lane has its own coefficients and states.
struct StereoBiquad {
    __m128d b0 = _mm_set1_pd(1.0), b1 = _mm_setzero_pd(), b2 = _mm_setzero_pd();
    __m128d a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd();
    __m128d s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd();

    // The same coefficients in both lanes; the states carry on.
    void setCoefficients(const BiquadCoefficients& c);
    void clearState()
    {
        s1 = _mm_setzero_pd();
        s2 = _mm_setzero_pd();
    }
    // One lane as a scalar section, and back.
    Biquad lane(int channel) const;
    void setLane(int channel, const Biquad& section);

    __m128d process(__m128d x)
    {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        const __m128d n1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        const __m128d n2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        // Per lane, both states flush together when both are below the
        // flush level; "not below" is also true for NaN, which passes on.
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d level = _mm_set1_pd(kFlushLevel);
        const __m128d alive = _mm_or_pd(_mm_cmpnlt_pd(_mm_and_pd(n1, magnitude), level),
                                        _mm_cmpnlt_pd(_mm_and_pd(n2, magnitude), level));
        s1 = _mm_and_pd(alive, n1);
        s2 = _mm_and_pd(alive, n2);
        return y;
    }
};

// What happens to a crossover between the frames of a run: before frame
// `frame` is split, its states are cleared and/or its sections redesigned
// for three new frequencies. Events come in frame order, at most one per frame.
struct CrossoverEvents {
    static constexpr int kMaxEvents = 64;
    struct Event {
        int frame;
        bool clear;
        bool redesign;
        double frequency[3];
    };
    Event events[kMaxEvents];
    int count = 0;
};

// Both channels' four-band split, in the section order of CrossoverNetwork.
struct StereoCrossover {
    struct Stage {
        StereoBiquad lowPass[2];
        StereoBiquad highPass[2];
    };
    Stage stages[3];
    // [0] all-pass of crossover 2, [1] and [2] all-pass of crossover 3.
    StereoBiquad compensation[3];

    // Writes only coefficients of both channels; the states carry on.
    void setDesign(int crossover, const CrossoverDesign& design);
    void clearStates();

    // One channel's sections as a scalar network, and back.
    CrossoverNetwork channel(int channel) const;
    void setChannel(int channel, const CrossoverNetwork& network);

    // Applies one event (see CrossoverEvents).
    void apply(const CrossoverEvents::Event& event, double sampleRate);

    // x holds (left, right); bands[b] receives band b of both, lowest first.
    void split(__m128d x, __m128d bands[4])
    {
        Stage& s1 = stages[0];
        const __m128d band1 = s1.lowPass[1].process(s1.lowPass[0].process(x));
        __m128d rest = s1.highPass[1].process(s1.highPass[0].process(x));

        Stage& s2 = stages[1];
        const __m128d band2 = s2.lowPass[1].process(s2.lowPass[0].process(rest));
        rest = s2.highPass[1].process(s2.highPass[0].process(rest));

        Stage& s3 = stages[2];
        bands[2] = s3.lowPass[1].process(s3.lowPass[0].process(rest));
        bands[3] = s3.highPass[1].process(s3.highPass[0].process(rest));

        bands[0] = compensation[1].process(compensation[0].process(band1));
        bands[1] = compensation[2].process(band2);
    }
};

// Splits n frames in[0..n) into bands[0..n), applying the events on the way.
using CrossoverRun = void (*)(StereoCrossover& crossover, const __m128d* in, __m128d (*bands)[4], int n,
                              const CrossoverEvents& events, double sampleRate);

// The SSE2 form, frame by frame.
void splitFrames(StereoCrossover& crossover, const __m128d* in, __m128d (*bands)[4], int n,
                 const CrossoverEvents& events, double sampleRate);

// The same with 256-bit AVX registers: each low-pass section shares a
// register with the high-pass section that takes the same input, so seven
// of them do the work of the fifteen. Needs an AVX CPU (see bestCrossoverRun);
// its lanes give the bits of the SSE2 form.
void splitFramesAvx(StereoCrossover& crossover, const __m128d* in, __m128d (*bands)[4], int n,
                    const CrossoverEvents& events, double sampleRate);

// splitFramesAvx where the CPU and system run AVX, else splitFrames.
CrossoverRun bestCrossoverRun();

} // namespace Larkvane
