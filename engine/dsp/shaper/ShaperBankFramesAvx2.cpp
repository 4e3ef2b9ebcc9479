// One frame of several shaper banks with AVX2 registers, two banks per
// register. Built with -mavx2 and with floating-point contraction off, so
// every lane does exactly the adds, multiplies, divides and bit operations of
// the SSE2 form (shapePairOf in ShaperBankPair.h, LaneMathShort2.h) in the
// same order, unfused. Its lane functions (LaneMathShort4.h and the ones
// below) have internal linkage, so no AVX-compiled instance of a shared
// header's inline function stands in for the SSE2 one at link time.
#include "engine/dsp/shaper/ShaperBankFramesAvx2.h"

#include <immintrin.h>

#include <cfloat>

#include "engine/dsp/math/Flush.h"
#include "engine/dsp/math/LaneMathShort4.h"
#include "engine/dsp/shaper/ShaperBrokenHalf4.h"

namespace Larkvane {

namespace {

// The paired path's lane helpers on four lanes.
inline Lanes4 flush(Lanes4 v) { return _mm256_andnot_pd(less(absolute(v), broadcast(kFlushLevel)), v); }
inline Lanes4 isFinite(Lanes4 v) { return _mm256_cmp_pd(absolute(v), broadcast(DBL_MAX), _CMP_LE_OS); }
inline Lanes4 limited(Lanes4 v, double lo, double hi)
{
    const Lanes4 clamped = _mm256_min_pd(_mm256_max_pd(v, broadcast(lo)), broadcast(hi));
    return _mm256_andnot_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q), clamped);
}

// Bank a's two channels in the low half, bank b's in the high half.
inline Lanes4 pairOf(const double* a, const double* b)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(a)), _mm_load_pd(b), 1);
}
inline Lanes4 pairOf(const int64_t* a, const int64_t* b)
{
    return pairOf(reinterpret_cast<const double*>(a), reinterpret_cast<const double*>(b));
}
inline Lanes4 perBank(double a, double b) { return _mm256_set_pd(b, b, a, a); }
inline void store(double* a, double* b, Lanes4 v)
{
    _mm_store_pd(a, _mm256_castpd256_pd128(v));
    _mm_store_pd(b, _mm256_extractf128_pd(v, 1));
}
inline void store(int64_t* a, int64_t* b, Lanes4 v)
{
    store(reinterpret_cast<double*>(a), reinterpret_cast<double*>(b), v);
}

// min(22, |c Y|) for Y = limited(v, -64, 64) with v the gained input and
// c in (0, 1] (tanh's clamp of the argument c Y), formed from v itself: past
// Y's limit of 64 both are 22 (64 c > 22 for the c used), and a NaN v
// (Y = 0) gives 0. Two steps fewer on the chain than through Y (in the
// bench's chained four-band frames, min of 11 runs: Tape 118.5 -> 110.9 ns,
// Iron 104.4 -> 102.5 ns).
template <int32_t Hundredths>
inline Lanes4 clampedMagnitudeOf(Lanes4 v)
{
    static_assert(Hundredths > 34 && Hundredths <= 100, "64 c must pass 22");
    const Lanes4 magnitude =
        Hundredths == 100 ? absolute(v) : mul(static_cast<double>(Hundredths) / 100.0, absolute(v));
    return _mm256_andnot_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q), _mm256_min_pd(broadcast(22.0), magnitude));
}

// Valve Push-Pull's constants, as the paired path's.
constexpr double kPushPullTwiceSechSquared = 1.889083503898602;
constexpr double kPushPullTanhSquared = 0.055458248050698954;

// std::floor and std::round (halves away from zero, -0 kept) for |v| < 2^51,
// as the paired path's floorOf and roundOf.
inline Lanes4 floorOf(Lanes4 v)
{
    const Lanes4 nearest = roundToInteger(v);
    return sub(nearest, _mm256_and_pd(greater(nearest, v), broadcast(1.0)));
}
inline Lanes4 roundOf(Lanes4 v)
{
    const Lanes4 a = absolute(v);
    const Lanes4 whole = floorOf(a);
    const Lanes4 up = _mm256_and_pd(greaterOrEqual(sub(a, whole), broadcast(0.5)), broadcast(1.0));
    return _mm256_or_pd(add(whole, up), signOf(v));
}

