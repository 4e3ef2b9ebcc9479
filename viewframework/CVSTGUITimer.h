#pragma once
#include "VSTGUIBase.h"
#include "platform/IPlatformRunLoop.h"

#include <functional>

namespace VSTGUI {

// A repeating timer served by the platform run loop. The object form sends
// notify(timer, kMsgTimer) to its target; the function form calls back.
class CVSTGUITimer : public CBaseObject, private Platform::ITimerHandler {
public:
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;
    static constexpr IdStringPtr kMsgTimer = "timer fired";

    CVSTGUITimer(CBaseObject* timerObject, uint32_t fireTime = 100, bool doStart = false);
    CVSTGUITimer(const CallbackFunc& callback, uint32_t fireTime = 100, bool doStart = true);
    ~CVSTGUITimer() override;

    virtual bool start();
    virtual bool stop();
    bool setFireTime(uint32_t newFireTime);
    uint32_t getFireTime() const { return fireTime; }
    bool isRunning() const { return running; }

    // Called by the platform glue: (re)attach every running timer to the
    // current run loop, or detach them all before a run loop goes away.
    static void attachAllToRunLoop();
    static void detachAllFromRunLoop();

private:
    void onTimer() override;
    void attach();
    void detach();
    uint32_t fireTime;
    CBaseObject* timerObject = nullptr;
    CallbackFunc callback;
    bool running = false;
    uint64_t timerId = 0;
    Platform::IPlatformRunLoop* attachedTo = nullptr;
};

} // namespace VSTGUI
