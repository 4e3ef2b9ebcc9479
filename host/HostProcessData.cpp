/*
 * Owns per-channel sample storage and one ProcessData record whose single input and output bus
 * point into it. The constructor allocates both 32-bit and 64-bit storage with their pointer
 * arrays, then setSampleSize picks which set the buses expose. setNumSamples and clear adjust the
 * record between blocks without reallocating, so channel pointers taken once stay valid.
 */
#include "host/HostProcessData.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Larkvane {

namespace {

template <typename T>
void allocate(std::vector<std::vector<T>>& buffers, std::vector<T*>& pointers, int32 channels, int32 samples)
{
    // Every channel gets its own zeroed vector, and the pointer array is rebuilt after assign so
    // that it refers to the new storage.
    buffers.assign(static_cast<size_t>(channels), std::vector<T>(static_cast<size_t>(samples), T(0)));
    pointers.clear();
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
}

} // namespace

HostProcessData::HostProcessData(int32 inputChannels, int32 outputChannels, int32 maxSamples,
                                 int32 symbolicSampleSize)
    : capacity(std::max<int32>(maxSamples, 0))
{
    inputChannels = std::max<int32>(inputChannels, 0);
    outputChannels = std::max<int32>(outputChannels, 0);
    // At least one sample per buffer so every channel pointer is valid.
    const int32 storage = std::max<int32>(capacity, 1);
    allocate(in32, in32Ptrs, inputChannels, storage);
    allocate(out32, out32Ptrs, outputChannels, storage);
    allocate(in64, in64Ptrs, inputChannels, storage);
    allocate(out64, out64Ptrs, outputChannels, storage);

    inputBuffers.numChannels = inputChannels;
    outputBuffers.numChannels = outputChannels;
    data.processMode = kRealtime;
    data.numSamples = capacity;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBuffers;
    data.outputs = &outputBuffers;
    setSampleSize(symbolicSampleSize);
}

void HostProcessData::setSampleSize(int32 symbolicSampleSize)
{
    data.symbolicSampleSize = symbolicSampleSize;
    // Only the selected type's pointer fields are assigned, and the other pair keeps whatever it
    // held; with zero channels the field becomes null rather than pointing at an empty array.
    if (symbolicSampleSize == kSample64) {
        inputBuffers.channelBuffers64 = in64Ptrs.empty() ? nullptr : in64Ptrs.data();
        outputBuffers.channelBuffers64 = out64Ptrs.empty() ? nullptr : out64Ptrs.data();
    } else {
        inputBuffers.channelBuffers32 = in32Ptrs.empty() ? nullptr : in32Ptrs.data();
        outputBuffers.channelBuffers32 = out32Ptrs.empty() ? nullptr : out32Ptrs.data();
    }
}

void HostProcessData::setNumSamples(int32 numSamples)
{
    // With maxSamples 512, a request of 600 gives 512 and a request of -5 gives 0.
    data.numSamples = std::clamp<int32>(numSamples, 0, capacity);
}

void HostProcessData::clear()
{
    for (auto* set : {&in32, &out32})
        for (auto& buffer : *set) std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (auto* set : {&in64, &out64})
        for (auto& buffer : *set) std::fill(buffer.begin(), buffer.end(), 0.0);
    inputBuffers.silenceFlags = 0;
    outputBuffers.silenceFlags = 0;
}

} // namespace Larkvane
