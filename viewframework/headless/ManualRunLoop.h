#pragma once
// A run loop driven by hand: time moves only in advance(), which fires due
// timers in time order. Installs itself as the current run loop while alive.

#include "../platform/IPlatformRunLoop.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VSTGUI {

class ManualRunLoop : public Platform::IPlatformRunLoop {
public:
    ManualRunLoop();
    ~ManualRunLoop() override;

    uint64_t startTimer(uint32_t intervalMs, Platform::ITimerHandler* handler) override;
    void stopTimer(uint64_t timerId) override;
    bool registerFileDescriptor(int fd, Platform::IFileDescriptorHandler* handler) override;
    void unregisterFileDescriptor(Platform::IFileDescriptorHandler* handler) override;

    void advance(uint64_t milliseconds);
    uint64_t now() const { return clock; }
    size_t activeTimers() const;

private:
    struct Timer {
        uint64_t id;
        uint32_t interval;
        uint64_t due;
        Platform::ITimerHandler* handler;
    };
    std::vector<Timer> timers;
    uint64_t clock = 0;
    uint64_t nextId = 1;
    Platform::IPlatformRunLoop* previous;
};

} // namespace VSTGUI
