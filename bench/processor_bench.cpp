// Per-frame cost of the processor's block loop, with the meter capture off
// and on, for 32-bit and 64-bit stereo blocks.
#include "engine/DialbenchProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kBlock = 512;

// Brings the processor up through initialize, setupProcessing, setActive and setProcessing, then
// times process on one fixed stereo block, and afterwards takes it down in reverse order. range(0)
// turns the meter capture on; the Sample type picks the 32-bit or 64-bit buffer fields.
template <typename Sample>
void runProcess(benchmark::State& state, int32 sampleSize)
{
    const bool capture = state.range(0) != 0;
    IPtr<DialbenchProcessor> processor = owned(new DialbenchProcessor());
    processor->initialize(nullptr);
    // A real-time setup with blocks of at most kBlock samples at 48000 Hz, matching the numSamples
    // passed to process.
    ProcessSetup setup{kRealtime, sampleSize, kBlock, 48000.0};
    processor->setupProcessing(setup);
    processor->setActive(true);
    processor->setProcessing(true);

    std::vector<Sample> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
        // The channels differ: channel c has a slow sine at 0.01(c + 1), and both share a sine at
        // 0.37.
        for (int32 i = 0; i < kBlock; ++i)
            in[c][i] = static_cast<Sample>(0.5 * std::sin(0.01 * i * (c + 1)) + 0.2 * std::sin(0.37 * i));
    }
    Sample* inPtrs[2] = {in[0].data(), in[1].data()};
    Sample* outPtrs[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    // Only the buffer field that matches the sample size is set.
    if constexpr (sizeof(Sample) == 4) {
        inBus.channelBuffers32 = inPtrs;
        outBus.channelBuffers32 = outPtrs;
    } else {
        inBus.channelBuffers64 = inPtrs;
        outBus.channelBuffers64 = outPtrs;
    }
    ProcessData data;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = kBlock;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    for (auto _ : state) {
        if (capture) {
            // Keep capturing and keep the ring from filling, as a reply would.
            double rate = 0.0;
            // Drains only when tryBeginDrain succeeds, and every successful begin is paired with
            // endDrain. The rate it writes is not used.
            if (processor->capture.tryBeginDrain()) {
                processor->capture.drain(rate);
                processor->capture.endDrain();
            }
        }
        processor->process(data);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(capture ? "capture on" : "capture off");
    processor->setProcessing(false);
    processor->setActive(false);
    processor->terminate();
}

// Each sample type is paired with its symbolic size, so the buffers and data.symbolicSampleSize
// agree.
void BM_ProcessorProcess32(benchmark::State& state) { runProcess<Sample32>(state, kSample32); }
void BM_ProcessorProcess64(benchmark::State& state) { runProcess<Sample64>(state, kSample64); }

} // namespace

// Arg 0 times the block loop with capture off and Arg 1 with it on, for each sample size.
BENCHMARK(BM_ProcessorProcess32)->Arg(0)->Arg(1);
BENCHMARK(BM_ProcessorProcess64)->Arg(0)->Arg(1);
