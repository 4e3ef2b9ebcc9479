// Runs of several banks of one curve type at once, for the types with an
// AVX2 curve stage.
//
// In a short run of one band the recursions (the envelope follower, the
// memory of Tape Saturation and Transformer Iron, the tone low-pass and the
// DC blocker) are chains that the run's curve work overlaps only in part:
// the first frames' curves wait on the envelope, the last frames' outputs on
// the tone and DC chains. Several bands' chains are independent, so here
// the recursions of up to four banks advance together, frame by frame
// across the banks, and the curves run per bank over the whole run in
// between, as one pass of the AVX2 curve stage. Per lane every value is
// formed by the operations of shapeRun in the same order, so outputs and
// states are those of each bank's shapeBlock, bit for bit.
//
// The fast form covers the usual run: no zero input on any lane (so no
// silence check or reset can come up) and every stored state finite. A bank
// whose run has a zero input or a non-finite stored state takes shapeBlock
// instead; one whose output turns non-finite within the run is redone by
// shapeBlock from its untouched state and input.
#include "engine/dsp/shaper/ShaperBank.h"

#include <cmath>
#include <cstdint>

#include "engine/dsp/shaper/ShaperCurvesAvx2.h"

namespace Larkvane {

namespace {

using namespace ShaperPairDetail;

constexpr bool hasMemoryCurves(int32_t type)
{
    return type == DistortionType::TapeSaturation || type == DistortionType::TransformerIron;
}

// One bank's frames between the passes.
struct TogetherFrames {
    Lanes2 xs[ShaperBank::kMaxBlock + 1]; // xs[k + 1] frame k's limited input, xs[0] the one before
    Lanes2 Y[ShaperBank::kMaxBlock];
    Lanes2 e[ShaperBank::kMaxBlock];
    Lanes2 y[ShaperBank::kMaxBlock]; // the curve times the output gain, then the output
    Lanes2 t[ShaperBank::kMaxBlock];
    Lanes2 u[ShaperBank::kMaxBlock];
    Lanes2 memories[ShaperBank::kMaxBlock];
    double d[ShaperBank::kMaxBlock];
    double valveBias[ShaperBank::kMaxBlock];
};

// Each slot's states and coefficients across the passes; an unused slot is
// all zeros and rides along.
struct TogetherState {
    Lanes2 envelope[ShaperBank::kMaxTogether];
    Lanes2 attack[ShaperBank::kMaxTogether];
    Lanes2 release[ShaperBank::kMaxTogether];
    Lanes2 memory[ShaperBank::kMaxTogether];
    Lanes2 memoryPole[ShaperBank::kMaxTogether];
    Lanes2 tone[ShaperBank::kMaxTogether];
    Lanes2 toneCoefficient[ShaperBank::kMaxTogether];
    Lanes2 dcInput[ShaperBank::kMaxTogether];
    Lanes2 dcOutput[ShaperBank::kMaxTogether];
    Lanes2 dcCoefficient[ShaperBank::kMaxTogether];
};

// The envelope followers of Banks slots over n frames, across the slots.
template <int32_t Banks>
void envelopes(TogetherFrames* const* f, TogetherState& state, int32_t n)
{
    Lanes2 envelope[Banks];
    for (int32_t b = 0; b < Banks; ++b) envelope[b] = state.envelope[b];
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            envelope[b] =
                followedEnvelope(envelope[b], absolute(f[b]->xs[i + 1]), state.attack[b], state.release[b]);
            f[b]->e[i] = envelope[b];
        }
    }
    for (int32_t b = 0; b < Banks; ++b) state.envelope[b] = envelope[b];
}

// Tape Saturation's and Transformer Iron's memory recursions over n frames,
// across the slots.
template <int32_t Banks>
void memories(TogetherFrames* const* f, TogetherState& state, int32_t n)
{
    Lanes2 memory[Banks];
    for (int32_t b = 0; b < Banks; ++b) memory[b] = state.memory[b];
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            const Lanes2 t = f[b]->t[i];
            memory[b] = flush(add(mul(sub(memory[b], t), state.memoryPole[b]), t));
            f[b]->memories[i] = memory[b];
        }
    }
    for (int32_t b = 0; b < Banks; ++b) state.memory[b] = memory[b];
}

