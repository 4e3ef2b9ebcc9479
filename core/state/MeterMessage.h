#pragma once
// Reading and writing the meter exchange's messages (core/model/MeterProtocol.h),
// in one place for the controller, the processor and the tools.
#include "core/model/MeterProtocol.h"

#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdint>

namespace Larkvane {
namespace MeterMessage {

// True when message is non-null and has the given ID.
bool hasId(Steinberg::Vst::IMessage* message, const char* id);

// The six meter values of a reply; false (values untouched) unless the
// attribute is there with exactly kValueCount doubles.
bool readValues(Steinberg::Vst::IAttributeList* attributes, double (&values)[kValueCount]);

// What a reply says about the captured frames.
struct SpectrumPart {
    enum Kind {
        kAbsent,    // no frame count: another answer was draining the ring
        kMalformed, // a frame count, but out of range, without a rate or without matching frames
        kNoFrames,  // nothing was captured since the last answer
        kFrames,    // `count` frames captured at `rate`
    };
    Kind kind = kAbsent;
    double rate = 0.0;            // kNoFrames: 0 when the reply gave none
    const void* frames = nullptr; // kFrames: count * sizeof(StereoFrame) bytes, maybe unaligned
    uint32_t count = 0;
};

// Decodes the spectrum attributes of a reply; the frame bytes stay owned by
// the message.
SpectrumPart readSpectrum(Steinberg::Vst::IAttributeList* attributes);

// Writes a reply's attributes: the meter values, and when `withFrames` the
// frame count, the rate and (count > 0) the frames.
void writeReply(Steinberg::Vst::IAttributeList* attributes, const double (&values)[kValueCount],
                bool withFrames, const StereoFrame* frames, uint32_t count, double rate);

} // namespace MeterMessage
} // namespace Larkvane
