#pragma once
#include <emmintrin.h>

#include <cfloat>
#include <cstdint>
#include <memory>

#include "engine/dsp/clip/BitReducer.h"
#include "engine/dsp/math/Glide.h"
#include "engine/dsp/fuzz/Fuzz.h"
#include "engine/dsp/fuzz/FuzzLanes.h"
#include "engine/dsp/multifuzz/MultiFuzzChannel.h"
#include "engine/dsp/multifuzz/MultiFuzzPairCache.h"
#include "engine/dsp/clip/OverDrive.h"
#include "engine/dsp/clip/RageClip.h"
#include "engine/dsp/shaper/ShaperBank.h"

namespace Larkvane {

// Where in its band a distortion unit acts: on the band signal before the
// compressor, or on the compressed signal after it.
enum DistortionPosition : int32_t {
    kBeforeCompressor = 0,
    kAfterCompressor = 1,
};

// Narrows a band sample to float32, saturating at the float32 range so a
// large finite sample never turns into infinity. NaN stays NaN.
inline float narrowToFloat32(double v)
{
    if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

// One band's stereo distortion stage. Holds the state of every distortion
// type so it can switch between them: a change of type or position fades the
// effect out over 5 ms, switches, and fades it back in. Drive, mix and the
// wet output gain glide with a 5 ms time constant.
class DistortionUnit {
public:
    DistortionUnit();
    ~DistortionUnit();
    DistortionUnit(const DistortionUnit&) = delete;
    DistortionUnit& operator=(const DistortionUnit&) = delete;

    // Set-up thread. A rate that is not finite or not above 0 is refused.
    void setSampleRate(double fs);
    void reset();
    void setParams(int32_t type, bool post, double drive, double mix, double outputGain);
    // Once per frame, before the two processSample calls of that frame.
    void tick();
    // True while tick() would change nothing and processSample() passes the
    // signal through: type off with no switch pending, faded out, glides landed.
    bool isIdle() const
    {
        return type == DistortionType::Off && pendingType == DistortionType::Off && fade == 0.0 &&
               post == pendingPost && drive == driveTarget && mix == mixTarget &&
               outputGain == outputGainTarget;
    }
    // The unit acts only at the position it is set to; a position other
    // than the two DistortionPosition values does nothing.
    void processSample(double& left, double& right, int32_t position);

    // Runs: the same processing over up to kRunFrames frames of the band in
    // two passes, so the caller can run its compressor between them and the
    // CPU can overlap frames. Frame k's left sample is lane 0 of lr[k], its
    // right sample lane 1.
    static constexpr int32_t kRunFrames = 64;
    // tick() and processSample(..., kBeforeCompressor) on lr[0], lr[1], ...
    // in turn, in place, for up to n frames (at most kRunFrames), keeping
    // what the second pass needs of each frame. The run stops before a frame
    // at which the unit is idle, and before a tick that would switch type or
    // position (after the first frame): a switch reorders which state sees
    // which sample otherwise. Returns the frames run, 0 if the unit is idle.
    int32_t runBeforeCompressor(__m128d* lr, int32_t n);
    // runBeforeCompressor in two halves, for a caller that processes several
    // units' runs together: recordRun ticks and records the run (the frames
    // it returns, 0 if idle), then the run's pre-compressor processing
    // follows with processRecordedBefore.
    int32_t recordRun(int32_t n);
    // The pre-compressor processing of each unit's recorded run, in place on
    // lr[i][0 .. its frames): the same as each unit alone. Disto Fuzz runs
    // with one drive are processed side by side, over their common frames,
    // and so are Feedback Scream runs and the runs of the shaper types with an
    // AVX2 curve stage (their shapers' recursions interleaved), and single
    // frames of Rage Clip and of the shaper types that gain from it.
    // At most kMaxUnitsTogether units go side by side. With a lanes cache,
    // Disto Fuzz frames or runs of the same units call after call keep their
    // channels lent to it (see FuzzLanesCache) instead of gathering and
    // scattering their states every call: the same bits. The cache must
    // outlive the units' lending (each unit gives its channels back when it
    // needs them, is reset or destroyed).
    static constexpr int32_t kMaxUnitsTogether = 4;
    // allHeldFuzz: the caller knows every run to be a held-drive Disto Fuzz
    // run before the compressor (settled units' frames, SettledFrame::Fuzzes).
    static void processRecordedBefore(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                      FuzzLanesCache* lanesCache = nullptr, bool allHeldFuzz = false);
    // Blocks of one, the usual single frame in fewer steps: a settled unit
    // before the compressor, whose tick would change nothing. Alone: the
    // frame goes through the unit at once (processSettledFrame). Shapers or
    // RageClips: recordSettledFrame, then processSettledFramesTogether with
    // the other units of that kind. Fuzzes (Disto Fuzz, whose frames go
    // through the lanes cache): recordSettledFrame, then, where every unit
    // recorded in the call is of this kind, processRecordedBefore with
    // allHeldFuzz; otherwise processRecordedBefore as usual. Recorded:
    // recordSettledFrame in place of recordRun(1), then
    // processRecordedBefore as usual (Feedback Scream where its frames run
    // band after band). Either way the run, frame and states are
    // those of recordRun(1) and processRecordedBefore, bit for bit. None:
    // those two steps (a unit not settled or after the compressor).
    // Starting a band's frame as soon as it is known lets its chain overlap
    // the other bands' steps.
    enum class SettledFrame : int32_t { None, Alone, Shapers, RageClips, Fuzzes, Recorded };
    // Shapers, RageClips or Fuzzes (one compare).
    static constexpr bool takenAgain(SettledFrame kind)
    {
        return static_cast<uint32_t>(kind) - static_cast<uint32_t>(SettledFrame::Shapers) <= 2u;
    }
    SettledFrame settledFrame() const
    {
        if (!settled || post) return SettledFrame::None;
        if (type >= DistortionType::FirstShaper) {
            if (ShaperBank::framesTogetherPay(type)) return SettledFrame::Shapers;
            const bool feedbackScream = type == DistortionType::FeedbackScream;
            return feedbackScream ? SettledFrame::Recorded : SettledFrame::Alone;
        }
        if (type == DistortionType::RageClip) return SettledFrame::RageClips;
        return type == DistortionType::DistoFuzz ? SettledFrame::Fuzzes : SettledFrame::Alone;
    }
    void recordSettledFrame()
    {
        run.drive[0] = drive;
        run.shaperInputGain[0] = shaperInputGain;
        run.shaperOutputGain[0] = shaperOutputGain;
        run.wetGain[0] = outputGain;
        run.weight[0] = fade * mix;
        run.frames = 1;
        run.type = type;
        run.post = false;
    }
    void processSettledFrame(__m128d& lr)
    {
        recordSettledFrame();
        processFrame(lr);
    }
    // The settled shaper units whose frames last went side by side, each
    // with its settled period then, and their shapers' frames formed from
    // their settings (see ShaperBank::FramesTogether): kept while the same
    // units come call after call in one type, still in those periods.
    // For one engine's units, which live as long as it does.
    struct SettledShapers {
        const DistortionUnit* units[kMaxUnitsTogether] = {};
        uint64_t periods[kMaxUnitsTogether] = {};
        ShaperBank::FramesTogether frames;
    };
    // count (0..kMaxUnitsTogether) recorded units of one kind, Shapers or
    // RageClips. Shapers with kept go through the frames kept there where
    // they still hold (the same bits as forming them anew).
    static void processSettledFramesTogether(SettledFrame kind, DistortionUnit* const* units,
                                             __m128d* const* lr, int32_t count,
                                             SettledShapers* kept = nullptr);
    // The settled period the unit is in (counted on each time it settles).
    // While inSettledPeriod(p) holds for the p noted at a block of one,
    // nothing changed the unit since (a setting, a reset or a new rate ends
    // the period): its next single frame records the same run and goes the
    // same way as then, with the others of its kind.
    uint64_t currentSettledPeriod() const { return settledPeriod; }
    bool inSettledPeriod(uint64_t period) const { return settled && settledPeriod == period; }
    // processSettledFramesTogether's Shapers with kept, for units whose
    // frames kept still holds (the same units in the same settled periods
    // as when it went through them): their frames at once.
    static void shapeKeptFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                SettledShapers& kept);
    // True when cache holds count (2 or 4) settled Disto Fuzz units'
    // channels lent, in their order; then processLentFuzzFrames is
    // processRecordedBefore with allHeldFuzz for those units' frames (the
    // lent single frame of processHeldFuzzTogether).
    static bool fuzzChannelsLent(DistortionUnit* const* units, int32_t count, const FuzzLanesCache& cache);
    static void processLentFuzzFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                      FuzzLanesCache& cache);
    // True when the last run goes through the unit after the compressor;
    // otherwise runAfterCompressor leaves its frames as they are.
    bool runsAfterCompressor() const { return run.post; }
    // processSample(..., kAfterCompressor) of the first n frames of the last
    // run (n at most what it returned), each with the settings its frame's
    // tick left. Call it once per run, before the next run.
    // (Inline: before the compressor, the usual case, it is one test.)
    void runAfterCompressor(__m128d* lr, int32_t n)
    {
        if (run.post) processRun(lr, n > run.frames ? run.frames : n);
        run.frames = 0;
    }

