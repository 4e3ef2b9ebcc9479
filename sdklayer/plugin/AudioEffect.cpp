/*
 * Implements an audio-effect component: it keeps lists of input and output audio buses and a
 * process setup, and answers the IAudioProcessor and IComponent calls a host makes. Every
 * host-facing method runs its body through hostCall, so an exception becomes kInternalError (or 0
 * for getBusCount) instead of leaving the plug-in. Bus arrangements, sample-size checks and the
 * process setup are handled here. The component queries forward to the SDK Component base, and
 * process answers kNotImplemented.
 */
#include "sdklayer/plugin/AudioEffect.h"
#include "sdklayer/plugin/HostCallGuard.h"

using Larkvane::hostCall;
using Larkvane::hostCallOr;

namespace Steinberg {
namespace Vst {

AudioEffect::AudioEffect()
{
    // Defaults until setupProcessing replaces them: realtime mode, 32-bit samples, blocks of up to
    // 1024 samples at 44.1 kHz.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    // IPtr with false adopts the new bus's initial reference instead of adding one. The list then
    // holds the owning reference, and the returned pointer stays valid while the bus is in the
    // list.
    audioInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

static AudioBus* audioBusAt(BusList& list, int32 index)
{
    // A negative or too-large index gives null. FCast also gives null when the entry is not an
    // AudioBus.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return FCast<AudioBus>(list[static_cast<size_t>(index)].get());
}

AudioBus* AudioEffect::getAudioInput(int32 index) { return audioBusAt(audioInputs, index); }
AudioBus* AudioEffect::getAudioOutput(int32 index) { return audioBusAt(audioOutputs, index); }

tresult PLUGIN_API AudioEffect::initialize(FUnknown* context)
{
    return hostCall([&]() -> tresult {
        // A second initialize before terminate is refused and leaves the base untouched. The flag
        // is set only when the base succeeds.
        if (initialized) return kResultFalse;
        tresult result = Component::initialize(context);
        if (result == kResultOk) initialized = true;
        return result;
    });
}

tresult PLUGIN_API AudioEffect::terminate()
{
    return hostCall([&]() -> tresult {
        tresult result = Component::terminate();
        // The flag is cleared even when the base fails, so a later initialize may try again.
        initialized = false;
        return result;
    });
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    return hostCall([&]() -> tresult {
        if (numIns < 0 || numOuts < 0) return kResultFalse;
        // A count larger than the bus list is refused. For example, with one input bus, numIns 2
        // answers kResultFalse.
        if (static_cast<size_t>(numIns) > audioInputs.size() ||
            static_cast<size_t>(numOuts) > audioOutputs.size())
            return kResultFalse;
        // A null array is accepted only when its count is zero.
        if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
        // Check every bus first so that a refused request changes nothing.
        for (int32 i = 0; i < numIns; ++i)
            if (!getAudioInput(i)) return kResultFalse;
        for (int32 i = 0; i < numOuts; ++i)
            if (!getAudioOutput(i)) return kResultFalse;
        // Only the first numIns and numOuts buses change; any buses beyond those counts keep their
        // arrangement.
        for (int32 i = 0; i < numIns; ++i) getAudioInput(i)->setArrangement(inputs[i]);
        for (int32 i = 0; i < numOuts; ++i) getAudioOutput(i)->setArrangement(outputs[i]);
        return kResultTrue;
    });
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return hostCall([&]() -> tresult {
        AudioBus* bus = nullptr;
        if (dir == kInput)
            bus = getAudioInput(index);
        else if (dir == kOutput)
            bus = getAudioOutput(index);
        // A direction other than input or output leaves bus null and answers kResultFalse, the
        // same as a bad index.
        if (!bus) return kResultFalse;
        arr = bus->getArrangement();
        return kResultTrue;
    });
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // Only 32-bit samples are accepted; any other size, such as kSample64, answers kResultFalse.
    return hostCall(
        [&]() -> tresult { return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse; });
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup)
{
    return hostCall([&]() -> tresult {
        // The setup is stored only when its sample size is accepted, so a refused request keeps
        // the previous setup.
        if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
        processSetup = setup;
        return kResultOk;
    });
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/)
{
    // Both states are accepted and nothing is recorded.
    return hostCall([&]() -> tresult { return kResultOk; });
}

tresult PLUGIN_API AudioEffect::process(ProcessData& /*data*/)
{
    return hostCall([&]() -> tresult { return kNotImplemented; });
}

// The component queries the SDK base answers, each run in the guard.

tresult PLUGIN_API AudioEffect::getControllerClassId(TUID classID)
{
    return hostCall([&] { return Component::getControllerClassId(classID); });
}

tresult PLUGIN_API AudioEffect::setIoMode(IoMode mode)
{
    return hostCall([&] { return Component::setIoMode(mode); });
}

int32 PLUGIN_API AudioEffect::getBusCount(MediaType type, BusDirection dir)
{
    // This method answers a count rather than a result code, so an exception maps to 0 buses.
    return hostCallOr<int32>(0, [&] { return Component::getBusCount(type, dir); });
}

tresult PLUGIN_API AudioEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    return hostCall([&] { return Component::getBusInfo(type, dir, index, info); });
}

tresult PLUGIN_API AudioEffect::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return hostCall([&] { return Component::getRoutingInfo(inInfo, outInfo); });
}

tresult PLUGIN_API AudioEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return hostCall([&] { return Component::activateBus(type, dir, index, state); });
}

tresult PLUGIN_API AudioEffect::setActive(TBool state)
{
    return hostCall([&] { return Component::setActive(state); });
}

tresult PLUGIN_API AudioEffect::setState(IBStream* state)
{
    return hostCall([&] { return Component::setState(state); });
}

tresult PLUGIN_API AudioEffect::getState(IBStream* state)
{
    return hostCall([&] { return Component::getState(state); });
}

tresult PLUGIN_API AudioEffect::connect(IConnectionPoint* other)
{
    return hostCall([&] { return Component::connect(other); });
}

tresult PLUGIN_API AudioEffect::disconnect(IConnectionPoint* other)
{
    return hostCall([&] { return Component::disconnect(other); });
}

tresult PLUGIN_API AudioEffect::notify(IMessage* message)
{
    return hostCall([&] { return Component::notify(message); });
}

} // namespace Vst
} // namespace Steinberg
