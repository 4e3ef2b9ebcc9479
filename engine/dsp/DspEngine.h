#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "engine/dsp/BandState.h"
#include "engine/dsp/CrossoverNetwork.h"
#include "engine/dsp/DistortionUnit.h"

namespace Larkvane {

constexpr int kEngineValueCount = 59;
constexpr int kEngineMeterCount = 6;
constexpr int kEngineBandCount = 4;

// Sample rates the engine accepts.
constexpr double kMinEngineSampleRate = 1000.0;
constexpr double kMaxEngineSampleRate = 768000.0;

// Inputs are saturated to this magnitude and outputs limited to it. It is far
// above any real signal (+300 dBFS) and far below the float64 limit, so that
// after every gain of the chain (at most about 16 each) a band signal, its
// square and its conversion to float32 stay finite.
constexpr double kSignalLimit = 1e15;

// Default normalised values of parameters 0..58.
std::array<double, kEngineValueCount> computeDefaultValues();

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
    // outside 1000..768000 Hz.
    bool setSampleRate(double fs);

    // Maps values to targets, compressor settings and unit settings. Touches
    // no smoothed value or filter state, so it may run at any frame.
    void applyParameters();

    // One frame. In mono only inL is used; both outputs get the same result.
    void processSample(double inL, double inR, double& outL, double& outR, bool stereo);

    // Running state back to rest, smoothed values snapped to their targets.
    void reset();

    // Designs both networks for crossoverFrequency at sampleRate.
    void updateCrossovers();

    std::array<double, kEngineValueCount> values;
    // Gain reduction of bands 1..4 in dB, input peak, output peak (linear).
    double meters[kEngineMeterCount] = {};
    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.995;
    double peakDecay = 0.9999;
    CrossoverNetwork crossoverNetworks[2]; // left, right
    BandState bands[kEngineBandCount];
    std::unique_ptr<DistortionUnit> distortionUnits[kEngineBandCount];
    double inputGain = 1.0;
    double outputGain = 1.0;
    double mix = 1.0;
    double bypass = 0.0;
    double inputGainTarget = 1.0;
    double outputGainTarget = 1.0;
    double mixTarget = 1.0;
    double bypassTarget = 0.0;
    double crossoverFrequency[3] = {150.0, 1000.0, 6000.0};
    double crossoverTarget[3] = {150.0, 1000.0, 6000.0};
    uint32_t sampleCounter = 0;
    bool quiet = true;
    uint32_t fastAttackCountdown = 0;
    uint32_t silentSampleCount = 0;
    // Set while the input is beyond kSignalLimit; the first frame back in
    // range clears the filters and envelopes that absorbed it.
    bool overloaded = false;

private:
    void recoverFromOverload();
};

// Helpers of the mapping and the compressor, exposed for tests.

// A toggle value counts as on from 0.5; NaN counts as off.
inline bool isToggleOn(double normalized) { return normalized >= 0.5; }

// Distortion type 0..32 from its normalised value; halves round up, NaN gives 0.
int32_t distortionTypeFromValue(double normalized);

// Static compressor curve: reduction in dB for a level `overDb` above the
// threshold, with a soft knee of kneeDb.
double compressorGainReductionDb(double overDb, double ratio, double kneeDb);

// One-pole glide step that lands exactly on the target once within 1e-10.
inline double glideToward(double value, double target, double coefficient)
{
    const double next = (value - target) * coefficient + target;
    const double distance = next - target;
    return (distance < 1e-10 && distance > -1e-10) ? target : next;
}

} // namespace Larkvane