// The curves without a memory, in one step: curvePair's operations.
constexpr bool hasPlainCurve(int32_t type)
{
    return type == DistortionType::GermaniumWarm || type == DistortionType::DiodeClip ||
           type == DistortionType::LedClip ||
           (type >= DistortionType::JfetDrive && type <= DistortionType::MosfetDrive) ||
           type == DistortionType::ConsoleDrive ||
           (type >= DistortionType::HardClip && type <= DistortionType::WaveWrap) ||
           type == DistortionType::OctaveFuzz || type == DistortionType::CrossoverDrive ||
           type == DistortionType::BitCrush || type == DistortionType::DigitalXor;
}

// The curves of two functions in a chain (Valve Push-Pull, Silicon Fuzz):
// each function runs over all pairs of banks before the next, so the pairs'
// chains sit side by side in the instruction stream. Run pair by pair, the
// second pair's chain waited behind the first's in the scheduler.
constexpr bool hasChainedCurve(int32_t type)
{
    return type == DistortionType::ValvePushPull || type == DistortionType::SiliconFuzz;
}

template <int32_t Type>
inline Lanes4 plainCurve(const ShaperFrameSlot& a, const ShaperFrameSlot& b, Lanes4 x, Lanes4 previous,
                         Lanes4 Y, Lanes4 d)
{
    if constexpr (Type == DistortionType::JfetDrive) {
        const Lanes4 t = tanh(Y);
        const Lanes4 shifted = tanh(add(Y, 0.25));
        return add(mul(0.9, sub(shifted, perBank(a.jfetBias, b.jfetBias))), mul(mul(0.18, t), t));
    } else if constexpr (Type == DistortionType::MosfetDrive) {
        const Lanes4 knee = select(greaterOrEqual(Y, _mm256_setzero_pd()), broadcast(0.88), broadcast(0.43));
        return mul(knee, tanh(div(Y, knee)));
    } else if constexpr (Type == DistortionType::GermaniumWarm) { // both sides take e^z - 1 of a z <= 0
        const Lanes4 positive = greaterOrEqual(Y, _mm256_setzero_pd());
        const Lanes4 m = expm1NonPositive(select(positive, _mm256_xor_pd(Y, broadcast(-0.0)), mul(1.4, Y)));
        return select(positive, _mm256_xor_pd(m, broadcast(-0.0)), mul(0.72, m));
    } else if constexpr (Type == DistortionType::DiodeClip)
        return div(mul(0.72, Y), add(absolute(Y), 0.72));
    else if constexpr (Type == DistortionType::LedClip) {
        const Lanes4 a = absolute(Y);
        const Lanes4 inKnee = greaterOrEqual(a, broadcast(0.72));
        if (_mm256_movemask_pd(inKnee) == 0) return Y; // |Y| with Y's sign
        const Lanes4 knee = add(mul(0.22, tanh(div(sub(a, broadcast(0.72)), broadcast(0.22)))), 0.72);
        return _mm256_or_pd(select(inKnee, knee, a), signOf(Y));
    } else if constexpr (Type == DistortionType::HardClip)
        return limited(Y, -1.0, 1.0);
    else if constexpr (Type == DistortionType::SoftClip)
        return div(Y, _mm256_sqrt_pd(add(mul(Y, Y), 1.0)));
    else if constexpr (Type == DistortionType::CubicDrive) {
        const Lanes4 l = limited(Y, -1.0, 1.0);
        return sub(mul(1.5, l), mul(mul(mul(0.5, l), l), l));
    } else if constexpr (Type == DistortionType::WaveFold) { // a quarter is exact, as dividing by 4 is
        const Lanes4 w = add(Y, 1.0);
        return sub(broadcast(1.0), absolute(sub(sub(w, mul(4.0, floorOf(mul(0.25, w)))), broadcast(2.0))));
    } else if constexpr (Type == DistortionType::WaveWrap)
        return sub(Y, mul(2.0, floorOf(mul(0.5, add(Y, 1.0)))));
    else if constexpr (Type == DistortionType::BitCrush) { // 2^-n is exact, so the product is the quotient
        const Lanes4 steps = perBank(a.crushSteps, b.crushSteps);
        return mul(roundOf(mul(limited(Y, -1.0, 1.0), steps)), perBank(a.crushStepSize, b.crushStepSize));
    } else if constexpr (Type == DistortionType::SineShaper)
        return sin(Y);
    else if constexpr (Type == DistortionType::OctaveFuzz)
        return mul(1.35, absolute(tanh(Y)));
    else if constexpr (Type == DistortionType::CrossoverDrive) {
        const Lanes4 knee = perBank(0.32 * a.drive, 0.32 * b.drive);
        const Lanes4 m = _mm256_max_pd(sub(sub(absolute(Y), broadcast(0.04)), knee), _mm256_setzero_pd());
        return _mm256_or_pd(tanh(m), signOf(Y));
    } else if constexpr (Type == DistortionType::DigitalXor) {
        const Lanes4 level = roundOf(mul(_mm256_min_pd(absolute(Y), broadcast(1.0)), broadcast(32767.0)));
        const __m128i masks = _mm_set_epi32(b.xorMask, b.xorMask, a.xorMask, a.xorMask);
        const __m128i scrambled =
            _mm_and_si128(_mm_xor_si128(_mm256_cvttpd_epi32(level), masks), _mm_set1_epi32(0x7FFF));
        const Lanes4 value = _mm256_or_pd(div(_mm256_cvtepi32_pd(scrambled), broadcast(32767.0)), signOf(Y));
        return _mm256_andnot_pd(_mm256_cmp_pd(level, _mm256_setzero_pd(), _CMP_EQ_OQ), value);
    } else if constexpr (Type == DistortionType::ConsoleDrive) {
        const Lanes4 f =
            add(mul(mul(mul(sub(x, previous), broadcast(0.22)), d), perBank(a.inputGain, b.inputGain)), Y);
        return add(mul(0.08, tanh(mul(3.0, f))), mul(0.82, atan(mul(1.3, f))));
    } else {
        static_assert(!hasPlainCurve(Type), "every type of this group needs its curve here");
        return Y;
    }
}

