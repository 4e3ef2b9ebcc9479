/*
 * Opens addresses by starting xdg-open as a child process and keeps every child until it has
 * exited, so none is left unreaped. A single static LaunchedPrograms holds the children and at
 * most one loop, whose repeating timer polls them. Launching reaps first, starts the child, then
 * makes sure a timer is running. The timer stops once nothing is left. When the watching loop
 * shuts down, the timer moves to any other active bound loop, or waits for the next launch.
 */
#include "viewframework/UrlLauncher.h"

#include "viewframework/linux/ChildProcess.h"
#include "viewframework/linux/RunLoop.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace VSTGUI {

namespace {

constexpr uint64_t kReapIntervalMs = 200;
constexpr size_t kMaxAddress = 8192;

using Linux::ChildProcess;
using Linux::RunLoop;

// Every program launched and not yet reaped, with the loop whose timer
// reaps them. When that loop shuts down (the editor closed) the list moves
// to another open editor's loop, or waits for the next launch.
class LaunchedPrograms final : private Linux::ITimerHandler, private Linux::IRunLoopClient {
public:
    static LaunchedPrograms& instance()
    {
        static LaunchedPrograms programs;
        return programs;
    }

    bool launch(std::shared_ptr<RunLoop> runLoop, const std::string& address)
    {
        // Reaping here keeps the list short even when no timer has been running.
        reap();
        auto child = std::make_unique<ChildProcess>();
        if (!child->start({"xdg-open", address}, ChildProcess::Output::Discard)) return false;
        children.push_back(std::move(child));
        // If a loop is already active and watching, it also reaps this child and `runLoop` is
        // unused.
        watchWith(std::move(runLoop));
        return true;
    }

    size_t pending()
    {
        reap();
        return children.size();
    }

    ~LaunchedPrograms()
    {
        // Module exit: take what has finished, leave the rest running.
        reap();
        for (auto& c : children) c->abandon();
        if (loop) {
            loop->unregisterTimer(this);
            loop->removeClient(this);
        }
    }

private:
    // Drops each child whose poll reports that it exited.
    void reap()
    {
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const std::unique_ptr<ChildProcess>& c) { return c->poll(); }),
                       children.end());
    }

    void watchWith(std::shared_ptr<RunLoop> runLoop)
    {
        // A loop that is still active keeps the job. A shut-down loop falls through and is
        // dropped.
        if (loop && loop->active()) return;
        stopWatching();
        // No timer is started while there is nothing to reap.
        if (!runLoop || !runLoop->active() || children.empty()) return;
        if (!runLoop->registerTimer(kReapIntervalMs, this)) return;
        // The loop is kept only after its timer was accepted.
        loop = std::move(runLoop);
        loop->addClient(this);
    }

    void stopWatching()
    {
        if (!loop) return;
        auto l = std::move(loop);
        loop = nullptr;
        l->unregisterTimer(this);
        l->removeClient(this);
    }

    void onTimer() override
    {
        reap();
        // The next launch starts the timer again.
        if (children.empty()) stopWatching();
    }

    void runLoopShutdown() override
    {
        // The loop has already taken back the timer and the client entry, so only the pointer is
        // cleared here.
        loop = nullptr;
        reap();
        watchWith(RunLoop::anyActive());
    }

    std::vector<std::unique_ptr<ChildProcess>> children;
    std::shared_ptr<RunLoop> loop;
};

} // namespace

bool UrlLauncher::acceptable(const std::string& address)
{
    if (address.empty() || address.size() > kMaxAddress) return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F) return false;
    for (const char* scheme : {"file://", "http://", "https://"}) {
        const std::string s = scheme;
        if (address.size() > s.size() && address.compare(0, s.size(), s) == 0) return true;
    }
    return false;
}

bool UrlLauncher::open(const CFrame* frame, const std::string& address)
{
    if (!acceptable(address)) return false;
    // The frame serves only as the key for the binding lookup.
    auto loop = RunLoop::forOwner(frame);
    if (!loop || !loop->active()) return false;
    return LaunchedPrograms::instance().launch(std::move(loop), address);
}

size_t UrlLauncher::pendingCount() { return LaunchedPrograms::instance().pending(); }

} // namespace VSTGUI
