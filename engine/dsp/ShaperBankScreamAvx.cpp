// Feedback Scream's memory recursions with AVX2 registers, two banks per
// register. Built with -mavx2 and with floating-point contraction off, so
// every lane does exactly the adds, multiplies, divides and bit operations of
// the SSE2 form (ShaperBankScream.cpp, LaneMathShort2.h) in the same order,
// unfused. Its lane functions are copies with internal linkage, so no
// AVX-compiled instance of a shared header's inline function stands in for
// the SSE2 one at link time.
#include "engine/dsp/ShaperBankScreamAvx.h"

#include <immintrin.h>

#include "engine/dsp/Flush.h"
#include "engine/dsp/LaneMath.h"

namespace Larkvane {

namespace {

using Lanes4 = __m256d;

inline Lanes4 broadcast(double x) { return _mm256_set1_pd(x); }
inline Lanes4 absolute(Lanes4 x) { return _mm256_andnot_pd(broadcast(-0.0), x); }
inline Lanes4 signOf(Lanes4 x) { return _mm256_and_pd(broadcast(-0.0), x); }

// LaneMathShort::tanh.
inline Lanes4 tanh(Lanes4 x)
{
    // The curve is worked on |x| with the sign put back at the end. Clamping at 22 keeps k small
    // enough that the scale below stays a normal power of two.
    const Lanes4 a = _mm256_min_pd(broadcast(22.0), absolute(x));
    const Lanes4 magic = broadcast(LaneMath::kRoundMagic);
    // Adding and then subtracting the magic constant rounds 2a·log2(e) to an integer k. The
    // reduced s = a − k·ln2/2 then gives e^(2a) = 2^k·e^(2s).
    const Lanes4 shifted = _mm256_add_pd(_mm256_mul_pd(a, broadcast(2.0 * LaneMath::kLog2e)), magic);
    const Lanes4 k = _mm256_sub_pd(shifted, magic);
    const Lanes4 s = _mm256_sub_pd(a, _mm256_mul_pd(k, broadcast(0.5 * 0.693147180559945309417)));
    const Lanes4 s2 = _mm256_mul_pd(s, s);
    const Lanes4 s4 = _mm256_mul_pd(s2, s2);
    const Lanes4 s6 = _mm256_mul_pd(s2, s4);
    // p01 through p89 are Taylor coefficients of e^(2s) − 1 in powers of 2s. For example, (2s)^2/2
    // = 2s² and (2s)^3/6 = (8/6)s³. Line m adds these up as 2s + s²·q03 + s⁶·high.
    const Lanes4 p01 = _mm256_add_pd(broadcast(4.0 / 2.0), _mm256_mul_pd(broadcast(8.0 / 6.0), s));
    const Lanes4 p23 = _mm256_add_pd(broadcast(16.0 / 24.0), _mm256_mul_pd(broadcast(32.0 / 120.0), s));
    const Lanes4 p45 = _mm256_add_pd(broadcast(64.0 / 720.0), _mm256_mul_pd(broadcast(128.0 / 5040.0), s));
    const Lanes4 p67 =
        _mm256_add_pd(broadcast(256.0 / 40320.0), _mm256_mul_pd(broadcast(512.0 / 362880.0), s));
    const Lanes4 p89 =
        _mm256_add_pd(broadcast(1024.0 / 3628800.0), _mm256_mul_pd(broadcast(2048.0 / 39916800.0), s));
    const Lanes4 q03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, s2));
    const Lanes4 q47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, s2));
    const Lanes4 high = _mm256_add_pd(q47, _mm256_mul_pd(p89, s4));
    const Lanes4 m =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s, s), _mm256_mul_pd(s2, q03)), _mm256_mul_pd(s6, high));
    // The bits of shifted minus the bits of magic leave k as an integer. Adding 1023 and shifting
    // that into the exponent field gives 2^k. For example, a = 1 gives 2a·log2(e) ≈ 2.885, so k =
    // 3 and scale = 8.
    const __m256i kBits = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(magic));
    const Lanes4 scale =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(kBits, _mm256_set1_epi64x(1023)), 52));
    const Lanes4 ms = _mm256_mul_pd(m, scale);
    // m·scale + scale is 2^k·e^(2s) = e^(2a), so the quotient is (e^(2a) − 1)/(e^(2a) + 1) =
    // tanh(a).
    const Lanes4 numerator = _mm256_add_pd(ms, _mm256_sub_pd(scale, broadcast(1.0)));
    const Lanes4 denominator = _mm256_add_pd(ms, _mm256_add_pd(scale, broadcast(1.0)));
    // The quotient is never negative, so OR-ing in x's sign bit makes the result odd-symmetric.
    return _mm256_or_pd(_mm256_div_pd(numerator, denominator), signOf(x));
}

// Each of the Pairs registers holds two banks' left and right lanes. The frame arrays keep 8
// doubles per frame, and register p reads the 4 starting at i·8 + 4p.
template <int32_t Pairs>
void recursions(const ScreamRecursionFrames& f, double* memoryOut, const double* coefficient, int32_t n)
{
    Lanes4 raw[Pairs], tiny[Pairs], memory[Pairs], pole[Pairs];
    const Lanes4 flushLevel = broadcast(kFlushLevel);
    for (int32_t p = 0; p < Pairs; ++p) {
        raw[p] = _mm256_loadu_pd(memoryOut + 4 * p); // the stored memory is already flushed
        tiny[p] = _mm256_setzero_pd();
        memory[p] = raw[p];
        // _mm256_set_pd lists lanes from high to low. So lanes 0 and 1 take coefficient[2p], and
        // lanes 2 and 3 take coefficient[2p + 1].
        pole[p] = _mm256_set_pd(coefficient[2 * p + 1], coefficient[2 * p + 1], coefficient[2 * p],
                                coefficient[2 * p]);
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 2
        for (int32_t p = 0; p < Pairs; ++p) {
            const int32_t at = i * 8 + 4 * p;
            const Lanes4 product = _mm256_mul_pd(_mm256_loadu_pd(f.drive88 + at), raw[p]);
            const Lanes4 out = tanh(_mm256_sub_pd(_mm256_loadu_pd(f.u + at), _mm256_andnot_pd(tiny[p], product)));
            // raw stays unflushed for the next frame's product, which is masked by tiny instead.
            // This keeps the same operation order as the SSE2 form, so the bits match.
            raw[p] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(memory[p], out), pole[p]), out);
            tiny[p] = _mm256_cmp_pd(absolute(raw[p]), flushLevel, _CMP_LT_OS);
            memory[p] = _mm256_andnot_pd(tiny[p], raw[p]);
            // The stored output is the tanh times that frame's output gain.
            _mm256_storeu_pd(f.out + at, _mm256_mul_pd(out, _mm256_loadu_pd(f.outputGain + at)));
        }
    }
    for (int32_t p = 0; p < Pairs; ++p) _mm256_storeu_pd(memoryOut + 4 * p, memory[p]);
}

} // namespace

void screamRecursionsAvx(const ScreamRecursionFrames& f, double* memory, const double* coefficient, int32_t pairs,
                         int32_t n)
{
    // More than 2 pairs are handled as 2, and pairs ≤ 0 change nothing.
    if (pairs >= 2)
        recursions<2>(f, memory, coefficient, n);
    else if (pairs == 1)
        recursions<1>(f, memory, coefficient, n);
}

} // namespace Larkvane
