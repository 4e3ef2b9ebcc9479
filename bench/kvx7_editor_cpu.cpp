// kvx7-editor-cpu: what an open editor costs a host. The bundle is loaded as
// a Linux host loads it; its processor plays 10 ms blocks in real time on the
// host's run loop (silence, then -12 dBFS noise), so the meter and spectrum
// messages reach the controller at the host's rate. The editor is embedded
// in a window of the display in $DISPLAY (run it on a private Xvfb:
// tests/xvfb_run.sh kvx7-editor-cpu), served by an IRunLoop over poll(2).
//
//   kvx7-editor-cpu [--zoom PERCENT] [--seconds S] [--bundle PATH]
//
// Reports the process's CPU time per second of wall time (getrusage: every
// thread) without the editor and with it, for silence and for noise, and the
// time from createView to the first complete frame on screen: a second X
// connection on a thread of its own takes screenshots of the editor's window
// one after the other; the frame is complete at the first screenshot equal to
// the window's content once it has stopped changing. The screenshots run only
// while the first frame is measured, never during the CPU phases.

#include "tools/NoiseLoop.h"
#include "tools/editorhost/HostPlugFrame.h"
#include "tools/editorhost/HostWindow.h"
#include "tools/editorhost/PollRunLoop.h"

#include "host/HostedPlugin.h"
#include "host/ProcessingSession.h"

#include "pluginterfaces/gui/iplugview.h"

#include <xcb/xcb.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000.0;
constexpr int32 kBlock = 480; // 10 ms
constexpr Linux::TimerInterval kProcessIntervalMs = 10;

struct Options {
    std::string bundle = KVX7_DEFAULT_BUNDLE;
    int zoom = 100;
    double seconds = 10;
    bool timeline = false;
};

int usage(const char* message)
{
    std::fprintf(stderr,
                 "kvx7-editor-cpu: %s\n"
                 "usage: kvx7-editor-cpu [--zoom PERCENT] [--seconds S] [--timeline] [--bundle PATH]\n"
                 "  --zoom PERCENT   view size: 75, 100, 125, 150, 175 or 200 (default 100)\n"
                 "  --seconds S      length of each CPU phase (default 10)\n"
                 "  --timeline       lists the opening: each call's return and each change on screen\n"
                 "  --bundle PATH    the KVX7.vst3 bundle (default %s)\n",
                 message, KVX7_DEFAULT_BUNDLE);
    return 2;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeline") {
            o.timeline = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--zoom") {
            o.zoom = std::atoi(value.c_str());
            if (o.zoom < 75 || o.zoom > 200 || o.zoom % 25 != 0) return false;
        } else if (arg == "--seconds") {
            o.seconds = std::atof(value.c_str());
            if (!(o.seconds >= 1 && o.seconds <= 600)) return false;
        } else if (arg == "--bundle") {
            o.bundle = value;
        } else {
            return false;
        }
    }
    return true;
}

// Plays the processor in real time: every block due by the clock, silence
// or noise, with nothing else in the block.
class BlockClock final : public Linux::ITimerHandler {
public:
    explicit BlockClock(ProcessingSession& s) : session(s), start(Clock::now()) { FUNKNOWN_CTOR }
    virtual ~BlockClock() { FUNKNOWN_DTOR }

    void PLUGIN_API onTimer() override
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<long long>(elapsed * kSampleRate / kBlock);
        if (due - blocks > 50) blocks = due - 1;
        while (blocks < due) {
            HostProcessData& buffers = session.buffers();
            if (noisy)
                noise.copy(blocks * kBlock, kBlock, buffers.input32(0), buffers.input32(1));
            else
                for (int c = 0; c < 2; ++c) std::memset(buffers.input32(c), 0, sizeof(float) * kBlock);
            if (session.processBlock(kBlock) != kResultOk) failed = true;
            ++blocks;
        }
    }
    bool noisy = false;
    bool failed = false;
    DECLARE_FUNKNOWN_METHODS

