// The run loop the VST2 adapter gives the editor: timers run when due and
// once per service however late, readable descriptors reach their handler,
// handlers unregistered by another callback are not called, and every
// reference taken is given back.
#include "vst2/EditorRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

using namespace Steinberg;
using Larkvane::Vst2::EditorRunLoop;
using namespace std::chrono_literals;

namespace {

// Counts its calls and its references.
class Handler : public Linux::ITimerHandler, public Linux::IEventHandler {
public:
    void PLUGIN_API onTimer() override
    {
        ++timerCalls;
        if (loop != nullptr && victim != nullptr) loop->unregisterTimer(victim);
    }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
        ++fdCalls;
        char byte;
        (void)::read(fd, &byte, 1);
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

    int refs = 1;
    int timerCalls = 0;
    int fdCalls = 0;
    EditorRunLoop* loop = nullptr;
    Linux::ITimerHandler* victim = nullptr;
};

TEST(EditorRunLoop, TimersRunWhenDueOncePerService)
{
    EditorRunLoop loop;
    Handler handler;
    // The timer's first due time is taken from the clock inside registerTimer;
    // bracketing that call keeps the test exact however slow the machine is.
    const auto before = EditorRunLoop::Clock::now();
    ASSERT_EQ(loop.registerTimer(&handler, 30), kResultTrue);
    const auto start = EditorRunLoop::Clock::now();
    EXPECT_EQ(handler.refs, 2);
    loop.service(before + 29ms);
    EXPECT_EQ(handler.timerCalls, 0);
    loop.service(start + 31ms);
    EXPECT_EQ(handler.timerCalls, 1);
    loop.service(start + 32ms);
    EXPECT_EQ(handler.timerCalls, 1);
    // An idle that comes a second late runs the timer once, not 33 times.
    loop.service(start + 1031ms);
    EXPECT_EQ(handler.timerCalls, 2);
    EXPECT_EQ(loop.unregisterTimer(&handler), kResultTrue);
    EXPECT_EQ(handler.refs, 1);
    loop.service(start + 5s);
    EXPECT_EQ(handler.timerCalls, 2);
    EXPECT_EQ(loop.unregisterTimer(&handler), kResultFalse);
}

TEST(EditorRunLoop, RefusesEmptyRegistrations)
{
    EditorRunLoop loop;
    Handler handler;
    EXPECT_EQ(loop.registerTimer(nullptr, 10), kInvalidArgument);
    EXPECT_EQ(loop.registerTimer(&handler, 0), kInvalidArgument);
    EXPECT_EQ(loop.registerEventHandler(nullptr, 0), kInvalidArgument);
    EXPECT_EQ(loop.registerEventHandler(&handler, -1), kInvalidArgument);
    EXPECT_EQ(handler.refs, 1);
}

TEST(EditorRunLoop, ReadableDescriptorReachesItsHandler)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EditorRunLoop loop;
    Handler handler;
    ASSERT_EQ(loop.registerEventHandler(&handler, fds[0]), kResultTrue);
    loop.service();
    EXPECT_EQ(handler.fdCalls, 0) << "nothing to read yet";
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.service();
    EXPECT_EQ(handler.fdCalls, 1);
    loop.service();
    EXPECT_EQ(handler.fdCalls, 1);
    loop.clear();
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(loop.eventHandlerCount(), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(EditorRunLoop, HandlerUnregisteredByAnotherIsNotCalled)
{
    EditorRunLoop loop;
    Handler first, second;
    first.loop = &loop;
    first.victim = &second;
    loop.registerTimer(&first, 10);
    loop.registerTimer(&second, 10);
    const auto start = EditorRunLoop::Clock::now();
    loop.service(start + 20ms);
    EXPECT_EQ(first.timerCalls, 1);
    EXPECT_EQ(second.timerCalls, 0);
    EXPECT_EQ(second.refs, 1);
    EXPECT_EQ(loop.timerCount(), 1u);
    loop.clear();
    EXPECT_EQ(first.refs, 1);
}

} // namespace
