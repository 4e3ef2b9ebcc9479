// kvx7-bench: times the plug-in, loaded from its bundle as a host loads it,
// on generated stereo noise.
//
//   kvx7-bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--precision 32|64]
//              [--set ID=VALUE]... [--meters] [--bundle PATH]

#include "tools/CommandLine.h"
#include "tools/MeterSchedule.h"

#include "host/HostedPlugin.h"
#include "host/ParameterSettings.h"
#include "host/ProcessingSession.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

struct Options {
    long long block = 512;
    long long frames = 480000;
    double rate = 48000.0;
    int32 sampleSize = kSample32;
    std::vector<std::string> settings;
    bool meters = false;
    std::string bundle = KVX7_DEFAULT_BUNDLE;
};

void printUsage(FILE* to)
{
    std::fprintf(to, "usage: kvx7-bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--precision 32|64]\n"
                     "                  [--set ID=VALUE]... [--meters] [--bundle PATH]\n"
                     "  -b BLOCK        block size in samples (default 512)\n"
                     "  -n FRAMES       stereo frames to process (default 480000)\n"
                     "  --rate HZ       sample rate (default 48000)\n"
                     "  --precision P   32 or 64-bit processing (default 32)\n"
                     "  --set ID=VALUE  parameter ID takes VALUE, typed as in a host\n"
                     "  --meters        ask for meters every 33 ms of audio, as an open editor\n"
                     "                  does, so the processor captures its output frames\n"
                     "  Only the process calls are timed; the meter requests between them are not.\n");
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kvx7-bench: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "kvx7-bench: %s\n", message.c_str());
    return 1;
}

int parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
            if (!next(value) || !parseInteger(value, 1, 1LL << 40, options.frames))
                return usageError("-n needs a positive frame count");
        } else if (arg == "--rate") {
            if (!next(value) || !parseNumber(value, options.rate) || options.rate <= 0.0)
                return usageError("--rate needs a sample rate in Hz");
        } else if (arg == "--precision") {
            if (!next(value) || (value != "32" && value != "64"))
                return usageError("--precision needs 32 or 64");
            options.sampleSize = value == "64" ? kSample64 : kSample32;
        } else if (arg == "--set") {
            if (!next(value)) return usageError("--set needs ID=VALUE");
            options.settings.push_back(value);
        } else if (arg == "--meters") {
            options.meters = true;
        } else if (arg == "--bundle") {
            if (!next(options.bundle)) return usageError("--bundle needs a path");
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    return -1;
}

// Fills both input channels of the session with white noise at -12 dBFS.
void fillNoise(HostProcessData& buffers, int32 sampleSize)
{
    uint32_t state = 0x12345678u;
    for (int32 c = 0; c < 2; ++c) {
        for (int32 i = 0; i < buffers.maxSamples(); ++i) {
            state = state * 1664525u + 1013904223u;
            const double v = 0.25 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
            if (sampleSize == kSample64)
                buffers.input64(c)[i] = v;
            else
                buffers.input32(c)[i] = static_cast<float>(v);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parseOptions(argc, argv, options);
    if (parsed >= 0) return parsed;

    std::string error;
    auto plugin = HostedPlugin::open(options.bundle, error);
    if (!plugin) return fail(error);
    std::vector<ParameterSetting> settings;
    for (const std::string& argument : options.settings) {
        ParameterSetting setting;
        if (!resolveSetting(plugin->controller(), argument, setting, error))
            return fail("--set " + argument + ": " + error);
        settings.push_back(setting);
    }

    SessionSetup setup;
    setup.channels = 2;
    setup.sampleRate = options.rate;
    setup.maxBlockSize = static_cast<int32>(options.block);
    setup.symbolicSampleSize = options.sampleSize;
    setup.processMode = kRealtime;
    ProcessingSession session;
    if (!session.start(plugin->component(), plugin->processor(), setup, error)) return fail(error);
    fillNoise(session.buffers(), options.sampleSize);
    for (const ParameterSetting& setting : settings)
        session.changes().addChange(setting.id, 0, setting.normalized);

    // Every block feeds the same noise; the processor only reads the inputs.
    using Clock = std::chrono::steady_clock;
    MeterSchedule meterSchedule(*plugin, nullptr, static_cast<long long>(options.rate));
    long long done = 0;
    double worstBlock = 0.0;
    double seconds = 0.0;
    while (done < options.frames) {
        if (options.meters) meterSchedule.atBoundary(done);
        const int32 frames = static_cast<int32>(std::min(options.block, options.frames - done));
        const Clock::time_point blockStart = Clock::now();
        const tresult result = session.processBlock(frames);
        const double blockSeconds = std::chrono::duration<double>(Clock::now() - blockStart).count();
        if (result != kResultOk)
            return fail("the plug-in failed to process a block (result " + std::to_string(result) + ")");
        worstBlock = std::max(worstBlock, blockSeconds);
        seconds += blockSeconds;
        done += frames;
    }
    if (options.meters && !meterSchedule.allAnswered())
        return fail("the processor did not answer the meter requests");
    session.stop();

    const double audioSeconds = static_cast<double>(options.frames) / options.rate;
    const double budget = static_cast<double>(options.block) / options.rate;
    std::printf("%lld stereo frames at %.0f Hz, %d-bit, blocks of %lld\n", options.frames, options.rate,
                options.sampleSize == kSample64 ? 64 : 32, options.block);
    std::printf("ns per stereo frame: %.1f\n", seconds * 1e9 / static_cast<double>(options.frames));
    std::printf("real-time factor:    %.1fx\n", seconds > 0 ? audioSeconds / seconds : 0.0);
    std::printf("worst block:         %.1f us (budget %.1f us)\n", worstBlock * 1e6, budget * 1e6);
    return 0;
}
