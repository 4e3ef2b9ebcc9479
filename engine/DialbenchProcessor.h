/*
 * Declares the audio effect that owns the DSP engine, the per-block meter values and the capture
 * ring, and passes restored component state to the audio thread through a StateHandover. Two
 * atomic flags track whether the component is active and whether it is processing, and audioMayRun
 * combines them.
 */
#pragma once
// The plug-in's audio processor: buses, processing set-up, the block loop
// with sample-accurate parameter changes, component state and the replies to
// meter requests.

#include "engine/MeterCaptureRing.h"
#include "engine/MeterValues.h"
#include "engine/StateHandover.h"
#include "engine/dsp/DspEngine.h"
#include "sdklayer/plugin/AudioEffect.h"

#include <atomic>

namespace Larkvane {

class DialbenchProcessor : public Steinberg::Vst::AudioEffect {
public:
    DialbenchProcessor();
    ~DialbenchProcessor() override;

    static Steinberg::FUnknown* createInstance(void* context);

    // IPluginBase / IComponent
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // IConnectionPoint: answers "KVX7.MeterRequest" with "KVX7.Meters".
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    // Block loops on buffers that process has validated.
    Steinberg::tresult processBlock32(Steinberg::Vst::ProcessData& data, Steinberg::Vst::Sample32** inputs,
                                      Steinberg::Vst::Sample32** outputs);
    Steinberg::tresult processBlock64(Steinberg::Vst::ProcessData& data, Steinberg::Vst::Sample64** inputs,
                                      Steinberg::Vst::Sample64** outputs);

    OBJ_METHODS(DialbenchProcessor, Steinberg::Vst::AudioEffect)

    DspEngine engine;
    // Published at the end of every block and read when a meter request is answered.
    MeterValues meterValues;
    MeterCaptureRing capture;

private:
    // Templated on the host sample type, to match the Sample32 and Sample64 pointers of the two
    // block entry points.
    template <typename Sample>
    Steinberg::tresult runBlock(Steinberg::Vst::ProcessData& data, Sample** inputs, Sample** outputs);
    void processParametersOnly(Steinberg::Vst::ProcessData& data);
    // Audio side: a state restored since the last block replaces the values.
    void takePendingState();
    void storeValue(int id, double value);
    bool audioMayRun() const
    {
        // True while either flag is set, so it becomes false only once the component is both
        // inactive and not processing. StateHandover lets the writer act as reader only while no
        // audio runs.
        return active.load(std::memory_order_acquire) || processing.load(std::memory_order_acquire);
    }

    // Shared by the state calls and the block loop. It holds the restored values as well as the
    // values the audio thread runs with.
    StateHandover stateHandover;
    // Both flags start false, so audioMayRun stays false until one of them is set.
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
};

} // namespace Larkvane
