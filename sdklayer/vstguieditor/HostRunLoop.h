#pragma once
// The view layer's run loop on top of the host's Steinberg::Linux::IRunLoop.
// Each handler of ours reaches the host through a small counted link object;
// unregistering cuts the link first, so a host that still calls a link it
// holds reaches nothing.

#include "viewframework/linux/RunLoop.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/base/smartpointer.h"

#include <memory>
#include <vector>

namespace Larkvane {

class HostRunLoop final : public VSTGUI::Linux::RunLoop {
public:
    // Null when hostLoop is null.
    static std::shared_ptr<HostRunLoop> create(Steinberg::Linux::IRunLoop* hostLoop);
    ~HostRunLoop() override;

    Steinberg::Linux::IRunLoop* host() const { return hostLoop.get(); }

    class EventLink;
    class TimerLink;

protected:
    bool hostRegisterEventHandler(int fd, VSTGUI::Linux::IEventHandler* handler) override;
    void hostUnregisterEventHandler(VSTGUI::Linux::IEventHandler* handler) override;
    bool hostRegisterTimer(uint64_t intervalMs, VSTGUI::Linux::ITimerHandler* handler) override;
    void hostUnregisterTimer(VSTGUI::Linux::ITimerHandler* handler) override;

private:
    explicit HostRunLoop(Steinberg::Linux::IRunLoop* hostLoop);

    Steinberg::IPtr<Steinberg::Linux::IRunLoop> hostLoop;
    std::vector<Steinberg::IPtr<EventLink>> eventLinks;
    std::vector<Steinberg::IPtr<TimerLink>> timerLinks;
};

} // namespace Larkvane