// The curves that read no more than Y, the envelope, the drive and Slew
// Drive's slew output (which its curve moves), in one step: curvePair's
// operations.
constexpr bool hasEnvelopeCurve(int32_t type)
{
    return type == DistortionType::ValveStarved || type == DistortionType::GermaniumBroken ||
           type == DistortionType::Rectifier || type == DistortionType::SlewDrive;
}

template <int32_t Type>
inline Lanes4 envelopeCurve(const ShaperFrameSlot& a, const ShaperFrameSlot& b, Lanes4 Y, Lanes4 e,
                            Lanes4& slewOutput)
{
    const double da = a.drive, db = b.drive;
    if constexpr (Type == DistortionType::ValveStarved) {
        const Lanes4 h =
            div(Y, add(mul(mul(perBank(0.6 * da, 0.6 * db), e), perBank(a.inputGain, b.inputGain)), 1.0));
        const Lanes4 sag = div(e, add(add(perBank(0.012 * da * da, 0.012 * db * db), e), 0.001));
        const Lanes4 positive = greaterOrEqual(h, _mm256_setzero_pd());
        const Lanes4 t = tanh(select(positive, mul(1.7, h), mul(2.4, h)));
        return mul(mul(select(positive, broadcast(0.85), broadcast(0.55)), t), sag);
    } else if constexpr (Type == DistortionType::GermaniumBroken) {
        const Lanes4 v = mul(perBank(0.25 * da, 0.25 * db), _mm256_min_pd(mul(5.0, e), broadcast(1.0)));
        const Lanes4 u = perBank(0.3 * da * da + 0.04, 0.3 * db * db + 0.04);
        // brokenHalf(v, u) is +0 where |v| <= u (v >= 0), and y - +0 is y.
        const Lanes4 shaped = _mm256_movemask_pd(greater(absolute(v), u)) == 0
                                  ? brokenHalf(add(Y, v), u)
                                  : sub(brokenHalf(add(Y, v), u), brokenHalf(v, u));
        return div(mul(shaped, e), add(add(perBank(0.025 * da * da, 0.025 * db * db), e), 0.001));
    } else if constexpr (Type == DistortionType::Rectifier) {
        const Lanes4 t = tanh(Y);
        return _mm256_and_pd(greater(t, _mm256_setzero_pd()), t);
    } else if constexpr (Type == DistortionType::SlewDrive) {
        const Lanes4 n = perBank(a.slewStep, b.slewStep);
        const Lanes4 minusN = perBank(-a.slewStep, -b.slewStep);
        const Lanes4 delta = sub(tanh(Y), slewOutput);
        const Lanes4 step = select(greater(delta, n), n, select(less(delta, minusN), minusN, delta));
        slewOutput = flush(add(slewOutput, step));
        return slewOutput;
    } else {
        static_assert(!hasEnvelopeCurve(Type), "every type of this group needs its curve here");
        return Y;
    }
}

