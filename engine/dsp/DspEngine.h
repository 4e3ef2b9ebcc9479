#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "core/model/ParameterTable.h"
#include "engine/dsp/band/BandState.h"
#include "engine/dsp/crossover/CrossoverNetwork.h"
#include "engine/dsp/unit/DistortionUnit.h"
#include "engine/dsp/ParameterMapping.h"
#include "engine/dsp/crossover/StereoCrossover.h"
#include "engine/dsp/unit/UnitGroup.h"

namespace Larkvane {

// Inputs are saturated to this magnitude and outputs limited to it. It is far
// above any real signal (+300 dBFS) and far below the float64 limit, so that
// after every gain of the chain (at most about 16 each) a band signal, its
// square and its conversion to float32 stay finite.
constexpr double kSignalLimit = 1e15;

// Slots of the engine's meter read-out: the gain reduction of bands 1..4 in
// dB, then the input and output peaks (linear), in parameter id order.
enum EngineMeter : int32_t {
    kFirstReductionMeter = 0,
    kInputPeakMeter = kNumBands,
    kOutputPeakMeter = kNumBands + 1,
};
using EngineMeters = std::array<double, kNumMeters>;

// The processor's signal engine: parameter mapping, four-band crossover,
// per-band distortion and compression, mix, gains, bypass and meters.
// Processes one stereo frame per call; nothing here allocates once constructed.
class DspEngine {
public:
    // Ready to run at 48000 Hz with default parameters: coefficients set,
    // parameters mapped, crossovers designed.
    DspEngine();
    ~DspEngine();
    DspEngine(const DspEngine&) = delete;
    DspEngine& operator=(const DspEngine&) = delete;

    // Rate, glide and meter coefficients, the units' rate, mapping and reset.
    // Refuses (returns false, changes nothing) a rate that is not finite or
    // outside the plug-in's sample-rate range.
    bool setSampleRate(double fs);

    // Normalised values of the automatable parameters. They take effect at
    // the next applyParameters; a value outside 0..1 is read as the nearest
    // valid one.
    const EngineValues& getValues() const { return values; }
    void setValue(int32_t id, double normalized) { values[static_cast<size_t>(id)] = normalized; }
    void setValues(const EngineValues& newValues) { values = newValues; }

    // Maps values to targets, compressor settings and unit settings. Touches
    // no smoothed value or filter state, so it may run at any frame.
    void applyParameters();

    // One frame. In mono only inL is used; both outputs get the same result.
    void processSample(double inL, double inR, double& outL, double& outR, bool stereo);
    // `frames` frames, with the same results as that many processSample
    // calls. In mono inR is not read and outR receives outL's values.
    void processBlock(const double* inL, const double* inR, double* outL, double* outR, int32_t frames,
                      bool stereo);

    // Running state back to rest, smoothed values snapped to their targets.
    void reset();

    // Meters after the last frame, indexed by EngineMeter.
    const EngineMeters& getMeters() const { return meters; }
    double getMeter(int32_t slot) const { return meters[static_cast<size_t>(slot)]; }

    // Read-outs of the running state, for tests and benchmarks.
    double getSampleRate() const { return sampleRate; }
    double getSmoothingCoefficient() const { return smoothingCoefficient; }
    double getPeakDecay() const { return peakDecay; }
    const BandState& getBand(int32_t band) const { return bands[static_cast<size_t>(band)]; }
    const std::array<BandState, kNumBands>& getBands() const { return bands; }
    // A copy of one channel's crossover sections (coefficients and states).
    CrossoverNetwork getCrossoverNetwork(int32_t channel) const { return crossover.channel(channel); }
    const DistortionUnit* getDistortionUnit(int32_t band) const
    {
        return distortionUnits[static_cast<size_t>(band)].get();
    }
    double getInputGain() const { return inputGain; }
    double getInputGainTarget() const { return inputGainTarget; }
    double getOutputGainTarget() const { return outputGainTarget; }
    double getOutputGain() const { return outputGain; }
    double getMix() const { return mix; }
    double getMixTarget() const { return mixTarget; }
    double getBypass() const { return bypass; }
    double getBypassTarget() const { return bypassTarget; }
    double getCrossoverFrequency(int32_t i) const { return crossoverFrequency[static_cast<size_t>(i)]; }
    double getCrossoverTarget(int32_t i) const { return crossoverTarget[static_cast<size_t>(i)]; }
    uint32_t getSampleCounter() const { return sampleCounter; }
    bool isQuiet() const { return quiet; }
    uint32_t getFastAttackCountdown() const { return fastAttackCountdown; }
    uint32_t getSilentSampleCount() const { return silentSampleCount; }

private:
    // Tests that plant a value in the running state (tests/DspEngineTestAccess.h).
    friend class DspEngineTestAccess;

    // Designs both networks for crossoverFrequency at sampleRate.
    void updateCrossovers();
    // One glide step of every smoothed value; clears `gliding` once all
    // have landed on their targets. True when the crossovers are due for a
    // redesign at the glided frequencies (every 16th frame while they move).
    bool glide();
    // Up to kChunkFrames frames, in passes over the chunk (see the .cpp).
    void processChunk(const double* inL, const double* inR, double* outL, double* outR, int32_t n,
                      bool stereo);
    // The first run of every active unit, before any band's compressor, so
    // the units' runs can be processed side by side.
    void runUnitsBefore(int32_t n);
    // Whether any band's distortion unit is not idle.
    bool anyUnitActive() const;
    // runUnitsBefore of a chunk of one frame (blocks of one). A settled unit
    // takes fewer steps there (DistortionUnit::settledFrame), and one that
    // runs alone starts its frame at once, so its chain overlaps the other
    // bands' steps.
    void runUnitFramesBefore();
    // A chunk of two frames or more; processBandFrame takes chunks of one.
    void processBandChunk(int band, int32_t n);
    // processBandChunk of a band whose unit is idle through the chunk.
    void processIdleBandChunk(int band, int32_t n);
    // processBandChunk of every band for a chunk of one frame (blocks of one).
    void processBandFrame();

