#pragma once
// Follows the processor's "KVX7.Meters" answers on their way to the
// controller and feeds their frames to an analyser of its own, the way the
// controller feeds its display, with the rendered-audio time as the clock.

#include "core/model/SpectrumAnalyser.h"
#include "core/state/MeterMessage.h"
#include "host/MessageTap.h"

#include <memory>

namespace Larkvane {

class MeterWatch {
public:
    MeterWatch();

    // Seconds of audio rendered so far.
    void setTime(double seconds) { now = seconds; }

    // Tap observer: takes the answers that go to the controller (the second
    // object of the tap), ignores everything else.
    void observe(MessageDirection direction, Steinberg::Vst::IMessage* message, Steinberg::tresult result);

    const SpectrumAnalyser& analyser() const { return *spectrum; }
    long long answers() const { return answerCount; }
    long long framesReceived() const { return frameCount; }

private:
    void takeSpectrum(const MeterMessage::SpectrumPart& part);

    // Large; kept off the stack.
    std::unique_ptr<SpectrumAnalyser> spectrum;
    double now = 0.0;
    long long answerCount = 0;
    long long frameCount = 0;
};

} // namespace Larkvane
