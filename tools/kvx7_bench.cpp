// kvx7-bench: times the plug-in, loaded from its bundle as a host loads it,
// on generated stereo noise.
//
//   kvx7-bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--precision 32|64]
//              [--set ID=VALUE]... [--meters] [--silence] [--bundle PATH]
//              [--against PATH]

#include "tools/CommandLine.h"
#include "tools/MeterSchedule.h"
#include "tools/NoiseLoop.h"

#include "host/HostedPlugin.h"
#include "host/ParameterSettings.h"
#include "host/ProcessingSession.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

// Settings from the command line, with their defaults.
struct Options {
    long long block = 512;
    long long frames = 480000;
    double rate = 48000.0;
    // kSample32 or kSample64, the symbolic sample size that the session is set up with.
    int32 sampleSize = kSample32;
    // Raw "ID=VALUE" strings, checked against the plug-in's controller only once it is open.
    std::vector<std::string> settings;
    bool meters = false;
    bool silence = false;
    // Empty means no comparison run.
    std::string against;
    std::string bundle = KVX7_DEFAULT_BUNDLE;
};

void printUsage(FILE* to)
{
    std::fprintf(to, "usage: kvx7-bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--precision 32|64]\n"
                     "                  [--set ID=VALUE]... [--meters] [--silence] [--bundle PATH]\n"
                     "                  [--against PATH]\n"
                     "  -b BLOCK        block size in samples (default 512)\n"
                     "  -n FRAMES       stereo frames to process (default 480000)\n"
                     "  --rate HZ       sample rate (default 48000)\n"
                     "  --precision P   32 or 64-bit processing (default 32)\n"
                     "  --set ID=VALUE  parameter ID takes VALUE, typed as in a host\n"
                     "  --meters        ask for meters every 33 ms of audio, as an open editor\n"
                     "                  does, so the processor captures its output frames\n"
                     "  --silence       feed silence instead of -12 dBFS white noise\n"
                     "  --against PATH  also time the bundle PATH (another build) in the same\n"
                     "                  process, block for block in turn, so both figures see\n"
                     "                  the same machine load; prints the ratio of the two\n"
                     "  Only the process calls are timed; the meter requests between them are not.\n");
}

// Exit status 2 for bad arguments, with the usage printed.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "kvx7-bench: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// Exit status 1 for failures at run time.
int fail(const std::string& message)
{
    std::fprintf(stderr, "kvx7-bench: %s\n", message.c_str());
    return 1;
}

// Returns -1 to go on, 0 after --help, or 2 on a bad argument; main exits with any value of 0 or
// more.
int parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the option's value and moves past it; false when the
        // option is last.
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "-b") {
            if (!next(value) || !parseInteger(value, 1, 65536, options.block))
                return usageError("-b needs a block size from 1 to 65536");
        } else if (arg == "-n") {
            // Up to 2^40 frames; the count is a long long, so the loop in main cannot overflow.
            if (!next(value) || !parseInteger(value, 1, 1LL << 40, options.frames))
                return usageError("-n needs a positive frame count");
        } else if (arg == "--rate") {
            if (!next(value) || !parseNumber(value, options.rate) || options.rate <= 0.0)
                return usageError("--rate needs a sample rate in Hz");
        } else if (arg == "--precision") {
            if (!next(value) || (value != "32" && value != "64"))
                return usageError("--precision needs 32 or 64");
            // Only "32" and "64" get here, the check above having rejected anything else.
            options.sampleSize = value == "64" ? kSample64 : kSample32;
        } else if (arg == "--set") {
            if (!next(value)) return usageError("--set needs ID=VALUE");
            options.settings.push_back(value);
        } else if (arg == "--meters") {
            options.meters = true;
        } else if (arg == "--silence") {
            options.silence = true;
        } else if (arg == "--against") {
            if (!next(options.against)) return usageError("--against needs a path");
        } else if (arg == "--bundle") {
            if (!next(options.bundle)) return usageError("--bundle needs a path");
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    return -1;
}

