/*
 * Adapts the view layer's timer and descriptor calls onto a Linux RunLoop. Each started timer or
 * watched descriptor gets its own small adapter object that the bridge owns and registers with the
 * loop as the handler; the adapter forwards each tick or readiness to the layer's handler. The
 * loop knows each registration by the adapter's address, so an adapter is always unregistered
 * before it is destroyed. A static list records installed bridges in install order, and the last
 * one installed is the one the layer uses.
 */
#include "viewframework/linux/PlatformRunLoopBridge.h"

#include <algorithm>

namespace VSTGUI {
namespace Linux {

namespace {
// Installed bridges, most recent last; install removes this bridge before appending it, so each
// bridge appears at most once.
std::vector<PlatformRunLoopBridge*>& installed()
{
    static std::vector<PlatformRunLoopBridge*> list;
    return list;
}
} // namespace

// The layer stops a timer by `id`, while the loop knows it only by this object's address.
struct PlatformRunLoopBridge::Timer final : ITimerHandler {
    uint64_t id;
    Platform::ITimerHandler* handler;
    void onTimer() override { handler->onTimer(); }
};

struct PlatformRunLoopBridge::Watch final : IEventHandler {
    int fd;
    Platform::IFileDescriptorHandler* handler;
    void onEvent() override { handler->onFileDescriptorReady(fd); }
};

PlatformRunLoopBridge::PlatformRunLoopBridge(std::shared_ptr<RunLoop> runLoop) : loop(std::move(runLoop)) {}

// The timers and watches still held are taken back from the loop before the adapters are
// destroyed, so the loop never keeps a pointer to a freed adapter. Unregistering a handler the
// loop no longer holds just returns false.
PlatformRunLoopBridge::~PlatformRunLoopBridge()
{
    uninstall();
    for (auto& t : timers) loop->unregisterTimer(t.get());
    for (auto& w : watches) loop->unregisterEventHandler(w.get());
}

void PlatformRunLoopBridge::install()
{
    auto& list = installed();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.push_back(this);
    Platform::setRunLoop(this);
}

void PlatformRunLoopBridge::uninstall()
{
    auto& list = installed();
    // If this bridge is the layer's current loop, the layer falls back to the last bridge still
    // installed: after installing A and then B, uninstalling B gives A. A bridge that was neither
    // current nor installed keeps its timers.
    const bool wasInstalled = std::find(list.begin(), list.end(), this) != list.end();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (Platform::getRunLoop() == this)
        Platform::setRunLoop(list.empty() ? nullptr : list.back());
    else if (!wasInstalled)
        return;
    // Timers that still point here (the layer kept one running) are moved
    // off by setRunLoop above; anything left is taken back now.
    for (auto& t : timers) loop->unregisterTimer(t.get());
    timers.clear();
}

uint64_t PlatformRunLoopBridge::startTimer(uint32_t intervalMs, Platform::ITimerHandler* handler)
{
    // Zero is the failure value; ids start at 1, so zero never names a timer.
    if (!handler || intervalMs == 0) return 0;
    auto timer = std::make_unique<Timer>();
    timer->id = nextId;
    timer->handler = handler;
    // On refusal the adapter is freed and `nextId` stays unchanged.
    if (!loop->registerTimer(intervalMs, timer.get())) return 0;
    timers.push_back(std::move(timer));
    return nextId++;
}

void PlatformRunLoopBridge::stopTimer(uint64_t timerId)
{
    auto it =
        std::find_if(timers.begin(), timers.end(), [timerId](const auto& t) { return t->id == timerId; });
    // Unknown or already stopped ids are ignored.
    if (it == timers.end()) return;
    loop->unregisterTimer(it->get());
    timers.erase(it);
}

bool PlatformRunLoopBridge::registerFileDescriptor(int fd, Platform::IFileDescriptorHandler* handler)
{
    if (!handler || fd < 0) return false;
    auto watch = std::make_unique<Watch>();
    watch->fd = fd;
    watch->handler = handler;
    // Each watch is a new adapter, so one layer handler can watch several descriptors without the
    // loop seeing a duplicate.
    if (!loop->registerEventHandler(fd, watch.get())) return false;
    watches.push_back(std::move(watch));
    return true;
}

void PlatformRunLoopBridge::unregisterFileDescriptor(Platform::IFileDescriptorHandler* handler)
{
    // Every watch of this handler is removed; erase returns the next iterator.
    for (auto it = watches.begin(); it != watches.end();) {
        if ((*it)->handler == handler) {
            loop->unregisterEventHandler(it->get());
            it = watches.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Linux
} // namespace VSTGUI
