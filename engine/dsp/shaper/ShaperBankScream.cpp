// Feedback Scream on several banks at once.
//
// Within one band the curve's memory recursion (memory -> tanh -> memory) is
// one long chain per frame that no reordering shortens. Several bands' chains
// are independent, so here up to four banks advance together: for frame k
// every bank's recursion step, before frame k + 1. The work without state
// across frames (limited and gained input, the edge term, the envelope's
// input magnitude) runs first per bank; the DC blockers and envelope
// followers of all the banks follow the recursions, interleaved as well. Per
// lane every value is formed by the operations of Feedback Scream's
// shapeRun in the same order, so outputs and states are those of each
// bank's shapeBlock, bit for bit.
//
// The fast form covers the usual run: no zero input on any lane (so no
// silence check or reset can come up) and every value finite. A bank whose run
// has a zero input or a non-finite stored state takes shapeBlock instead; one
// whose output turns non-finite within the run is redone by shapeBlock from
// its untouched state and input.
#include "engine/dsp/shaper/ShaperBank.h"

#include <cstdint>

#include "engine/dsp/shaper/ShaperBankScreamAvx2.h"

namespace Larkvane {

namespace {

using namespace ShaperPairDetail;

// Frame i of bank slot b at [i][b]: one run of up to four banks between
// the passes (the layout the AVX2 recursions read, two slots per register).
struct ScreamFrames {
    alignas(32) Lanes2 u[ShaperBank::kMaxBlock][ShaperBank::kMaxTogether];       // edge term + gained input
    alignas(32) Lanes2 drive88[ShaperBank::kMaxBlock][ShaperBank::kMaxTogether]; // 0.88 d
    alignas(32) Lanes2 outputGain[ShaperBank::kMaxBlock][ShaperBank::kMaxTogether];
    alignas(
        32) Lanes2 out[ShaperBank::kMaxBlock][ShaperBank::kMaxTogether]; // tanh times gain, then the output
    alignas(32) Lanes2 magnitude[ShaperBank::kMaxBlock][ShaperBank::kMaxTogether]; // |limited input|
};

// Each slot's states across the passes.
struct ScreamState {
    alignas(32) Lanes2 memory[ShaperBank::kMaxTogether];
    Lanes2 tone[ShaperBank::kMaxTogether];
    Lanes2 dcInput[ShaperBank::kMaxTogether];
    Lanes2 dcOutput[ShaperBank::kMaxTogether];
    Lanes2 envelope[ShaperBank::kMaxTogether];
    Lanes2 attack[ShaperBank::kMaxTogether];
    Lanes2 release[ShaperBank::kMaxTogether];
};

// The memory recursions of Banks slots over n frames, frame by frame across
// the slots. No finite check here: the memory starts finite and within +-1
// (an average of tanh values), so it turns non-finite only with a non-finite
// tanh, whose product with any output gain is non-finite too; the output
// check below sees that frame.
template <int32_t Banks>
void screamRecursions(ScreamFrames& f, ScreamState& state, const double* coefficient, int32_t n)
{
    Lanes2 raw[Banks], tiny[Banks], memory[Banks];
    for (int32_t b = 0; b < Banks; ++b) {
        raw[b] = state.memory[b]; // the stored memory is already flushed
        tiny[b] = _mm_setzero_pd();
        memory[b] = raw[b];
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            // memory = flush(raw) = andnot(tiny, raw); 0.88 d >= 0, so
            // masking the product gives the bits of 0.88 d * memory.
            const Lanes2 out = tanh(sub(f.u[i][b], _mm_andnot_pd(tiny[b], mul(f.drive88[i][b], raw[b]))));
            raw[b] = add(mul(sub(memory[b], out), broadcast(coefficient[b])), out);
            tiny[b] = _mm_cmplt_pd(absolute(raw[b]), broadcast(kFlushLevel));
            memory[b] = _mm_andnot_pd(tiny[b], raw[b]);
            f.out[i][b] = mul(out, f.outputGain[i][b]);
        }
    }
    for (int32_t b = 0; b < Banks; ++b) state.memory[b] = memory[b];
}

// The DC blocker of Banks slots, each with its bank's coefficient, in place
// on out, beside the envelope followers (short recursions, overlapping across
// the slots here). Feedback Scream has no tone filter: the tone state is flush(y), the
// DC blocker's input, so the tone state after the run is its last input. Bit
// b of the result is clear where slot b's output turned non-finite.
template <int32_t Banks>
int32_t screamOutputs(ScreamFrames& f, ScreamState& state, const double* dcCoefficient, int32_t n)
{
    Lanes2 dc[Banks], dcInput[Banks], dcOutput[Banks], finite[Banks], envelope[Banks];
    for (int32_t b = 0; b < Banks; ++b) {
        envelope[b] = state.envelope[b];
        dc[b] = broadcast(dcCoefficient[b]);
        dcInput[b] = state.dcInput[b];
        dcOutput[b] = state.dcOutput[b];
        finite[b] = _mm_castsi128_pd(_mm_set1_epi32(-1));
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            envelope[b] = followedEnvelope(envelope[b], f.magnitude[i][b], state.attack[b], state.release[b]);
            const Lanes2 toneNext = flush(f.out[i][b]);
            const Lanes2 out = add(mul(dc[b], dcOutput[b]), sub(toneNext, dcInput[b]));
            finite[b] = _mm_and_pd(finite[b], isFinite(out));
            dcInput[b] = toneNext;
            dcOutput[b] = flush(out);
            f.out[i][b] = out;
        }
    }
    int32_t ok = 0;
    for (int32_t b = 0; b < Banks; ++b) {
        state.envelope[b] = envelope[b];
        state.tone[b] = dcInput[b];
        state.dcInput[b] = dcInput[b];
        state.dcOutput[b] = dcOutput[b];
        ok |= (_mm_movemask_pd(finite[b]) == 3 ? 1 : 0) << b;
    }
    return ok;
}

