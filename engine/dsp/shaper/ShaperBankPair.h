#pragma once
// The paired path of the shaper bank: both channels of a band in the two
// lanes of SSE2 registers. Every lane performs the scalar code's IEEE
// operations in the same order; limits, flushes and resets become masks, and
// only tanh, expm1, atan and sin are LaneMathShort's instead of the library's.
// ShaperBank.h includes this header at its end, so every caller of
// shapePair and shapeLanes sees them inline.
#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "core/model/DistortionType.h"
#include "engine/dsp/math/Flush.h"
#include "engine/dsp/math/LaneMathShort2.h"

namespace Larkvane {

class ShaperBank;

namespace ShaperPairDetail {

using LaneMath::broadcast;
using LaneMath::Lanes2;
using LaneMath::select;
using LaneMathShort::absolute;
using LaneMathShort::signOf;

inline Lanes2 add(Lanes2 a, Lanes2 b) { return _mm_add_pd(a, b); }
inline Lanes2 sub(Lanes2 a, Lanes2 b) { return _mm_sub_pd(a, b); }
inline Lanes2 mul(Lanes2 a, Lanes2 b) { return _mm_mul_pd(a, b); }
inline Lanes2 div(Lanes2 a, Lanes2 b) { return _mm_div_pd(a, b); }
inline Lanes2 mul(double a, Lanes2 b) { return _mm_mul_pd(broadcast(a), b); }
inline Lanes2 add(Lanes2 a, double b) { return _mm_add_pd(a, broadcast(b)); }
inline Lanes2 sub(Lanes2 a, double b) { return _mm_sub_pd(a, broadcast(b)); }
inline Lanes2 tanh(Lanes2 x) { return LaneMathShort::tanh(x); }

// Valve Push-Pull's offset b = 0.24: 2 (1 - tanh(b)^2) and tanh(b)^2, correctly
// rounded (the shaper test checks both against the long double library).
constexpr double kPushPullTwiceSechSquared = 1.889083503898602;
constexpr double kPushPullTanhSquared = 0.055458248050698954;

// flushTiny per lane: 0 where the magnitude is below the flush level.
inline Lanes2 flush(Lanes2 v) { return _mm_andnot_pd(_mm_cmplt_pd(absolute(v), broadcast(kFlushLevel)), v); }

// The block paths' envelope follower step: the envelope after a frame of
// input magnitude m, from envelope e, with the attack or release pole.
// flush() without its magnitude: the follower is never negative (from e >= 0
// and m >= 0, (e - m) p + m rounds to >= 0), so the bits agree with it.
inline Lanes2 followedEnvelope(Lanes2 e, Lanes2 m, Lanes2 attack, Lanes2 release)
{
    const Lanes2 pole = select(_mm_cmpgt_pd(m, e), attack, release);
    const Lanes2 next = add(mul(sub(e, m), pole), m);
    return _mm_andnot_pd(_mm_cmplt_pd(next, broadcast(kFlushLevel)), next);
}

// limit(v, lo, hi) per lane: clamped, NaN to 0.
inline Lanes2 limited(Lanes2 v, double lo, double hi)
{
    const Lanes2 clamped = _mm_min_pd(_mm_max_pd(v, broadcast(lo)), broadcast(hi));
    return _mm_andnot_pd(_mm_cmpunord_pd(v, v), clamped);
}

// std::floor for |v| < 2^51: round to nearest, then step down where that went up.
inline Lanes2 floorOf(Lanes2 v)
{
    const Lanes2 nearest = LaneMath::roundToInteger(v);
    return sub(nearest, _mm_and_pd(_mm_cmpgt_pd(nearest, v), broadcast(1.0)));
}

// std::round (halves away from zero) for |v| < 2^51, -0 kept.
inline Lanes2 roundOf(Lanes2 v)
{
    const Lanes2 a = absolute(v);
    const Lanes2 whole = floorOf(a);
    const Lanes2 up = _mm_and_pd(_mm_cmpge_pd(sub(a, whole), broadcast(0.5)), broadcast(1.0));
    return _mm_or_pd(add(whole, up), signOf(v));
}

// The values a curve reads, and the memories it may update.
struct PairCurveInput {
    Lanes2 x, Y, e, p;
    Lanes2 memory, slewOutput, gateGain, gateOpen;
    double d, g;
};

// brokenHalf of the scalar code per lane.
inline Lanes2 brokenHalf(Lanes2 z, double u)
{
    const Lanes2 m = _mm_max_pd(sub(absolute(z), u), _mm_setzero_pd());
    const Lanes2 positive = _mm_cmpge_pd(z, _mm_setzero_pd());
    const Lanes2 t = tanh(select(positive, mul(2.0, m), mul(3.0, m)));
    return mul(select(positive, broadcast(0.85), broadcast(-0.52)), t);
}

template <int32_t Type>
inline Lanes2 curvePair(const ShaperPairTerms& k, PairCurveInput& c)
{
    const double d = c.d;
    const double g = c.g;
    const Lanes2 Y = c.Y;
    const Lanes2 zero = _mm_setzero_pd();
    if constexpr (Type == DistortionType::ValveWarm) {
        const double b = 0.25 * d + 0.12;
        const Lanes2 u = add(mul(1.4, sub(tanh(add(mul(0.8, Y), b)), k.tanhOfValveBias)), 0.12);
        return mul(1.15, sub(tanh(u), broadcast(k.tanhOfValveRest)));
    } else if constexpr (Type == DistortionType::ValvePushPull) {
        // tanh(0.9 Y + 0.24) - tanh(0.24 - 0.9 Y) from one tanh of 0.9 Y.
        const Lanes2 difference =
            LaneMathShort::tanhSumAtOffsets(mul(0.9, Y), kPushPullTwiceSechSquared, kPushPullTanhSquared);
        return mul(0.72, tanh(mul(1.2, difference)));
    } else if constexpr (Type == DistortionType::ValveStarved) {
        const Lanes2 h = div(Y, add(mul(mul(broadcast(0.6 * d), c.e), broadcast(g)), 1.0));
        const Lanes2 sag = div(c.e, add(add(broadcast(0.012 * d * d), c.e), 0.001));
        const Lanes2 positive = _mm_cmpge_pd(h, zero);
        const Lanes2 t = tanh(select(positive, mul(1.7, h), mul(2.4, h)));
        return mul(mul(select(positive, broadcast(0.85), broadcast(0.55)), t), sag);
    } else if constexpr (Type == DistortionType::GermaniumWarm) { // both sides take e^z - 1 of a z <= 0
        const Lanes2 positive = _mm_cmpge_pd(Y, zero);
        const Lanes2 m =
            LaneMathShort::expm1NonPositive(select(positive, _mm_xor_pd(Y, broadcast(-0.0)), mul(1.4, Y)));
        return select(positive, _mm_xor_pd(m, broadcast(-0.0)), mul(0.72, m));
    } else if constexpr (Type == DistortionType::GermaniumBroken) {
        const Lanes2 v = mul(0.25 * d, _mm_min_pd(mul(5.0, c.e), broadcast(1.0)));
        const double u = 0.3 * d * d + 0.04;
        // brokenHalf(v, u) is +0 where |v| <= u (v >= 0), and y - +0 is y.
        const Lanes2 shaped = _mm_movemask_pd(_mm_cmpgt_pd(absolute(v), broadcast(u))) == 0
                                  ? brokenHalf(add(Y, v), u)
                                  : sub(brokenHalf(add(Y, v), u), brokenHalf(v, u));
        return div(mul(shaped, c.e), add(add(broadcast(0.025 * d * d), c.e), 0.001));
    } else if constexpr (Type == DistortionType::SiliconFuzz) {
        return mul(0.82, tanh(mul(2.4, LaneMathShort::atan(mul(1.5, Y)))));
    } else if constexpr (Type == DistortionType::DiodeClip) {
        return div(mul(0.72, Y), add(absolute(Y), 0.72));
    } else if constexpr (Type == DistortionType::LedClip) {
        const Lanes2 a = absolute(Y);
        const Lanes2 inKnee = _mm_cmpge_pd(a, broadcast(0.72));
        if (_mm_movemask_pd(inKnee) == 0) return Y; // |Y| with Y's sign
        const Lanes2 knee = add(mul(0.22, tanh(div(sub(a, 0.72), broadcast(0.22)))), 0.72);
        return _mm_or_pd(select(inKnee, knee, a), signOf(Y));
    } else if constexpr (Type == DistortionType::JfetDrive) {
        const Lanes2 t = tanh(Y);
        const Lanes2 shifted = tanh(add(Y, 0.25));
        return add(mul(0.9, sub(shifted, broadcast(k.tanhOfJfetBias))), mul(mul(0.18, t), t));
    } else if constexpr (Type == DistortionType::MosfetDrive) {
        const Lanes2 knee = select(_mm_cmpge_pd(Y, zero), broadcast(0.88), broadcast(0.43));
        return mul(knee, tanh(div(Y, knee)));
    } else if constexpr (Type == DistortionType::TapeSaturation) {
        Lanes2 half; // tanh(0.5 Y)
        const Lanes2 t = LaneMathShort::tanhWithHalf(Y, half);
        c.memory = flush(add(mul(sub(c.memory, t), broadcast(k.tapeCoefficient)), t));
        const Lanes2 edge = mul(mul(mul(sub(c.x, c.p), broadcast(0.28)), broadcast(d)), broadcast(g));
        return add(mul(0.78, tanh(add(add(edge, Y), mul(0.22 * d, c.memory)))), mul(0.22, half));
    } else if constexpr (Type == DistortionType::TransformerIron) {
        const Lanes2 t = tanh(Y);
        c.memory = flush(add(mul(sub(c.memory, t), broadcast(k.ironCoefficient)), t));
        return sub(tanh(add(mul(0.5 * d, c.memory), Y)), mul(0.16 * d, c.memory));
    } else if constexpr (Type == DistortionType::ConsoleDrive) {
        const Lanes2 f = add(mul(mul(mul(sub(c.x, c.p), broadcast(0.22)), broadcast(d)), broadcast(g)), Y);
        return add(mul(0.08, tanh(mul(3.0, f))), mul(0.82, LaneMathShort::atan(mul(1.3, f))));
    } else if constexpr (Type == DistortionType::HardClip) {
        return limited(Y, -1.0, 1.0);
    } else if constexpr (Type == DistortionType::SoftClip) {
        return div(Y, _mm_sqrt_pd(add(mul(Y, Y), 1.0)));
    } else if constexpr (Type == DistortionType::CubicDrive) {
        const Lanes2 l = limited(Y, -1.0, 1.0);
        return sub(mul(1.5, l), mul(mul(mul(0.5, l), l), l));
    } else if constexpr (Type == DistortionType::SineShaper) {
        return LaneMathShort::sin(Y);
    } else if constexpr (Type == DistortionType::WaveFold) { // a quarter is exact, as dividing by 4 is
        const Lanes2 w = add(Y, 1.0);
        return sub(broadcast(1.0), absolute(sub(sub(w, mul(4.0, floorOf(mul(0.25, w)))), broadcast(2.0))));
    } else if constexpr (Type == DistortionType::WaveWrap) {
        return sub(Y, mul(2.0, floorOf(mul(0.5, add(Y, 1.0)))));
    } else if constexpr (Type == DistortionType::Rectifier) {
        const Lanes2 t = tanh(Y);
        return _mm_and_pd(_mm_cmpgt_pd(t, zero), t);
    } else if constexpr (Type == DistortionType::OctaveFuzz) {
        return mul(1.35, absolute(tanh(Y)));
    } else if constexpr (Type == DistortionType::CrossoverDrive) {
        const Lanes2 m = _mm_max_pd(sub(sub(absolute(Y), 0.04), broadcast(0.32 * d)), zero);
        return _mm_or_pd(tanh(m), signOf(Y));
    } else if constexpr (Type == DistortionType::BitCrush) { // 2^-n is exact, so the product is the quotient
        return mul(roundOf(mul(limited(Y, -1.0, 1.0), broadcast(k.crushSteps))), broadcast(k.crushStepSize));
    } else if constexpr (Type == DistortionType::DigitalXor) {
        const Lanes2 a = _mm_min_pd(absolute(Y), broadcast(1.0));
        const Lanes2 level = roundOf(mul(a, broadcast(32767.0))); // 0..32767
        const __m128i scrambled = _mm_and_si128(
            _mm_xor_si128(_mm_cvttpd_epi32(level), _mm_set1_epi32(k.xorMask)), _mm_set1_epi32(0x7FFF));
        const Lanes2 value = _mm_or_pd(div(_mm_cvtepi32_pd(scrambled), broadcast(32767.0)), signOf(Y));
        return _mm_andnot_pd(_mm_cmpeq_pd(level, zero), value);
    } else if constexpr (Type == DistortionType::ZeroGate) {
        const double level = 0.07 * d * d + 0.001;
        const Lanes2 opens = _mm_cmpgt_pd(c.e, broadcast(level));
        const Lanes2 closes = _mm_cmplt_pd(c.e, broadcast(0.55 * level));
        c.gateOpen = _mm_or_pd(opens, _mm_andnot_pd(closes, c.gateOpen));
        const Lanes2 target = _mm_and_pd(c.gateOpen, broadcast(1.0));
        c.gateGain = flush(add(mul(sub(c.gateGain, target), broadcast(k.gateCoefficient)), target));
        return mul(tanh(mul(1.8, Y)), c.gateGain);
    } else if constexpr (Type == DistortionType::SlewDrive) {
        const Lanes2 n = broadcast(k.slewStep);
        const Lanes2 minusN = broadcast(-k.slewStep);
        const Lanes2 delta = sub(tanh(Y), c.slewOutput);
        const Lanes2 step =
            select(_mm_cmpgt_pd(delta, n), n, select(_mm_cmplt_pd(delta, minusN), minusN, delta));
        c.slewOutput = flush(add(c.slewOutput, step));
        return c.slewOutput;
    } else if constexpr (Type == DistortionType::FeedbackScream) {
        const Lanes2 edge = mul(mul(mul(sub(c.x, c.p), broadcast(0.4)), broadcast(d)), broadcast(g));
        const Lanes2 out = tanh(sub(add(edge, Y), mul(0.88 * d, c.memory)));
        c.memory = flush(add(mul(sub(c.memory, out), broadcast(k.screamCoefficient)), out));
        return out;
    } else {
        // y = x for the types outside the bank; a shaper type reaching here has no
        // curve of its own and would play as none.
        static_assert(!isShaperType(Type), "every shaper type needs its curve");
        return c.x;
    }
}

inline Lanes2 isFinite(Lanes2 v) { return _mm_cmple_pd(absolute(v), broadcast(DBL_MAX)); }

// The limited input of the block paths: clamped to +-8, 0 for a non-finite sample.
inline Lanes2 limitedInput(Lanes2 raw)
{
    return _mm_and_pd(isFinite(raw), _mm_min_pd(_mm_max_pd(raw, broadcast(-8.0)), broadcast(8.0)));
}

// Whether both channels' memory, slew output and gate gain are finite, as
// the runs of several banks together need them (a non-finite one resets its
// channel on the next frame, which the bank's own path does).
inline bool memoriesFinite(const ShaperLanes& s)
{
    const Lanes2 finite =
        _mm_and_pd(_mm_and_pd(isFinite(_mm_load_pd(s.memory)), isFinite(_mm_load_pd(s.slewOutput))),
                   isFinite(_mm_load_pd(s.gateGain)));
    return _mm_movemask_pd(finite) == 3;
}

// A drive the block paths can use: 0 for a non-finite one, else limited to 0..1.
inline double sanitisedDrive(double drive)
{
    if (!std::isfinite(drive)) drive = 0.0;
    return drive < 0.0 ? 0.0 : (drive > 1.0 ? 1.0 : drive);
}

template <int32_t Type>
__attribute__((always_inline)) inline Lanes2
shapePairOf(ShaperLanes& s, const ShaperPairTerms& k, Lanes2 raw, double drive, double inputGain,
            double outputGain, double attack, double release, double toneCoefficient, double dcCoefficient)
{
    const Lanes2 x = _mm_and_pd(isFinite(raw), _mm_min_pd(_mm_max_pd(raw, broadcast(-8.0)), broadcast(8.0)));

    Lanes2 envelope = _mm_load_pd(s.envelope);
    const Lanes2 previous = _mm_load_pd(s.previousInput);
    Lanes2 tone = _mm_load_pd(s.toneState);
    const Lanes2 dcInput = _mm_load_pd(s.dcInput);
    const Lanes2 dcOutput = _mm_load_pd(s.dcOutput);
    PairCurveInput c;
    c.memory = _mm_load_pd(s.memory);
    c.slewOutput = _mm_load_pd(s.slewOutput);
    c.gateGain = _mm_load_pd(s.gateGain);
    c.gateOpen = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(s.gateOpen)));

