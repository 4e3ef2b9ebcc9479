#pragma once
// Meter requests paced as an open editor paces them: one at the first block
// boundary at or after each MeterMessage::kIntervalMs (33 ms) mark of processed audio, once per boundary
// however many marks it passed. The answer goes to the connected controller.

#include "core/model/MeterProtocol.h"
#include "host/HostedPlugin.h"

namespace Larkvane {

class MeterWatch;

// Sends "KVX7.MeterRequest" to the processor as the controller does.
bool requestMeters(HostedPlugin& plugin);

class MeterSchedule {
public:
    static constexpr long long kIntervalMs = MeterMessage::kIntervalMs;

    // `watch`, when given, is told the audio time of every request.
    MeterSchedule(HostedPlugin& plugin, MeterWatch* watch, long long sampleRate)
        : plugin(plugin), watch(watch), rate(sampleRate)
    {}

    void atBoundary(long long frame);
    // The last reading, after the final block.
    void atEnd(long long frame) { request(frame); }
    bool allAnswered() const { return refused == 0; }

private:
    long long markFrame(long long mark) const { return (mark * kIntervalMs * rate + 999) / 1000; }
    void request(long long frame);

    HostedPlugin& plugin;
    MeterWatch* watch;
    const long long rate;
    long long nextMark = 0;
    long long refused = 0;
};

} // namespace Larkvane
