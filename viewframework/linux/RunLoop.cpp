/*
 * Mirrors every registration made at the host in its own lists, so that shutdown can take all of
 * them back without help from the host. A registration is checked, then passed to the host, and
 * recorded only when the host accepted it. An unregistration reaches the host only for handlers
 * found in the lists. A separate static table maps owner addresses to shared loops for lookup by
 * other parts of the view layer.
 */
#include "viewframework/linux/RunLoop.h"

#include <algorithm>
#include <utility>

namespace VSTGUI {
namespace Linux {

namespace {

template <typename T>
bool contains(const std::vector<T*>& list, T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes the first match only. The lists never hold duplicates, because registration refuses a
// handler that is already present.
template <typename T>
bool erase(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Owners and their loops. Only the user-interface thread touches these, but
// two plug-in instances may each have editors open, so it is a list.
struct Binding {
    // Compared by address only and never dereferenced.
    const void* owner;
    std::shared_ptr<RunLoop> loop;
};
std::vector<Binding>& bindings()
{
    static std::vector<Binding> list;
    return list;
}

} // namespace

RunLoop::~RunLoop() = default;

bool RunLoop::registerEventHandler(int fd, IEventHandler* handler)
{
    if (isShutDown || !handler || fd < 0 || contains(eventHandlers, handler)) return false;
    if (!hostRegisterEventHandler(fd, handler)) return false;
    eventHandlers.push_back(handler);
    return true;
}

bool RunLoop::unregisterEventHandler(IEventHandler* handler)
{
    // A handler that was never registered, or was already taken back, is not passed to the host.
    if (!erase(eventHandlers, handler)) return false;
    hostUnregisterEventHandler(handler);
    return true;
}

bool RunLoop::registerTimer(uint64_t intervalMs, ITimerHandler* handler)
{
    if (isShutDown || !handler || contains(timers, handler)) return false;
    // An interval of zero is raised to 1 ms, so the host never gets a zero interval.
    if (!hostRegisterTimer(intervalMs == 0 ? 1 : intervalMs, handler)) return false;
    timers.push_back(handler);
    return true;
}

bool RunLoop::unregisterTimer(ITimerHandler* handler)
{
    if (!erase(timers, handler)) return false;
    hostUnregisterTimer(handler);
    return true;
}

void RunLoop::shutdown()
{
    if (isShutDown) return;
    // The flag is set first, so any registration attempted by a client during its reaction is
    // refused.
    isShutDown = true;
    // Keep this object alive while clients react.
    auto self = weak_from_this().lock();
    while (!eventHandlers.empty()) {
        IEventHandler* h = eventHandlers.back();
        eventHandlers.pop_back();
        hostUnregisterEventHandler(h);
    }
    while (!timers.empty()) {
        ITimerHandler* t = timers.back();
        timers.pop_back();
        hostUnregisterTimer(t);
    }
    // A client may remove itself (or others) while it reacts.
    while (!clients.empty()) {
        // Popped before the call, so a client that removes itself finds nothing to remove. The
        // loop re-checks emptiness on each pass, so clients removed by another client are skipped,
        // and any client added meanwhile is told as well.
        IRunLoopClient* c = clients.back();
        clients.pop_back();
        c->runLoopShutdown();
    }
    // Anything registered by a client during its reaction was refused.
}

void RunLoop::addClient(IRunLoopClient* client)
{
    if (client && !contains(clients, client)) clients.push_back(client);
}

void RunLoop::removeClient(IRunLoopClient* client) { erase(clients, client); }

void RunLoop::bind(const void* owner, std::shared_ptr<RunLoop> loop)
{
    // Unbinding first keeps at most one binding per owner; a null owner or loop only clears.
    unbind(owner);
    if (owner && loop) bindings().push_back({owner, std::move(loop)});
}

void RunLoop::unbind(const void* owner)
{
    auto& list = bindings();
    list.erase(
        std::remove_if(list.begin(), list.end(), [owner](const Binding& b) { return b.owner == owner; }),
        list.end());
}

std::shared_ptr<RunLoop> RunLoop::forOwner(const void* owner)
{
    // The returned loop may already be shut down; callers check `active`.
    for (const auto& b : bindings())
        if (b.owner == owner) return b.loop;
    return nullptr;
}

std::shared_ptr<RunLoop> RunLoop::anyActive()
{
    // The first active loop in binding order.
    for (const auto& b : bindings())
        if (b.loop && b.loop->active()) return b.loop;
    return nullptr;
}

} // namespace Linux
} // namespace VSTGUI