// Resident set size of this process in KiB, 0 when it cannot be read.
long residentKiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

} // namespace

// One plug-in under test: opened, set up, fed the noise, timed per block.
struct TimedPlugin {
    // Kept open for the whole run; only the session is stopped before exit.
    std::unique_ptr<HostedPlugin> plugin;
    ProcessingSession session;
    std::unique_ptr<MeterSchedule> meterSchedule;
    // Sum of the timed process calls only.
    double seconds = 0.0;
    // Longest single process call, compared with the block's real-time budget in the report.
    double worstBlock = 0.0;

    bool open(const std::string& bundle, const Options& options, std::string& error)
    {
        plugin = HostedPlugin::open(bundle, error);
        if (!plugin) return false;
        std::vector<ParameterSetting> settings;
        // Bad IDs or values fail here, before the session starts.
        if (!resolveSettings(plugin->controller(), options.settings, settings, error)) return false;
        SessionSetup setup;
        setup.channels = 2;
        setup.sampleRate = options.rate;
        setup.maxBlockSize = static_cast<int32>(options.block);
        setup.symbolicSampleSize = options.sampleSize;
        setup.processMode = kRealtime;
        if (!session.start(plugin->component(), plugin->processor(), setup, error)) return false;
        for (const ParameterSetting& setting : settings)
            session.changes().addChange(setting.id, 0, setting.normalized);
        meterSchedule =
            std::make_unique<MeterSchedule>(*plugin, nullptr, static_cast<long long>(options.rate));
        return true;
    }

