// Feedback Scream on several banks at once.
//
// Within one band the curve's memory recursion (memory -> tanh -> memory) is
// one long chain per frame that no reordering shortens. Several bands' chains
// are independent, so here up to four banks advance together: for frame k
// every bank's recursion step, before frame k + 1. The work without state
// across frames (limited and gained input, the edge term, the envelope
// follower) runs first per bank, the DC blocker after the recursion. Per lane
// every value is formed by the operations of shapeRun<32> in the same order,
// so outputs and states are those of each bank's shapeBlock, bit for bit.
//
// The fast form covers the usual run: no zero input on any lane (so no
// silence check or reset can come up) and every value finite. A bank whose run
// has a zero input or a non-finite stored state takes shapeBlock instead; one
// whose output turns non-finite within the run is redone by shapeBlock from
// its untouched state and input.
#include "engine/dsp/ShaperBank.h"

#include <cstdint>

namespace Larkvane {

namespace {

using namespace ShaperPairDetail;

inline Lanes2 limitedInput(Lanes2 raw)
{
    return _mm_and_pd(isFinite(raw), _mm_min_pd(_mm_max_pd(raw, broadcast(-8.0)), broadcast(8.0)));
}

inline double sanitisedDrive(double drive)
{
    if (!std::isfinite(drive)) drive = 0.0;
    return drive < 0.0 ? 0.0 : (drive > 1.0 ? 1.0 : drive);
}

// One bank's run between the passes.
struct ScreamRun {
    Lanes2 u[ShaperBank::kMaxBlock];      // edge term + gained input
    Lanes2 out[ShaperBank::kMaxBlock];    // the curve's tanh, then the bank's output
    double drive88[ShaperBank::kMaxBlock]; // 0.88 d
    double d[ShaperBank::kMaxBlock];
    Lanes2 lastInput = _mm_setzero_pd();  // limited input of the last frame
    Lanes2 envelope = _mm_setzero_pd();
    Lanes2 memory = _mm_setzero_pd();
    Lanes2 tone = _mm_setzero_pd();
    Lanes2 dcInput = _mm_setzero_pd();
    Lanes2 dcOutput = _mm_setzero_pd();
};

// The memory recursions of Banks runs over n frames, frame by frame across
// the banks. No finite check here: the memory starts finite and within +-1
// (an average of tanh values), so it turns non-finite only with a non-finite
// tanh, whose product with any output gain is non-finite too; the output
// check below sees that frame.
template <int32_t Banks>
__attribute__((always_inline)) inline void screamRecursions(ScreamRun* const* runs, const double* coefficient,
                                                           const double* const* outputGain, int32_t n)
{
    Lanes2 raw[Banks], tiny[Banks], memory[Banks];
    for (int32_t b = 0; b < Banks; ++b) {
        raw[b] = runs[b]->memory; // the stored memory is already flushed
        tiny[b] = _mm_setzero_pd();
        memory[b] = raw[b];
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            ScreamRun& r = *runs[b];
            // memory = flush(raw) = andnot(tiny, raw); 0.88 d >= 0, so
            // masking the product gives the bits of 0.88 d * memory.
            const Lanes2 out = tanh(sub(r.u[i], _mm_andnot_pd(tiny[b], mul(r.drive88[i], raw[b]))));
            raw[b] = add(mul(sub(memory[b], out), broadcast(coefficient[b])), out);
            tiny[b] = _mm_cmplt_pd(absolute(raw[b]), broadcast(kFlushLevel));
            memory[b] = _mm_andnot_pd(tiny[b], raw[b]);
            r.out[i] = mul(out, broadcast(outputGain[b][i]));
        }
    }
    for (int32_t b = 0; b < Banks; ++b) runs[b]->memory = memory[b];
}

// The DC blocker of Banks runs (Feedback Scream has no tone filter: the
// tone state is flush(y)), in place on out; bit b of the result is clear
// where bank b's output turned non-finite.
template <int32_t Banks>
__attribute__((always_inline)) inline int32_t screamOutputs(ScreamRun* const* runs, double dcCoefficient, int32_t n)
{
    const Lanes2 dc = broadcast(dcCoefficient);
    Lanes2 tone[Banks], dcInput[Banks], dcOutput[Banks], finite[Banks];
    for (int32_t b = 0; b < Banks; ++b) {
        tone[b] = runs[b]->tone;
        dcInput[b] = runs[b]->dcInput;
        dcOutput[b] = runs[b]->dcOutput;
        finite[b] = _mm_castsi128_pd(_mm_set1_epi32(-1));
    }
    for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
        for (int32_t b = 0; b < Banks; ++b) {
            ScreamRun& r = *runs[b];
            const Lanes2 toneNext = flush(r.out[i]);
            const Lanes2 out = add(mul(dc, dcOutput[b]), sub(toneNext, dcInput[b]));
            finite[b] = _mm_and_pd(finite[b], isFinite(out));
            tone[b] = toneNext;
            dcInput[b] = toneNext;
            dcOutput[b] = flush(out);
            r.out[i] = out;
        }
    }
    int32_t ok = 0;
    for (int32_t b = 0; b < Banks; ++b) {
        runs[b]->tone = tone[b];
        runs[b]->dcInput = dcInput[b];
        runs[b]->dcOutput = dcOutput[b];
        ok |= (_mm_movemask_pd(finite[b]) == 3 ? 1 : 0) << b;
    }
    return ok;
}

