/*
 * Implements the IRunLoop declared alongside. Editors register descriptor handlers and timers,
 * kept in two vectors; each entry holds a reference taken with addRef, which is dropped with
 * release on unregister or clear. service polls every registered descriptor once with a zero
 * timeout and calls onFDIsSet on those that are readable, hung up or in error. It then fires the
 * timers whose due time has passed. Callbacks may change the lists, so service works from
 * snapshots and re-checks membership before each call. The destructor clears, so any reference
 * still held is released.
 */
#include "vst2/EditorRunLoop.h"

#include <algorithm>
#include <poll.h>

using namespace Steinberg;

namespace Larkvane::Vst2 {

EditorRunLoop::~EditorRunLoop() { clear(); }

void EditorRunLoop::clear()
{
    // Handlers are released after the lists are empty, so a release that
    // calls back in finds nothing to touch.
    std::vector<Handler> oldHandlers;
    std::vector<Timer> oldTimers;
    oldHandlers.swap(handlers);
    oldTimers.swap(timers);
    for (Handler& h : oldHandlers) h.handler->release();
    for (Timer& t : oldTimers) t.handler->release();
}

tresult PLUGIN_API EditorRunLoop::registerEventHandler(Linux::IEventHandler* handler,
                                                       Linux::FileDescriptor fd)
{
    // A negative descriptor is rejected. Duplicates are not checked: registering the same handler
    // twice adds two entries, each with its own reference, and each unregisterEventHandler call
    // removes only the first match.
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    handler->addRef();
    handlers.push_back({handler, fd});
    return kResultTrue;
}

tresult PLUGIN_API EditorRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    auto found = std::find_if(handlers.begin(), handlers.end(),
                              [handler](const Handler& h) { return h.handler == handler; });
    if (found == handlers.end()) return kResultFalse;
    handlers.erase(found);
    handler->release();
    return kResultTrue;
}

tresult PLUGIN_API EditorRunLoop::registerTimer(Linux::ITimerHandler* handler,
                                                Linux::TimerInterval milliseconds)
{
    // A zero interval is rejected. Otherwise the first run comes one interval after registration;
    // for example, 16 ms registered at time T is first due at T + 16 ms.
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    handler->addRef();
    const auto interval = std::chrono::milliseconds(milliseconds);
    timers.push_back({handler, interval, Clock::now() + interval});
    return kResultTrue;
}

tresult PLUGIN_API EditorRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    auto found = std::find_if(timers.begin(), timers.end(),
                              [handler](const Timer& t) { return t.handler == handler; });
    if (found == timers.end()) return kResultFalse;
    // The entry is erased before the release, so the list no longer holds it by the time release
    // runs; handler is the caller's pointer, not the erased entry.
    timers.erase(found);
    handler->release();
    return kResultTrue;
}

void EditorRunLoop::service(Clock::time_point now)
{
    // Callbacks may register or unregister: work from copies and check each
    // handler is still registered before calling it.
    if (!handlers.empty()) {
        std::vector<pollfd> fds;
        std::vector<Linux::IEventHandler*> owners;
        for (const Handler& h : handlers) {
            fds.push_back({h.fd, POLLIN, 0});
            owners.push_back(h.handler);
        }
        // With a zero timeout, poll returns at once. A result of zero or below runs no handler in
        // this service.
        if (::poll(fds.data(), fds.size(), 0) > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                // The match uses both handler and descriptor. A handler unregistered by an earlier
                // callback in this loop is skipped, and so is one now registered on another
                // descriptor.
                auto still = std::find_if(handlers.begin(), handlers.end(), [&](const Handler& h) {
                    return h.handler == owners[i] && h.fd == fds[i].fd;
                });
                if (still != handlers.end()) owners[i]->onFDIsSet(fds[i].fd);
            }
        }
    }

    std::vector<Linux::ITimerHandler*> due;
    for (Timer& t : timers) {
        // A timer is due when its due time is at or before now.
        if (t.due > now) continue;
        due.push_back(t.handler);
        // The next run is one interval after this service; an idle that came
        // late does not make the timer run several times in a row.
        t.due = now + t.interval;
    }
    for (Linux::ITimerHandler* handler : due) {
        auto still = std::find_if(timers.begin(), timers.end(),
                                  [handler](const Timer& t) { return t.handler == handler; });
        // Only membership is checked, by handler alone. A handler unregistered and registered
        // again during this service still runs, and a handler with two due entries runs twice.
        if (still != timers.end()) handler->onTimer();
    }
}

tresult PLUGIN_API EditorRunLoop::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Larkvane::Vst2