private:
    ProcessingSession& session;
    NoiseLoop noise;
    Clock::time_point start;
    long long blocks = 0;
};
IMPLEMENT_FUNKNOWN_METHODS(BlockClock, Linux::ITimerHandler, Linux::ITimerHandler::iid)

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Percent of one core used by the process while the loop runs for `seconds`.
double measureCpu(PollRunLoop& loop, double seconds)
{
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    loop.runFor(static_cast<int>(seconds * 1000));
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    return 100.0 * (cpuSeconds() - cpu0) / wall;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Screenshots of one window on a connection of its own, as fast as the
// server serves them, each with the time its reply arrived.
class ScreenWatcher {
public:
    struct Shot {
        Clock::time_point at;
        uint64_t hash;
    };

    explicit ScreenWatcher(uint32_t w) : window(w)
    {
        connection = xcb_connect(nullptr, nullptr);
        thread = std::thread([this] { run(); });
    }
    ~ScreenWatcher()
    {
        stop();
        xcb_disconnect(connection);
    }
    void stop()
    {
        running = false;
        if (thread.joinable()) thread.join();
    }
    std::vector<Shot> shots() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return taken;
    }

private:
    void run()
    {
        while (running) {
            uint64_t hash = 0;
            if (capture(hash)) {
                std::lock_guard<std::mutex> lock(mutex);
                taken.push_back({Clock::now(), hash});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool capture(uint64_t& hash)
    {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry) return false;
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        hash = 1469598103934665603ull ^ (uint64_t(width) << 32 | uint64_t(height));
        const int band = std::max(1, (1 << 20) / (width * 4));
        for (int y = 0; y < height; y += band) {
            const int rows = std::min(band, height - y);
            auto* reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, static_cast<int16_t>(y),
                              static_cast<uint16_t>(width), static_cast<uint16_t>(rows), ~0u),
                nullptr);
            if (!reply) return false;
            const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
            const int words = xcb_get_image_data_length(reply) / 4;
            for (int i = 0; i < words; ++i) hash = (hash ^ (data[i] & 0xFFFFFFu)) * 1099511628211ull;
            std::free(reply);
        }
        return true;
    }

    uint32_t window;
    xcb_connection_t* connection = nullptr;
    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    std::vector<Shot> taken;
    std::thread thread;
};

// Milliseconds from `start` to the first screenshot equal to the last one,
// or -1 when the content never settled (the last 300 ms changed).
double firstCompleteFrame(const std::vector<ScreenWatcher::Shot>& shots, Clock::time_point start)
{
    if (shots.size() < 2) return -1;
    const ScreenWatcher::Shot& last = shots.back();
    size_t first = shots.size() - 1;
    while (first > 0 && shots[first - 1].hash == last.hash) --first;
    if (last.at - shots[first].at < std::chrono::milliseconds(300)) return -1;
    return std::chrono::duration<double, std::milli>(shots[first].at - start).count();
}