// Each step runs over all pairs of banks before the next, so their chains
// sit side by side. The states the curves leave alone are read only at the
// end, so fewer registers are held across the tanh chains.
template <int32_t Type, int32_t Pairs>
void frames(const ShaperFrameSlot* slot, __m128d* io)
{
    Lanes4 x[Pairs], envelope[Pairs], previous[Pairs], memory[Pairs];
    Lanes4 d[Pairs], gained[Pairs], Y[Pairs], first[Pairs], half[Pairs], argument[Pairs], y[Pairs];
    Lanes4 slew[Pairs];                  // Slew Drive's slew output after the curve
    Lanes4 gate[Pairs], gateOpen[Pairs]; // Zero Gate's gain and state after the curve
    for (int32_t p = 0; p < Pairs; ++p) {
        const ShaperFrameSlot& a = slot[2 * p];
        const ShaperFrameSlot& b = slot[2 * p + 1];
        // In halves, as the caller stored them: a load across two stores
        // would wait for them to retire instead of taking their values.
        const Lanes4 raw = pairOf(reinterpret_cast<const double*>(io + 2 * p),
                                  reinterpret_cast<const double*>(io + 2 * p + 1));
        x[p] =
            _mm256_and_pd(isFinite(raw), _mm256_min_pd(_mm256_max_pd(raw, broadcast(-8.0)), broadcast(8.0)));
        previous[p] = pairOf(a.s->previousInput, b.s->previousInput);
        memory[p] = pairOf(a.s->memory, b.s->memory);
        const Lanes4 magnitude = absolute(x[p]);
        const Lanes4 before = pairOf(a.s->envelope, b.s->envelope);
        const Lanes4 pole =
            select(greater(magnitude, before), perBank(a.attack, b.attack), perBank(a.release, b.release));
        envelope[p] = flush(add(mul(sub(before, magnitude), pole), magnitude));
        d[p] = perBank(a.drive, b.drive);
        gained[p] = mul(x[p], perBank(a.inputGain, b.inputGain));
        Y[p] = limited(gained[p], -64.0, 64.0);
    }
    if constexpr (hasChainedCurve(Type)) {
        // Magnitudes along the chain, the sign on the last tanh: the
        // operations are sign-symmetric, so each magnitude has the bits of
        // the signed value's, and the chain skips the sign steps, the
        // absolute values and tanh's clamp at 22, which these magnitudes
        // never reach after the first function (below 2.4 and 3.8). In the
        // bench's chained four-band frames: Push-Pull 106.6 -> 102.3 ns,
        // Silicon Fuzz 107.4 -> 101.9 ns.
        Lanes4 inner[Pairs], sign[Pairs];
        if constexpr (Type == DistortionType::ValvePushPull) { // tanhSumAtOffsets, then tanh
            for (int32_t p = 0; p < Pairs; ++p) {
                sign[p] = signOf(mul(0.9, Y[p]));
                inner[p] = tanhOfMagnitude(clampedMagnitudeOf<90>(gained[p]));
            }
            // |t| into the sum at offsets: its denominator is positive.
            for (int32_t p = 0; p < Pairs; ++p)
                inner[p] =
                    mul(1.2, tanhSumFromTanh(inner[p], kPushPullTwiceSechSquared, kPushPullTanhSquared));
        } else { // Silicon Fuzz: atan (its reduction, then the rest), then tanh
            Lanes4 z[Pairs];
            for (int32_t p = 0; p < Pairs; ++p) {
                inner[p] = mul(1.5, Y[p]);
                sign[p] = signOf(inner[p]);
                z[p] = atanReduced(inner[p]);
            }
            for (int32_t p = 0; p < Pairs; ++p) inner[p] = mul(2.4, atanMagnitudeFrom(inner[p], z[p]));
        }
        for (int32_t p = 0; p < Pairs; ++p) {
            const double outer = Type == DistortionType::ValvePushPull ? 0.72 : 0.82;
            const Lanes4 t = _mm256_or_pd(tanhOfMagnitude(inner[p]), sign[p]);
            y[p] = mul(mul(outer, t), perBank(slot[2 * p].outputGain, slot[2 * p + 1].outputGain));
        }
    } else if constexpr (hasEnvelopeCurve(Type)) {
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            if constexpr (Type == DistortionType::SlewDrive)
                slew[p] = pairOf(a.s->slewOutput, b.s->slewOutput);
            const Lanes4 curve = envelopeCurve<Type>(a, b, Y[p], envelope[p], slew[p]);
            y[p] = mul(curve, perBank(a.outputGain, b.outputGain));
        }
    } else if constexpr (hasPlainCurve(Type)) {
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            const Lanes4 curve = plainCurve<Type>(a, b, x[p], previous[p], Y[p], d[p]);
            y[p] = mul(curve, perBank(a.outputGain, b.outputGain));
        }
    } else if constexpr (Type == DistortionType::ZeroGate) {
        // Zero Gate: the gate opens above its level and closes below 0.55
        // of it; its gain follows, and scales the curve.
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            const double levelA = 0.07 * a.drive * a.drive + 0.001;
            const double levelB = 0.07 * b.drive * b.drive + 0.001;
            const Lanes4 opens = greater(envelope[p], perBank(levelA, levelB));
            const Lanes4 closes = less(envelope[p], perBank(0.55 * levelA, 0.55 * levelB));
            gateOpen[p] = _mm256_or_pd(opens, _mm256_andnot_pd(closes, pairOf(a.s->gateOpen, b.s->gateOpen)));
            const Lanes4 target = _mm256_and_pd(gateOpen[p], broadcast(1.0));
            gate[p] = flush(
                add(mul(sub(pairOf(a.s->gateGain, b.s->gateGain), target), perBank(a.gatePole, b.gatePole)),
                    target));
            y[p] = mul(mul(tanh(mul(1.8, Y[p])), gate[p]), perBank(a.outputGain, b.outputGain));
        }
    } else if constexpr (Type == DistortionType::FeedbackScream) {
        // Feedback Scream: the edge term and the fed-back memory, one tanh,
        // then the memory from its output.
        Lanes4 out[Pairs];
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            const Lanes4 edge = mul(mul(mul(sub(x[p], previous[p]), broadcast(0.4)), d[p]),
                                    perBank(a.inputGain, b.inputGain));
            argument[p] = sub(add(edge, Y[p]), mul(perBank(0.88 * a.drive, 0.88 * b.drive), memory[p]));
        }
        for (int32_t p = 0; p < Pairs; ++p) out[p] = tanh(argument[p]);
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            memory[p] = flush(add(mul(sub(memory[p], out[p]), perBank(a.memoryPole, b.memoryPole)), out[p]));
            y[p] = mul(out[p], perBank(a.outputGain, b.outputGain));
        }
    } else {
        // The curve's first tanh, the memory, then the second tanh.
        static_assert(Type == DistortionType::ValveWarm || Type == DistortionType::TapeSaturation ||
                          Type == DistortionType::TransformerIron,
                      "every type with an AVX2 frames form needs its branch");
        for (int32_t p = 0; p < Pairs; ++p) {
            if constexpr (Type == DistortionType::ValveWarm) {
                const Lanes4 bias = add(mul(broadcast(0.25), d[p]), broadcast(0.12));
                first[p] = tanh(add(mul(0.8, Y[p]), bias));
            } else if constexpr (Type == DistortionType::TapeSaturation) {
                // tanhWithHalf(Y), its half tanh from the gained input.
                half[p] =
                    _mm256_or_pd(tanhOfMagnitude(clampedMagnitudeOf<50>(gained[p])), signOf(mul(0.5, Y[p])));
                first[p] = tanhWithHalfFrom(Y[p], half[p]);
            } else {
                first[p] = _mm256_or_pd(tanhOfMagnitude(clampedMagnitudeOf<100>(gained[p])), signOf(Y[p]));
            }
        }
        for (int32_t p = 0; p < Pairs; ++p) {
            const ShaperFrameSlot& a = slot[2 * p];
            const ShaperFrameSlot& b = slot[2 * p + 1];
            const Lanes4 t = first[p];
            if constexpr (Type == DistortionType::ValveWarm) {
                argument[p] = add(mul(1.4, sub(t, perBank(a.valveBias, b.valveBias))), 0.12);
                continue;
            }
            memory[p] = flush(add(mul(sub(memory[p], t), perBank(a.memoryPole, b.memoryPole)), t));
            if constexpr (Type == DistortionType::TapeSaturation) {
                const Lanes4 edge = mul(mul(mul(sub(x[p], previous[p]), broadcast(0.28)), d[p]),
                                        perBank(a.inputGain, b.inputGain));
                argument[p] = add(add(edge, Y[p]), mul(mul(broadcast(0.22), d[p]), memory[p]));
            } else {
                argument[p] = add(mul(mul(broadcast(0.5), d[p]), memory[p]), Y[p]);
            }
        }
        for (int32_t p = 0; p < Pairs; ++p) {
            const Lanes4 t = tanh(argument[p]);
            Lanes4 curve;
            if constexpr (Type == DistortionType::ValveWarm)
                curve = mul(1.15, sub(t, perBank(slot[2 * p].valveRest, slot[2 * p + 1].valveRest)));
            else if constexpr (Type == DistortionType::TapeSaturation)
                curve = add(mul(0.78, t), mul(0.22, half[p]));
            else
                curve = sub(t, mul(mul(broadcast(0.16), d[p]), memory[p]));
            y[p] = mul(curve, perBank(slot[2 * p].outputGain, slot[2 * p + 1].outputGain));
        }
    }

    for (int32_t p = 0; p < Pairs; ++p) {
        ShaperLanes& a = *slot[2 * p].s;
        ShaperLanes& b = *slot[2 * p + 1].s;
        // The stored state, as yet unchanged: it decides the silence reset.
        const Lanes4 slewOutput = pairOf(a.slewOutput, b.slewOutput);
        Lanes4 slewAfter = slewOutput;
        if constexpr (Type == DistortionType::SlewDrive) slewAfter = slew[p];
        Lanes4 gateGain = pairOf(a.gateGain, b.gateGain);
        Lanes4 gateState = pairOf(a.gateOpen, b.gateOpen);
        if constexpr (Type == DistortionType::ZeroGate) {
            gateGain = gate[p];
            gateState = gateOpen[p];
        }
        const Lanes4 tone = pairOf(a.toneState, b.toneState);
        const Lanes4 dcInput = pairOf(a.dcInput, b.dcInput);
        const Lanes4 dcOutput = pairOf(a.dcOutput, b.dcOutput);
        Lanes4 largest = _mm256_max_pd(pairOf(a.envelope, b.envelope), absolute(previous[p]));
        largest =
            _mm256_max_pd(largest, _mm256_max_pd(absolute(pairOf(a.memory, b.memory)), absolute(slewOutput)));
        largest = _mm256_max_pd(largest, _mm256_max_pd(absolute(tone), absolute(dcInput)));
        largest = _mm256_max_pd(largest, absolute(dcOutput));
        const Lanes4 silent = _mm256_and_pd(_mm256_cmp_pd(x[p], _mm256_setzero_pd(), _CMP_EQ_OQ),
                                            less(largest, broadcast(kFlushLevel)));

        const Lanes4 t =
            flush(add(mul(sub(tone, y[p]), perBank(slot[2 * p].tone, slot[2 * p + 1].tone)), y[p]));
        const Lanes4 out = add(mul(perBank(slot[2 * p].dc, slot[2 * p + 1].dc), dcOutput), sub(t, dcInput));
        const Lanes4 finite = _mm256_and_pd(_mm256_and_pd(isFinite(out), isFinite(memory[p])),
                                            _mm256_and_pd(isFinite(slewAfter), isFinite(gateGain)));
        // A bank whose two channels are silent keeps nothing: its state and
        // output are all zeros, the bits of the paired path's reset.
        const Lanes4 keep = _mm256_andnot_pd(silent, finite);
        double* const left = reinterpret_cast<double*>(io + 2 * p);
        double* const right = reinterpret_cast<double*>(io + 2 * p + 1);
        if (_mm256_movemask_pd(keep) == 15) {
            // The usual case: no channel resets. The curves leave the slew
            // (but Slew Drive's), gate gain and gate state (but Zero Gate's)
            // as they were.
            if constexpr (Type == DistortionType::SlewDrive) store(a.slewOutput, b.slewOutput, slewAfter);
            if constexpr (Type == DistortionType::ZeroGate) {
                store(a.gateGain, b.gateGain, gateGain);
                store(a.gateOpen, b.gateOpen, gateState);
            }
            store(a.envelope, b.envelope, envelope[p]);
            store(a.previousInput, b.previousInput, x[p]);
            store(a.memory, b.memory, memory[p]);
            store(a.toneState, b.toneState, t);
            store(a.dcInput, b.dcInput, t);
            store(a.dcOutput, b.dcOutput, flush(out));
            store(left, right, out);
        } else {
            store(a.envelope, b.envelope, _mm256_and_pd(keep, envelope[p]));
            store(a.previousInput, b.previousInput, _mm256_and_pd(keep, x[p]));
            store(a.memory, b.memory, _mm256_and_pd(keep, memory[p]));
            store(a.slewOutput, b.slewOutput, _mm256_and_pd(keep, slewAfter));
            store(a.gateGain, b.gateGain, _mm256_and_pd(keep, gateGain));
            store(a.toneState, b.toneState, _mm256_and_pd(keep, t));
            store(a.dcInput, b.dcInput, _mm256_and_pd(keep, t));
            store(a.dcOutput, b.dcOutput, _mm256_and_pd(keep, flush(out)));
            store(a.gateOpen, b.gateOpen, _mm256_and_pd(keep, gateState));
            store(left, right, _mm256_and_pd(keep, out));
        }
    }
}

} // namespace

