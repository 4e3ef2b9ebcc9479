// kvx7-editor: opens the plug-in's editor the way a Linux VST3 host does, in
// a top-level X11 window of its own, or renders it to a PNG file without any
// display.
//
//   kvx7-editor [--refuse-resize] [--preset NAME] [--set ID=VALUE]... [--bundle PATH]
//   kvx7-editor --png FILE [--zoom PERCENT] [--preset NAME] [--set ID=VALUE]... [--bundle PATH]
//
// The bundle is loaded and its processor and controller connected as a host
// connects them; silence is processed in real time so meters and spectrum
// run. The window is the editor's parent: the view is attached with the
// "X11EmbedWindowID" platform type, served by an IRunLoop over poll(2), and
// its resize requests are accepted (or, with --refuse-resize, refused).

#include "tools/CommandLine.h"
#include "tools/PresetIo.h"
#include "tools/editorhost/HostPlugFrame.h"
#include "tools/editorhost/HostWindow.h"
#include "tools/editorhost/PollRunLoop.h"

#include "core/model/PluginIdentity.h"
#include "host/HostedPlugin.h"
#include "host/ParameterSettings.h"
#include "host/ProcessingSession.h"
#include "sdklayer/vstguieditor/IEditorSnapshot.h"

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

// 480 frames at 48000 Hz last exactly the timer interval, so each 10 ms tick of the clock falls
// due about one block.
constexpr double kSampleRate = 48000.0;
constexpr int32 kBlock = 480; // 10 ms
constexpr Linux::TimerInterval kProcessIntervalMs = 10;

// Set only by onSignal and read by the loop in showWindow. A volatile sig_atomic_t is the type a
// signal handler may write to.
volatile std::sig_atomic_t interrupted = 0;

// zoom stays 0 unless --zoom was given, and renderPicture passes it to writePng as it stands.
// zoomGiven records that the option appeared, so parseArguments can reject --zoom without --png.
struct Options {
    std::string bundle = KVX7_DEFAULT_BUNDLE;
    std::string png;
    long long zoom = 0;
    bool zoomGiven = false;
    bool refuseResize = false;
    std::string preset;
    std::vector<std::string> settings;
};

// The help text goes to stdout for --help and to stderr after a usage error.
void printUsage(FILE* to)
{
    std::fprintf(to,
                 "usage: kvx7-editor [--refuse-resize] [--preset NAME] [--set ID=VALUE]... [--bundle PATH]\n"
                 "       kvx7-editor --png FILE [--zoom PERCENT] [--preset NAME] [--set ID=VALUE]...\n"
                 "                   [--bundle PATH]\n"
                 "  without --png     opens the editor in a window, as a host embeds it\n"
                 "  --refuse-resize   the window refuses the editor's size requests\n"
                 "  --png FILE        renders the editor to FILE and exits (no display needed)\n"
                 "  --zoom PERCENT    view size for --png: 75, 100, 125, 150, 175 or 200\n"
                 "  --preset NAME     starts from the factory preset NAME\n"
                 "  --set ID=VALUE    sets parameter ID to VALUE as typed in a host (repeatable)\n"
                 "  --bundle PATH     the KVX7.vst3 bundle (default %s)\n",
                 KVX7_DEFAULT_BUNDLE);
}

// Exit code 1 is for failures at run time; main and the helpers return it directly.
int fail(const std::string& message)
{
    std::fprintf(stderr, "kvx7-editor: %s\n", message.c_str());
    return 1;
}

// Exit code 2 is for bad arguments, and the usage text follows the message.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "kvx7-editor: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// 0 when the arguments are fine, else the exit code.
int parseArguments(int argc, char** argv, Options& options)
{
    // Arguments may come in any order; checks between options wait until the loop is done. --help
    // returns -1, which main turns into exit code 0.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argv entry and advances i, so a value is never read again as an option.
        // It gives false when the option is the last argument.
        auto takeValue = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return -1;
        } else if (arg == "--png") {
            if (!takeValue(options.png) || options.png.empty()) return usageError("--png needs a file name");
        } else if (arg == "--zoom") {
            std::string text;
            long long value = 0;
            // The range and the multiple-of-25 test together leave just the six listed sizes. For
            // example, 110 is in range but 110 % 25 is 10, so it is rejected.
            if (!takeValue(text) || !parseInteger(text, 75, 200, value) || value % 25 != 0)
                return usageError("--zoom needs one of 75, 100, 125, 150, 175, 200");
            options.zoom = value;
            options.zoomGiven = true;
        } else if (arg == "--refuse-resize") {
            options.refuseResize = true;
        } else if (arg == "--preset") {
            if (!takeValue(options.preset) || options.preset.empty())
                return usageError("--preset needs a factory preset name");
        } else if (arg == "--set") {
            std::string setting;
            // The text is not checked here. resolveSetting in main parses it once the controller
            // can turn the value into a normalized one.
            if (!takeValue(setting)) return usageError("--set needs ID=VALUE");
            options.settings.push_back(setting);
        } else if (arg == "--bundle") {
            if (!takeValue(options.bundle) || options.bundle.empty())
                return usageError("--bundle needs a path");
        } else {
            return usageError("unknown argument \"" + arg + "\"");
        }
    }
    // These pairings are checked after the loop, so "--zoom 100 --png a.png" passes just as the
    // reverse order does.
    if (options.zoomGiven && options.png.empty()) return usageError("--zoom goes with --png");
    if (options.refuseResize && !options.png.empty())
        return usageError("--refuse-resize has no effect with --png");
    return 0;
}