    // A channel whose every value has died away resets itself on exact silence.
    // The states are finite here (a non-finite one resets its channel), so their
    // largest magnitude decides.
    Lanes2 largest = _mm_max_pd(envelope, absolute(previous));
    largest = _mm_max_pd(largest, _mm_max_pd(absolute(c.memory), absolute(c.slewOutput)));
    largest = _mm_max_pd(largest, _mm_max_pd(absolute(tone), absolute(dcInput)));
    largest = _mm_max_pd(largest, absolute(dcOutput));
    const Lanes2 silent =
        _mm_and_pd(_mm_cmpeq_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(largest, broadcast(kFlushLevel)));
    if (_mm_movemask_pd(silent) == 3) {
        s = ShaperLanes{};
        return _mm_setzero_pd();
    }

    const Lanes2 magnitude = absolute(x);
    const Lanes2 pole = select(_mm_cmpgt_pd(magnitude, envelope), broadcast(attack), broadcast(release));
    envelope = flush(add(mul(sub(envelope, magnitude), pole), magnitude));

    c.x = x;
    c.Y = limited(mul(x, broadcast(inputGain)), -64.0, 64.0);
    c.e = envelope;
    c.p = previous;
    c.d = drive;
    c.g = inputGain;
    const Lanes2 y = mul(curvePair<Type>(k, c), broadcast(outputGain));

