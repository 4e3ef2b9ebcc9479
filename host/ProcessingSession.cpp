/*
 * Starts a session in the order the processor expects: bus arrangement and sample size before
 * setupProcessing, buffers before activation, setActive before setProcessing. stop reverses the
 * last two, each guarded by a flag set only after that call succeeded. start calls stop first, so
 * starting again ends the previous session; a failed start leaves the session not running, and
 * processBlock then returns kNotInitialized.
 */
#include "host/ProcessingSession.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <cstdio>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

SpeakerArrangement arrangementForChannels(int32 channels)
{
    // Each set bit is one speaker: 2 channels give (1<<2)-1 = 3, the two lowest speakers, and 5
    // give 31. Mono uses its own constant rather than the lowest bit, and 64 or more sets every
    // bit, since shifting a 64-bit value by 64 is undefined.
    if (channels <= 0) return SpeakerArr::kEmpty;
    if (channels == 1) return SpeakerArr::kMono;
    if (channels >= 64) return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << channels) - 1;
}

bool ProcessingSession::start(IComponent* componentIn, IAudioProcessor* processorIn,
                              const SessionSetup& setup, std::string& error)
{
    stop();
    error.clear();
    if (componentIn == nullptr || processorIn == nullptr) {
        error = "no processor";
        return false;
    }
    component = componentIn;
    processor = processorIn;
    current = setup;

    const std::string channelText = std::to_string(setup.channels) + "-channel audio";
    if (setup.channels <= 0) {
        error = "the plug-in does not support " + channelText;
        return false;
    }
    SpeakerArrangement input = arrangementForChannels(setup.channels);
    SpeakerArrangement output = input;
    // Input and output get the same arrangement, and only kResultTrue counts as accepted.
    if (processor->setBusArrangements(&input, 1, &output, 1) != kResultTrue) {
        error = "the plug-in does not support " + channelText;
        return false;
    }
    if (processor->canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
        error = std::string("the plug-in does not support ") +
                (setup.symbolicSampleSize == kSample64 ? "64" : "32") + "-bit samples";
        return false;
    }

    ProcessSetup processSetup{};
    processSetup.processMode = setup.processMode;
    processSetup.symbolicSampleSize = setup.symbolicSampleSize;
    processSetup.maxSamplesPerBlock = setup.maxBlockSize;
    processSetup.sampleRate = setup.sampleRate;
    const tresult setupResult = processor->setupProcessing(processSetup);
    if (setupResult != kResultOk) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.6g", setup.sampleRate);
        error = std::string("the plug-in does not support a sample rate of ") + rate + " Hz with blocks of " +
                std::to_string(setup.maxBlockSize) + " samples (result " + std::to_string(setupResult) + ")";
        return false;
    }

    data = std::make_unique<HostProcessData>(setup.channels, setup.channels, setup.maxBlockSize,
                                             setup.symbolicSampleSize);
    data->processData().processMode = setup.processMode;

    if (component->setActive(true) != kResultOk) {
        error = "the plug-in refused activation";
        return false;
    }
    // Set here so that a refused setProcessing, handled by the stop() below, deactivates the
    // component again.
    active = true;
    // Some processors answer kNotImplemented here; that is not a refusal.
    const tresult processing = processor->setProcessing(true);
    if (processing != kResultOk && processing != kResultTrue && processing != kNotImplemented) {
        error = "the plug-in refused to start processing";
        stop();
        return false;
    }
    running = true;
    return true;
}

void ProcessingSession::stop()
{
    if (running && processor) processor->setProcessing(false);
    running = false;
    if (active && component) component->setActive(false);
    active = false;
}

tresult ProcessingSession::processBlock(int32 numSamples)
{
    if (!running || !data) return kNotInitialized;
    // Zero samples is allowed; more than the buffers were allocated for is refused before the
    // processor sees it.
    if (numSamples < 0 || numSamples > data->maxSamples()) return kInvalidArgument;
    data->setNumSamples(numSamples);
    data->inputBus().silenceFlags = 0;
    // A null pointer tells the processor there are no changes; the changes are cleared after the
    // call so each one goes out in exactly one block.
    data->setParameterChanges(parameterChanges.getParameterCount() > 0 ? &parameterChanges : nullptr);
    const tresult result = processor->process(data->processData());
    parameterChanges.clear();
    data->setParameterChanges(nullptr);
    return result;
}

} // namespace Larkvane
