// One frame of several banks of one type at once.
//
// A single frame of one band is one long chain (limit, curve, tone, DC
// blocker) that no reordering shortens. Blocks of one frame run the four
// bands' frames one after the other, so here they go in steps: every bank's
// loads and silence check, then every bank's envelope and curve, then every
// bank's tone filter, DC blocker and stores, so the independent chains sit
// close together and the processor overlaps them. Per lane every value is
// formed by shapePairOf's operations in the same order; a bank whose two
// channels both reset on silence is given shapePairOf's reset (the values
// computed for it meanwhile are dropped). So the outputs and states are each
// bank's shapeLanes, bit for bit. Where the CPU runs AVX2, the types with
// an AVX2 form (ShaperBankFramesAvx2.cpp) hold two banks per 256-bit
// register instead, half the instructions for the same bits.
#include "engine/dsp/shaper/ShaperBank.h"

#include <cstdint>
#include <new>

#include "engine/dsp/shaper/ShaperBankFramesAvx2.h"

namespace Larkvane {

namespace {

using namespace ShaperPairDetail;

constexpr int32_t kSlots = ShaperBank::kMaxTogether;

using FrameSlot = ShaperFrameSlot;

// LaneMathShort::tanh on four registers at once, each step over all four
// before the next, so their chains run side by side: the same operations in
// the same order per lane, so the same bits.
#define KVX7_EACH(statement)                                                                                 \
    for (int32_t u = 0; u < kSlots; ++u) {                                                                   \
        statement;                                                                                           \
    }
inline void tanhOfEach(const Lanes2* x, Lanes2* r)
{
    const Lanes2 magic = broadcast(LaneMath::kRoundMagic);
    Lanes2 a[kSlots], shifted[kSlots], s[kSlots], s2[kSlots], s4[kSlots], s6[kSlots], q03[kSlots],
        high[kSlots];
    KVX7_EACH(a[u] = _mm_min_pd(broadcast(22.0), absolute(x[u])))
    KVX7_EACH(shifted[u] = _mm_add_pd(_mm_mul_pd(a[u], broadcast(2.0 * LaneMath::kLog2e)), magic))
    KVX7_EACH(s[u] = _mm_sub_pd(
                  a[u], _mm_mul_pd(_mm_sub_pd(shifted[u], magic), broadcast(0.5 * 0.693147180559945309417))))
    KVX7_EACH(s2[u] = _mm_mul_pd(s[u], s[u]))
    KVX7_EACH(s4[u] = _mm_mul_pd(s2[u], s2[u]))
    KVX7_EACH(s6[u] = _mm_mul_pd(s2[u], s4[u]))
    KVX7_EACH({
        const Lanes2 p01 = _mm_add_pd(broadcast(4.0 / 2.0), _mm_mul_pd(broadcast(8.0 / 6.0), s[u]));
        const Lanes2 p23 = _mm_add_pd(broadcast(16.0 / 24.0), _mm_mul_pd(broadcast(32.0 / 120.0), s[u]));
        q03[u] = _mm_add_pd(p01, _mm_mul_pd(p23, s2[u]));
    })
    KVX7_EACH({
        const Lanes2 p45 = _mm_add_pd(broadcast(64.0 / 720.0), _mm_mul_pd(broadcast(128.0 / 5040.0), s[u]));
        const Lanes2 p67 =
            _mm_add_pd(broadcast(256.0 / 40320.0), _mm_mul_pd(broadcast(512.0 / 362880.0), s[u]));
        const Lanes2 p89 =
            _mm_add_pd(broadcast(1024.0 / 3628800.0), _mm_mul_pd(broadcast(2048.0 / 39916800.0), s[u]));
        const Lanes2 q47 = _mm_add_pd(p45, _mm_mul_pd(p67, s2[u]));
        high[u] = _mm_add_pd(q47, _mm_mul_pd(p89, s4[u]));
    })
    KVX7_EACH({
        const Lanes2 m = _mm_add_pd(_mm_add_pd(_mm_add_pd(s[u], s[u]), _mm_mul_pd(s2[u], q03[u])),
                                    _mm_mul_pd(s6[u], high[u]));
        const __m128i kBits = _mm_sub_epi64(_mm_castpd_si128(shifted[u]), _mm_castpd_si128(magic));
        const Lanes2 scale =
            _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(kBits, _mm_set1_epi64x(1023)), 52));
        const Lanes2 ms = _mm_mul_pd(m, scale);
        const Lanes2 numerator = _mm_add_pd(ms, _mm_sub_pd(scale, broadcast(1.0)));
        const Lanes2 denominator = _mm_add_pd(ms, _mm_add_pd(scale, broadcast(1.0)));
        r[u] = _mm_or_pd(_mm_div_pd(numerator, denominator), signOf(x[u]));
    })
}

