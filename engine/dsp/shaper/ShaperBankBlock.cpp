// The block path of the shaper bank: a run of frames of one band in passes.
//
// Per frame the paired path is one long dependency chain: the curve's tanh
// chain, then the tone filter and DC blocker, whose states the next frame
// reads. Here the work without state across frames (input limit, gained
// input, the memoryless curves, the memory types' tanh of the input) is done
// a few frames ahead of the recursions (envelope, the memories, tone filter,
// DC blocker) that read it, so the out-of-order core overlaps several
// frames' chains and the short recursions overlap one another. Every value
// is formed by the very operations of ShaperBankPair.h in the same order, so
// the outputs and states are those of shapeLanes frame after frame, bit for
// bit.
//
// The resets act per channel. A channel reset on silence stays cleared and
// silent while its input stays zero; the run carries it along and clears its
// lane. Where a live channel's input is zero the run checks the silence
// condition, and stops there if it holds (a new run carries the channel from
// there on). A non-finite reset, rare in a signal, hands the rest of the
// block to shapeLanes.
#include "engine/dsp/shaper/ShaperBank.h"
#include "engine/dsp/math/CpuFeatures.h"

#include <cmath>
#include <cstdint>

#include "engine/dsp/shaper/ShaperCurvesAvx2.h"

