#include "tools/MeterWatch.h"

#include <cstring>
#include <vector>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

MeterWatch::MeterWatch() : spectrum(std::make_unique<SpectrumAnalyser>()) {}

void MeterWatch::observe(MessageDirection direction, IMessage* message, tresult)
{
    if (direction != MessageDirection::firstToSecond || message == nullptr) return;
    const char* id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, "KVX7.Meters") != 0) return;
    ++answerCount;
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return;
    // No frame count: another answer was draining the processor's ring.
    int64 frames = 0;
    if (attributes->getInt("spectrumFrames", frames) != kResultOk) return;
    takeSpectrum(attributes, frames);
}

void MeterWatch::takeSpectrum(IAttributeList* attributes, int64 frames)
{
    double rate = 0.0;
    const bool hasRate = attributes->getFloat("spectrumRate", rate) == kResultOk;
    if (frames == 0) {
        spectrum->receiveNoFrames(hasRate ? rate : 0.0, now);
        return;
    }
    if (frames < 1 || frames > static_cast<int64>(SpectrumAnalyser::kMaxIntakeFrames) || !hasRate) return;
    const void* data = nullptr;
    uint32 size = 0;
    const uint32 count = static_cast<uint32>(frames);
    if (attributes->getBinary("spectrum", data, size) != kResultOk || data == nullptr ||
        size != count * sizeof(StereoFrame))
        return;
    // Copied out: the attribute's bytes need not be aligned for floats.
    std::vector<StereoFrame> copy(count);
    std::memcpy(copy.data(), data, size);
    spectrum->receiveFrames(copy.data(), count, rate, now);
    frameCount += count;
}

} // namespace Larkvane
