#pragma once
#include <emmintrin.h>

#include <cstdint>
#include "core/model/DistortionTypeTable.h"
#include "engine/dsp/shaper/ShaperBankFramesAvx2.h"
#include "engine/dsp/shaper/ShaperLanes.h"

namespace Larkvane {

// Running state of one channel of the shaper bank.
struct ShaperChannel {
    double envelope = 0.0;      // follower of the limited input magnitude
    double previousInput = 0.0; // limited input of the previous sample
    double memory = 0.0;        // one-pole memory of Tape Saturation, Transformer Iron, Feedback Scream
    double slewOutput = 0.0;    // slew limiter output of Slew Drive
    double gateGain = 0.0;      // smoothed gate gain of Zero Gate
    double toneState = 0.0;     // tone low-pass state
    double dcInput = 0.0;       // previous input of the DC blocker
    double dcOutput = 0.0;      // previous output of the DC blocker
    bool gateOpen = false;      // gate state of Zero Gate

    void clear() { *this = ShaperChannel{}; }
};

// What the paired path needs besides the state: the rate's coefficients, the
// curves' constants and the terms that depend on the drive alone, computed
// once per drive value instead of per sample.
struct ShaperPairTerms {
    double drive = -1.0; // the drive the terms below belong to
    double tapeCoefficient = 0.0;
    double ironCoefficient = 0.0;
    double screamCoefficient = 0.0;
    double gateCoefficient = 0.0;
    double tanhOfValveRest = 0.0; // tanh(0.12)
    double tanhOfJfetBias = 0.0;  // tanh(0.25)
    double tanhOfValveBias = 0.0; // tanh(0.25 d + 0.12)
    double slewStep = 0.0;        // 0.3 * 0.01^d * 48000 / fs
    double crushSteps = 1.0;      // 2^n
    double crushStepSize = 1.0;   // 2^-n
    int32_t xorMask = 0;          // 2^bits - 1
};

// Whether a type's curve is followed by a tone low-pass of its own: Valve
// Warm to Console Drive (the corners are in ShaperBank.cpp); the curves from
// Hard Clip on have none.
constexpr bool shaperHasTone(int32_t type)
{
    return type >= DistortionType::ValveWarm && type <= DistortionType::ConsoleDrive;
}

// The distortion types DistortionType::FirstShaper to LastShaper: limited
// input, envelope follower, one curve per type between a drive-dependent
// input and output gain, then a per-type tone low-pass and a DC blocker.
// One state per channel (0 left, 1 right).
class ShaperBank {
public:
    ShaperBank() = default;

    // Sets every coefficient for the rate (at least 1000 Hz) and clears both channels.
    void prepare(double fs);

    // One sample of one channel of a shaper type; other types take the curve y = x.
    // A channel other than 0 or 1 returns 0 and changes nothing.
    double shapeSample(int32_t channel, int32_t type, double x, double drive, double inputGain,
                       double outputGain);

    // One sample of both channels at once, in place: the same as shapeSample
    // on channel 0 with left and on channel 1 with right, bit for bit, except
    // that tanh, expm1, atan and sin are LaneMathShort's (within 1e-12
    // relative of the library's).
    // Defined inline in ShaperBankPair.h, which this header includes.
    inline void shapePair(int32_t type, double& left, double& right, double drive, double inputGain,
                          double outputGain);
    // The same on the lanes of x (left low, right high), for callers that keep
    // the pair in a register.
    inline __m128d shapeLanes(int32_t type, __m128d x, double drive, double inputGain, double outputGain);

    // Longest run shapeBlock takes in one call.
    static constexpr int32_t kMaxBlock = 64;

    // n (1..64) frames of one band in place, frame k's left in lane 0 and
    // right in lane 1 of lr[k], shaped with drive[k], inputGain[k] and
    // outputGain[k]: the outputs and every state afterwards are exactly those
    // of n shapeLanes calls in order. The work without state across frames
    // (limits, gains, the curves) runs over the whole run of frames before
    // and after the recursions, so the processor overlaps the frames' tanh
    // chains. After a non-finite reset the rest of the run takes shapeLanes.
    // n <= 0 does nothing; longer runs are taken in pieces of 64. No allocation.
    void shapeBlock(int32_t type, __m128d* lr, const double* drive, const double* inputGain,
                    const double* outputGain, int32_t n);

