/*
 * Adapts VSTGUI's Linux run-loop callbacks to the host's IRunLoop. Each registered VSTGUI event
 * handler or timer is wrapped in a reference-counted link that the host calls, and the link
 * forwards to its VSTGUI target. The adapter keeps a reference to each link until that link is
 * unregistered. Links are found by their handler pointer, and unregistering clears the link's
 * target before telling the host, so a late host call does nothing.
 */
#include "sdklayer/vstguieditor/HostRunLoop.h"

#include "sdklayer/plugin/HostCallGuard.h"

#include <algorithm>

using namespace Steinberg;

namespace Larkvane {

class HostRunLoop::EventLink final : public Linux::IEventHandler {
public:
    explicit EventLink(VSTGUI::Linux::IEventHandler* handler) : target(handler) { FUNKNOWN_CTOR }
    virtual ~EventLink() { FUNKNOWN_DTOR }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
    {
        // The host calls in from its loop: nothing may throw back into it.
        hostCallOr(0, [&] {
            // A null target means the link was refused or unregistered, so the call is dropped.
            if (target) target->onEvent();
            return 0;
        });
    }
    VSTGUI::Linux::IEventHandler* target;
    DECLARE_FUNKNOWN_METHODS
};
IMPLEMENT_FUNKNOWN_METHODS(HostRunLoop::EventLink, Linux::IEventHandler, Linux::IEventHandler::iid)

class HostRunLoop::TimerLink final : public Linux::ITimerHandler {
public:
    explicit TimerLink(VSTGUI::Linux::ITimerHandler* handler) : target(handler) { FUNKNOWN_CTOR }
    virtual ~TimerLink() { FUNKNOWN_DTOR }
    void PLUGIN_API onTimer() override
    {
        hostCallOr(0, [&] {
            if (target) target->onTimer();
            return 0;
        });
    }
    VSTGUI::Linux::ITimerHandler* target;
    DECLARE_FUNKNOWN_METHODS
};
IMPLEMENT_FUNKNOWN_METHODS(HostRunLoop::TimerLink, Linux::ITimerHandler, Linux::ITimerHandler::iid)

std::shared_ptr<HostRunLoop> HostRunLoop::create(Linux::IRunLoop* hostLoop)
{
    // Without a host loop no adapter is made, and the caller gets null.
    if (!hostLoop) return nullptr;
    return std::shared_ptr<HostRunLoop>(new HostRunLoop(hostLoop));
}

HostRunLoop::HostRunLoop(Linux::IRunLoop* loop) : hostLoop(loop) {}

HostRunLoop::~HostRunLoop() { shutdown(); }

bool HostRunLoop::hostRegisterEventHandler(int fd, VSTGUI::Linux::IEventHandler* handler)
{
    // owned adopts the new link's first reference, so this local pointer holds it.
    IPtr<EventLink> link = owned(new EventLink(handler));
    if (hostLoop->registerEventHandler(link, fd) != kResultOk) {
        // If the host kept a reference despite refusing, clearing the target stops it from
        // reaching the handler. The link goes when this local pointer does.
        link->target = nullptr;
        return false;
    }
    eventLinks.push_back(link);
    return true;
}

void HostRunLoop::hostUnregisterEventHandler(VSTGUI::Linux::IEventHandler* handler)
{
    // Only the first link for this handler is removed, so a handler registered twice needs two
    // calls.
    auto it = std::find_if(eventLinks.begin(), eventLinks.end(),
                           [handler](const IPtr<EventLink>& l) { return l->target == handler; });
    if (it == eventLinks.end()) return;
    // The local copy keeps the link alive after erase while the host drops it. Because the target
    // is already cleared, no call reaches the handler during or after unregistering.
    IPtr<EventLink> link = *it;
    eventLinks.erase(it);
    link->target = nullptr;
    hostLoop->unregisterEventHandler(link);
}

bool HostRunLoop::hostRegisterTimer(uint64_t intervalMs, VSTGUI::Linux::ITimerHandler* handler)
{
    IPtr<TimerLink> link = owned(new TimerLink(handler));
    if (hostLoop->registerTimer(link, intervalMs) != kResultOk) {
        link->target = nullptr;
        return false;
    }
    timerLinks.push_back(link);
    return true;
}

void HostRunLoop::hostUnregisterTimer(VSTGUI::Linux::ITimerHandler* handler)
{
    auto it = std::find_if(timerLinks.begin(), timerLinks.end(),
                           [handler](const IPtr<TimerLink>& l) { return l->target == handler; });
    if (it == timerLinks.end()) return;
    // Same order as for event handlers: keep a copy, erase, clear the target, then tell the host.
    IPtr<TimerLink> link = *it;
    timerLinks.erase(it);
    link->target = nullptr;
    hostLoop->unregisterTimer(link);
}

} // namespace Larkvane