template <int32_t Banks>
int32_t screamPasses(ScreamRun* const* runs, const double* coefficient, const double* const* outputGain,
                     double dcCoefficient, int32_t n)
{
    screamRecursions<Banks>(runs, coefficient, outputGain, n);
    return screamOutputs<Banks>(runs, dcCoefficient, n);
}

} // namespace

void ShaperBank::shapeScreamTogether(ShaperBank* const* banks, __m128d* const* lr, const double* const* drive,
                                     const double* const* inputGain, const double* const* outputGain,
                                     int32_t count, int32_t n)
{
    if (count <= 0 || n <= 0) return;
    if (count > kMaxTogether) count = kMaxTogether;
    if (n > kMaxBlock) n = kMaxBlock;

    ScreamRun storage[kMaxTogether];
    ScreamRun* runs[kMaxTogether];
    int32_t index[kMaxTogether]; // which bank each fast run belongs to
    double coefficient[kMaxTogether];
    double dcCoefficient[kMaxTogether];
    const double* gains[kMaxTogether];
    int32_t fast = 0;
    for (int32_t b = 0; b < count; ++b) {
        ShaperBank& bank = *banks[b];
        const ShaperLanes& s = bank.lanes;
        ScreamRun& r = storage[fast];
        const Lanes2 memory0 = _mm_load_pd(s.memory);
        const bool statesFinite =
            _mm_movemask_pd(_mm_and_pd(_mm_and_pd(isFinite(memory0), isFinite(_mm_load_pd(s.slewOutput))),
                                       isFinite(_mm_load_pd(s.gateGain)))) == 3;
        bool usual = statesFinite;
        // The stateless work, and the envelope follower, frame by frame.
        const double* g = inputGain[b];
        const Lanes2 attack = broadcast(bank.envelopeAttack);
        const Lanes2 release = broadcast(bank.envelopeRelease);
        Lanes2 previous = _mm_load_pd(s.previousInput);
        Lanes2 envelope = _mm_load_pd(s.envelope);
        for (int32_t i = 0; i < n && usual; ++i) {
            const Lanes2 x = limitedInput(lr[b][i]);
            if (_mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd())) != 0) usual = false;
            const double d = sanitisedDrive(drive[b][i]);
            r.d[i] = d;
            r.drive88[i] = 0.88 * d;
            const Lanes2 Y = limited(mul(x, broadcast(g[i])), -64.0, 64.0);
            const Lanes2 edge = mul(mul(mul(sub(x, previous), broadcast(0.4)), broadcast(d)), broadcast(g[i]));
            r.u[i] = add(edge, Y);
            const Lanes2 magnitude = absolute(x);
            const Lanes2 pole = select(_mm_cmpgt_pd(magnitude, envelope), attack, release);
            const Lanes2 next = add(mul(sub(envelope, magnitude), pole), magnitude);
            envelope = _mm_andnot_pd(_mm_cmplt_pd(next, broadcast(kFlushLevel)), next);
            previous = x;
        }
        if (!usual) {
            bank.shapeBlock(32, lr[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        r.lastInput = previous;
        r.envelope = envelope;
        r.memory = memory0;
        r.tone = _mm_load_pd(s.toneState);
        r.dcInput = _mm_load_pd(s.dcInput);
        r.dcOutput = _mm_load_pd(s.dcOutput);
        runs[fast] = &r;
        index[fast] = b;
        coefficient[fast] = bank.terms.screamCoefficient;
        dcCoefficient[fast] = bank.dcCoefficient;
        gains[fast] = outputGain[b];
        ++fast;
    }
    if (fast == 0) return;

    // Banks of one rate share the DC coefficient; where they differ, each
    // bank's own pass.
    bool oneDc = true;
    for (int32_t f = 1; f < fast; ++f) oneDc = oneDc && dcCoefficient[f] == dcCoefficient[0];
    int32_t ok = 0;
    if (oneDc) {
        switch (fast) {
        case 1: ok = screamPasses<1>(runs, coefficient, gains, dcCoefficient[0], n); break;
        case 2: ok = screamPasses<2>(runs, coefficient, gains, dcCoefficient[0], n); break;
        case 3: ok = screamPasses<3>(runs, coefficient, gains, dcCoefficient[0], n); break;
        default: ok = screamPasses<4>(runs, coefficient, gains, dcCoefficient[0], n); break;
        }
    } else {
        for (int32_t f = 0; f < fast; ++f)
            ok |= screamPasses<1>(runs + f, coefficient + f, gains + f, dcCoefficient[f], n) << f;
    }

    for (int32_t f = 0; f < fast; ++f) {
        const int32_t b = index[f];
        ShaperBank& bank = *banks[b];
        if (!((ok >> f) & 1)) {
            // A reset within the run: the bank's own path from its untouched state.
            bank.shapeBlock(32, lr[b], drive[b], inputGain[b], outputGain[b], n);
            continue;
        }
        const ScreamRun& r = *runs[f];
        ShaperLanes& s = bank.lanes;
        _mm_store_pd(s.envelope, r.envelope);
        _mm_store_pd(s.previousInput, r.lastInput);
        _mm_store_pd(s.memory, r.memory);
        _mm_store_pd(s.toneState, r.tone);
        _mm_store_pd(s.dcInput, r.dcInput);
        _mm_store_pd(s.dcOutput, r.dcOutput);
        for (int32_t i = 0; i < n; ++i) lr[b][i] = r.out[i];
        if (r.d[n - 1] != bank.terms.drive) bank.updateDriveTerms(r.d[n - 1]);
    }
}

} // namespace Larkvane
