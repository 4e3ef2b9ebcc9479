#pragma once
// The run loop a VST2 host does not offer: the editor registers its X11
// connection's file descriptor and its timers here, and the adapter services
// them from effEditIdle on the host's user-interface thread. Servicing never
// blocks: descriptors are polled with a zero timeout, and only the timers
// that are due run.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <vector>

namespace Larkvane::Vst2 {

class EditorRunLoop : public Steinberg::Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    EditorRunLoop() = default;
    virtual ~EditorRunLoop();
    EditorRunLoop(const EditorRunLoop&) = delete;
    EditorRunLoop& operator=(const EditorRunLoop&) = delete;

    // Runs the handlers of readable descriptors, then the timers due at `now`.
    void service(Clock::time_point now);
    void service() { service(Clock::now()); }
    // Drops every handler and timer (the editor is gone).
    void clear();

    std::size_t eventHandlerCount() const { return handlers.size(); }
    std::size_t timerCount() const { return timers.size(); }

    // IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Lives inside its owner, which outlives every user: counting does not free it.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

} // namespace Larkvane::Vst2
