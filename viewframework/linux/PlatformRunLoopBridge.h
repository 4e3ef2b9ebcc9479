#pragma once
// Serves the view layer's timers (CVSTGUITimer: the editor's idle tick, the
// wheel's edit timer) and descriptor watches from a Linux::RunLoop, that is
// from the host's own run loop. Every attached editor installs one; the most
// recent one serves the whole layer, and when it goes the next one still
// installed takes over its running timers.

#include "viewframework/linux/RunLoop.h"
#include "viewframework/platform/IPlatformRunLoop.h"

#include <memory>
#include <vector>

namespace VSTGUI {
namespace Linux {

class PlatformRunLoopBridge final : public Platform::IPlatformRunLoop {
public:
    explicit PlatformRunLoopBridge(std::shared_ptr<RunLoop> loop);
    ~PlatformRunLoopBridge() override;
    PlatformRunLoopBridge(const PlatformRunLoopBridge&) = delete;
    PlatformRunLoopBridge& operator=(const PlatformRunLoopBridge&) = delete;

    // Makes this the layer's run loop (moving running timers onto it).
    void install();
    // Hands the layer to the previous bridge still installed, or to none.
    void uninstall();

    uint64_t startTimer(uint32_t intervalMs, Platform::ITimerHandler* handler) override;
    void stopTimer(uint64_t timerId) override;
    bool registerFileDescriptor(int fd, Platform::IFileDescriptorHandler* handler) override;
    void unregisterFileDescriptor(Platform::IFileDescriptorHandler* handler) override;

    size_t activeTimers() const { return timers.size(); }

private:
    struct Timer;
    struct Watch;
    std::shared_ptr<RunLoop> loop;
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::unique_ptr<Watch>> watches;
    uint64_t nextId = 1;
};

} // namespace Linux
} // namespace VSTGUI
