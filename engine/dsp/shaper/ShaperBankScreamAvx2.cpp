// Feedback Scream's memory recursions with AVX2 registers, two banks per
// register. Built with -mavx2 and with floating-point contraction off, so
// every lane does exactly the adds, multiplies, divides and bit operations of
// the SSE2 form (ShaperBankScream.cpp, LaneMathShort2.h) in the same order,
// unfused. Its lane functions (LaneMathShort4.h) have internal linkage, so no
// AVX-compiled instance of a shared header's inline function stands in for
// the SSE2 one at link time.
#include "engine/dsp/shaper/ShaperBankScreamAvx2.h"

#include <immintrin.h>

#include "engine/dsp/math/Flush.h"
#include "engine/dsp/math/LaneMathShort4.h"

namespace Larkvane {

namespace {

template <int32_t Pairs>
void recursions(const ScreamRecursionFrames& f, double* memoryOut, const double* coefficient, int32_t n)
{
    Lanes4 raw[Pairs], tiny[Pairs], memory[Pairs], pole[Pairs];
    const Lanes4 flushLevel = broadcast(kFlushLevel);
    for (int32_t p = 0; p < Pairs; ++p) {
        raw[p] = _mm256_loadu_pd(memoryOut + 4 * p); // the stored memory is already flushed
        tiny[p] = _mm256_setzero_pd();
        memory[p] = raw[p];
        pole[p] = _mm256_set_pd(coefficient[2 * p + 1], coefficient[2 * p + 1], coefficient[2 * p],
                                coefficient[2 * p]);
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 2
        for (int32_t p = 0; p < Pairs; ++p) {
            const int32_t at = i * 8 + 4 * p;
            const Lanes4 product = _mm256_mul_pd(_mm256_loadu_pd(f.drive88 + at), raw[p]);
            const Lanes4 out =
                tanh(_mm256_sub_pd(_mm256_loadu_pd(f.u + at), _mm256_andnot_pd(tiny[p], product)));
            raw[p] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(memory[p], out), pole[p]), out);
            tiny[p] = _mm256_cmp_pd(absolute(raw[p]), flushLevel, _CMP_LT_OS);
            memory[p] = _mm256_andnot_pd(tiny[p], raw[p]);
            _mm256_storeu_pd(f.out + at, _mm256_mul_pd(out, _mm256_loadu_pd(f.outputGain + at)));
        }
    }
    for (int32_t p = 0; p < Pairs; ++p) _mm256_storeu_pd(memoryOut + 4 * p, memory[p]);
}

} // namespace

void screamRecursionsAvx(const ScreamRecursionFrames& f, double* memory, const double* coefficient,
                         int32_t pairs, int32_t n)
{
    if (pairs >= 2)
        recursions<2>(f, memory, coefficient, n);
    else if (pairs == 1)
        recursions<1>(f, memory, coefficient, n);
}

} // namespace Larkvane
