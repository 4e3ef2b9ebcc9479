#include "tools/DemoSignal.h"

#include <cmath>
#include <cstdint>
#include "core/model/MathConstants.h"

namespace Larkvane {

namespace {

// Small deterministic noise source (xorshift), values in [-1, 1).
struct Noise {
    uint32_t state = 0x9E3779B9u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

} // namespace

AudioBuffer makeDemoSignal(int sampleRate, double seconds)
{
    AudioBuffer audio;
    audio.channels = 2;
    audio.sampleRate = sampleRate;
    const long long frames = static_cast<long long>(seconds * sampleRate);
    audio.samples.assign(static_cast<size_t>(frames) * 2, 0.0);

    const double rate = static_cast<double>(sampleRate);
    const double beat = 0.5; // seconds between bursts
    const double sweepStart = 40.0, sweepEnd = 12000.0;
    const double sweepRatio = std::log(sweepEnd / sweepStart);
    Noise noise;
    double sweepPhase = 0.0;
    double kickPhase = 0.0;

    for (long long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sinceBeat = std::fmod(t, beat);
        const long long beatIndex = static_cast<long long>(t / beat);

        // Kick on every beat: a sine falling from 150 Hz to 50 Hz.
        const double kickFrequency = 50.0 + 100.0 * std::exp(-sinceBeat * 30.0);
        kickPhase += 2.0 * kPi * kickFrequency / rate;
        if (sinceBeat == 0.0) kickPhase = 0.0;
        const double kick = 0.5 * std::exp(-sinceBeat * 9.0) * std::sin(kickPhase);

        // Noise snare on every second beat.
        const double snare = (beatIndex % 2 == 1) ? 0.25 * std::exp(-sinceBeat * 25.0) * noise.next() : 0.0;

        // Logarithmic sweep across the whole signal at about -16 dBFS.
        const double frequency = sweepStart * std::exp(sweepRatio * t / seconds);
        sweepPhase += 2.0 * kPi * frequency / rate;
        if (sweepPhase > 2.0 * kPi) sweepPhase -= 2.0 * kPi;
        const double sweep = 0.15 * std::sin(sweepPhase);

        // A little width: the snare leans left, the sweep right.
        audio.samples[static_cast<size_t>(2 * i)] = kick + snare + 0.8 * sweep;
        audio.samples[static_cast<size_t>(2 * i + 1)] = kick + 0.8 * snare + sweep;
    }
    return audio;
}

} // namespace Larkvane