    // Feedback Scream on count (1..kMaxTogether) banks at once: for each
    // bank b the same as banks[b]->shapeBlock(DistortionType::FeedbackScream,
    // lr[b], drive[b], inputGain[b], outputGain[b], n), bit for bit, outputs
    // and states. The
    // banks' memory recursions, the latency floor of one band, run
    // interleaved frame by frame so their chains overlap. A bank whose run
    // meets a reset (a zero input, a non-finite value) takes shapeBlock for
    // that run instead. n is 0..kMaxBlock; the banks are distinct. No allocation.
    static constexpr int32_t kMaxTogether = 4;
    static void shapeScreamTogether(ShaperBank* const* banks, __m128d* const* lr, const double* const* drive,
                                    const double* const* inputGain, const double* const* outputGain,
                                    int32_t count, int32_t n);

    // Runs of count (1..kMaxTogether) distinct banks in one type: for each
    // bank b the same as banks[b]->shapeBlock(type, lr[b], drive[b],
    // inputGain[b], outputGain[b], n), bit for bit, outputs and states.
    // Feedback Scream takes shapeScreamTogether; the types with an AVX2
    // curve stage (hasCurvesAvx) run their recursions interleaved frame by
    // frame, so their chains overlap where a short run of one band leaves
    // them waiting. A bank whose run meets a reset (a zero input, a
    // non-finite value) takes shapeBlock for that run instead, and so do
    // all of another type, or where the first bank does not use the wide
    // curves. n is 0..kMaxBlock. No allocation.
    static void shapeRunsTogether(ShaperBank* const* banks, int32_t type, __m128d* const* lr,
                                  const double* const* drive, const double* const* inputGain,
                                  const double* const* outputGain, int32_t count, int32_t n);
    // The same with each bank's input apart from its output: in[b] is read,
    // out[b] written (frames 0..n-1); in[b] may be out[b]. Spares the
    // caller that keeps its input a copy of it.
    static void shapeRunsTogether(ShaperBank* const* banks, int32_t type, const __m128d* const* in,
                                  __m128d* const* out, const double* const* drive,
                                  const double* const* inputGain, const double* const* outputGain,
                                  int32_t count, int32_t n);
    // Whether shapeRunsTogether pays for a type with an AVX2 curve stage:
    // where that form runs. (Feedback Scream's runs go together in either
    // form; its units choose that path themselves.)
    static bool runsTogetherPay(int32_t type);

    // Whether shapeLanesTogether pays for the type in one-frame blocks: for
    // the curves whose chain holds a tanh, a one-pole memory and a second
    // tanh (Tape Saturation, Transformer Iron) in either form; where the
    // AVX2 form runs (two banks per register), for every curve (hasFramesAvx).
    // In SSE2 registers the other curves only even or lose: at -b 1, against
    // each band alone, Valve Starved 0.96 and Germanium Broken 0.97 with a
    // spread past even, Rectifier 1.07, Slew Drive 1.09, the curves without
    // a tanh 1.01 to 1.07 even with the banks' slots kept from frame to frame.
    static bool framesTogetherPay(int32_t type)
    {
        return type == DistortionType::TapeSaturation || type == DistortionType::TransformerIron ||
               (wideFrames && hasFramesAvx(type));
    }
    // One frame of count (1..kMaxTogether) distinct banks in one type: for
    // each bank b, x[b] becomes banks[b]->shapeLanes(type, x[b], drive[b],
    // inputGain[b], outputGain[b]), bit for bit, outputs and states. The
    // banks' chains go step by step side by side, so they overlap. The types
    // with an AVX2 form (hasFramesAvx) hold two banks per AVX2 register where
    // the first bank uses wide curves (the same bits). No allocation.
    static void shapeLanesTogether(ShaperBank* const* banks, int32_t type, __m128d* x, const double* drive,
                                   const double* inputGain, const double* outputGain, int32_t count);