// The tone low-passes and DC blockers over n frames, across the slots, in
// place on y. Bit b of the result is clear where slot b's output (or, with
// memory curves, its memory) turned non-finite.
template <int32_t Type, int32_t Banks>
int32_t outputs(TogetherFrames* const* f, TogetherState& state, int32_t n)
{
    Lanes2 tone[Banks], dcInput[Banks], dcOutput[Banks], finite[Banks];
    for (int32_t b = 0; b < Banks; ++b) {
        tone[b] = state.tone[b];
        dcInput[b] = state.dcInput[b];
        dcOutput[b] = state.dcOutput[b];
        finite[b] = _mm_castsi128_pd(_mm_set1_epi32(-1));
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            const Lanes2 yi = f[b]->y[i];
            const Lanes2 toneNext = flush(add(mul(sub(tone[b], yi), state.toneCoefficient[b]), yi));
            const Lanes2 out = add(mul(state.dcCoefficient[b], dcOutput[b]), sub(toneNext, dcInput[b]));
            finite[b] = _mm_and_pd(finite[b], isFinite(out));
            if constexpr (hasMemoryCurves(Type))
                finite[b] = _mm_and_pd(finite[b], isFinite(f[b]->memories[i]));
            tone[b] = toneNext;
            dcInput[b] = toneNext;
            dcOutput[b] = flush(out);
            f[b]->y[i] = out;
        }
    }
    int32_t ok = 0;
    for (int32_t b = 0; b < Banks; ++b) {
        state.tone[b] = tone[b];
        state.dcInput[b] = dcInput[b];
        state.dcOutput[b] = dcOutput[b];
        ok |= (_mm_movemask_pd(finite[b]) == 3 ? 1 : 0) << b;
    }
    return ok;
}

// The passes of one run: the envelopes across the slots, each real slot's
// curves over the whole run, the memories across the slots and their curves
// (Tape Saturation, Transformer Iron), then the outputs across the slots.
// real[b] is false for a spare slot; in[b] holds slot b's gains and the curve
// stage's constants (the frames' arrays are filled in here).
template <int32_t Type, int32_t Banks>
int32_t runTogetherPasses(TogetherFrames* const* f, TogetherState& state, const bool* real,
                          const ShaperCurveFrames* in, int32_t n)
{
    envelopes<Banks>(f, state, n);
    // Slot b's curve stage: its constants and gains, and its frames' arrays.
    const auto curveFrames = [&](int32_t b) {
        ShaperCurveFrames c = in[b];
        c.xs = f[b]->xs;
        c.Y = f[b]->Y;
        c.e = f[b]->e;
        c.d = f[b]->d;
        c.valveBias = f[b]->valveBias;
        c.y = f[b]->y;
        c.t = f[b]->t;
        c.u = f[b]->u;
        c.memories = f[b]->memories;
        return c;
    };
    for (int32_t b = 0; b < Banks; ++b)
        if (real[b]) shapeCurvesAvx<Type>(curveFrames(b), 0, n);
    if constexpr (hasMemoryCurves(Type)) {
        memories<Banks>(f, state, n);
        for (int32_t b = 0; b < Banks; ++b)
            if (real[b]) shapeMemoryCurvesAvx<Type>(curveFrames(b), 0, n);
    }
    return outputs<Type, Banks>(f, state, n);
}

// bank.shapeBlock on n frames of in, into out (in place where they are one).
inline void shapeBlockInto(ShaperBank& bank, int32_t type, const __m128d* in, __m128d* out,
                           const double* drive, const double* inputGain, const double* outputGain, int32_t n)
{
    if (in != out)
        for (int32_t k = 0; k < n; ++k) out[k] = in[k];
    bank.shapeBlock(type, out, drive, inputGain, outputGain, n);
}

} // namespace

bool ShaperBank::runsTogetherPay(int32_t type) { return wideFrames && hasCurvesAvx(type); }