    double getSampleRate() const { return sampleRate; }
    double getSmoothingCoefficient() const { return smoothingCoefficient; }
    double getDrive() const { return drive; }
    double getDriveTarget() const { return driveTarget; }
    double getMix() const { return mix; }
    double getMixTarget() const { return mixTarget; }
    double getOutputGain() const { return outputGain; }
    double getOutputGainTarget() const { return outputGainTarget; }
    double getFade() const { return fade; }
    int32_t getType() const { return type; }
    int32_t getPendingType() const { return pendingType; }
    bool getPost() const { return post; }
    bool getPendingPost() const { return pendingPost; }
    double getShaperInputGain() const { return shaperInputGain; }
    double getShaperOutputGain() const { return shaperOutputGain; }
    const ShaperBank& getShaper() const { return shaper; }
    // Per-channel type states; channel 1 is right, any other index left.
    // (Disto Fuzz's channels come back from a lanes cache first: a const
    // read that writes the lent states back, which only makes them current;
    // so, like processing, only from the thread that processes.)
    const Fuzz& getFuzz(int32_t channel) const
    {
        takeFuzzBack();
        return fuzz[channel == 1 ? 1 : 0];
    }
    // (Rage Clip's channels come back from the unit's lanes first, the same
    // way: only from the thread that processes.)
    const RageClipState& getRageClip(int32_t channel) const
    {
        takeRageClipBack();
        return rageClip[channel == 1 ? 1 : 0];
    }
    const OverDriveState& getOverDrive(int32_t channel) const { return overDrive[channel == 1 ? 1 : 0]; }
    const BitReducerState& getBitReducer() const { return bitReducer; }
    // True while the Rage Clip channels' running values are lent to the unit's lanes.
    bool rageClipLent() const { return rageClipLanes.lent; }
    // True while the Multi Fuzz channels' states are lent to the pair cache.
    bool multiFuzzLent() const { return multiFuzzCache.isLent(); }
    // (Multi Fuzz's channels come back from the unit's pair cache first, the
    // same way: only from the thread that processes.)
    const MultiFuzzChannel& getMultiFuzz(int32_t channel) const
    {
        multiFuzzCache.giveBack();
        return multiFuzz[channel == 1 ? 1 : 0];
    }

private:
    // Settings of each frame of the current run, as its tick left them.
    struct Run {
        double drive[kRunFrames];
        double shaperInputGain[kRunFrames];
        double shaperOutputGain[kRunFrames];
        double wetGain[kRunFrames]; // the glided output gain
        double weight[kRunFrames];  // fade * mix
        int32_t frames = 0;
        int32_t type = 0;
        bool post = false;
    };

