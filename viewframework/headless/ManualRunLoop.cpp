/*
 * Simulated timers for headless use. The constructor installs this loop, and the destructor
 * restores the previous one only if this loop is still current. Timers fire only inside advance,
 * in order of due time and then id.
 */
#include "ManualRunLoop.h"

#include "../CVSTGUITimer.h"

#include <algorithm>

namespace VSTGUI {

ManualRunLoop::ManualRunLoop() : previous(Platform::getRunLoop()) { Platform::setRunLoop(this); }

ManualRunLoop::~ManualRunLoop()
{
    if (Platform::getRunLoop() == this) Platform::setRunLoop(previous);
}

uint64_t ManualRunLoop::startTimer(uint32_t intervalMs, Platform::ITimerHandler* handler)
{
    // A zero interval or a null handler is rejected with id 0, which no real timer gets because
    // ids start at 1.
    if (!handler || intervalMs == 0) return 0;
    timers.push_back({nextId, intervalMs, clock + intervalMs, handler});
    return nextId++;
}

void ManualRunLoop::stopTimer(uint64_t id)
{
    timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; }),
                 timers.end());
}

bool ManualRunLoop::registerFileDescriptor(int, Platform::IFileDescriptorHandler*) { return false; }
void ManualRunLoop::unregisterFileDescriptor(Platform::IFileDescriptorHandler*) {}

size_t ManualRunLoop::activeTimers() const { return timers.size(); }

void ManualRunLoop::advance(uint64_t ms)
{
    const uint64_t end = clock + ms;
    for (;;) {
        // The earliest timer is searched for again on each pass because onTimer may add or remove
        // entries, which would invalidate a kept iterator.
        auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (next == timers.end() || next->due > end) break;
        clock = next->due;
        // Rescheduled before the call, so a 10 ms timer advanced by 25 fires at 10 and 20 and is
        // then due at 30.
        next->due += next->interval;
        const uint64_t id = next->id;
        Platform::ITimerHandler* handler = next->handler;
        (void)id;
        handler->onTimer(); // may start or stop timers
    }
    clock = end;
}

} // namespace VSTGUI