    // Types without a tone filter have the coefficient 0: (tone - y) * 0 + y is
    // y, or a zero flush() clears, or non-finite where y is, which resets the
    // channel either way; so flush(y) leaves the same state and output.
    constexpr bool hasTone = shaperHasTone(Type);
    tone = hasTone ? flush(add(mul(sub(tone, y), broadcast(toneCoefficient)), y)) : flush(y);
    const Lanes2 out = add(mul(broadcast(dcCoefficient), dcOutput), sub(tone, dcInput));

    // A non-finite value anywhere in the channel resets it instead of lingering.
    const Lanes2 finite = _mm_and_pd(_mm_and_pd(isFinite(out), isFinite(c.memory)),
                                     _mm_and_pd(isFinite(c.slewOutput), isFinite(c.gateGain)));
    const Lanes2 keep = _mm_andnot_pd(silent, finite);
    Lanes2 result = out;
    if (_mm_movemask_pd(keep) == 3) {
        // The usual case: no channel resets, so no value waits on the tests.
        _mm_store_pd(s.envelope, envelope);
        _mm_store_pd(s.previousInput, x);
        _mm_store_pd(s.memory, c.memory);
        _mm_store_pd(s.slewOutput, c.slewOutput);
        _mm_store_pd(s.gateGain, c.gateGain);
        _mm_store_pd(s.toneState, tone);
        _mm_store_pd(s.dcInput, tone);
        _mm_store_pd(s.dcOutput, flush(out));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.gateOpen), _mm_castpd_si128(c.gateOpen));
    } else {
        _mm_store_pd(s.envelope, _mm_and_pd(keep, envelope));
        _mm_store_pd(s.previousInput, _mm_and_pd(keep, x));
        _mm_store_pd(s.memory, _mm_and_pd(keep, c.memory));
        _mm_store_pd(s.slewOutput, _mm_and_pd(keep, c.slewOutput));
        _mm_store_pd(s.gateGain, _mm_and_pd(keep, c.gateGain));
        _mm_store_pd(s.toneState, _mm_and_pd(keep, tone));
        _mm_store_pd(s.dcInput, _mm_and_pd(keep, tone));
        _mm_store_pd(s.dcOutput, _mm_and_pd(keep, flush(out)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.gateOpen),
                        _mm_castpd_si128(_mm_and_pd(keep, c.gateOpen)));
        result = _mm_and_pd(keep, out);
    }
    return result;
}

} // namespace ShaperPairDetail

inline __m128d ShaperBank::shapeLanes(int32_t type, __m128d x, double drive, double inputGain,
                                      double outputGain)
{
    using ShaperPairDetail::shapePairOf;
    if (!std::isfinite(drive)) drive = 0.0;
    drive = drive < 0.0 ? 0.0 : (drive > 1.0 ? 1.0 : drive);
    if (drive != terms.drive) updateDriveTerms(drive);

    // Types outside the bank take Off's curve y = x and no tone filter.
    return withShaperType(
        type, [&](auto Type) __attribute__((always_inline)) {
            const double tone = Type == DistortionType::Off ? 0.0 : toneCoefficient[Type];
            return shapePairOf<Type>(lanes, terms, x, drive, inputGain, outputGain, envelopeAttack,
                                     envelopeRelease, tone, dcCoefficient);
        });
}

inline void ShaperBank::shapePair(int32_t type, double& left, double& right, double drive, double inputGain,
                                  double outputGain)
{
    const __m128d y = shapeLanes(type, _mm_set_pd(right, left), drive, inputGain, outputGain);
    _mm_storel_pd(&left, y);
    _mm_storeh_pd(&right, y);
}

} // namespace Larkvane
