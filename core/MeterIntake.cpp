// The controller's side of the meter exchange: requests to the processor and
// the handling of its answers.
#include "core/DialbenchController.h"

#include "core/model/ParameterTable.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr char kMeterRequestId[] = "KVX7.MeterRequest";
constexpr char kMetersId[] = "KVX7.Meters";
// A values attribute is accepted only at exactly six doubles, 48 bytes.
constexpr uint32 kMeterValuesBytes = 6 * sizeof(double);

// Releases the busy flag on every way out of the spectrum intake.
class BusyRelease {
public:
    explicit BusyRelease(std::atomic<int32_t>& flag) : flag(flag) {}
    ~BusyRelease() { flag.store(0, std::memory_order_release); }
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;

private:
    std::atomic<int32_t>& flag;
};

} // namespace

// The request carries only its ID; the answer arrives later through notify.
tresult DialbenchController::sendMeterRequest() { return sendMessageID(kMeterRequestId); }

tresult PLUGIN_API DialbenchController::notify(IMessage* message)
{
    // A null message or one without an ID gets a null id and is passed straight to the base
    // handler.
    const char* id = message != nullptr ? message->getMessageID() : nullptr;
    if (id == nullptr || std::strcmp(id, kMetersId) != 0) {
        // The base reads a text message's attributes without checking them.
        if (id != nullptr && message->getAttributes() == nullptr) return kResultFalse;
        return EditControllerEx1::notify(message);
    }
    IAttributeList* attributes = message->getAttributes();
    // A reply without attributes still reports success, carrying nothing to take.
    if (attributes == nullptr) return kResultOk;

    // Meter values are taken first, so they update even when the spectrum is missing, invalid or
    // busy.
    takeMeterValues(attributes);

    int64 frameCount = 0;
    // Without a spectrumFrames integer the reply is treated as meters only.
    if (attributes->getInt("spectrumFrames", frameCount) != kResultOk) return kResultOk;
    // If another call holds the flag, this reply's spectrum is dropped rather than waited for.
    if (spectrumBusy.exchange(1) != 0) return kResultOk;
    // Every return below, and an exception from takeSpectrum, clears the flag.
    BusyRelease release(spectrumBusy);
    takeSpectrum(attributes, frameCount);
    std::copy(std::begin(analyser.bandLevels), std::end(analyser.bandLevels), std::begin(spectrumDisplay));
    return kResultOk;
}

void DialbenchController::takeMeterValues(IAttributeList* attributes)
{
    const void* data = nullptr;
    uint32 size = 0;
    // A failed read, null data or any size other than 48 bytes discards all meter values of this
    // reply.
    if (attributes->getBinary("values", data, size) != kResultOk || data == nullptr ||
        size != kMeterValuesBytes)
        return;
    double values[kNumMeters];
    std::memcpy(values, data, sizeof values);
    for (int32_t i = 0; i < kNumMeters; ++i) {
        double v = values[i];
        if (!std::isfinite(v)) continue;
        const int32_t id = kFirstMeterId + i;
        // Linear values become dB from kInputPeakId on: 0.5 gives about -6.02 dB, and the 1e-12
        // floor turns 0 into -240 dB.
        if (id >= kInputPeakId) v = 20.0 * std::log10(std::max(v, 1e-12));
        setParamNormalized(static_cast<ParamID>(id), plainToNormalized(id, v));
    }
}

void DialbenchController::takeSpectrum(IAttributeList* attributes, int64 frameCount)
{
    double rate = 0.0;
    // The rate is read up front but required only when frames are present.
    const bool hasRate = attributes->getFloat("spectrumRate", rate) == kResultOk;
    const double now = clockSeconds != nullptr ? clockSeconds() : 0.0;
    if (frameCount == 0) {
        // Zero frames still update the analyser, with a rate of 0 when none was sent.
        analyser.receiveNoFrames(hasRate ? rate : 0.0, now);
        return;
    }
    // Negative counts, counts above kMaxIntakeFrames and a missing rate drop the spectrum; the
    // upper bound is what limits the cast and the copy below.
    if (frameCount < 1 || frameCount > static_cast<int64>(SpectrumAnalyser::kMaxIntakeFrames) || !hasRate)
        return;
    const void* data = nullptr;
    uint32 size = 0;
    const uint32 count = static_cast<uint32>(frameCount);
    // The blob must match the count exactly: 512 frames need 512 * sizeof(StereoFrame) bytes, and
    // any other size is ignored.
    if (attributes->getBinary("spectrum", data, size) != kResultOk || data == nullptr ||
        size != count * sizeof(StereoFrame))
        return;
    // The analyser reads the controller's own buffer, never the attribute's memory.
    std::memcpy(intakeFrames, data, size);
    analyser.receiveFrames(intakeFrames, count, rate, now);
}

} // namespace Larkvane
