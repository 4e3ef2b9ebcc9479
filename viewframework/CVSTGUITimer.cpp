/*
 * Keeps a file-wide list of running timers and a current run loop, so timers can start before any
 * run loop exists and follow it when it changes. start and stop edit the list. attach and detach
 * register with the run loop only when one is set, remembering which loop holds the registration.
 * Swapping the run loop detaches every running timer from the old loop and attaches each to the
 * new one. onTimer passes each tick to the callback or, without one, to the target object's
 * notify.
 */
#include "CVSTGUITimer.h"

#include <algorithm>
#include <vector>

namespace VSTGUI {

namespace {
Platform::IPlatformRunLoop* gRunLoop = nullptr;
// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
std::vector<CVSTGUITimer*>& runningTimers()
{
    static std::vector<CVSTGUITimer*> timers;
    return timers;
}
} // namespace

namespace Platform {
void setRunLoop(IPlatformRunLoop* runLoop)
{
    if (runLoop == gRunLoop) return;
    CVSTGUITimer::detachAllFromRunLoop();
    gRunLoop = runLoop;
    CVSTGUITimer::attachAllToRunLoop();
}
IPlatformRunLoop* getRunLoop() { return gRunLoop; }
} // namespace Platform

CVSTGUITimer::CVSTGUITimer(CBaseObject* object, uint32_t time, bool doStart)
    : fireTime(time), timerObject(object)
{
    if (doStart) start();
}

CVSTGUITimer::CVSTGUITimer(const CallbackFunc& f, uint32_t time, bool doStart) : fireTime(time), callback(f)
{
    if (doStart) start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::start()
{
    if (running) return true;
    running = true;
    runningTimers().push_back(this);
    attach();
    return true;
}

bool CVSTGUITimer::stop()
{
    if (!running) return false;
    running = false;
    auto& list = runningTimers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    detach();
    return true;
}

bool CVSTGUITimer::setFireTime(uint32_t t)
{
    // A zero interval is refused and the previous fire time kept.
    if (t == 0) return false;
    fireTime = t;
    if (running) {
        // A running timer is re-registered so the new interval takes effect.
        detach();
        attach();
    }
    return true;
}

void CVSTGUITimer::attach()
{
    if (attachedTo || !gRunLoop) return;
    timerId = gRunLoop->startTimer(fireTime, this);
    // A zero id counts as failure and leaves the timer unattached; a later attach, such as one
    // made by setRunLoop, tries again.
    if (timerId != 0) attachedTo = gRunLoop;
}

void CVSTGUITimer::detach()
{
    // Stops the timer on the loop that registered it, even if the current run loop has changed
    // since.
    if (attachedTo) attachedTo->stopTimer(timerId);
    attachedTo = nullptr;
    timerId = 0;
}

void CVSTGUITimer::attachAllToRunLoop()
{
    // Iterates over a copy of the list, so start or stop calls made during the loop cannot
    // invalidate the iteration.
    auto list = runningTimers();
    for (CVSTGUITimer* t : list) t->attach();
}

void CVSTGUITimer::detachAllFromRunLoop()
{
    auto list = runningTimers();
    for (CVSTGUITimer* t : list) t->detach();
}

void CVSTGUITimer::onTimer()
{
    if (!running) return;
    // The callback may drop the last reference to this timer.
    SharedPointer<CVSTGUITimer> hold(this);
    if (callback)
        callback(this);
    else if (timerObject) {
        SharedPointer<CBaseObject> target(timerObject);
        target->notify(this, kMsgTimer);
    }
}

} // namespace VSTGUI