namespace Larkvane {

namespace {

using namespace ShaperPairDetail;

// LED Clip without the paired path's early return below the knee: where no
// lane reaches the knee, |Y| with Y's sign is Y itself (Y is finite), so the
// bits are the same and a run has no data-dependent branch.
inline Lanes2 ledClip(Lanes2 Y)
{
    const Lanes2 a = absolute(Y);
    const Lanes2 inKnee = _mm_cmpge_pd(a, broadcast(0.72));
    const Lanes2 knee = add(mul(0.22, tanh(div(sub(a, 0.72), broadcast(0.22)))), 0.72);
    return _mm_or_pd(select(inKnee, knee, a), signOf(Y));
}

// Types whose curve keeps a memory across frames; the others' curves are
// functions of the frame's own values.
constexpr bool hasMemory(int32_t type)
{
    using namespace DistortionType;
    return type == TapeSaturation || type == TransformerIron || type == ZeroGate || type == SlewDrive ||
           type == FeedbackScream;
}

// Types whose curve reads the envelope: it runs ahead of the curve stage. For the
// others it runs in the output stage, beside the tone and DC recursions, so
// the short chains overlap instead of following one another.
constexpr bool readsEnvelope(int32_t type)
{
    return type == DistortionType::ValveStarved || type == DistortionType::GermaniumBroken ||
           type == DistortionType::ZeroGate;
}

} // namespace

template <int32_t Type>
int32_t ShaperBank::shapeRun(__m128d* lr, const double* drive, const double* inputGain,
                             const double* outputGain, int32_t n, RunStop& stop)
{
    // xs[k + 1] is frame k's limited input, xs[0] the previous input.
    Lanes2 xs[kMaxBlock + 1];
    Lanes2 Y[kMaxBlock], e[kMaxBlock], y[kMaxBlock];
    double d[kMaxBlock];
    uint64_t liveZero = 0; // bit k: a lane not dead (below) has a zero input on frame k

    // The memories are finite between frames (a non-finite one resets its
    // channel); should one not be, the first frame resets it.
    stop = RunStop::NonFinite;
    const Lanes2 memory0 = _mm_load_pd(lanes.memory);
    const Lanes2 slew0 = _mm_load_pd(lanes.slewOutput);
    const Lanes2 gateGain0 = _mm_load_pd(lanes.gateGain);
    if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(isFinite(memory0), isFinite(slew0)), isFinite(gateGain0))) != 3)
        return 0;

    // A channel whose states have died away resets on a zero input, and then
    // on every further zero input: it is "dead", cleared and silent, while
    // its input stays zero. A dead lane rides along in the run (computed, then
    // cleared); the run stops where a dead lane's input turns live.
    xs[0] = _mm_load_pd(lanes.previousInput);
    const Lanes2 envelope0 = _mm_load_pd(lanes.envelope);
    const Lanes2 tone0 = _mm_load_pd(lanes.toneState);
    const Lanes2 dcInput0 = _mm_load_pd(lanes.dcInput);
    const Lanes2 dcOutput0 = _mm_load_pd(lanes.dcOutput);
    auto quiet = [](Lanes2 x, Lanes2 envelope, Lanes2 previous, Lanes2 memory, Lanes2 slew, Lanes2 tone,
                    Lanes2 dcInput, Lanes2 dcOutput) {
        Lanes2 largest = _mm_max_pd(envelope, absolute(previous));
        largest = _mm_max_pd(largest, _mm_max_pd(absolute(memory), absolute(slew)));
        largest = _mm_max_pd(largest, _mm_max_pd(absolute(tone), absolute(dcInput)));
        largest = _mm_max_pd(largest, absolute(dcOutput));
        return _mm_and_pd(_mm_cmpeq_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(largest, broadcast(kFlushLevel)));
    };
    const Lanes2 dead =
        quiet(limitedInput(lr[0]), envelope0, xs[0], memory0, slew0, tone0, dcInput0, dcOutput0);
    const int32_t deadLanes = _mm_movemask_pd(dead);

    // The envelope follower of the limited input magnitude.
    Lanes2 envelope = envelope0;
    const Lanes2 attack = broadcast(envelopeAttack);
    const Lanes2 release = broadcast(envelopeRelease);
    auto follow = [&](int32_t i) {
        envelope = followedEnvelope(envelope, absolute(xs[i + 1]), attack, release);
        e[i] = envelope;
    };

    // Limited input, drive and gained input, up to a dead lane's live input.
    int32_t m = 0;
    if (deadLanes == 3) {
        // Both channels reset on every frame, until an input turns live.
        while (m < n && _mm_movemask_pd(_mm_cmpeq_pd(limitedInput(lr[m]), _mm_setzero_pd())) == 3) {
            d[m] = sanitisedDrive(drive[m]);
            lr[m] = _mm_setzero_pd();
            ++m;
        }
        lanes = ShaperLanes{};
        if (d[m - 1] != terms.drive) updateDriveTerms(d[m - 1]);
        stop = RunStop::Continue;
        return m;
    }
    for (; m < n; ++m) {
        const Lanes2 x = limitedInput(lr[m]);
        const int32_t zeros = _mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd()));
        if ((deadLanes & ~zeros) != 0) break;
        liveZero |= static_cast<uint64_t>((zeros & ~deadLanes) != 0) << m;
        d[m] = sanitisedDrive(drive[m]);
        xs[m + 1] = x;
        Y[m] = limited(mul(x, broadcast(inputGain[m])), -64.0, 64.0);
        if constexpr (readsEnvelope(Type) && !hasCurvesAvx(Type)) follow(m);
    }

    // The drive terms a curve reads, per frame, recomputed where the drive moves.
    ShaperPairTerms k = terms;
    double valveBias[kMaxBlock], crushSteps[kMaxBlock], crushStepSize[kMaxBlock], slewStep[kMaxBlock];
    int32_t xorMask[kMaxBlock];
    if constexpr (Type == DistortionType::ValveWarm || Type == DistortionType::BitCrush ||
                  Type == DistortionType::DigitalXor || Type == DistortionType::SlewDrive) {
        double last = terms.drive;
        double bias = terms.tanhOfValveBias, steps = terms.crushSteps, stepSize = terms.crushStepSize;
        double slew = terms.slewStep;
        int32_t mask = terms.xorMask;
        for (int32_t i = 0; i < m; ++i) {
            if (d[i] != last) {
                last = d[i];
                if constexpr (Type == DistortionType::ValveWarm) bias = valveBiasTanh(last);
                if constexpr (Type == DistortionType::BitCrush) {
                    const int32_t bits = crushBits(last);
                    steps = std::ldexp(1.0, bits);
                    stepSize = std::ldexp(1.0, -bits);
                }
                if constexpr (Type == DistortionType::DigitalXor) mask = xorMaskOf(last);
                if constexpr (Type == DistortionType::SlewDrive) slew = slewStepOf(last);
            }
            valveBias[i] = bias;
            crushSteps[i] = steps;
            crushStepSize[i] = stepSize;
            xorMask[i] = mask;
            slewStep[i] = slew;
        }
    }

    // Three stages per frame, run skewed: iteration j takes the stateless
    // curve work (stage A) of frame j + 2 * kLead, the memory recursion and
    // what follows it (stage B) of frame j + kLead and the output recursions
    // (stage C) of frame j. So a frame's long tanh chains have finished by
    // the time the recursions read them, and the short recursions of
    // different kinds overlap instead of following one another.
    Lanes2 memories[kMaxBlock]; // memory, slew output or gate gain after each frame
    Lanes2 gateOpens[kMaxBlock];
    Lanes2 t[kMaxBlock], u[kMaxBlock]; // the memory types' values before and beside their recursions
    Lanes2 gateOpen = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.gateOpen)));
    PairCurveInput c;
    c.memory = memory0;
    c.slewOutput = slew0;
    c.gateGain = gateGain0;
    c.gateOpen = gateOpen;
    // Where the CPU runs AVX2, the curve stage of the types that have one runs
    // in groups of frames ahead of the recursions, two frames per register,
    // with the same bits (ShaperCurvesAvx2.cpp).
    const bool curvesWide = hasCurvesAvx(Type) && wideCurves;
    ShaperCurveFrames f;
    if constexpr (hasCurvesAvx(Type)) {
        if (curvesWide) {
            f.xs = xs;
            f.Y = Y;
            f.e = e;
            f.d = d;
            f.inputGain = inputGain;
            f.outputGain = outputGain;
            f.valveBias = valveBias;
            f.tanhOfValveRest = k.tanhOfValveRest;
            f.tanhOfJfetBias = k.tanhOfJfetBias;
            f.y = y;
            f.t = t;
            f.u = u;
            f.memories = memories;
        }
    }
    auto stageA = [&](int32_t i) {
        if constexpr (!hasMemory(Type)) {
            c.x = xs[i + 1];
            c.p = xs[i];
            c.Y = Y[i];
            c.e = e[i];
            c.d = d[i];
            c.g = inputGain[i];
            if constexpr (Type == DistortionType::ValveWarm) k.tanhOfValveBias = valveBias[i];
            if constexpr (Type == DistortionType::BitCrush) {
                k.crushSteps = crushSteps[i];
                k.crushStepSize = crushStepSize[i];
            }
            if constexpr (Type == DistortionType::DigitalXor) k.xorMask = xorMask[i];
            const Lanes2 shaped = Type == DistortionType::LedClip ? ledClip(Y[i]) : curvePair<Type>(k, c);
            y[i] = mul(shaped, broadcast(outputGain[i]));
        }
        if constexpr (Type == DistortionType::TapeSaturation) {
            Lanes2 half; // tanh(0.5 Y)
            t[i] = LaneMathShort::tanhWithHalf(Y[i], half);
            const Lanes2 edge = mul(mul(mul(sub(xs[i + 1], xs[i]), broadcast(0.28)), broadcast(d[i])),
                                    broadcast(inputGain[i]));
            u[i] = add(edge, Y[i]);
            y[i] = mul(0.22, half);
        }
        if constexpr (Type == DistortionType::TransformerIron || Type == DistortionType::SlewDrive)
            t[i] = tanh(Y[i]);
        if constexpr (Type == DistortionType::ZeroGate) t[i] = tanh(mul(1.8, Y[i]));
        if constexpr (Type == DistortionType::FeedbackScream) {
            const Lanes2 edge = mul(mul(mul(sub(xs[i + 1], xs[i]), broadcast(0.4)), broadcast(d[i])),
                                    broadcast(inputGain[i]));
            u[i] = add(edge, Y[i]);
        }
    };
    Lanes2 memory =
        Type == DistortionType::SlewDrive ? slew0 : (Type == DistortionType::ZeroGate ? gateGain0 : memory0);
    Lanes2 screamRaw = memory0, screamTiny = _mm_setzero_pd(); // Feedback Scream, below
    auto stageB = [&](int32_t i) {
        if constexpr (Type == DistortionType::TapeSaturation) {
            memory = flush(add(mul(sub(memory, t[i]), broadcast(k.tapeCoefficient)), t[i]));
            memories[i] = memory;
            if (curvesWide) return; // the tanh of the memory follows in groups
            const Lanes2 shaped = add(mul(0.78, tanh(add(u[i], mul(0.22 * d[i], memory)))), y[i]);
            y[i] = mul(shaped, broadcast(outputGain[i]));
        }
        if constexpr (Type == DistortionType::TransformerIron) {
            memory = flush(add(mul(sub(memory, t[i]), broadcast(k.ironCoefficient)), t[i]));
            memories[i] = memory;
            if (curvesWide) return;
            const Lanes2 shaped = sub(tanh(add(mul(0.5 * d[i], memory), Y[i])), mul(0.16 * d[i], memory));
            y[i] = mul(shaped, broadcast(outputGain[i]));
        }
        if constexpr (Type == DistortionType::ZeroGate) {
            const double level = 0.07 * d[i] * d[i] + 0.001;
            const Lanes2 opens = _mm_cmpgt_pd(e[i], broadcast(level));
            const Lanes2 closes = _mm_cmplt_pd(e[i], broadcast(0.55 * level));
            gateOpen = _mm_or_pd(opens, _mm_andnot_pd(closes, gateOpen));
            const Lanes2 target = _mm_and_pd(gateOpen, broadcast(1.0));
            memory = flush(add(mul(sub(memory, target), broadcast(k.gateCoefficient)), target));
            memories[i] = memory;
            gateOpens[i] = gateOpen;
            y[i] = mul(mul(t[i], memory), broadcast(outputGain[i]));
        }
        if constexpr (Type == DistortionType::SlewDrive) {
            const Lanes2 step = broadcast(slewStep[i]);
            const Lanes2 minusStep = broadcast(-slewStep[i]);
            const Lanes2 delta = sub(t[i], memory);
            const Lanes2 limitedStep = select(_mm_cmpgt_pd(delta, step), step,
                                              select(_mm_cmplt_pd(delta, minusStep), minusStep, delta));
            memory = flush(add(memory, limitedStep));
            memories[i] = memory;
            y[i] = mul(memory, broadcast(outputGain[i]));
        }
        if constexpr (Type == DistortionType::FeedbackScream) {
            // the tanh waits on the previous frame's memory
            // memory is flush(raw), andnot(tiny, raw). The product with the
            // drive term (>= 0) is formed from raw and masked after:
            // 0.88 d * +0 is +0, so the bits are those of 0.88 d * memory,
            // with the flush's comparison off the loop-carried chain.
            const Lanes2 out = tanh(sub(u[i], _mm_andnot_pd(screamTiny, mul(0.88 * d[i], screamRaw))));
            screamRaw = add(mul(sub(memory, out), broadcast(k.screamCoefficient)), out);
            screamTiny = _mm_cmplt_pd(absolute(screamRaw), broadcast(kFlushLevel));
            memory = _mm_andnot_pd(screamTiny, screamRaw);
            memories[i] = memory;
            y[i] = mul(out, broadcast(outputGain[i]));
        }
    };

    // Stage C: the silence check where a live lane's input is zero, the
    // envelope (unless it ran first), tone low-pass (the types from Hard Clip
    // on have none: flush(y), as in the paired path), DC blocker and the
    // non-finite check; false on a frame where a live lane resets: a new run starts there on
    // silence (the lane dead), the paired path on a non-finite value.
    constexpr bool hasTone = shaperHasTone(Type);
    const Lanes2 toneCoefficientLanes = broadcast(toneCoefficient[Type]);
    const Lanes2 dc = broadcast(dcCoefficient);
    Lanes2 tone = tone0;
    Lanes2 dcInput = dcInput0;
    Lanes2 dcOutput = dcOutput0;
    auto stageC = [&](int32_t i) {
        if ((liveZero >> i) & 1) {
            const Lanes2 envelopeBefore = readsEnvelope(Type) ? (i ? e[i - 1] : envelope0) : envelope;
            const Lanes2 memoryBefore =
                (Type == DistortionType::TapeSaturation || Type == DistortionType::TransformerIron ||
                 Type == DistortionType::FeedbackScream) &&
                        i
                    ? memories[i - 1]
                    : memory0;
            const Lanes2 slewBefore = Type == DistortionType::SlewDrive && i ? memories[i - 1] : slew0;
            const Lanes2 silent =
                quiet(xs[i + 1], envelopeBefore, xs[i], memoryBefore, slewBefore, tone, dcInput, dcOutput);
            if (_mm_movemask_pd(_mm_andnot_pd(dead, silent)) != 0) return false; // stop stays Continue
        }
        if constexpr (!readsEnvelope(Type)) follow(i);
        const Lanes2 yi = y[i];
        const Lanes2 toneNext =
            hasTone ? flush(add(mul(sub(tone, yi), toneCoefficientLanes), yi)) : flush(yi);
        const Lanes2 out = add(mul(dc, dcOutput), sub(toneNext, dcInput));
        Lanes2 finite = _mm_or_pd(dead, isFinite(out));
        if constexpr (hasMemory(Type)) finite = _mm_and_pd(finite, _mm_or_pd(dead, isFinite(memories[i])));
        if (_mm_movemask_pd(finite) != 3) {
            stop = RunStop::NonFinite;
            return false;
        }
        tone = toneNext;
        dcInput = toneNext;
        dcOutput = flush(out);
        lr[i] = out;
        return true;
    };

    // Tape Saturation's and Transformer Iron's wide form splits stage B: the
    // memory recursion per frame, then the tanh of the memory in groups of
    // frames (stage B2) a group behind it.
    constexpr int32_t kWideGroup = 8;
    constexpr bool wideMemory = hasCurvesAvx(Type) && hasMemory(Type);
    constexpr int32_t kLead = 3;
    constexpr int32_t kLeadB2 = kLead;
    constexpr int32_t kLeadB = wideMemory ? kLeadB2 + kWideGroup : (hasMemory(Type) ? kLead : 0);
    constexpr int32_t kLeadA = kLeadB + kLead;
    int32_t done = 0;
    stop = RunStop::Continue;
    // A wide curve that reads the envelope gets it a group of frames ahead of
    // its curve stage, so the recursion overlaps the curves' work (the others
    // follow it in the first pass).
    constexpr bool envelopeAhead = readsEnvelope(Type) && hasCurvesAvx(Type);
    constexpr int32_t kLeadE = envelopeAhead ? kLeadA + kWideGroup : kLeadA;
    bool wideLoop = false;
    if constexpr (hasCurvesAvx(Type)) {
        if (curvesWide) {
            // The same skew in chunks of a group: each chunk first calls the
            // wide stages for the groups ahead (a call clobbers every vector
            // register), then runs the frames' recursions with their states
            // in registers.
            wideLoop = true;
            bool stopped = false;
            for (int32_t jb = -kLeadE; jb < m && !stopped; jb += kWideGroup) {
                const int32_t a0 = jb + kLeadA > 0 ? jb + kLeadA : 0;
                const int32_t a1 = jb + kLeadA + kWideGroup < m ? jb + kLeadA + kWideGroup : m;
                if (a0 < a1) shapeCurvesAvx<Type>(f, a0, a1);
                if constexpr (wideMemory) {
                    const int32_t b0 = jb + kLeadB2 > 0 ? jb + kLeadB2 : 0;
                    const int32_t b1 = jb + kLeadB2 + kWideGroup < m ? jb + kLeadB2 + kWideGroup : m;
                    if (b0 < b1) shapeMemoryCurvesAvx<Type>(f, b0, b1);
                }
                const int32_t jEnd = jb + kWideGroup < m ? jb + kWideGroup : m;
                for (int32_t j = jb; j < jEnd; ++j) {
                    if constexpr (envelopeAhead)
                        if (j + kLeadE < m) follow(j + kLeadE);
                    if constexpr (hasMemory(Type))
                        if (j + kLeadB >= 0 && j + kLeadB < m) stageB(j + kLeadB);
                    if (j >= 0) {
                        if (!stageC(j)) {
                            stopped = true;
                            break;
                        }
                        done = j + 1;
                    }
                }
            }
        }
    }
    if (!wideLoop) {
        for (int32_t j = -kLeadE; j < m; ++j) {
            if constexpr (envelopeAhead)
                if (j + kLeadE < m) follow(j + kLeadE);
            if (j + kLeadA >= 0 && j + kLeadA < m) stageA(j + kLeadA);
            if constexpr (hasMemory(Type))
                if (j + kLeadB >= 0 && j + kLeadB < m) stageB(j + kLeadB);
            if (j >= 0) {
                if (!stageC(j)) break;
                done = j + 1;
            }
        }
    }
    if (done == 0) return 0;

    // The state as after frame done - 1, a dead lane's cleared.
    auto store = [dead](double* to, Lanes2 v) { _mm_store_pd(to, _mm_andnot_pd(dead, v)); };
    store(lanes.envelope, e[done - 1]);
    store(lanes.previousInput, xs[done]);
    store(lanes.memory, Type == DistortionType::TapeSaturation || Type == DistortionType::TransformerIron ||
                                Type == DistortionType::FeedbackScream
                            ? memories[done - 1]
                            : memory0);
    store(lanes.slewOutput, Type == DistortionType::SlewDrive ? memories[done - 1] : slew0);
    store(lanes.gateGain, Type == DistortionType::ZeroGate ? memories[done - 1] : gateGain0);
    const Lanes2 open = Type == DistortionType::ZeroGate ? gateOpens[done - 1] : gateOpen;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.gateOpen), _mm_castpd_si128(_mm_andnot_pd(dead, open)));
    store(lanes.toneState, tone);
    store(lanes.dcInput, dcInput);
    store(lanes.dcOutput, dcOutput);
    if (deadLanes != 0)
        for (int32_t i = 0; i < done; ++i) lr[i] = _mm_andnot_pd(dead, lr[i]);
    if (d[done - 1] != terms.drive) updateDriveTerms(d[done - 1]);
    return done;
}

