/*
 * Implements IRunLoop on a poll loop that the caller drives by calling runOnce, directly or
 * through runUntil or runFor. Each round waits no longer than the nearest timer, then dispatches
 * readable descriptors and then due timers. Registrations hold IPtr references, and each round
 * works from copies. Before each call it checks stillRegistered, so a handler that another
 * callback unregistered during the round is not called.
 */
#include "tools/editorhost/PollRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

using namespace Steinberg;

namespace Larkvane {

// The SDK macro provides reference counting and a queryInterface that answers for IRunLoop.
IMPLEMENT_FUNKNOWN_METHODS(PollRunLoop, Linux::IRunLoop, Linux::IRunLoop::iid)

PollRunLoop::PollRunLoop(){FUNKNOWN_CTOR} PollRunLoop::~PollRunLoop(){FUNKNOWN_DTOR}

tresult PLUGIN_API PollRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // A handler can be registered only once; a second registration, a null handler or a negative
    // descriptor gets kInvalidArgument. The IPtr takes a reference on the handler.
    if (!handler || fd < 0 || stillRegistered(handler)) return kInvalidArgument;
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API PollRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    auto it = std::find_if(handlers.begin(), handlers.end(),
                           [handler](const Handler& h) { return h.handler == handler; });
    if (it == handlers.end()) return kInvalidArgument;
    // Erasing drops the loop's reference. A copy held by a running round keeps the object alive
    // until that round ends.
    handlers.erase(it);
    return kResultOk;
}

tresult PLUGIN_API PollRunLoop::registerTimer(Linux::ITimerHandler* handler,
                                              Linux::TimerInterval milliseconds)
{
    // A zero interval is refused. The first call comes one interval after registration.
    if (!handler || milliseconds == 0 || stillRegistered(handler)) return kInvalidArgument;
    const auto interval = std::chrono::milliseconds(milliseconds);
    timers.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API PollRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    auto it = std::find_if(timers.begin(), timers.end(),
                           [handler](const Timer& t) { return t.handler == handler; });
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    return kResultOk;
}

bool PollRunLoop::stillRegistered(Linux::IEventHandler* h) const
{
    return std::any_of(handlers.begin(), handlers.end(), [h](const Handler& x) { return x.handler == h; });
}

bool PollRunLoop::stillRegistered(Linux::ITimerHandler* h) const
{
    return std::any_of(timers.begin(), timers.end(), [h](const Timer& x) { return x.handler == h; });
}

void PollRunLoop::watchExtra(int fd, std::function<void()> onReadable)
{
    extras.push_back({fd, std::move(onReadable)});
}

void PollRunLoop::runOnce(int maxWaitMs)
{
    auto now = Clock::now();
    int wait = maxWaitMs;
    for (const auto& t : timers) {
        // Rounded up: a wait cut to 0 for the last part of a millisecond
        // would spin in poll until the timer is due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
        // For example, a timer due 3 ms from now cuts a 20 ms wait to 3 ms, and an overdue timer
        // cuts it to 0.
        wait = std::min<int>(wait, std::max<long long>(0, left));
    }
    std::vector<pollfd> fds;
    // Handlers fill the first slots and extras the rest, in vector order. The loops below match
    // fds[i] to handlers[i] and fds[i + k] to extras[k].
    for (const auto& h : handlers) fds.push_back({h.fd, POLLIN, 0});
    for (const auto& e : extras) fds.push_back({e.fd, POLLIN, 0});
    int rc = ::poll(fds.data(), fds.size(), std::max(0, wait));
    // An interrupted poll leaves rc negative, and any other error sets it to 0. Either way no
    // descriptor is dispatched this round, but due timers still run.
    if (rc < 0 && errno != EINTR) rc = 0;

    // Snapshot, so handlers that (un)register others during the round are
    // seen consistently; every call checks the handler is still registered.
    std::vector<Handler> ready;
    size_t i = 0;
    for (; i < handlers.size() && i < fds.size(); ++i)
        if (rc > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) ready.push_back(handlers[i]);
    std::vector<std::function<void()>> extraReady;
    for (size_t k = 0; k < extras.size() && i + k < fds.size(); ++k)
        if (rc > 0 && (fds[i + k].revents & (POLLIN | POLLHUP | POLLERR)))
            extraReady.push_back(extras[k].onReadable);
    // The host's extra callbacks run before the plug-in's handlers.
    for (auto& f : extraReady) f();
    for (auto& h : ready)
        if (stillRegistered(h.handler.get())) h.handler->onFDIsSet(h.fd);

    now = Clock::now();
    std::vector<IPtr<Linux::ITimerHandler>> due;
    for (auto& t : timers) {
        if (t.due <= now) {
            due.push_back(t.handler);
            // A late timer is rescheduled from now instead of catching up. With an interval of 10
            // ms, due at 100 and checked at 135, the next due time is 135, not 110, so the timer
            // does not fire on each following round to make up the missed calls.
            t.due = std::max(t.due + t.interval, now);
        }
    }
    for (auto& t : due)
        if (stillRegistered(t.get())) t->onTimer();
}

bool PollRunLoop::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // On timeout the result is whatever done() says at that moment.
        if (left <= 0) return done();
        // Slices of at most 20 ms, so done is checked at least that often.
        runOnce(static_cast<int>(std::min<long long>(left, 20)));
    }
    return true;
}

void PollRunLoop::runFor(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // A zero or negative ms returns without running a round.
        if (left <= 0) return;
        runOnce(static_cast<int>(std::min<long long>(left, 20)));
    }
}

} // namespace Larkvane
