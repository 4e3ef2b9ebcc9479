// The controller's side of the meter exchange: requests to the processor and
// the handling of its answers.
#include "core/DialbenchController.h"

#include "core/model/ParameterTable.h"
#include "core/state/MeterMessage.h"
#include "sdklayer/plugin/HostCallGuard.h"
#include "sdklayer/plugin/MessageGuard.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Releases the busy flag on every way out of the spectrum intake.
class BusyRelease {
public:
    // Only binds the flag; the caller has already set it to 1 through exchange before constructing
    // this guard.
    explicit BusyRelease(std::atomic<int32_t>& flag) : flag(flag) {}
    // Clearing with release order makes the analyser and display writes made while busy visible to
    // the next caller whose exchange sees 0.
    ~BusyRelease() { flag.store(0, std::memory_order_release); }
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;

private:
    std::atomic<int32_t>& flag;
};

} // namespace

// The request carries only its ID; the processor's answer comes back later through notify as a
// reply message.
tresult DialbenchController::sendMeterRequest() { return sendMessageID(MeterMessage::kRequestId); }

tresult PLUGIN_API DialbenchController::notify(IMessage* message)
{
    return hostCall([&]() -> tresult {
        if (!MeterMessage::hasId(message, MeterMessage::kReplyId)) {
            if (lacksAttributes(message)) return kResultFalse;
            return EditControllerEx1::notify(message);
        }
        IAttributeList* attributes = message->getAttributes();
        if (attributes == nullptr) return kResultOk;

        // Meter values are taken before any spectrum checks, so they still update when the reply
        // has no spectrum or the intake is busy.
        takeMeterValues(attributes);

        const MeterMessage::SpectrumPart spectrum = MeterMessage::readSpectrum(attributes);
        // An absent spectrum part is normal for a reply and still reports success.
        if (spectrum.kind == MeterMessage::SpectrumPart::kAbsent) return kResultOk;
        // exchange returns the old value: if another call already holds the flag, this reply's
        // spectrum is dropped rather than waited for.
        if (spectrumBusy.exchange(1) != 0) return kResultOk;
        // From here every way out, including an exception leaving takeSpectrum, clears the flag.
        BusyRelease release(spectrumBusy);
        takeSpectrum(spectrum);
        // The band levels are copied to spectrumDisplay while the flag is still held, before the
        // guard's destructor releases it.
        std::copy(std::begin(analyser.bandLevels), std::end(analyser.bandLevels),
                  std::begin(spectrumDisplay));
        return kResultOk;
    });
}

void DialbenchController::takeMeterValues(IAttributeList* attributes)
{
    double values[MeterMessage::kValueCount];
    if (!MeterMessage::readValues(attributes, values)) return;
    for (int32_t i = 0; i < kNumMeters; ++i) {
        double v = values[i];
        // A non-finite value leaves that meter's parameter at its previous value.
        if (!std::isfinite(v)) continue;
        const int32_t id = kFirstMeterId + i;
        // Meters from kInputPeakId on arrive linear and become dB: 0.5 gives about -6.02 dB, and
        // the 1e-12 floor turns 0 into -240 dB instead of minus infinity.
        if (id >= kInputPeakId) v = 20.0 * std::log10(std::max(v, 1e-12));
        setParamNormalized(static_cast<ParamID>(id), plainToNormalized(id, v));
    }
}

void DialbenchController::takeSpectrum(const MeterMessage::SpectrumPart& spectrum)
{
    // With no clock installed the analyser sees every intake at time 0.
    const double now = clockSeconds != nullptr ? clockSeconds() : 0.0;
    if (spectrum.kind == MeterMessage::SpectrumPart::kNoFrames) {
        // An empty spectrum still passes its rate and the time to the analyser.
        analyser.receiveNoFrames(spectrum.rate, now);
        return;
    }
    if (spectrum.kind != MeterMessage::SpectrumPart::kFrames) return;
    // Copied out: the attribute's bytes need not be aligned for floats.
    std::memcpy(intakeFrames, spectrum.frames, spectrum.count * sizeof(StereoFrame));
    // The analyser reads the controller's own copy, never the attribute's memory.
    analyser.receiveFrames(intakeFrames, spectrum.count, spectrum.rate, now);
}

} // namespace Larkvane