// Here, not in the AVX2 file: it must run on every x86-64 CPU.
bool shaperCurvesAvxSupported() { return cpuRunsAvx2(); }

bool ShaperBank::wideCurvesSupported() { return shaperCurvesAvxSupported(); }

void ShaperBank::useWideCurves(bool on) { wideCurves = on && shaperCurvesAvxSupported(); }

void ShaperBank::shapeBlock(int32_t type, __m128d* lr, const double* drive, const double* inputGain,
                            const double* outputGain, int32_t n)
{
    while (n > kMaxBlock) {
        shapeBlock(type, lr, drive, inputGain, outputGain, kMaxBlock);
        lr += kMaxBlock;
        drive += kMaxBlock;
        inputGain += kMaxBlock;
        outputGain += kMaxBlock;
        n -= kMaxBlock;
    }
    int32_t k = 0;
    if (isShaperType(type)) {
        while (k < n) {
            int32_t done = 0;
            RunStop stop = RunStop::NonFinite;
            withShaperType(
                type, [&](auto Type) __attribute__((always_inline)) {
                    if constexpr (Type != DistortionType::Off)
                        done = shapeRun<Type>(lr + k, drive + k, inputGain + k, outputGain + k, n - k, stop);
                });
            k += done;
            // A run that stopped where a live channel resets on silence, or
            // where a dead one wakes, is followed by a new run from there, with
            // that channel dead or live from its first frame.
            if (stop == RunStop::NonFinite) break;
        }
    }
    // Types outside the bank, and after a non-finite reset the rest of the
    // block, frame by frame: so a run is never redone more than once.
    for (; k < n; ++k) lr[k] = shapeLanes(type, lr[k], drive[k], inputGain[k], outputGain[k]);
}

} // namespace Larkvane
