/*
 * Counts the processor's meter replies headed to the controller and passes their spectrum frames
 * to its own analyser, stamped with the time set through setTime.
 */
#include "tools/MeterWatch.h"

#include <cstring>
#include <vector>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

MeterWatch::MeterWatch() : spectrum(std::make_unique<SpectrumAnalyser>()) {}

void MeterWatch::observe(MessageDirection direction, IMessage* message, tresult)
{
    // Only replies travelling from the first object of the tap to the second are taken.
    if (direction != MessageDirection::firstToSecond || !MeterMessage::hasId(message, MeterMessage::kReplyId))
        return;
    // Replies without frames are counted too.
    ++answerCount;
    takeSpectrum(MeterMessage::readSpectrum(message->getAttributes()));
}

void MeterWatch::takeSpectrum(const MeterMessage::SpectrumPart& part)
{
    if (part.kind == MeterMessage::SpectrumPart::kNoFrames) {
        // A reply without frames still reaches the analyser with the current time.
        spectrum->receiveNoFrames(part.rate, now);
        return;
    }
    // Any other kind of part is ignored.
    if (part.kind != MeterMessage::SpectrumPart::kFrames) return;
    // Copied out: the attribute's bytes need not be aligned for floats.
    std::vector<StereoFrame> copy(part.count);
    // The copy covers part.count frames; part.frames must hold that many.
    std::memcpy(copy.data(), part.frames, part.count * sizeof(StereoFrame));
    spectrum->receiveFrames(copy.data(), part.count, part.rate, now);
    frameCount += part.count;
}

} // namespace Larkvane