bool writePreferences(int zoom, std::string& error)
{
    char pattern[] = "/tmp/kvx7-editor-cpu-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "cannot make a temporary folder";
        return false;
    }
    const std::filesystem::path home = pattern;
    const std::filesystem::path config = home / "config";
    std::filesystem::create_directories(config / "Larkvane" / "KVX7");
    std::ofstream ini(config / "Larkvane" / "KVX7" / "KVX7.conf");
    ini << "[Graphics]\nSizePercent=" << zoom << "\n";
    // The editor reads its settings from here, never from the user's own.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return true;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "kvx7-editor-cpu: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    Options options;
    if (!parse(argc, argv, options)) return usage("bad arguments");
    std::string error;
    if (!writePreferences(options.zoom, error)) return fail(error);

    auto plugin = HostedPlugin::open(options.bundle, error);
    if (!plugin) return fail(error);
    SessionSetup setup;
    setup.channels = 2;
    setup.sampleRate = kSampleRate;
    setup.maxBlockSize = kBlock;
    setup.processMode = kRealtime;
    ProcessingSession session;
    if (!session.start(plugin->component(), plugin->processor(), setup, error)) return fail(error);

    const int width = 1200 * options.zoom / 100, height = 940 * options.zoom / 100;
    auto window = HostWindow::create(width, height, "KVX7", error);
    if (!window) return fail(error);
    auto loop = owned(new PollRunLoop());
    auto frame = owned(new HostPlugFrame(loop, window.get(), true));
    loop->watchExtra(window->fd(), [&window] { window->pump(); });
    auto clock = owned(new BlockClock(session));
    loop->registerTimer(clock, kProcessIntervalMs);

    std::printf("kvx7-editor-cpu: zoom %d %%, %.0f s per phase, load average %s\n", options.zoom,
                options.seconds, loadAverage().c_str());
    loop->runFor(1000);
    const double baseSilence = measureCpu(*loop, options.seconds);

    // Opening, as a Linux host does it, timed from createView.
    const auto opening = Clock::now();
    IPtr<IPlugView> view = owned(plugin->controller()->createView(ViewType::kEditor));
    if (!view) return fail("no editor view");
    ViewRect size;
    if (view->getSize(&size) != kResultTrue) return fail("the editor reports no size");
    view->canResize();
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return fail("the editor does not support X11 embedding");
    if (size.getWidth() != window->width() || size.getHeight() != window->height())
        window->resize(size.getWidth(), size.getHeight());
    view->setFrame(frame);
    if (view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window->id())),
                       kPlatformTypeX11EmbedWindowID) != kResultOk)
        return fail("the editor refused to attach");
    const auto attachedAt = Clock::now();
    const std::vector<uint32_t> children = window->children();
    if (children.empty()) return fail("the editor made no window");
    double firstFrame = -1;
    {
        ScreenWatcher watcher(children.front());
        loop->runFor(options.zoom > 100 ? 2500 : 1500);
        watcher.stop();
        const std::vector<ScreenWatcher::Shot> shots = watcher.shots();
        firstFrame = firstCompleteFrame(shots, opening);
        if (options.timeline) {
            auto ms = [&](Clock::time_point t) {
                return std::chrono::duration<double, std::milli>(t - opening).count();
            };
            std::printf("  attached returned at %.1f ms\n", ms(attachedAt));
            for (size_t i = 0; i < shots.size(); ++i)
                if (i == 0 || shots[i].hash != shots[i - 1].hash)
                    std::printf("  screenshot %zu at %.1f ms: content %016llx\n", i, ms(shots[i].at),
                                static_cast<unsigned long long>(shots[i].hash));
            std::printf("  %zu screenshots, the last at %.1f ms\n", shots.size(), ms(shots.back().at));
        }
    }
    const long rssOpen = residentKiB();
    const double editorSilence = measureCpu(*loop, options.seconds);
    clock->noisy = true;
    loop->runFor(1000);
    const double editorNoise = measureCpu(*loop, options.seconds);
    const long rssEnd = residentKiB();

    view->setFrame(nullptr);
    view->removed();
    view = nullptr;
    loop->runFor(1000);
    const double baseNoise = measureCpu(*loop, options.seconds);
    loop->unregisterTimer(clock);
    session.stop();
    if (clock->failed) return fail("the plug-in failed to process a block");

    std::printf("  %-34s %6.2f %% of a core\n", "host, no editor, silence", baseSilence);
    std::printf("  %-34s %6.2f %%\n", "host with editor, silence", editorSilence);
    std::printf("  %-34s %6.2f %%\n", "host, no editor, noise", baseNoise);
    std::printf("  %-34s %6.2f %%\n", "host with editor, noise", editorNoise);
    std::printf("  editor's own CPU: silence %.2f %%, noise %.2f %%\n", editorSilence - baseSilence,
                editorNoise - baseNoise);
    if (firstFrame < 0)
        std::printf("  first complete frame: the window's content did not settle\n");
    else
        std::printf("  first complete frame: %.1f ms after createView\n", firstFrame);
    std::printf("  resident memory: %ld KiB after opening, %ld KiB at the end of the noise phase\n", rssOpen,
                rssEnd);
    std::printf("  load average at the end %s\n", loadAverage().c_str());
    std::printf("RESULT zoom=%d silence=%.2f noise=%.2f first_frame_ms=%.1f\n", options.zoom,
                editorSilence - baseSilence, editorNoise - baseNoise, firstFrame);
    return 0;
}