template <int32_t Banks>
int32_t screamPasses(ScreamFrames& f, ScreamState& state, const double* coefficient,
                     const double* dcCoefficient, bool wide, int32_t n)
{
    if (wide && Banks >= 2) {
        ScreamRecursionFrames frames;
        frames.u = reinterpret_cast<const double*>(f.u);
        frames.drive88 = reinterpret_cast<const double*>(f.drive88);
        frames.outputGain = reinterpret_cast<const double*>(f.outputGain);
        frames.out = reinterpret_cast<double*>(f.out);
        screamRecursionsAvx(frames, reinterpret_cast<double*>(state.memory), coefficient, (Banks + 1) / 2, n);
    } else {
        screamRecursions<Banks>(f, state, coefficient, n);
    }
    return screamOutputs<Banks>(f, state, dcCoefficient, n);
}

} // namespace

void ShaperBank::shapeScreamTogether(ShaperBank* const* banks, __m128d* const* lr, const double* const* drive,
                                     const double* const* inputGain, const double* const* outputGain,
                                     int32_t count, int32_t n)
{
    if (count <= 0 || n <= 0) return;
    if (count > kMaxTogether) count = kMaxTogether;
    if (n > kMaxBlock) n = kMaxBlock;

    ScreamFrames f;
    ScreamState state;
    int32_t index[kMaxTogether]; // which bank each slot holds
    double coefficient[kMaxTogether] = {};
    double dcCoefficient[kMaxTogether] = {};
    double lastDrive[kMaxTogether] = {};
    Lanes2 lastInput[kMaxTogether];
    int32_t fast = 0;
    for (int32_t b = 0; b < count; ++b) {
        ShaperBank& bank = *banks[b];
        const ShaperLanes& s = bank.lanes;
        const Lanes2 memory0 = _mm_load_pd(s.memory);
        bool usual = memoriesFinite(s);
        // The stateless work frame by frame.
        const double* g = inputGain[b];
        Lanes2 previous = _mm_load_pd(s.previousInput);
        double d = 0.0;
        for (int32_t i = 0; i < n && usual; ++i) {
            const Lanes2 x = limitedInput(lr[b][i]);
            if (_mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd())) != 0) usual = false;
            d = sanitisedDrive(drive[b][i]);
            f.drive88[i][fast] = broadcast(0.88 * d);
            f.outputGain[i][fast] = broadcast(outputGain[b][i]);
            const Lanes2 Y = limited(mul(x, broadcast(g[i])), -64.0, 64.0);
            const Lanes2 edge =
                mul(mul(mul(sub(x, previous), broadcast(0.4)), broadcast(d)), broadcast(g[i]));
            f.u[i][fast] = add(edge, Y);
            f.magnitude[i][fast] = absolute(x);
            previous = x;
        }
        if (!usual) {
            bank.shapeBlock(DistortionType::FeedbackScream, lr[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        lastInput[fast] = previous;
        state.envelope[fast] = _mm_load_pd(s.envelope);
        state.attack[fast] = broadcast(bank.envelopeAttack);
        state.release[fast] = broadcast(bank.envelopeRelease);
        lastDrive[fast] = d;
        state.memory[fast] = memory0;
        state.tone[fast] = _mm_load_pd(s.toneState);
        state.dcInput[fast] = _mm_load_pd(s.dcInput);
        state.dcOutput[fast] = _mm_load_pd(s.dcOutput);
        index[fast] = b;
        coefficient[fast] = bank.terms.screamCoefficient;
        dcCoefficient[fast] = bank.dcCoefficient;
        ++fast;
    }
    if (fast == 0) return;
    // Three banks fill four slots: the fourth, all zeros, rides along and is dropped.
    if (fast == 3) {
        for (int32_t i = 0; i < n; ++i)
            f.u[i][3] = f.drive88[i][3] = f.outputGain[i][3] = f.magnitude[i][3] = _mm_setzero_pd();
        state.memory[3] = state.tone[3] = state.dcInput[3] = state.dcOutput[3] = _mm_setzero_pd();
        state.envelope[3] = state.attack[3] = state.release[3] = _mm_setzero_pd();
    }

    const bool wide = banks[0]->wideCurves;
    int32_t ok = 0;
    switch (fast) {
    case 1: ok = screamPasses<1>(f, state, coefficient, dcCoefficient, wide, n); break;
    case 2: ok = screamPasses<2>(f, state, coefficient, dcCoefficient, wide, n); break;
    default: ok = screamPasses<4>(f, state, coefficient, dcCoefficient, wide, n); break;
    }

    for (int32_t i = 0; i < fast; ++i) {
        const int32_t b = index[i];
        ShaperBank& bank = *banks[b];
        if (!((ok >> i) & 1)) {
            // A reset within the run: the bank's own path from its untouched state.
            bank.shapeBlock(DistortionType::FeedbackScream, lr[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        ShaperLanes& s = bank.lanes;
        _mm_store_pd(s.envelope, state.envelope[i]);
        _mm_store_pd(s.previousInput, lastInput[i]);
        _mm_store_pd(s.memory, state.memory[i]);
        _mm_store_pd(s.toneState, state.tone[i]);
        _mm_store_pd(s.dcInput, state.dcInput[i]);
        _mm_store_pd(s.dcOutput, state.dcOutput[i]);
        for (int32_t k = 0; k < n; ++k) lr[b][k] = f.out[k][i];
        if (lastDrive[i] != bank.terms.drive) bank.updateDriveTerms(lastDrive[i]);
    }
}

} // namespace Larkvane