// Tape Saturation's curve of curvePair on four slots, its two tanh steps
// side by side.
inline void tapeCurveOfEach(const FrameSlot* slot, PairCurveInput* c, Lanes2* curve)
{
    Lanes2 scaled[kSlots], half[kSlots], argument[kSlots], t[kSlots];
    KVX7_EACH(scaled[u] = _mm_mul_pd(broadcast(0.5), c[u].Y))
    tanhOfEach(scaled, half);
    KVX7_EACH({
        const Lanes2 h = half[u];
        const Lanes2 full = _mm_div_pd(_mm_add_pd(h, h), _mm_add_pd(_mm_mul_pd(h, h), broadcast(1.0)));
        const Lanes2 tanhY = select(_mm_cmplt_pd(absolute(c[u].Y), broadcast(0x1p-511)), c[u].Y, full);
        c[u].memory = flush(add(mul(sub(c[u].memory, tanhY), broadcast(slot[u].k->tapeCoefficient)), tanhY));
        const double d = c[u].d;
        const Lanes2 edge =
            mul(mul(mul(sub(c[u].x, c[u].p), broadcast(0.28)), broadcast(d)), broadcast(c[u].g));
        argument[u] = add(add(edge, c[u].Y), mul(0.22 * d, c[u].memory));
    })
    tanhOfEach(argument, t);
    KVX7_EACH(curve[u] = add(mul(0.78, t[u]), mul(0.22, half[u])))
}

// Valve Warm's curve of curvePair on four slots.
inline void valveCurveOfEach(const FrameSlot* slot, PairCurveInput* c, Lanes2* curve)
{
    Lanes2 argument[kSlots], t[kSlots];
    KVX7_EACH(argument[u] = add(mul(0.8, c[u].Y), 0.25 * c[u].d + 0.12))
    tanhOfEach(argument, t);
    KVX7_EACH(argument[u] = add(mul(1.4, sub(t[u], slot[u].k->tanhOfValveBias)), 0.12))
    tanhOfEach(argument, t);
    KVX7_EACH(curve[u] = mul(1.15, sub(t[u], broadcast(slot[u].k->tanhOfValveRest))))
}

// Transformer Iron's curve of curvePair on four slots.
inline void ironCurveOfEach(const FrameSlot* slot, PairCurveInput* c, Lanes2* curve)
{
    Lanes2 argument[kSlots], t[kSlots];
    KVX7_EACH(argument[u] = c[u].Y)
    tanhOfEach(argument, t);
    KVX7_EACH({
        c[u].memory = flush(add(mul(sub(c[u].memory, t[u]), broadcast(slot[u].k->ironCoefficient)), t[u]));
        argument[u] = add(mul(0.5 * c[u].d, c[u].memory), c[u].Y);
    })
    tanhOfEach(argument, t);
    KVX7_EACH(curve[u] = sub(t[u], mul(0.16 * c[u].d, c[u].memory)))
}

// The curves with their own side-by-side form.
constexpr bool hasCurveOfEach(int32_t type)
{
    return type == DistortionType::ValveWarm || type == DistortionType::TapeSaturation ||
           type == DistortionType::TransformerIron;
}

