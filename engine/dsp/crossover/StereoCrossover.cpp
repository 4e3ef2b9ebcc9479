/*
 * Implements StereoCrossover's two-lane sections. Lanes are read and written through a small
 * aligned array, so either channel can be taken out as a scalar Biquad or CrossoverNetwork and put
 * back. Designs, clears and events act on both lanes at once. splitFrames runs a block frame by
 * frame, applying each event just before its frame, and bestCrossoverRun picks it or the AVX form.
 */
#include "engine/dsp/crossover/StereoCrossover.h"
#include "engine/dsp/math/CpuFeatures.h"

namespace Larkvane {

namespace {

double laneOf(__m128d v, int channel)
{
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, v);
    // Any nonzero channel selects lane 1 (right).
    return lanes[channel != 0 ? 1 : 0];
}

__m128d withLane(__m128d v, int channel, double x)
{
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, v);
    lanes[channel != 0 ? 1 : 0] = x;
    return _mm_load_pd(lanes);
}

} // namespace

void StereoBiquad::setCoefficients(const BiquadCoefficients& c)
{
    b0 = _mm_set1_pd(c.b0);
    b1 = _mm_set1_pd(c.b1);
    b2 = _mm_set1_pd(c.b2);
    a1 = _mm_set1_pd(c.a1);
    a2 = _mm_set1_pd(c.a2);
}

Biquad StereoBiquad::lane(int channel) const
{
    Biquad section;
    section.b0 = laneOf(b0, channel);
    section.b1 = laneOf(b1, channel);
    section.b2 = laneOf(b2, channel);
    section.a1 = laneOf(a1, channel);
    section.a2 = laneOf(a2, channel);
    section.s1 = laneOf(s1, channel);
    section.s2 = laneOf(s2, channel);
    return section;
}

// Writes coefficients as well as states, so the two lanes can end up with different coefficients
// until setCoefficients makes them equal again.
void StereoBiquad::setLane(int channel, const Biquad& section)
{
    b0 = withLane(b0, channel, section.b0);
    b1 = withLane(b1, channel, section.b1);
    b2 = withLane(b2, channel, section.b2);
    a1 = withLane(a1, channel, section.a1);
    a2 = withLane(a2, channel, section.a2);
    s1 = withLane(s1, channel, section.s1);
    s2 = withLane(s2, channel, section.s2);
}

void StereoCrossover::setDesign(int crossover, const CrossoverDesign& design)
{
    if (crossover < 0 || crossover > 2) return;
    Stage& stage = stages[crossover];
    for (StereoBiquad& section : stage.lowPass) section.setCoefficients(design.lowPass);
    for (StereoBiquad& section : stage.highPass) section.setCoefficients(design.highPass);
    // As in CrossoverNetwork::setDesign: crossover 0 has no all-pass, 1 sets compensation[0], and
    // 2 sets compensation[1] and [2].
    if (crossover == 1) {
        compensation[0].setCoefficients(design.allPass);
    } else if (crossover == 2) {
        compensation[1].setCoefficients(design.allPass);
        compensation[2].setCoefficients(design.allPass);
    }
}

void StereoCrossover::clearStates()
{
    for (Stage& stage : stages) {
        for (StereoBiquad& section : stage.lowPass) section.clearState();
        for (StereoBiquad& section : stage.highPass) section.clearState();
    }
    for (StereoBiquad& section : compensation) section.clearState();
}

CrossoverNetwork StereoCrossover::channel(int channel) const
{
    // Copies coefficients and states, so the returned network carries on where that lane stopped;
    // setChannel stores it back.
    CrossoverNetwork network;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            network.stages[i].lowPass[k] = stages[i].lowPass[k].lane(channel);
            network.stages[i].highPass[k] = stages[i].highPass[k].lane(channel);
        }
        network.compensation[i] = compensation[i].lane(channel);
    }
    return network;
}

void StereoCrossover::setChannel(int channel, const CrossoverNetwork& network)
{
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            stages[i].lowPass[k].setLane(channel, network.stages[i].lowPass[k]);
            stages[i].highPass[k].setLane(channel, network.stages[i].highPass[k]);
        }
        compensation[i].setLane(channel, network.compensation[i]);
    }
}

void StereoCrossover::apply(const CrossoverEvents::Event& event, double sampleRate)
{
    // Clearing comes before the redesign, and setDesign keeps states, so an event with both flags
    // starts the new sections from zero.
    if (event.clear) clearStates();
    if (event.redesign)
        for (int i = 0; i < 3; ++i) setDesign(i, designCrossover(event.frequency[i], sampleRate));
}

void splitFrames(StereoCrossover& crossover, const __m128d* in, __m128d (*bands)[4], int n,
                 const CrossoverEvents& events, double sampleRate)
{
    int next = 0;
    for (int f = 0; f < n; ++f) {
        // Events are taken in order. With events at frames 0 and 3 and n = 5, the first is applied
        // before frame 0 and the second before frame 3. An event whose frame is n or later is
        // never applied.
        while (next < events.count && events.events[next].frame == f)
            crossover.apply(events.events[next++], sampleRate);
        crossover.split(in[f], bands[f]);
    }
}

// Both forms share the CrossoverRun signature, so a caller can keep the returned pointer and call
// it for each block.
CrossoverRun bestCrossoverRun() { return cpuRunsAvx() ? &splitFramesAvx : &splitFrames; }

} // namespace Larkvane