    // The fade one tick on, with or without a pending switch.
    double nextFade(bool changed) const;
    // True when no switch is pending, the unit is faded in and every glide
    // has landed: a tick then changes nothing but, at a new drive, the
    // shaper gains.
    bool holdsStill() const;
    // The active type's processing of a run's frames, with their settings.
    void processRun(__m128d* lr, int32_t n);
    // processRun of a run of one frame, without the longer runs' arrays.
    void processFrame(__m128d& lr);
    // processRun's Bit Reducer frames, each in the register from the
    // narrowing to the blend.
    void processBitReducerRun(__m128d* lr, int32_t n);
    // True when the recorded run is a Disto Fuzz run with one drive in all
    // its frames (bit for bit) at the given position.
    bool heldFuzzRun(bool postPosition) const;
    // Gives the Disto Fuzz channels back from the lanes cache they are lent
    // to, if any: before anything reads or writes their states.
    void takeFuzzBack() const
    {
        if (fuzzLentTo != nullptr) fuzzLentTo->giveBack();
    }
    // Gives the Rage Clip channels back from their lanes, if lent: before
    // anything else reads or writes their states.
    void takeRageClipBack() const { giveBackRageClipPair(rageClipLanes, rageClip[0], rageClip[1]); }
    // Disto Fuzz on frames begin..end of a held-drive run.
    void processHeldFuzz(__m128d* lr, int32_t begin, int32_t end);
    // processRecordedBefore's part for heldCount (0..kMaxUnitsTogether)
    // units whose recorded runs are held-drive Disto Fuzz runs before the
    // compressor: side by side two or four at a time, through the lanes cache.
    static void processHeldFuzzTogether(DistortionUnit* const* held, __m128d* const* heldLr,
                                        int32_t heldCount, FuzzLanesCache* lanesCache);
    // True when the recorded run is one frame before the compressor of a
    // shaper type that gains from going side by side.
    bool singleShaperFrame() const;
    // processRun of 1..kMaxUnitsTogether units' single shaper frames; those of
    // one type go through the shaper side by side.
    static void processShaperFramesTogether(DistortionUnit* const* units, __m128d* const* lr, int32_t count);
    // processShaperFramesTogether of 2..kMaxUnitsTogether settled units,
    // recorded by recordSettledFrame, through the shaper frames kept in kept,
    // formed anew where the units or their settings differ.
    static void processKeptShaperFrames(DistortionUnit* const* units, __m128d* const* lr, int32_t count,
                                        SettledShapers& kept);
    // True when the recorded run is one Rage Clip frame before the compressor.
    bool singleRageClipFrame() const;
    // processRun of 1..kMaxUnitsTogether units' single Rage Clip frames, side
    // by side; two or more keep their channels lent to their lanes.
    static void processRageClipFramesTogether(DistortionUnit* const* units, __m128d* const* lr,
                                              int32_t count);
    // True when the recorded run is a Feedback Scream run before the compressor.
    bool screamRun() const;
    // The pre-compressor processing of 2..kMaxUnitsTogether units' Feedback
    // Scream runs, their shapers' recursions side by side.
    static void processScreamTogether(DistortionUnit* const* units, __m128d* const* lr, int32_t count);
    // True when the recorded run is a run of two or more frames before the
    // compressor of a shaper type whose bands' runs gain from going side by
    // side.
    bool shaperRunTogether() const;
    // processRun of 1..kMaxUnitsTogether units' such runs; those of one type
    // go through the shaper side by side over their common frames.
    static void processShaperRunsTogether(DistortionUnit* const* units, __m128d* const* lr, int32_t count);

