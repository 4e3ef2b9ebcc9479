/*
 * Decodes and encodes the attributes of meter replies: writeReply sets the values and, when asked,
 * the frame count, rate and frames, while readValues and readSpectrum check each attribute's
 * presence and size before using it.
 */
#include "core/state/MeterMessage.h"

#include <cstring>

namespace Larkvane {
namespace MeterMessage {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool hasId(IMessage* message, const char* id)
{
    const char* messageId = message != nullptr ? message->getMessageID() : nullptr;
    return messageId != nullptr && std::strcmp(messageId, id) == 0;
}

// The size must equal exactly kValueCount doubles; memcpy copies the values out because the
// message's bytes may be unaligned.
bool readValues(IAttributeList* attributes, double (&values)[kValueCount])
{
    const void* data = nullptr;
    uint32 size = 0;
    if (attributes == nullptr || attributes->getBinary(kValuesAttribute, data, size) != kResultOk ||
        data == nullptr || size != sizeof(values))
        return false;
    std::memcpy(values, data, sizeof(values));
    return true;
}

SpectrumPart readSpectrum(IAttributeList* attributes)
{
    SpectrumPart part;
    int64 frameCount = 0;
    if (attributes == nullptr || attributes->getInt(kFrameCountAttribute, frameCount) != kResultOk)
        return part;
    double rate = 0.0;
    const bool hasRate = attributes->getFloat(kRateAttribute, rate) == kResultOk;
    // A count of zero means kNoFrames even without a rate; any other count needs a rate, a value
    // in 1..kMaxFrames and frame bytes of exactly count * sizeof(StereoFrame), or it is
    // kMalformed.
    if (frameCount == 0) {
        part.kind = SpectrumPart::kNoFrames;
        part.rate = hasRate ? rate : 0.0;
        return part;
    }
    part.kind = SpectrumPart::kMalformed;
    if (frameCount < 1 || frameCount > static_cast<int64>(kMaxFrames) || !hasRate) return part;
    const void* data = nullptr;
    uint32 size = 0;
    const uint32 count = static_cast<uint32>(frameCount);
    if (attributes->getBinary(kFramesAttribute, data, size) != kResultOk || data == nullptr ||
        size != count * sizeof(StereoFrame))
        return part;
    part.kind = SpectrumPart::kFrames;
    part.rate = rate;
    part.frames = data;
    part.count = count;
    return part;
}

void writeReply(IAttributeList* attributes, const double (&values)[kValueCount], bool withFrames,
                const StereoFrame* frames, uint32_t count, double rate)
{
    // When withFrames is false no frame count is written, and readSpectrum reports that as
    // kAbsent.
    if (withFrames) {
        attributes->setFloat(kRateAttribute, rate);
        attributes->setInt(kFrameCountAttribute, static_cast<int64>(count));
        // A zero count still writes the count and rate, so the reader sees kNoFrames.
        if (count > 0 && frames != nullptr)
            attributes->setBinary(kFramesAttribute, frames, static_cast<uint32>(count * sizeof(StereoFrame)));
    }
    attributes->setBinary(kValuesAttribute, values, static_cast<uint32>(sizeof(values)));
}

} // namespace MeterMessage
} // namespace Larkvane