    // shapeLanesTogether in two steps, so a caller that shapes the same
    // banks with the same drives and gains frame after frame (blocks of one
    // with settled units) forms the banks' slots once: forming them costs
    // more than some types' curves. Not copied: a slot points into it.
    struct FramesTogether {
        FramesTogether() = default;
        FramesTogether(const FramesTogether&) = delete;
        FramesTogether& operator=(const FramesTogether&) = delete;
        ShaperFrameSlot slot[kMaxTogether];
        // The empty slots' states, which shape silence; set up for each
        // frame (zeroing them on every forming costs more than a frame).
        union Spare {
            Spare() {}
            ShaperLanes lanes;
        } spare[kMaxTogether];
        int32_t type = 0;  // the curve: a shaper type, or Off for y = x
        int32_t count = 0; // 0 while nothing is formed
        bool wide = false; // the AVX2 form, two banks per register
    };
    // Forms f for shapeLanesTogether's arguments (count 1..kMaxTogether;
    // otherwise f.count becomes 0), in the form shapeLanesTogether takes
    // for them. Sets the banks' drive terms as shapeLanesTogether does.
    static void formFramesTogether(FramesTogether& f, ShaperBank* const* banks, int32_t type,
                                   const double* drive, const double* inputGain, const double* outputGain,
                                   int32_t count);
    // shapeLanesTogether with the arguments f was formed from on
    // x[0 .. f.count), bit for bit, outputs and states, while the banks keep
    // their rate and their drive terms (f holds copies of their
    // coefficients). Nothing where f.count is 0.
    static void shapeFramesTogether(FramesTogether& f, __m128d* x);

    // Whether shapeBlock runs the curve stage of the types that have one with
    // AVX2 registers (the same bits as without), and so the paths of several
    // banks together whose first bank this is. On by default where the CPU
    // and system run AVX2; off asks for the SSE2 form, on is taken only where
    // AVX2 runs.
    static bool wideCurvesSupported();
    void useWideCurves(bool on);
    bool usesWideCurves() const { return wideCurves; }

    // The curve of a type for the gained input Y, with x the limited input
    // and e the envelope; uses and updates the memories of s. Types outside
    // the bank return x unchanged.
    double curve(ShaperChannel& s, int32_t type, double x, double Y, double drive, double inputGain,
                 double e) const;

    void clearChannels();
    void clearChannel(int32_t channel);

    // A copy of one channel's state; 1 is right, any other index left.
    ShaperChannel channel(int32_t index) const { return lanes.get(index == 1 ? 1 : 0); }

    double getSampleRate() const { return sampleRate; }
    double getDcCoefficient() const { return dcCoefficient; }
    double getEnvelopeAttack() const { return envelopeAttack; }
    double getEnvelopeRelease() const { return envelopeRelease; }
    double getGateCoefficient() const { return gateCoefficient; }
    double getTapeCoefficient() const { return tapeCoefficient; }
    double getIronCoefficient() const { return ironCoefficient; }
    double getScreamCoefficient() const { return screamCoefficient; }
    // 0 for a type without a tone filter or outside the table.
    double getToneCoefficient(int32_t type) const;

    // Tone low-pass corner of a type in Hz, 0 for none.
    static double toneCutoffHz(int32_t type);

private:
    double sampleRate = 48000.0;
    double dcCoefficient = 0.0;
    double envelopeAttack = 0.0;
    double envelopeRelease = 0.0;
    double gateCoefficient = 0.0;
    double tapeCoefficient = 0.0;
    double ironCoefficient = 0.0;
    double screamCoefficient = 0.0;
    double toneCoefficient[kDistortionTypeCount] = {};
    ShaperLanes lanes;
    ShaperPairTerms terms;
    bool wideCurves = wideCurvesSupported();
    // wideCurvesSupported(), read once.
    static const bool wideFrames;

    void updateDriveTerms(double drive);
    // The drive terms one at a time, as updateDriveTerms sets them.
    static double valveBiasTanh(double drive);
    static int32_t crushBits(double drive);
    static int32_t xorMaskOf(double drive);
    double slewStepOf(double drive) const;
    // shapeRunsTogether for one type with an AVX2 curve stage (ShaperBankTogether.cpp).
    template <int32_t Type>
    static void shapeRunsTogetherOf(ShaperBank* const* banks, const __m128d* const* in, __m128d* const* out,
                                    const double* const* drive, const double* const* inputGain,
                                    const double* const* outputGain, int32_t count, int32_t n);
    // Why a run of the block path stopped: NonFinite where the paired path
    // takes over, Continue where a new run may start.
    enum class RunStop { Continue, NonFinite };
    // Frames 0..m-1 of lr by the block passes (m <= n), with the state as
    // after frame m-1; returns m. It stops before a frame where a live channel
    // resets on silence (Continue) or on a non-finite value (NonFinite), or
    // where a channel that stays reset on silence gets a live input (Continue).
    template <int32_t Type>
    int32_t shapeRun(__m128d* lr, const double* drive, const double* inputGain, const double* outputGain,
                     int32_t n, RunStop& stop);
    double shapeChannel(ShaperChannel& s, int32_t type, double x, double drive, double inputGain,
                        double outputGain) const;
};

} // namespace Larkvane

#include "engine/dsp/shaper/ShaperBankPair.h"
