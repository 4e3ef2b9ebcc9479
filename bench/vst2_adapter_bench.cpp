// What the VST2 adapter costs per block: the VST2 module's processReplacing
// against the VST3 module's processor called directly, both loaded as a host
// loads them, stereo 32-bit at 48 kHz, with no parameter change and with one
// change per block; and the adapter's own bookkeeping alone, which is all it
// adds to the processor's work.
#include "vst2/BlockParameterChanges.h"
#include "vst2/ParameterTraffic.h"

#include "host/HostedPlugin.h"
#include "host/ProcessingSession.h"

#include "pluginterfaces/fst/aeffectx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <dlfcn.h>
#include <string>
#include <vector>

using namespace Steinberg;

namespace {

VstIntPtr host(AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void fill(std::vector<float>& v, int channel)
{
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(0.5 * std::sin(0.01 * i * (channel + 1)) + 0.2 * std::sin(0.37 * i));
}

void BM_ProcessorDirect(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool change = state.range(1) != 0;
    std::string error;
    auto plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    Larkvane::ProcessingSession session;
    Larkvane::SessionSetup setup;
    setup.sampleRate = 48000.0;
    setup.maxBlockSize = frames;
    setup.processMode = Vst::kRealtime;
    if (!plugin || !session.start(plugin->component(), plugin->processor(), setup, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int c = 0; c < 2; ++c) {
        std::vector<float> in(static_cast<size_t>(frames));
        fill(in, c);
        std::copy(in.begin(), in.end(), session.buffers().input32(c));
    }
    double value = 0.3;
    for (auto _ : state) {
        if (change) {
            value = value > 0.6 ? 0.3 : value + 0.001;
            session.changes().addChange(2, 0, value);
        }
        session.processBlock(frames);
        benchmark::DoNotOptimize(session.buffers().output32(0)[0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_Vst2Adapter(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool change = state.range(1) != 0;
    void* module = dlopen(KVX7_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(module, "VSTPluginMain"))
                        : nullptr;
    AEffect* effect = entry ? entry(&host) : nullptr;
    if (effect == nullptr) {
        state.SkipWithError("the VST2 module did not load");
        return;
    }
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.f);
    effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0.f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.f);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(static_cast<size_t>(frames));
        out[c].resize(static_cast<size_t>(frames));
        fill(in[c], c);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    float value = 0.3f;
    for (auto _ : state) {
        if (change) {
            value = value > 0.6f ? 0.3f : value + 0.001f;
            effect->setParameter(effect, 1, value); // output gain, id 2
        }
        effect->processReplacing(effect, inputs, outputs, frames);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.f);
    dlclose(module);
}

// The adapter's own work per block, without the processor: the parameter
// changes of one block drained from the shadows into the block's changes,
// and the processor reading them back (0, 1 or all 59 values changed).
void BM_AdapterBookkeeping(benchmark::State& state)
{
    const int changes = static_cast<int>(state.range(0));
    Larkvane::Vst2::ParameterTraffic traffic;
    Larkvane::Vst2::BlockParameterChanges block(65);
    double value = 0.3;
    for (auto _ : state) {
        value = value > 0.6 ? 0.3 : value + 0.001;
        for (int i = 0; i < changes; ++i) traffic.setFromHost(i, value);
        block.clear();
        traffic.drainForProcessor(
            [&](int index, double v) { block.add(static_cast<Vst::ParamID>(index), 0, v); });
        double sum = 0;
        for (int32 i = 0; i < block.getParameterCount(); ++i) {
            int32 offset = 0;
            Vst::ParamValue v = 0;
            block.getParameterData(i)->getPoint(0, offset, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Arguments: frames per block, parameter change per block (0 or 1).
BENCHMARK(BM_ProcessorDirect)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK(BM_Vst2Adapter)->ArgsProduct({{64, 512}, {0, 1}});
// Argument: values changed in the block.
BENCHMARK(BM_AdapterBookkeeping)->Arg(0)->Arg(1)->Arg(59);

} // namespace
