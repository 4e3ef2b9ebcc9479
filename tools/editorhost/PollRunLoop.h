#pragma once
// A host's run loop for the tools and tests: Steinberg::Linux::IRunLoop over
// poll(2) and a monotonic clock, run by the caller on its own thread. It holds
// a reference on every registered handler, as hosts do, and never calls a
// handler after it has been unregistered, even within one dispatch round.

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <functional>
#include <vector>

namespace Larkvane {

class PollRunLoop final : public Steinberg::Linux::IRunLoop {
public:
    PollRunLoop();
    virtual ~PollRunLoop();

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Waits at most maxWaitMs for a readable descriptor or a due timer and
    // dispatches what is ready. Extra descriptors (the host's own window
    // connection) can be polled alongside: `extra` is called when one is
    // readable.
    void runOnce(int maxWaitMs);
    // Runs until `done` returns true or the time is up; returns done().
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    // Runs for the given time.
    void runFor(int ms);

    void watchExtra(int fd, std::function<void()> onReadable);

    size_t handlerCount() const { return handlers.size(); }
    size_t timerCount() const { return timers.size(); }

    DECLARE_FUNKNOWN_METHODS

private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    struct Extra {
        int fd;
        std::function<void()> onReadable;
    };
    bool stillRegistered(Steinberg::Linux::IEventHandler* h) const;
    bool stillRegistered(Steinberg::Linux::ITimerHandler* h) const;

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    std::vector<Extra> extras;
};

} // namespace Larkvane