template <int32_t Type>
void shapeFramesOf(const FrameSlot* slot, __m128d* io)
{
    Lanes2 x[kSlots], envelope[kSlots], previous[kSlots], tone[kSlots], dcInput[kSlots], dcOutput[kSlots];
    Lanes2 silent[kSlots];
    PairCurveInput c[kSlots];
    for (int32_t u = 0; u < kSlots; ++u) {
        const ShaperLanes& s = *slot[u].s;
        const Lanes2 raw = io[u];
        x[u] = _mm_and_pd(isFinite(raw), _mm_min_pd(_mm_max_pd(raw, broadcast(-8.0)), broadcast(8.0)));
        envelope[u] = _mm_load_pd(s.envelope);
        previous[u] = _mm_load_pd(s.previousInput);
        tone[u] = _mm_load_pd(s.toneState);
        dcInput[u] = _mm_load_pd(s.dcInput);
        dcOutput[u] = _mm_load_pd(s.dcOutput);
        c[u].memory = _mm_load_pd(s.memory);
        c[u].slewOutput = _mm_load_pd(s.slewOutput);
        c[u].gateGain = _mm_load_pd(s.gateGain);
        c[u].gateOpen = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(s.gateOpen)));
        Lanes2 largest = _mm_max_pd(envelope[u], absolute(previous[u]));
        largest = _mm_max_pd(largest, _mm_max_pd(absolute(c[u].memory), absolute(c[u].slewOutput)));
        largest = _mm_max_pd(largest, _mm_max_pd(absolute(tone[u]), absolute(dcInput[u])));
        largest = _mm_max_pd(largest, absolute(dcOutput[u]));
        silent[u] =
            _mm_and_pd(_mm_cmpeq_pd(x[u], _mm_setzero_pd()), _mm_cmplt_pd(largest, broadcast(kFlushLevel)));
    }

    Lanes2 y[kSlots];
    Lanes2 curve[kSlots];
    for (int32_t u = 0; u < kSlots; ++u) {
        const Lanes2 magnitude = absolute(x[u]);
        const Lanes2 pole = select(_mm_cmpgt_pd(magnitude, envelope[u]), broadcast(slot[u].attack),
                                   broadcast(slot[u].release));
        envelope[u] = flush(add(mul(sub(envelope[u], magnitude), pole), magnitude));
        c[u].x = x[u];
        c[u].Y = limited(mul(x[u], broadcast(slot[u].inputGain)), -64.0, 64.0);
        c[u].e = envelope[u];
        c[u].p = previous[u];
        c[u].d = slot[u].drive;
        c[u].g = slot[u].inputGain;
        if (!hasCurveOfEach(Type)) curve[u] = curvePair<Type>(*slot[u].k, c[u]);
    }
    if (Type == DistortionType::ValveWarm) valveCurveOfEach(slot, c, curve);
    if (Type == DistortionType::TapeSaturation) tapeCurveOfEach(slot, c, curve);
    if (Type == DistortionType::TransformerIron) ironCurveOfEach(slot, c, curve);
    KVX7_EACH(y[u] = mul(curve[u], broadcast(slot[u].outputGain)))

    constexpr bool hasTone = shaperHasTone(Type);
    for (int32_t u = 0; u < kSlots; ++u) {
        ShaperLanes& s = *slot[u].s;
        if (_mm_movemask_pd(silent[u]) == 3) {
            s = ShaperLanes{};
            io[u] = _mm_setzero_pd();
            continue;
        }
        const Lanes2 t =
            hasTone ? flush(add(mul(sub(tone[u], y[u]), broadcast(slot[u].tone)), y[u])) : flush(y[u]);
        const Lanes2 out = add(mul(broadcast(slot[u].dc), dcOutput[u]), sub(t, dcInput[u]));
        const Lanes2 finite = _mm_and_pd(_mm_and_pd(isFinite(out), isFinite(c[u].memory)),
                                         _mm_and_pd(isFinite(c[u].slewOutput), isFinite(c[u].gateGain)));
        const Lanes2 keep = _mm_andnot_pd(silent[u], finite);
        if (_mm_movemask_pd(keep) == 3) {
            _mm_store_pd(s.envelope, envelope[u]);
            _mm_store_pd(s.previousInput, x[u]);
            _mm_store_pd(s.memory, c[u].memory);
            _mm_store_pd(s.slewOutput, c[u].slewOutput);
            _mm_store_pd(s.gateGain, c[u].gateGain);
            _mm_store_pd(s.toneState, t);
            _mm_store_pd(s.dcInput, t);
            _mm_store_pd(s.dcOutput, flush(out));
            _mm_store_si128(reinterpret_cast<__m128i*>(s.gateOpen), _mm_castpd_si128(c[u].gateOpen));
            io[u] = out;
        } else {
            _mm_store_pd(s.envelope, _mm_and_pd(keep, envelope[u]));
            _mm_store_pd(s.previousInput, _mm_and_pd(keep, x[u]));
            _mm_store_pd(s.memory, _mm_and_pd(keep, c[u].memory));
            _mm_store_pd(s.slewOutput, _mm_and_pd(keep, c[u].slewOutput));
            _mm_store_pd(s.gateGain, _mm_and_pd(keep, c[u].gateGain));
            _mm_store_pd(s.toneState, _mm_and_pd(keep, t));
            _mm_store_pd(s.dcInput, _mm_and_pd(keep, t));
            _mm_store_pd(s.dcOutput, _mm_and_pd(keep, flush(out)));
            _mm_store_si128(reinterpret_cast<__m128i*>(s.gateOpen),
                            _mm_castpd_si128(_mm_and_pd(keep, c[u].gateOpen)));
            io[u] = _mm_and_pd(keep, out);
        }
    }
}

#undef KVX7_EACH

} // namespace

const bool ShaperBank::wideFrames = ShaperBank::wideCurvesSupported();

