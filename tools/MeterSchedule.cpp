/*
 * Sends meter requests to the hosted plug-in's processor and paces them by rendered frames,
 * telling an optional MeterWatch the audio time of each one.
 */
#include "tools/MeterSchedule.h"

#include "tools/MeterWatch.h"

#include "core/model/MeterProtocol.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool requestMeters(HostedPlugin& plugin)
{
    IPtr<HostMessage> request = owned(new HostMessage);
    request->setMessageID(MeterMessage::kRequestId);
    FUnknownPtr<IConnectionPoint> processorPoint(plugin.component());
    // This is false when the component has no IConnectionPoint or refuses the message.
    return processorPoint && processorPoint->notify(request) == kResultOk;
}

void MeterSchedule::atBoundary(long long frame)
{
    // markFrame rounds up. Example: at 44100 Hz, mark 1 is 33 × 44100 / 1000 = 1455.3, so frame
    // 1456.
    if (frame < markFrame(nextMark)) return;
    // One request, then every mark up to this frame is skipped, so a long block sends only one
    // request.
    request(frame);
    while (markFrame(nextMark) <= frame) ++nextMark;
}

void MeterSchedule::request(long long frame)
{
    if (watch) watch->setTime(static_cast<double>(frame) / static_cast<double>(rate));
    // Refusals are counted so that allAnswered can report them after the run.
    if (!requestMeters(plugin)) ++refused;
}

} // namespace Larkvane
