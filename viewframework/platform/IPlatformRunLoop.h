#pragma once
// The run loop the view layer's timers and file descriptors are served by.
// On Linux the platform backend implements it over the host's run loop;
// tests use headless/ManualRunLoop. Everything runs on the UI thread.

#include <cstdint>

namespace VSTGUI {
namespace Platform {

class ITimerHandler {
public:
    virtual ~ITimerHandler() = default;
    virtual void onTimer() = 0;
};

class IFileDescriptorHandler {
public:
    virtual ~IFileDescriptorHandler() = default;
    // The descriptor is readable (or hung up).
    virtual void onFileDescriptorReady(int fd) = 0;
};

class IPlatformRunLoop {
public:
    virtual ~IPlatformRunLoop() = default;
    // Calls handler every intervalMs until stopTimer; returns an id other than
    // 0, or 0 when the run loop cannot take the timer.
    virtual uint64_t startTimer(uint32_t intervalMs, ITimerHandler* handler) = 0;
    virtual void stopTimer(uint64_t timerId) = 0;
    virtual bool registerFileDescriptor(int fd, IFileDescriptorHandler* handler) = 0;
    virtual void unregisterFileDescriptor(IFileDescriptorHandler* handler) = 0;
};

// The run loop in use (null: none yet). Setting a new one moves every running
// CVSTGUITimer onto it; timers started while none is set wait for one.
void setRunLoop(IPlatformRunLoop* runLoop);
IPlatformRunLoop* getRunLoop();

} // namespace Platform
} // namespace VSTGUI