template <int32_t Type>
void shapeFramesAvx(const ShaperFrameSlot* slot, __m128d* io, int32_t pairs)
{
    static_assert(hasFramesAvx(Type), "the AVX2 frames form is for the types hasFramesAvx names");
    if (pairs >= 2)
        frames<Type, 2>(slot, io);
    else if (pairs == 1)
        frames<Type, 1>(slot, io);
}

// The form of every type hasFramesAvx names (the frames' dispatch fails to
// link without theirs).
template void shapeFramesAvx<DistortionType::ValveWarm>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::ValvePushPull>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::ValveStarved>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::GermaniumWarm>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::GermaniumBroken>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::SiliconFuzz>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::JfetDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::MosfetDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::TapeSaturation>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::TransformerIron>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::ConsoleDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::SineShaper>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::Rectifier>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::OctaveFuzz>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::CrossoverDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::DiodeClip>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::LedClip>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::HardClip>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::SoftClip>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::CubicDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::WaveFold>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::WaveWrap>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::BitCrush>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::DigitalXor>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::ZeroGate>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::SlewDrive>(const ShaperFrameSlot*, __m128d*, int32_t);
template void shapeFramesAvx<DistortionType::FeedbackScream>(const ShaperFrameSlot*, __m128d*, int32_t);

} // namespace Larkvane