    // Per-type state, left channel first. A type switch leaves the circuit
    // models' states (Disto Fuzz to Multi Fuzz) as they are; only the
    // shaper's channels are cleared.
    Fuzz fuzz[2];
    // The lanes cache that holds fuzz[]'s running states, or none. Mutable:
    // the const state reads give them back.
    mutable FuzzLanesCache* fuzzLentTo = nullptr;
    // Mutable: the const state reads give them back from rageClipLanes.
    mutable RageClipState rageClip[2];
    OverDriveState overDrive[2];
    BitReducerState bitReducer;
    MultiFuzzChannel multiFuzz[2];
    ShaperBank shaper;
    double lastShaperDrive = -1.0;
    double shaperInputGain = 1.0;
    double shaperOutputGain = 1.0;
    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.995;
    double fadeStep = 1.0 / (48000.0 * 0.005); // one tick's fade change
    double drive = 0.5;
    double driveTarget = 0.5;
    double mix = 1.0;
    double mixTarget = 1.0;
    double outputGain = 1.0;
    double outputGainTarget = 1.0;
    double fade = 0.0;
    int32_t type = 0;
    int32_t pendingType = 0;
    bool post = false;
    bool pendingPost = false;
    // The last tick left the unit holding still (and checked the shaper
    // gains at its drive): further ticks change nothing until new
    // parameters, a reset or a new rate.
    bool settled = false;
    // Counts the unit's settled periods: a new one begins each time a tick
    // finds it holding still after it did not. Within one period its type,
    // drive, shaper gains and rate stay as they are.
    uint64_t settledPeriod = 0;
    Run run;
    // The Disto Fuzz lanes' form for this CPU, chosen once (same bits either way).
    FuzzLanesRuns fuzzLanesRuns = bestFuzzLanesRuns();
    // The Rage Clip lanes' form for this CPU, chosen once (the same bits).
    RageClipLanesFrames rageClipLanesFrames = bestRageClipLanesFrames();
    // Holds multiFuzz[]'s band states while single frames come call after
    // call. Mutable: the const state reads give them back. (Last, so the
    // other members keep their places.)
    mutable MultiFuzzPairCache multiFuzzCache;
    // Holds rageClip[]'s running values while single frames of several
    // units go side by side call after call. Mutable, as above.
    mutable RageClipPairLanes rageClipLanes;
};

} // namespace Larkvane
