#pragma once
// Host-side audio buffers and the ProcessData record that points at them:
// one input and one output bus, 32-bit and 64-bit storage both allocated up
// front, so a tool or test can run blocks of any size up to the maximum.

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <vector>

namespace Larkvane {

class HostProcessData {
public:
    HostProcessData(Steinberg::int32 inputChannels, Steinberg::int32 outputChannels,
                    Steinberg::int32 maxSamples,
                    Steinberg::int32 symbolicSampleSize = Steinberg::Vst::kSample32);
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // Selects the sample type the buses point at (kSample32 or kSample64).
    void setSampleSize(Steinberg::int32 symbolicSampleSize);
    // Sets numSamples (limited to 0..maxSamples) for the next call.
    void setNumSamples(Steinberg::int32 numSamples);
    void setParameterChanges(Steinberg::Vst::IParameterChanges* changes)
    {
        data.inputParameterChanges = changes;
    }
    // Zeroes every buffer and both buses' silence flags.
    void clear();

    Steinberg::Vst::ProcessData& processData() { return data; }
    Steinberg::Vst::AudioBusBuffers& inputBus() { return inputBuffers; }
    Steinberg::Vst::AudioBusBuffers& outputBus() { return outputBuffers; }

    float* input32(Steinberg::int32 channel) { return in32[static_cast<size_t>(channel)].data(); }
    float* output32(Steinberg::int32 channel) { return out32[static_cast<size_t>(channel)].data(); }
    double* input64(Steinberg::int32 channel) { return in64[static_cast<size_t>(channel)].data(); }
    double* output64(Steinberg::int32 channel) { return out64[static_cast<size_t>(channel)].data(); }

    Steinberg::int32 inputChannels() const { return inputBuffers.numChannels; }
    Steinberg::int32 outputChannels() const { return outputBuffers.numChannels; }
    Steinberg::int32 maxSamples() const { return capacity; }

private:
    Steinberg::int32 capacity;
    std::vector<std::vector<float>> in32, out32;
    std::vector<std::vector<double>> in64, out64;
    std::vector<float*> in32Ptrs, out32Ptrs;
    std::vector<double*> in64Ptrs, out64Ptrs;
    Steinberg::Vst::AudioBusBuffers inputBuffers;
    Steinberg::Vst::AudioBusBuffers outputBuffers;
    Steinberg::Vst::ProcessData data;
};

} // namespace Larkvane