void ShaperBank::formFramesTogether(FramesTogether& f, ShaperBank* const* banks, int32_t type,
                                    const double* drive, const double* inputGain, const double* outputGain,
                                    int32_t count)
{
    f.count = 0;
    if (count <= 0 || count > kMaxTogether) return;
    const int32_t curveType = isShaperType(type) ? type : DistortionType::Off;
    f.wide = hasFramesAvx(type) && banks[0]->wideCurves;
    for (int32_t u = 0; u < count; ++u) {
        ShaperBank& bank = *banks[u];
        const double d = sanitisedDrive(drive[u]);
        if (d != bank.terms.drive) bank.updateDriveTerms(d);
        ShaperFrameSlot& to = f.slot[u];
        to.s = &bank.lanes;
        to.k = &bank.terms;
        to.drive = d;
        to.inputGain = inputGain[u];
        to.outputGain = outputGain[u];
        to.attack = bank.envelopeAttack;
        to.release = bank.envelopeRelease;
        to.tone = curveType != DistortionType::Off ? bank.toneCoefficient[curveType] : 0.0;
        to.dc = bank.dcCoefficient;
        if (!f.wide) continue;
        if (type == DistortionType::ValveWarm) {
            to.valveBias = bank.terms.tanhOfValveBias;
            to.valveRest = bank.terms.tanhOfValveRest;
        }
        if (type == DistortionType::JfetDrive) to.jfetBias = bank.terms.tanhOfJfetBias;
        if (type == DistortionType::TapeSaturation) to.memoryPole = bank.terms.tapeCoefficient;
        if (type == DistortionType::TransformerIron) to.memoryPole = bank.terms.ironCoefficient;
        if (type == DistortionType::FeedbackScream) to.memoryPole = bank.terms.screamCoefficient;
        if (type == DistortionType::SlewDrive) to.slewStep = bank.terms.slewStep;
        if (type == DistortionType::DigitalXor) to.xorMask = bank.terms.xorMask;
        if (type == DistortionType::ZeroGate) to.gatePole = bank.terms.gateCoefficient;
        if (type == DistortionType::BitCrush) {
            to.crushSteps = bank.terms.crushSteps;
            to.crushStepSize = bank.terms.crushStepSize;
        }
    }
    // Empty slots shape silence on a state of their own, which resets and
    // stays apart from every bank: the AVX2 form's one of an odd count (two
    // banks per register), the SSE2 form's up to four (one bank per register).
    const int32_t slots = f.wide ? count + count % 2 : kMaxTogether;
    for (int32_t u = count; u < slots; ++u) {
        f.slot[u] = f.slot[0];
        f.slot[u].s = &f.spare[u].lanes;
    }
    f.type = curveType;
    f.count = count;
}

void ShaperBank::shapeFramesTogether(FramesTogether& f, __m128d* x)
{
    const int32_t count = f.count;
    if (count <= 0) return;
    const ShaperFrameSlot* slot = f.slot;
    if (f.wide) {
        // An even count shapes x in place: a copy through memory on the way in
        // and out would add a store-to-load delay to each frame's chain.
        alignas(16) __m128d odd[kMaxTogether];
        __m128d* io = x;
        if (count % 2) {
            for (int32_t u = 0; u < count; ++u) odd[u] = x[u];
            odd[count] = _mm_setzero_pd();
            new (&f.spare[count].lanes) ShaperLanes{};
            io = odd;
        }
        const int32_t pairs = (count + 1) / 2;
        withShaperType(
            f.type, [&](auto Type) __attribute__((always_inline)) {
                if constexpr (hasFramesAvx(Type)) shapeFramesAvx<Type>(slot, io, pairs);
            });
        if (io != x)
            for (int32_t u = 0; u < count; ++u) x[u] = io[u];
        return;
    }

    alignas(16) __m128d io[kMaxTogether];
    for (int32_t u = 0; u < kMaxTogether; ++u) {
        if (u < count) {
            io[u] = x[u];
        } else {
            new (&f.spare[u].lanes) ShaperLanes{};
            io[u] = _mm_setzero_pd();
        }
    }
    // Off's form is the curve y = x.
    withShaperType(
        f.type, [&](auto Type) __attribute__((always_inline)) { shapeFramesOf<Type>(slot, io); });
    for (int32_t u = 0; u < count; ++u) x[u] = io[u];
}

void ShaperBank::shapeLanesTogether(ShaperBank* const* banks, int32_t type, __m128d* x, const double* drive,
                                    const double* inputGain, const double* outputGain, int32_t count)
{
    if (count <= 0) return;
    if (count > kMaxTogether) count = kMaxTogether;
    FramesTogether frames;
    formFramesTogether(frames, banks, type, drive, inputGain, outputGain, count);
    shapeFramesTogether(frames, x);
}

} // namespace Larkvane