// Edits the editor makes reach the processor in the next block, as in a host.
class EditForwarder final : public IComponentHandler {
public:
    // performEdit appends to this list in call order and keeps duplicates. The list is drained
    // either in main before the first block or by SilenceClock::catchUp, and each entry becomes a
    // change at sample offset 0.
    std::vector<std::pair<ParamID, ParamValue>> pending;

    // Edit gestures carry no value, so only performEdit records anything.
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        pending.emplace_back(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    // Answers for FUnknown and IComponentHandler alone and clears obj for anything else.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
        QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    // No reference counting: the object lives on main's stack, and main detaches it with
    // setComponentHandler(nullptr) before it goes out of scope.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Processes silence to keep up with the clock, with the edits made meanwhile.
class SilenceClock final : public Linux::ITimerHandler {
public:
    // Time is measured from construction, so the blocks falling due count from when the clock is
    // created in showWindow.
    SilenceClock(ProcessingSession& s, EditForwarder& e) : session(s), edits(e), start(Clock::now())
    {
        FUNKNOWN_CTOR
    }
    virtual ~SilenceClock() { FUNKNOWN_DTOR }

    // The result of catchUp is dropped here, so a failing block only stops that one pass.
    void PLUGIN_API onTimer() override { catchUp(); }
    bool catchUp()
    {
        // due works out to elapsed seconds × 100. For example, 0.235 s gives 23 blocks, so a late
        // tick processes two or more blocks to catch up.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<long long>(elapsed * kSampleRate / kBlock);
        // After a stall, skip ahead rather than processing a burst.
        if (due - blocks > 50) blocks = due - 1;
        while (blocks < due) {
            // Every queued edit goes into the first block of this pass. When no block is due, the
            // edits stay queued until a later tick.
            for (const auto& [id, value] : edits.pending) session.changes().addChange(id, 0, value);
            edits.pending.clear();
            // On failure the edits are already cleared and blocks is not advanced.
            if (session.processBlock(kBlock) != kResultOk) return false;
            ++blocks;
        }
        return true;
    }
    DECLARE_FUNKNOWN_METHODS

private:
    using Clock = std::chrono::steady_clock;
    // Held by reference: the session and the forwarder must outlive the clock's registration with
    // the run loop.
    ProcessingSession& session;
    EditForwarder& edits;
    Clock::time_point start;
    // Blocks processed since start. It is compared with due and may jump ahead after a stall.
    long long blocks = 0;
};
// Supplies the reference counting and the queryInterface answer for ITimerHandler that
// DECLARE_FUNKNOWN_METHODS declared.
IMPLEMENT_FUNKNOWN_METHODS(SilenceClock, Linux::ITimerHandler, Linux::ITimerHandler::iid)

void onSignal(int) { interrupted = 1; }

// The view is never given a frame or attached to a window. The picture comes entirely from the
// editor's IEditorSnapshot interface, at the size --zoom chose.
int renderPicture(IPlugView* view, const Options& options)
{
    // A null pointer means the view does not implement IEditorSnapshot, and the tool stops with
    // exit code 1.
    FUnknownPtr<IEditorSnapshot> snapshot(view);
    if (!snapshot) return fail("the editor cannot render itself to a picture");
    const tresult result = snapshot->writePng(options.png.c_str(), static_cast<int32>(options.zoom));
    if (result != kResultOk) return fail("cannot write the picture to " + options.png);
    ViewRect size;
    view->getSize(&size);
    std::printf("wrote %s\n", options.png.c_str());
    return 0;
}

// The order is: the editor's size, then a window of that size, then the loop, frame and clock,
// then attach. After the loop ends, the frame is cleared, the view removed and the clock
// unregistered.
int showWindow(IPlugView* view, ProcessingSession& session, EditForwarder& edits, const Options& options)
{
    ViewRect size;
    // A window cannot be created without a positive width and height, so the size check comes
    // before anything is built.
    if (view->getSize(&size) != kResultTrue || size.getWidth() <= 0 || size.getHeight() <= 0)
        return fail("the editor reports no size");
    view->canResize();
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return fail("the editor does not support X11 embedding");
    std::string error;
    // The window starts at exactly the size the editor reported, with the product name as its
    // title.
    auto window =
        HostWindow::create(size.getWidth(), size.getHeight(), Larkvane::PluginIdentity::kProduct, error);
    if (!window) return fail(error);
    // owned() adopts the reference that new created, so the IPtr releases the loop when the
    // function returns.
    auto loop = owned(new PollRunLoop());
    // The last argument decides whether the frame accepts the editor's resize requests; it is
    // false under --refuse-resize.
    auto frame = owned(new HostPlugFrame(loop, window.get(), !options.refuseResize));
    // The lambda holds window by reference, so the window must live as long as the loop can call
    // it, which holds within this function.
    loop->watchExtra(window->fd(), [&window] { window->pump(); });
    auto clock = owned(new SilenceClock(session, edits));
    // The clock is registered before attach, so silence keeps flowing for as long as the editor is
    // open.
    loop->registerTimer(clock, kProcessIntervalMs);

    // The frame is set before attached(), so the editor can already reach the run loop and ask for
    // resizes while it attaches.
    view->setFrame(frame);
    // For X11EmbedWindowID the parent is the X window ID itself, carried as the pointer value
    // through uintptr_t.
    if (view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window->id())),
                       kPlatformTypeX11EmbedWindowID) != kResultOk) {
        // The frame and timer are cleared on this path too, before the loop and window they point
        // to are destroyed.
        view->setFrame(nullptr);
        loop->unregisterTimer(clock);
        return fail("the editor refused to attach to the window");
    }
    // The handlers are installed only once the editor is up, so Ctrl-C during loading keeps its
    // default effect.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("editor open (%dx%d); close the window or press Ctrl-C to quit\n", size.getWidth(),
                size.getHeight());
    std::fflush(stdout);
    while (!interrupted && !window->closeRequested()) loop->runOnce(50);
    // The frame is cleared before removed(), as in the attach order reversed, so the editor cannot
    // resize through a frame that is about to go.
    view->setFrame(nullptr);
    view->removed();
    loop->unregisterTimer(clock);
    // The tool's own timer is already gone, so any handler or timer still counted here is reported
    // as left by the editor.
    if (loop->handlerCount() + loop->timerCount() != 0)
        std::fprintf(stderr, "kvx7-editor: warning: the editor left handlers registered after removal\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Hosts run in the user's locale; the plug-in must not care.
    std::setlocale(LC_ALL, "");
    Options options;
    // A negative result (from --help) exits with 0. Any positive result is already the exit code.
    if (const int rc = parseArguments(argc, argv, options)) return rc < 0 ? 0 : rc;

    std::string error;
    auto plugin = HostedPlugin::open(options.bundle, error);
    if (!plugin) return fail(error);

    // The preset is applied before the --set values, so a setting overrides the preset's value for
    // the same parameter.
    std::vector<char> startState;
    if (!options.preset.empty()) {
        if (!factoryPresetChunk(options.preset, startState, error)) return fail(error);
        if (!applyComponentChunk(*plugin, startState, error)) return fail(error);
    }
    std::vector<ParameterSetting> settings;
    for (const std::string& argument : options.settings) {
        ParameterSetting setting;
        // Each setting is resolved through the controller, which turns the typed text into an ID
        // and a normalized value. The first bad setting stops the tool.
        if (!resolveSetting(plugin->controller(), argument, setting, error))
            return fail("--set " + argument + ": " + error);
        settings.push_back(setting);
    }
    EditForwarder edits;
    // Each setting goes to the controller, so the editor shows it, and is queued for the
    // processor's first block.
    for (const ParameterSetting& setting : settings) {
        plugin->controller()->setParamNormalized(setting.id, setting.normalized);
        edits.pending.emplace_back(setting.id, setting.normalized);
    }
    // Installed before the view is created, so every edit made in the editor lands in
    // edits.pending.
    plugin->controller()->setComponentHandler(&edits);

    // Stereo, at the same rate and block size the clock uses, in real-time mode as a host playing
    // live would set.
    SessionSetup setup;
    setup.channels = 2;
    setup.sampleRate = kSampleRate;
    setup.maxBlockSize = kBlock;
    setup.processMode = kRealtime;
    ProcessingSession session;
    if (!session.start(plugin->component(), plugin->processor(), setup, error)) return fail(error);
    // A first block carries the settings to the processor.
    for (const auto& [id, value] : edits.pending) session.changes().addChange(id, 0, value);
    edits.pending.clear();
    if (session.processBlock(kBlock) != kResultOk) return fail("the plug-in failed to process silence");

    int rc = 0;
    {
        // createView hands back a reference the caller owns, which owned() adopts.
        IPtr<IPlugView> view = owned(plugin->controller()->createView(ViewType::kEditor));
        if (!view) {
            rc = fail("the plug-in has no editor view (createView(\"editor\") returned null)");
        } else if (!options.png.empty()) {
            rc = renderPicture(view, options);
        } else {
            rc = showWindow(view, session, edits, options);
        }
    }
    // Cleared before edits goes out of scope at the end of main.
    plugin->controller()->setComponentHandler(nullptr);
    session.stop();
    return rc;
}
