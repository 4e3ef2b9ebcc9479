#pragma once
// The host's run loop as the view layer sees it on Linux: file-descriptor
// handlers and repeating timers, all called on the user-interface thread.
// An adapter over the host's own interface derives from RunLoop; RunLoop
// keeps track of every registration so that `shutdown` can take all of them
// back at once when the editor goes, and tells its clients (a dialog still
// open, a launched program not yet reaped) so they can stop or move on.

#include <cstdint>
#include <memory>
#include <vector>

namespace VSTGUI {
namespace Linux {

class IEventHandler {
public:
    // Called whenever the descriptor may be readable. Hosts may also call it
    // when nothing is waiting: handlers only read what is there, never block.
    virtual void onEvent() = 0;

protected:
    ~IEventHandler() = default;
};

class ITimerHandler {
public:
    virtual void onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

class IRunLoopClient {
public:
    // The run loop is going away: unregister nothing (it is done already),
    // stop or hand over any work that waited on it.
    virtual void runLoopShutdown() = 0;

protected:
    ~IRunLoopClient() = default;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    virtual ~RunLoop();

    // False when the loop is shut down, the handler is null or already
    // registered, or the host refuses.
    bool registerEventHandler(int fd, IEventHandler* handler);
    bool unregisterEventHandler(IEventHandler* handler);
    bool registerTimer(uint64_t intervalMs, ITimerHandler* handler);
    bool unregisterTimer(ITimerHandler* handler);

    // Unregisters every handler and timer at the host, then tells every
    // client. Later registrations are refused. Safe to call twice.
    void shutdown();
    bool active() const { return !isShutDown; }
    // Handlers and timers registered now (tests check that none are left).
    size_t registrationCount() const { return eventHandlers.size() + timers.size(); }

    void addClient(IRunLoopClient* client);
    void removeClient(IRunLoopClient* client);

    // The run loop that serves an owner (an editor's frame): bound by the
    // editor glue while attached, looked up by the pieces that need it.
    static void bind(const void* owner, std::shared_ptr<RunLoop> loop);
    static void unbind(const void* owner);
    static std::shared_ptr<RunLoop> forOwner(const void* owner);
    // Any bound loop that is still active, for work that outlives the owner
    // it started under.
    static std::shared_ptr<RunLoop> anyActive();

protected:
    virtual bool hostRegisterEventHandler(int fd, IEventHandler* handler) = 0;
    virtual void hostUnregisterEventHandler(IEventHandler* handler) = 0;
    virtual bool hostRegisterTimer(uint64_t intervalMs, ITimerHandler* handler) = 0;
    virtual void hostUnregisterTimer(ITimerHandler* handler) = 0;

private:
    std::vector<IEventHandler*> eventHandlers;
    std::vector<ITimerHandler*> timers;
    std::vector<IRunLoopClient*> clients;
    bool isShutDown = false;
};

} // namespace Linux
} // namespace VSTGUI
