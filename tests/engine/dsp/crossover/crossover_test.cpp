/*
 * Checks the four-band crossover. The bands must sum to a flat magnitude that equals the three
 * all-passes in series, and the designs are checked for coefficients, frequency limits and
 * stability. Filter states must decay to exact zero, an undesigned network must copy its input and
 * a redesign must keep the states. The engine's glide must redesign only every 16th frame while
 * moving. The two-lane stereo crossover and its runs must match two scalar networks bit for bit.
 * makeNetwork, summedImpulseResponse and magnitudeDb build designed networks and measure their
 * summed response.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/crossover/CrossoverNetwork.h"
#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"
#include "engine/dsp/crossover/StereoCrossover.h"
#include "core/model/MathConstants.h"
#include "DspEngineTestAccess.h"

using namespace Larkvane;

namespace {

// Stage i gets the design for frequencies[i]; a network never passed to setDesign copies its input
// to every band.
CrossoverNetwork makeNetwork(const double (&frequencies)[3], double fs)
{
    CrossoverNetwork network;
    for (int i = 0; i < 3; ++i) network.setDesign(i, designCrossover(frequencies[i], fs));
    return network;
}

// Impulse response of the four bands summed.
std::vector<double> summedImpulseResponse(CrossoverNetwork network, size_t length)
{
    std::vector<double> h(length);
    for (size_t n = 0; n < length; ++n) {
        double bands[4];
        network.split(n == 0 ? 1.0 : 0.0, bands);
        h[n] = bands[0] + bands[1] + bands[2] + bands[3];
    }
    return h;
}

double magnitudeDb(const std::vector<double>& h, double frequency, double fs)
{
    const double w = 2.0 * kPi * frequency / fs;
    std::complex<double> sum = 0.0;
    // A single-bin DFT, the sum of h[n] e^{-jwn}. With 65536 taps the response must have decayed
    // before the end for the magnitude to be exact.
    for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

struct FlatnessCase {
    double fs;
    double frequencies[3];
};

} // namespace

TEST(CrossoverSum, MagnitudeIsFlatFrom20HzTo20kHz)
{
    // Each case uses three crossover frequencies. For the last case, 0.45 × 44100 = 19845, the
    // highest frequency a design accepts at that rate.
    const FlatnessCase cases[] = {
        {44100.0, {150.0, 1000.0, 6000.0}},  {48000.0, {150.0, 1000.0, 6000.0}},
        {96000.0, {150.0, 1000.0, 6000.0}},  {44100.0, {40.0, 500.0, 4000.0}}, // lowest settings
        {48000.0, {500.0, 4000.0, 16000.0}},                                   // highest settings
        {96000.0, {500.0, 500.0, 16000.0}},                                    // two equal crossovers
        {44100.0, {500.0, 4000.0, 19845.0}}, // third crossover at its 0.45 * fs limit
    };
    for (const FlatnessCase& c : cases) {
        const std::vector<double> h = summedImpulseResponse(makeNetwork(c.frequencies, c.fs), 65536);
        for (int i = 0; i <= 60; ++i) {
            // Sixty-one log-spaced points: i = 0 gives 20 Hz, i = 30 gives 20 × 31.6 ≈ 632 Hz and
            // i = 60 gives 20 kHz. The sum must stay within 0.01 dB of unity at each.
            const double f = 20.0 * std::pow(1000.0, i / 60.0);
            EXPECT_NEAR(magnitudeDb(h, f, c.fs), 0.0, 0.01)
                << "fs " << c.fs << " crossovers " << c.frequencies[0] << "/" << c.frequencies[1] << "/"
                << c.frequencies[2] << " at " << f << " Hz";
        }
    }
}

TEST(CrossoverSum, EqualsTheThreeAllPassesInSeries)
{
    const double fs = 48000.0;
    const double frequencies[3] = {150.0, 1000.0, 6000.0};
    CrossoverNetwork network = makeNetwork(frequencies, fs);
    Biquad allPass[3];
    // Each reference all-pass takes the allPass section of the matching design, and they run in
    // crossover order 0, 1, 2.
    for (int i = 0; i < 3; ++i) allPass[i].setCoefficients(designCrossover(frequencies[i], fs).allPass);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int n = 0; n < 8192; ++n) {
        const double x = noise(random);
        double bands[4];
        network.split(x, bands);
        const double expected = allPass[2].process(allPass[1].process(allPass[0].process(x)));
        // The four bands summed must equal the three all-passes in series within 1e-12, so the sum
        // changes only the phase.
        ASSERT_NEAR(bands[0] + bands[1] + bands[2] + bands[3], expected, 1e-12) << "frame " << n;
    }
}

TEST(CrossoverDesign, CoefficientsMatchReferenceValues)
{
    // The sections share the denominator (a1, a2). The low-pass numerator is b0, 2·b0, b0 and the
    // high-pass numerator is b0, -2·b0, b0. The all-pass numerator is the denominator reversed
    // (a2, a1, 1).
    const CrossoverDesign at6k = designCrossover(6000.0, 48000.0);
    EXPECT_NEAR(at6k.lowPass.a1, -0.9428090416, 1e-9);
    EXPECT_NEAR(at6k.lowPass.a2, 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(at6k.lowPass.b0, 0.0976310729, 1e-9);
    EXPECT_NEAR(at6k.lowPass.b1, 2.0 * 0.0976310729, 1e-9);
    EXPECT_NEAR(at6k.lowPass.b2, 0.0976310729, 1e-9);
    EXPECT_NEAR(at6k.highPass.b0, 0.5690355937, 1e-9);
    EXPECT_NEAR(at6k.highPass.b1, -2.0 * 0.5690355937, 1e-9);
    EXPECT_NEAR(at6k.highPass.b2, 0.5690355937, 1e-9);
    EXPECT_NEAR(at6k.highPass.a1, -0.9428090416, 1e-9);
    EXPECT_NEAR(at6k.allPass.b0, 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(at6k.allPass.b1, -0.9428090416, 1e-9);
    EXPECT_EQ(at6k.allPass.b2, 1.0);
    EXPECT_EQ(at6k.allPass.a1, at6k.lowPass.a1);
    EXPECT_EQ(at6k.allPass.a2, at6k.lowPass.a2);

    const CrossoverDesign at1k = designCrossover(1000.0, 48000.0);
    EXPECT_NEAR(at1k.lowPass.b0, 0.0039161267, 1e-10);
    EXPECT_NEAR(at1k.lowPass.a1, -1.8153410827, 1e-9);
    EXPECT_NEAR(at1k.lowPass.a2, 0.8310055893, 1e-9);
}

TEST(CrossoverDesign, FrequencyIsLimitedTo5HzAndPoint45Fs)
{
    struct Case {
        double requested, fs, designedAt;
    };
    // Requests are held between 5 Hz and 0.45 × fs: 30000 at 48000 becomes 21600, 1e9 at 1000
    // becomes 450, and 1, 0 and -100 all become 5.
    const Case cases[] = {
        {30000.0, 48000.0, 21600.0}, {21600.0, 48000.0, 21600.0}, {1e9, 1000.0, 450.0},
        {1.0, 48000.0, 5.0},         {0.0, 96000.0, 5.0},         {-100.0, 44100.0, 5.0},
    };
    for (const Case& c : cases) {
        const CrossoverDesign got = designCrossover(c.requested, c.fs);
        const CrossoverDesign want = designCrossover(c.designedAt, c.fs);
        EXPECT_EQ(got.lowPass.b0, want.lowPass.b0) << c.requested;
        EXPECT_EQ(got.lowPass.a1, want.lowPass.a1) << c.requested;
        EXPECT_EQ(got.lowPass.a2, want.lowPass.a2) << c.requested;
        EXPECT_EQ(got.highPass.b0, want.highPass.b0) << c.requested;
        // Even requests of zero or below must give finite coefficients.
        EXPECT_TRUE(std::isfinite(got.lowPass.b0) && std::isfinite(got.highPass.b0)) << c.requested;
    }
}

TEST(CrossoverDesign, SectionsAreStableAtEveryAcceptedRate)
{
    // The requested frequencies range from 5 Hz to 1e6, so the clamped edge cases are covered too:
    // 16000 at a rate of 1000 is designed at 450.
    for (double fs : {1000.0, 8000.0, 44100.0, 192000.0, 768000.0}) {
        for (double f : {5.0, 40.0, 1000.0, 16000.0, 1e6}) {
            const CrossoverDesign d = designCrossover(f, fs);
            // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
            EXPECT_LT(std::fabs(d.lowPass.a2), 1.0) << fs << " " << f;
            EXPECT_LT(std::fabs(d.lowPass.a1), 1.0 + d.lowPass.a2) << fs << " " << f;
        }
    }
}

static bool allStatesZero(const CrossoverNetwork& network)
{
    // Every section's two states in each stage's low-pass and high-pass, and every compensation
    // section's states, must be exactly 0.0.
    bool zero = true;
    for (const CrossoverStage& stage : network.stages) {
        for (const Biquad& s : stage.lowPass) zero = zero && s.s1 == 0.0 && s.s2 == 0.0;
        for (const Biquad& s : stage.highPass) zero = zero && s.s1 == 0.0 && s.s2 == 0.0;
    }
    for (const Biquad& s : network.compensation) zero = zero && s.s1 == 0.0 && s.s2 == 0.0;
    return zero;
}

// After an impulse or a noise burst every state reaches exactly 0 (no
// denormal tail, no self-sustained ringing at tiny levels) within 2 s.
TEST(CrossoverNetwork, StatesDecayToExactZeroAfterSignalStops)
{
    const double settings[][3] = {{40.0, 500.0, 4000.0}, {150.0, 1000.0, 6000.0}, {500.0, 4000.0, 16000.0}};
    for (double fs : {1000.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0}) {
        for (const auto& frequencies : settings) {
            // A burst of 1 is an impulse; 4096 is a noise burst from a fixed seed.
            for (int burst : {1, 4096}) {
                CrossoverNetwork network = makeNetwork(frequencies, fs);
                std::mt19937 random(3);
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                double bands[4];
                for (int n = 0; n < burst; ++n) network.split(burst == 1 ? 1.0 : noise(random), bands);
                // Two seconds of silence at each rate; the bands of the last silent frame must
                // also be exactly 0.
                const int silence = static_cast<int>(2.0 * fs);
                for (int n = 0; n < silence; ++n) network.split(0.0, bands);
                EXPECT_TRUE(allStatesZero(network))
                    << "fs " << fs << " crossover 1 " << frequencies[0] << " burst " << burst;
                for (double band : bands) EXPECT_EQ(band, 0.0);
            }
        }
    }
}

TEST(CrossoverNetwork, UndesignedNetworkCopiesInputToEveryBand)
{
    CrossoverNetwork network;
    double bands[4];
    network.split(0.25, bands);
    // With no design set, each band equals the input exactly.
    for (double band : bands) EXPECT_EQ(band, 0.25);
}

TEST(CrossoverNetwork, RedesignKeepsFilterStates)
{
    const double frequencies[3] = {150.0, 1000.0, 6000.0};
    CrossoverNetwork network = makeNetwork(frequencies, 48000.0);
    double bands[4];
    // One impulse sample leaves a non-zero state to watch.
    network.split(1.0, bands);
    const double s1 = network.stages[0].lowPass[0].s1;
    ASSERT_NE(s1, 0.0);
    // Redesigning stage 0 must replace its coefficients, as the second low-pass section's b0
    // shows, while keeping the filter state unchanged.
    network.setDesign(0, designCrossover(300.0, 48000.0));
    EXPECT_EQ(network.stages[0].lowPass[0].s1, s1);
    EXPECT_EQ(network.stages[0].lowPass[1].b0, designCrossover(300.0, 48000.0).lowPass.b0);
}

// The engine's crossover glide: redesign on every 16th frame while moving,
// never at rest.
TEST(EngineCrossover, NoRedesignWhileAtRest)
{
    // The marker replaces a coefficient through the test access. It survives a second of
    // processing only if the engine never runs a design while its crossovers are already at their
    // targets.
    DspEngine engine;
    // A marker coefficient survives only if no design runs.
    const double marker = 0.123456789;
    CrossoverNetwork planted = engine.getCrossoverNetwork(0);
    planted.stages[0].lowPass[0].b0 = marker;
    DspEngineTestAccess::setCrossoverNetwork(engine, 0, planted);
    double l, r;
    for (int n = 0; n < 48000; ++n) engine.processSample(0.1, 0.1, l, r, true);
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].b0, marker);
}

TEST(EngineCrossover, GlideRedesignsEvery16thFrameThenStops)
{
    DspEngine engine;
    // The normalised value 1.0 sets the first crossover's target to 500 Hz, which the assert
    // confirms.
    engine.setValue(kCrossover1Id, 1.0); // 500 Hz
    engine.applyParameters();
    ASSERT_DOUBLE_EQ(engine.getCrossoverTarget(0), 500.0);

    double l, r;
    double previous = engine.getCrossoverNetwork(1).stages[0].lowPass[0].b0;
    int lastChange = -1;
    for (int n = 0; n < 48000; ++n) {
        engine.processSample(0.0, 0.0, l, r, true);
        const double now = engine.getCrossoverNetwork(1).stages[0].lowPass[0].b0;
        // Any change of the watched coefficient must fall on a frame whose index is a multiple of
        // 16.
        if (now != previous) {
            ASSERT_EQ(n % 16, 0) << "redesign at frame " << n;
            lastChange = n;
        }
        previous = now;
    }
    // At least one redesign must have happened after frame 0, so the glide really ran.
    ASSERT_GT(lastChange, 0);
    EXPECT_EQ(engine.getCrossoverFrequency(0), 500.0); // landed exactly
    // The last design used a glided value within 1e-8 Hz of the target.
    const CrossoverDesign final = designCrossover(500.0, 48000.0);
    EXPECT_NEAR(engine.getCrossoverNetwork(0).stages[0].lowPass[0].b0, final.lowPass.b0, 1e-12);
    // Network 0 and network 1 must end with the same coefficient.
    EXPECT_EQ(engine.getCrossoverNetwork(0).stages[0].lowPass[0].b0,
              engine.getCrossoverNetwork(1).stages[0].lowPass[0].b0);
}

// The stereo crossover's two lanes against two scalar networks, bit for
// bit: noise, a redesign mid-stream, lanes with different designs, one lane
// silent while the other plays, and decays into the flush.
namespace {

// The bytes are copied into an integer so comparisons are bit-exact: +0 and -0 differ, and NaNs
// compare by their bits.
uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

struct StereoSplitCase {
    const char* name;
    double fs;
    double leftFrequencies[3];
    double rightFrequencies[3];
    double changedFrequencies[3]; // both channels, from changeFrame on
    // The frame index never equals -1, so such a case never redesigns.
    int changeFrame;              // -1: no redesign
    double leftAmplitude;
    double rightAmplitude;
    int decayFrame; // input 0 from here on
};

} // namespace

TEST(StereoCrossover, LanesMatchTwoScalarNetworksBitForBit)
{
    // The last case puts left noise at 1e15 and right noise at 1e-20 at a rate of 22050, to test
    // very large and very small lanes at once.
    const StereoSplitCase cases[] = {
        {"noise, shared design", 48000.0, {150, 1000, 6000}, {150, 1000, 6000}, {}, -1, 0.5, 0.25, 20000},
        {"redesign mid-stream",
         44100.0,
         {150, 1000, 6000},
         {150, 1000, 6000},
         {60, 2500, 12000},
         5000,
         1.0,
         1.0,
         20000},
        {"lanes with own designs", 96000.0, {40, 500, 4000}, {500, 4000, 16000}, {}, -1, 0.7, 0.7, 30000},
        {"right lane silent", 48000.0, {150, 1000, 6000}, {150, 1000, 6000}, {}, -1, 0.5, 0.0, 10000},
        {"huge input decays into the flush",
         22050.0,
         {40, 500, 4000},
         {40, 500, 4000},
         {300, 3000, 9000},
         2000,
         1e15,
         1e-20,
         4000},
    };
    for (const StereoSplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CrossoverNetwork left = makeNetwork(c.leftFrequencies, c.fs);
        CrossoverNetwork right = makeNetwork(c.rightFrequencies, c.fs);
        StereoCrossover stereo;
        // Lane 0 starts from the left network and lane 1 from the right, each with its own design.
        stereo.setChannel(0, left);
        stereo.setChannel(1, right);

        std::mt19937 rng(7);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        // Long enough for the lowest section to ring down into the flush.
        const int frames = c.decayFrame + static_cast<int>(c.fs * 40.0);
        for (int n = 0; n < frames; ++n) {
            if (n == c.changeFrame) {
                for (int i = 0; i < 3; ++i) {
                    const CrossoverDesign design = designCrossover(c.changedFrequencies[i], c.fs);
                    left.setDesign(i, design);
                    right.setDesign(i, design);
                    // The new design goes to both scalar networks and to every stereo lane, so
                    // they stay in step after the change.
                    stereo.setDesign(i, design);
                }
            }
            const double xL = n < c.decayFrame ? c.leftAmplitude * noise(rng) : 0.0;
            const double xR = n < c.decayFrame ? c.rightAmplitude * noise(rng) : 0.0;
            double bandsL[4], bandsR[4];
            left.split(xL, bandsL);
            right.split(xR, bandsR);
            __m128d bands[4];
            // _mm_set_pd takes its high element first, so xL sits in lane 0 and xR in lane 1.
            stereo.split(_mm_set_pd(xR, xL), bands);
            for (int b = 0; b < 4; ++b) {
                alignas(16) double lanes[2];
                _mm_store_pd(lanes, bands[b]);
                // Every band of each lane must equal the matching scalar band bit for bit on every
                // frame.
                ASSERT_EQ(bitsOf(lanes[0]), bitsOf(bandsL[b])) << "left band " << b << " frame " << n;
                ASSERT_EQ(bitsOf(lanes[1]), bitsOf(bandsR[b])) << "right band " << b << " frame " << n;
            }
        }
        // Every state of both lanes as the scalar networks left it: all
        // flushed to exactly zero.
        for (int channel = 0; channel < 2; ++channel) {
            const CrossoverNetwork lane = stereo.channel(channel);
            const CrossoverNetwork& reference = channel == 0 ? left : right;
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 2; ++k) {
                    for (const auto& pair :
                         {std::make_pair(&lane.stages[i].lowPass[k], &reference.stages[i].lowPass[k]),
                          std::make_pair(&lane.stages[i].highPass[k], &reference.stages[i].highPass[k])}) {
                        EXPECT_EQ(pair.first->b0, pair.second->b0);
                        EXPECT_EQ(pair.first->a2, pair.second->a2);
                        // Both the lane and the scalar reference must end with every state flushed
                        // to exactly 0.0, and with matching coefficients.
                        EXPECT_EQ(pair.first->s1, 0.0);
                        EXPECT_EQ(pair.first->s2, 0.0);
                        EXPECT_EQ(pair.second->s1, 0.0);
                        EXPECT_EQ(pair.second->s2, 0.0);
                    }
                }
                EXPECT_EQ(lane.compensation[i].s1, 0.0);
                EXPECT_EQ(lane.compensation[i].s2, 0.0);
                EXPECT_EQ(lane.compensation[i].b1, reference.compensation[i].b1);
            }
        }
    }
}

// Both runs of the stereo crossover (SSE2, and AVX where the CPU has it)
// against two scalar networks, bit for bit, over chunks with state clears
// and redesigns between their frames, through a decay into the flush.
TEST(StereoCrossover, RunsMatchTwoScalarNetworksThroughClearsAndRedesigns)
{
    // This fills the CPU feature data that __builtin_cpu_supports reads below.
    __builtin_cpu_init();
    struct Run {
        const char* name;
        CrossoverRun run;
        bool available;
    };
    const Run runs[] = {
        {"SSE2", &splitFrames, true},
        {"AVX", &splitFramesAvx, __builtin_cpu_supports("avx") != 0},
    };
    const double fs = 48000.0;
    const double start[3] = {150.0, 1000.0, 6000.0};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        if (!r.available) {
            std::printf("%s not run: the CPU lacks it\n", r.name);
            continue;
        }
        CrossoverNetwork left = makeNetwork(start, fs);
        CrossoverNetwork right = makeNetwork(start, fs);
        StereoCrossover stereo;
        stereo.setChannel(0, left);
        stereo.setChannel(1, right);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        // Chunk lengths from 1 to 64 frames fit the 64-frame arrays below.
        std::uniform_int_distribution<int> chunkLength(1, 64);
        int frame = 0;
        const int frames = 48000 * 30;
        while (frame < frames) {
            const int n = chunkLength(rng);
            __m128d in[64];
            __m128d bands[64][4];
            double inL[64], inR[64];
            CrossoverEvents events;
            for (int f = 0; f < n; ++f) {
                const int at = frame + f;
                // Noise plays for the first four seconds and silence follows for 26, so the run
                // ends in the flush.
                const bool playing = at < 48000 * 4;
                inL[f] = playing ? noise(rng) : 0.0;
                inR[f] = playing ? 0.5 * noise(rng) : 0.0;
                in[f] = _mm_set_pd(inR[f], inL[f]);
                // Now and then a clear, a redesign, or both, at any frame.
                const int kind = playing ? (at % 997 == 5) + 2 * (at % 1601 == 9) : 0;
                if (kind != 0) {
                    CrossoverEvents::Event& event = events.events[events.count++];
                    event.frame = f;
                    event.clear = (kind & 1) != 0;
                    event.redesign = (kind & 2) != 0;
                    for (int i = 0; i < 3; ++i)
                        event.frequency[i] = start[i] * (0.5 + noise(rng) * noise(rng) + 0.6);
                }
            }
            // One call processes n frames and must apply each event at its own frame.
            r.run(stereo, in, bands, n, events, fs);
            int next = 0;
            for (int f = 0; f < n; ++f) {
                // Events for frame f are replayed on the scalar networks before frame f is split,
                // clear before redesign; the run must do the same to match bit for bit.
                for (; next < events.count && events.events[next].frame == f; ++next) {
                    const CrossoverEvents::Event& event = events.events[next];
                    for (CrossoverNetwork* network : {&left, &right}) {
                        if (event.clear) network->clearStates();
                        if (event.redesign)
                            for (int i = 0; i < 3; ++i)
                                network->setDesign(i, designCrossover(event.frequency[i], fs));
                    }
                }
                double bandsL[4], bandsR[4];
                left.split(inL[f], bandsL);
                right.split(inR[f], bandsR);
                for (int b = 0; b < 4; ++b) {
                    alignas(16) double lanes[2];
                    _mm_store_pd(lanes, bands[f][b]);
                    ASSERT_EQ(bitsOf(lanes[0]), bitsOf(bandsL[b]))
                        << "left band " << b << " frame " << frame + f;
                    ASSERT_EQ(bitsOf(lanes[1]), bitsOf(bandsR[b]))
                        << "right band " << b << " frame " << frame + f;
                }
            }
            frame += n;
        }
        // The states the runs left behind are the scalar ones: all flushed.
        for (int channel = 0; channel < 2; ++channel) {
            const CrossoverNetwork lane = stereo.channel(channel);
            for (int i = 0; i < 3; ++i) {
                // After the random redesigns, a sample of states must be zero and the coefficients
                // must match the scalar networks'.
                EXPECT_EQ(lane.stages[i].lowPass[1].s1, 0.0);
                EXPECT_EQ(lane.stages[i].highPass[0].s2, 0.0);
                EXPECT_EQ(lane.compensation[i].s1, 0.0);
                EXPECT_EQ(lane.stages[i].highPass[1].b1,
                          (channel == 0 ? left : right).stages[i].highPass[1].b1);
            }
        }
    }
}
