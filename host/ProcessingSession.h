#pragma once
// Drives a processor through the host's set-up calls and then block by block:
// bus arrangement for the channel count, setupProcessing, setActive and
// setProcessing; stop() undoes the last two. The buffers and the parameter
// changes are allocated once, so processBlock itself allocates nothing.

#include "host/HostParameterChanges.h"
#include "host/HostProcessData.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <memory>
#include <string>

namespace Larkvane {

struct SessionSetup {
    Steinberg::int32 channels = 2;
    double sampleRate = 48000.0;
    Steinberg::int32 maxBlockSize = 512;
    Steinberg::int32 symbolicSampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 processMode = Steinberg::Vst::kOffline;
};

class ProcessingSession {
public:
    ProcessingSession() = default;
    ~ProcessingSession() { stop(); }
    ProcessingSession(const ProcessingSession&) = delete;
    ProcessingSession& operator=(const ProcessingSession&) = delete;

    // False with an error text naming the refused step.
    bool start(Steinberg::Vst::IComponent* component, Steinberg::Vst::IAudioProcessor* processor,
               const SessionSetup& setup, std::string& error);
    void stop();
    bool isRunning() const { return running; }

    // Buffers to fill before and read after processBlock.
    HostProcessData& buffers() { return *data; }
    // Changes for the next block; processBlock empties them afterwards.
    HostParameterChanges& changes() { return parameterChanges; }

    // Runs one block of numSamples (at most the maximum block size).
    Steinberg::tresult processBlock(Steinberg::int32 numSamples);

    const SessionSetup& setup() const { return current; }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    SessionSetup current;
    std::unique_ptr<HostProcessData> data;
    HostParameterChanges parameterChanges;
    bool active = false;
    bool running = false;
};

// The speaker arrangement with channels speakers: mono, stereo, or the
// first speakers of the standard layout beyond two.
Steinberg::Vst::SpeakerArrangement arrangementForChannels(Steinberg::int32 channels);

} // namespace Larkvane