    EngineValues values;
    EngineMeters meters{};
    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.995;
    double peakDecay = 0.9999;
    StereoCrossover crossover; // left and right channel in its two lanes
    // The crossover's form for this CPU, chosen once (same bits either way).
    CrossoverRun crossoverRun = bestCrossoverRun();
    std::array<BandState, kNumBands> bands;
    std::array<std::unique_ptr<DistortionUnit>, kNumBands> distortionUnits;
    // Holds the Disto Fuzz units' channels from block to block (see
    // DistortionUnit::processRecordedBefore). Destroyed before the units, it
    // gives their channels back.
    FuzzLanesCache fuzzLanesCache;
    double inputGain = 1.0;
    double outputGain = 1.0;
    double mix = 1.0;
    double bypass = 0.0;
    double inputGainTarget = 1.0;
    double outputGainTarget = 1.0;
    double mixTarget = 1.0;
    double bypassTarget = 0.0;
    std::array<double, kNumCrossovers> crossoverFrequency = {150.0, 1000.0, 6000.0};
    std::array<double, kNumCrossovers> crossoverTarget = {150.0, 1000.0, 6000.0};
    uint32_t sampleCounter = 0;
    bool quiet = true;
    uint32_t fastAttackCountdown = 0;
    uint32_t silentSampleCount = 0;
    // Frames of instant attack after silence, and of silence until quiet.
    uint32_t fastAttackFrames = 2400;
    uint32_t quietAfterFrames = 24000;
    // False once every smoothed value sits on its target; applyParameters
    // sets it, since a target may have moved.
    bool gliding = true;
    // Set while the input is beyond kSignalLimit; the first frame back in
    // range clears the filters and envelopes that absorbed it.
    bool overloaded = false;

    // With a distortion unit active, blocks shorter than this (but of one)
    // run frame by frame: see processBlock.
    static constexpr int32_t kFewestChunkFrames = 4;
    // What the passes of a chunk hand each other, per frame.
    static constexpr int32_t kChunkFrames = 64;
    struct Chunk {
        __m128d raw[kChunkFrames];              // limited input (left, right)
        __m128d crossoverInput[kChunkFrames];   // after the input gain
        CrossoverEvents crossoverEvents;        // clears and redesigns
        __m128d bands[kChunkFrames][kNumBands]; // crossover output
        __m128d dry[kChunkFrames];              // audible-weighted sums
        __m128d wet[kChunkFrames];
        // Smoothed values per frame, kept only while something glides
        // (glides); otherwise the values in the engine hold for the chunk.
        bool glides;
        double enabledBefore[kNumBands][kChunkFrames]; // before the frame's glide step
        double enabled[kNumBands][kChunkFrames];
        double makeup[kNumBands][kChunkFrames];
        double audible[kNumBands][kChunkFrames];
        double mix[kChunkFrames];
        double outputGain[kChunkFrames];
        double bypass[kChunkFrames];
        bool hold[kChunkFrames];           // instant attack
        bool clearEnvelopes[kChunkFrames]; // first frame back from an overload
        // Each band's first unit run (runUnitsBefore): whether the unit was
        // active at the chunk's start, the run's end, and its frames after the
        // pre-compressor processing.
        bool unitActive[kNumBands];
        int32_t firstRunEnd[kNumBands];
        __m128d unitBefore[kNumBands][kChunkFrames];
    };
    Chunk chunk;
    // The settled shaper units' frames of the last block of one, kept for
    // the next. (Last, so the other members keep their places.)
    DistortionUnit::SettledShapers settledShapers;
    // What the last block of one found of each band's unit, where every
    // active one was settled in a kind that goes the same way call after
    // call (Shapers with their frames kept, Rage Clips, or Disto Fuzz frames
    // all through the lent lanes): while each is still in that settled
    // period and each idle band still idle, the next block of one takes them
    // the same way without sorting them again.
    struct SettledBands {
        bool valid = false;
        bool active[kNumBands] = {};
        uint64_t period[kNumBands] = {};
        // The active units by kind, each with its band's frame.
        UnitGroup shapers, rageClips, fuzzes;
        // The lanes cache's lendings when the fuzzes were found in it.
        uint64_t fuzzLendings = 0;
    };
    SettledBands settledBands;
    // runUnitFramesBefore through settledBands; false, with nothing
    // changed, where a unit left its settled period or the lanes were given back.
    bool runSettledBandsAgain();
    // Notes each band's unit's kind and settled period in settledBands, after
    // a call whose active units may be taken again.
    void recordSettledBands();
};

// Static compressor curve: reduction in dB for a level `overDb` above the
// threshold, with a soft knee of kneeDb.
double compressorGainReductionDb(double overDb, double ratio, double kneeDb);

// A detector level below which compressorGainReductionDb of the level's dB
// over the threshold is exactly 0. It lies a millionth below the knee's
// lower end, far beyond the rounding of the dB conversion, so skipping the
// conversion under it changes no result.
double curveFloorLevel(double thresholdDb, double kneeDb);

} // namespace Larkvane