template <int32_t Type>
void ShaperBank::shapeRunsTogetherOf(ShaperBank* const* banks, const __m128d* const* in, __m128d* const* out,
                                     const double* const* drive, const double* const* inputGain,
                                     const double* const* outputGain, int32_t count, int32_t n)
{
    TogetherFrames frames[kMaxTogether];
    TogetherFrames* f[kMaxTogether];
    TogetherState state;
    bool real[kMaxTogether] = {};
    ShaperCurveFrames curves[kMaxTogether];
    int32_t index[kMaxTogether]; // which bank each slot holds
    int32_t fast = 0;
    for (int32_t b = 0; b < count; ++b) {
        ShaperBank& bank = *banks[b];
        const ShaperLanes& s = bank.lanes;
        TogetherFrames& slot = frames[fast];
        const Lanes2 memory0 = _mm_load_pd(s.memory);
        bool usual = memoriesFinite(s);
        // The stateless work frame by frame, as shapeRun's first pass.
        slot.xs[0] = _mm_load_pd(s.previousInput);
        for (int32_t i = 0; i < n && usual; ++i) {
            const Lanes2 x = limitedInput(in[b][i]);
            if (_mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd())) != 0) usual = false;
            slot.d[i] = sanitisedDrive(drive[b][i]);
            slot.xs[i + 1] = x;
            slot.Y[i] = limited(mul(x, broadcast(inputGain[b][i])), -64.0, 64.0);
        }
        if (!usual) {
            shapeBlockInto(bank, Type, in[b], out[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        if constexpr (Type == DistortionType::ValveWarm) {
            // Valve Warm's bias term, recomputed where the drive moves.
            double last = bank.terms.drive, bias = bank.terms.tanhOfValveBias;
            for (int32_t i = 0; i < n; ++i) {
                if (slot.d[i] != last) {
                    last = slot.d[i];
                    bias = valveBiasTanh(last);
                }
                slot.valveBias[i] = bias;
            }
        }
        f[fast] = &slot;
        real[fast] = true;
        index[fast] = b;
        curves[fast].inputGain = inputGain[b];
        curves[fast].outputGain = outputGain[b];
        curves[fast].tanhOfValveRest = bank.terms.tanhOfValveRest;
        curves[fast].tanhOfJfetBias = bank.terms.tanhOfJfetBias;
        state.envelope[fast] = _mm_load_pd(s.envelope);
        state.attack[fast] = broadcast(bank.envelopeAttack);
        state.release[fast] = broadcast(bank.envelopeRelease);
        state.memory[fast] = memory0;
        state.memoryPole[fast] = broadcast(
            Type == DistortionType::TapeSaturation ? bank.terms.tapeCoefficient : bank.terms.ironCoefficient);
        state.tone[fast] = _mm_load_pd(s.toneState);
        state.toneCoefficient[fast] = broadcast(bank.toneCoefficient[Type]);
        state.dcInput[fast] = _mm_load_pd(s.dcInput);
        state.dcOutput[fast] = _mm_load_pd(s.dcOutput);
        state.dcCoefficient[fast] = broadcast(bank.dcCoefficient);
        ++fast;
    }
    if (fast == 0) return;
    if (fast == 1) {
        // Nothing to go beside: the bank's own path.
        const int32_t b = index[0];
        shapeBlockInto(*banks[b], Type, in[b], out[b], drive[b], inputGain[b], outputGain[b], n);
        return;
    }
    // Three banks fill four slots: the fourth, all zeros, rides along and is
    // dropped (its recursions only; no curves run for it).
    if (fast == 3) {
        TogetherFrames& spare = frames[3];
        for (int32_t i = 0; i < n; ++i) spare.xs[i + 1] = spare.t[i] = spare.y[i] = _mm_setzero_pd();
        f[3] = &spare;
        const Lanes2 zero = _mm_setzero_pd();
        state.envelope[3] = state.attack[3] = state.release[3] = state.memory[3] = state.memoryPole[3] = zero;
        state.tone[3] = state.toneCoefficient[3] = state.dcInput[3] = state.dcOutput[3] =
            state.dcCoefficient[3] = zero;
    }

    const int32_t ok = fast == 2 ? runTogetherPasses<Type, 2>(f, state, real, curves, n)
                                 : runTogetherPasses<Type, 4>(f, state, real, curves, n);

    for (int32_t i = 0; i < fast; ++i) {
        const int32_t b = index[i];
        ShaperBank& bank = *banks[b];
        if (!((ok >> i) & 1)) {
            // A reset within the run: the bank's own path from its untouched
            // state and input (no bank's output is written before its own).
            shapeBlockInto(bank, Type, in[b], out[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        ShaperLanes& s = bank.lanes;
        _mm_store_pd(s.envelope, state.envelope[i]);
        _mm_store_pd(s.previousInput, f[i]->xs[n]);
        if constexpr (hasMemoryCurves(Type)) _mm_store_pd(s.memory, state.memory[i]);
        _mm_store_pd(s.toneState, state.tone[i]);
        _mm_store_pd(s.dcInput, state.dcInput[i]);
        _mm_store_pd(s.dcOutput, state.dcOutput[i]);
        for (int32_t k = 0; k < n; ++k) out[b][k] = f[i]->y[k];
        if (f[i]->d[n - 1] != bank.terms.drive) bank.updateDriveTerms(f[i]->d[n - 1]);
    }
}

void ShaperBank::shapeRunsTogether(ShaperBank* const* banks, int32_t type, __m128d* const* lr,
                                   const double* const* drive, const double* const* inputGain,
                                   const double* const* outputGain, int32_t count, int32_t n)
{
    const __m128d* in[kMaxTogether];
    for (int32_t b = 0; b < count && b < kMaxTogether; ++b) in[b] = lr[b];
    shapeRunsTogether(banks, type, in, lr, drive, inputGain, outputGain, count, n);
}

void ShaperBank::shapeRunsTogether(ShaperBank* const* banks, int32_t type, const __m128d* const* in,
                                   __m128d* const* out, const double* const* drive,
                                   const double* const* inputGain, const double* const* outputGain,
                                   int32_t count, int32_t n)
{
    if (count <= 0 || n <= 0) return;
    if (count > kMaxTogether) count = kMaxTogether;
    if (n > kMaxBlock) n = kMaxBlock;
    if (type == DistortionType::FeedbackScream) {
        for (int32_t b = 0; b < count; ++b)
            if (in[b] != out[b])
                for (int32_t k = 0; k < n; ++k) out[b][k] = in[b][k];
        shapeScreamTogether(banks, out, drive, inputGain, outputGain, count, n);
        return;
    }
    if (!hasCurvesAvx(type) || !banks[0]->wideCurves) {
        for (int32_t b = 0; b < count; ++b)
            shapeBlockInto(*banks[b], type, in[b], out[b], drive[b], inputGain[b], outputGain[b], n);
        return;
    }
    withShaperType(
        type, [&](auto Type) __attribute__((always_inline)) {
            if constexpr (hasCurvesAvx(Type))
                shapeRunsTogetherOf<Type>(banks, in, out, drive, inputGain, outputGain, count, n);
        });
}

} // namespace Larkvane