    // One block, frames done .. done + frames - 1 of the noise (untimed: a
    // host has its input in place before the call); false when the plug-in
    // refuses it.
    bool processBlock(const Options& options, const NoiseLoop* noise, long long done, int32 frames,
                      std::string& error)
    {
        using Clock = std::chrono::steady_clock;
        // noise is null under --silence, and the input buffers are not written.
        if (noise != nullptr) {
            HostProcessData& buffers = session.buffers();
            if (options.sampleSize == kSample64)
                noise->copy(done, frames, buffers.input64(0), buffers.input64(1));
            else
                noise->copy(done, frames, buffers.input32(0), buffers.input32(1));
        }
        // Meter requests go out before the clock starts, so they are not timed.
        if (options.meters) meterSchedule->atBoundary(done);
        const Clock::time_point blockStart = Clock::now();
        const tresult result = session.processBlock(frames);
        // Only the process call is inside the timed span.
        const double blockSeconds = std::chrono::duration<double>(Clock::now() - blockStart).count();
        if (result != kResultOk) {
            error = "the plug-in failed to process a block (result " + std::to_string(result) + ")";
            return false;
        }
        worstBlock = std::max(worstBlock, blockSeconds);
        seconds += blockSeconds;
        return true;
    }
};

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parseOptions(argc, argv, options);
    // 0 after --help, 2 on a bad argument; -1 means run.
    if (parsed >= 0) return parsed;

    // The noise plays on from block to block (NoiseLoop.h), the same frames
    // to both plug-ins; made before the memory and time the plug-in adds are
    // read.
    const NoiseLoop noiseLoop;
    const NoiseLoop* const noise = options.silence ? nullptr : &noiseLoop;
    using Clock = std::chrono::steady_clock;
    // Read before the module is loaded, so the difference after the first block covers the load,
    // creation, set-up and first block.
    const long residentBefore = residentKiB();
    const Clock::time_point openStart = Clock::now();
    std::string error;
    TimedPlugin timed;
    if (!timed.open(options.bundle, options, error)) return fail(error);

    long long done = 0;
    double firstBlockSeconds = 0.0;
    long residentAfterFirst = 0;
    TimedPlugin other;
    while (done < options.frames) {
        // The last block takes what is left: with 1000 frames and blocks of 512, the blocks are
        // 512 and then 488.
        const int32 frames = static_cast<int32>(std::min(options.block, options.frames - done));
        // The two plug-ins take turns at going first, so neither always finds
        // the caches the other has just filled.
        const bool otherFirst = !options.against.empty() && done != 0 && (done / options.block) % 2 == 1;
        // Every block before the last is full, so done / block is the block index. With 512-frame
        // blocks, done 512 is block 1 and other goes first. Block 0 is never other-first, because
        // other opens only after timed's first block.
        if (otherFirst && !other.processBlock(options, noise, done, frames, error))
            return fail("--against: " + error);
        if (!timed.processBlock(options, noise, done, frames, error)) return fail(error);
        if (done == 0) {
            // Includes the module load, the instance's creation and set-up, and the first block.
            firstBlockSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
            residentAfterFirst = residentKiB();
            // The comparison plug-in is opened only after the memory and time above are read, so
            // it adds to neither.
            if (!options.against.empty() && !other.open(options.against, options, error))
                return fail("--against: " + error);
        }
        if (!options.against.empty() && !otherFirst &&
            !other.processBlock(options, noise, done, frames, error))
            return fail("--against: " + error);
        done += frames;
    }
    // With --meters, every request made must have had an answer by the end.
    if (options.meters && !timed.meterSchedule->allAnswered())
        return fail("the processor did not answer the meter requests");
    timed.session.stop();
    if (!options.against.empty()) other.session.stop();

    // What one more instance costs once the module is loaded, as in a host
    // that puts the plug-in on a second track: its creation, set-up and first
    // block, and the memory they add.
    const long residentBeforeFurther = residentKiB();
    const Clock::time_point furtherStart = Clock::now();
    TimedPlugin further;
    if (!further.open(options.bundle, options, error)) return fail("a further instance: " + error);
    // One block, shorter when the whole run is shorter than a block.
    const int32 furtherFrames = static_cast<int32>(std::min<long long>(options.block, options.frames));
    if (!further.processBlock(options, noise, 0, furtherFrames, error))
        return fail("a further instance: " + error);
    const double furtherSeconds = std::chrono::duration<double>(Clock::now() - furtherStart).count();
    // The difference in resident memory before and after the further instance's creation and first
    // block.
    const long furtherKiB = residentKiB() - residentBeforeFurther;
    further.session.stop();

    const double seconds = timed.seconds;
    // 480000 frames at 48000 Hz is 10 s of audio.
    const double audioSeconds = static_cast<double>(options.frames) / options.rate;
    // Real-time budget of one block: 512 / 48000 s is 10666.7 us.
    const double budget = static_cast<double>(options.block) / options.rate;
    std::printf("%lld stereo frames at %.0f Hz, %d-bit, blocks of %lld, %s\n", options.frames, options.rate,
                options.sampleSize == kSample64 ? 64 : 32, options.block,
                options.silence ? "silence" : "noise");
    std::printf("ns per stereo frame: %.1f\n", seconds * 1e9 / static_cast<double>(options.frames));
    // Audio time over processing time: 10 s of audio processed in 0.5 s prints 20.0x.
    std::printf("real-time factor:    %.1fx\n", seconds > 0 ? audioSeconds / seconds : 0.0);
    std::printf("worst block:         %.1f us (budget %.1f us)\n", timed.worstBlock * 1e6, budget * 1e6);
    // The module's load, the instance's creation and set-up, and its first block.
    std::printf("instantiation to first block: %.2f ms\n", firstBlockSeconds * 1e3);
    std::printf("resident memory added: %ld KiB\n", residentAfterFirst - residentBefore);
    std::printf("a further instance: first block after %.2f ms, resident memory added %ld KiB\n",
                furtherSeconds * 1e3, furtherKiB);
    if (!options.against.empty()) {
        std::printf("against, ns per stereo frame: %.1f\n",
                    other.seconds * 1e9 / static_cast<double>(options.frames));
        // Above 1 means the main bundle took longer than the --against bundle.
        std::printf("ratio to against: %.3f\n", other.seconds > 0 ? seconds / other.seconds : 0.0);
    }
    return 0;
}
