// The address launcher: xdg-open started without a shell and never waited
// for, reaped on later run-loop ticks, handed to another editor's run loop
// when its own goes away; addresses that are not plain file or web
// addresses are refused.

#include "platform_stub_programs.h"

#include "sdklayer/vstguieditor/HostRunLoop.h"
#include "tools/editorhost/PollRunLoop.h"
#include "viewframework/UrlLauncher.h"
#include "viewframework/linux/RunLoop.h"

#include <gtest/gtest.h>

using platformtest::StubPrograms;
using VSTGUI::UrlLauncher;
using VSTGUI::Linux::RunLoop;

namespace {

struct BoundLoop {
    explicit BoundLoop(const void* key) : owner(key) { RunLoop::bind(owner, loop); }
    ~BoundLoop()
    {
        loop->shutdown();
        RunLoop::unbind(owner);
    }
    const VSTGUI::CFrame* frame() const { return static_cast<const VSTGUI::CFrame*>(owner); }
    const void* owner;
    Steinberg::IPtr<Larkvane::PollRunLoop> host = Steinberg::owned(new Larkvane::PollRunLoop());
    std::shared_ptr<Larkvane::HostRunLoop> loop = Larkvane::HostRunLoop::create(host);
};

} // namespace

TEST(UrlLauncher, RefusesAnythingButPlainFileAndWebAddresses)
{
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"file:///usr/share/doc/KVX7/manual.html", true},
        {"https://larkvane.example/kvx7", true},
        {"http://localhost:8080/a?b=c", true},
        {"", false},
        {"file://", false},
        {"--help", false},
        {"-file:///x", false},
        {"javascript:alert(1)", false},
        {"/usr/share/doc/manual.html", false},
        {"file:///a b.html", false},
        {"https://x/\n--version", false},
        {"ftp://example.org/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlLauncher::acceptable(c.address), c.accepted) << c.address;
}

TEST(UrlLauncher, StartsWithoutWaitingAndReapsOnLaterTicks)
{
    StubPrograms stubs;
    stubs.add("xdg-open");
    // xdg-open cannot finish before the test lets it.
    stubs.set("xdg-open", "hold", "");
    int key = 0;
    BoundLoop editor(&key);

    const std::string address = "file:///tmp/$(touch%20pwned)/manual.html";
    ASSERT_TRUE(UrlLauncher::open(editor.frame(), address));
    EXPECT_FALSE(stubs.finished("xdg-open")) << "open waited for the child";
    EXPECT_EQ(UrlLauncher::pendingCount(), 1u);
    stubs.clear("xdg-open", "hold");
    ASSERT_TRUE(editor.host->runUntil([] { return UrlLauncher::pendingCount() == 0; }, 5000));
    EXPECT_TRUE(stubs.finished("xdg-open"));
    EXPECT_EQ(stubs.lastArguments("xdg-open"), (std::vector<std::string>{"xdg-open", address}));
    // Once nothing is pending the reaping timer goes too.
    EXPECT_TRUE(editor.host->runUntil([&] { return editor.host->timerCount() == 0; }, 5000));

    // Refused addresses and frames without a run loop start nothing.
    int other = 0;
    EXPECT_FALSE(UrlLauncher::open(static_cast<const VSTGUI::CFrame*>(static_cast<const void*>(&other)),
                                   "https://example.org/"));
    EXPECT_FALSE(UrlLauncher::open(editor.frame(), "--version"));
    EXPECT_EQ(UrlLauncher::pendingCount(), 0u);
}

TEST(UrlLauncher, ProgramStillRunningWhenItsEditorClosesIsReapedByAnother)
{
    StubPrograms stubs;
    stubs.add("xdg-open");
    stubs.set("xdg-open", "sleep", "2");
    int first = 0, second = 0;
    auto closing = std::make_unique<BoundLoop>(&first);
    BoundLoop staying(&second);
    ASSERT_TRUE(UrlLauncher::open(closing->frame(), "https://example.org/"));
    closing.reset(); // the editor closes while xdg-open still runs
    EXPECT_EQ(UrlLauncher::pendingCount(), 1u);
    ASSERT_TRUE(staying.host->runUntil([] { return UrlLauncher::pendingCount() == 0; }, 5000));
}

TEST(UrlLauncher, MissingProgramIsReported)
{
    StubPrograms stubs; // no xdg-open anywhere on PATH
    int key = 0;
    BoundLoop editor(&key);
    EXPECT_FALSE(UrlLauncher::open(editor.frame(), "https://example.org/"));
    EXPECT_EQ(UrlLauncher::pendingCount(), 0u);
    EXPECT_EQ(editor.host->timerCount(), 0u);
}
