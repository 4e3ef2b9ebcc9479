// kvx7-render: renders an audio file through the plug-in, loaded from its
// bundle the way a host loads it.
//
//   kvx7-render [--preset NAME | --preset-file PATH] [--set ID=VALUE]...
//               [--block N] [--precision 32|64] [--save-preset PATH]
//               [--meters] [--spectrum CSV] [--bundle PATH] [IN.wav OUT.wav]
//
// Without files it renders the built-in demo signal to kvx7-demo.wav.

#include "core/model/ParameterTable.h"
#include "core/state/AtomicFile.h"
#include "tools/AudioFile.h"
#include "tools/CommandLine.h"
#include "tools/DemoSignal.h"
#include "tools/MeterSchedule.h"
#include "tools/MeterWatch.h"
#include "tools/PresetIo.h"
#include "tools/SignalLevels.h"
#include "tools/SpectrumReport.h"

#include "host/HostText.h"
#include "host/HostedPlugin.h"
#include "host/ParameterSettings.h"
#include "host/ProcessingSession.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <utility>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

// A relative path, so the demo file lands in the current directory.
constexpr const char* kDemoOutput = "kvx7-demo.wav";
// The upper limit for --block, shared by the usage text, the parse check and the error message.
constexpr long long kMaxBlock = 65536;

// An empty input means the demo signal is rendered. sampleSize holds the SDK's symbolic sample
// size, not a byte count.
struct Options {
    std::vector<std::string> settings;
    int32 block = 512;
    int32 sampleSize = kSample32;
    std::string bundle = KVX7_DEFAULT_BUNDLE;
    std::string preset;
    std::string presetFile;
    std::string savePreset;
    bool meters = false;
    std::string spectrumCsv;
    std::string input;
    std::string output;
};

// Goes to stdout for --help and to stderr after a usage error.
void printUsage(FILE* to)
{
    std::fprintf(to,
                 "usage: kvx7-render [--preset NAME | --preset-file PATH] [--set ID=VALUE]...\n"
                 "                   [--block N] [--precision 32|64] [--save-preset PATH]\n"
                 "                   [--meters] [--spectrum CSV] [--bundle PATH] [IN.wav OUT.wav]\n"
                 "  --preset NAME    start from the factory preset NAME\n"
                 "  --preset-file P  start from the .vstpreset file P\n"
                 "  --set ID=VALUE   parameter ID takes VALUE, typed as in a host (e.g. 1=-6)\n"
                 "  --block N        block size in samples (1 to %lld, default 512)\n"
                 "  --precision P    32 or 64-bit processing (default 32)\n"
                 "  --save-preset P  write the state after rendering as the .vstpreset file P\n"
                 "  --meters         ask for meters every 33 ms of audio, as an open editor\n"
                 "                   does, and print the last meters and spectrum\n"
                 "  --spectrum CSV   write the 256 spectrum bands to the file CSV\n"
                 "                   (band,frequency_hz,level_db); implies --meters\n"
                 "  --bundle PATH    plug-in bundle (default %s)\n"
                 "  Without files the built-in demo signal is rendered to %s.\n",
                 kMaxBlock, KVX7_DEFAULT_BUNDLE, kDemoOutput);
}

// Exit code 1 is for failures at run time.
int fail(const std::string& message)
{
    std::fprintf(stderr, "kvx7-render: %s\n", message.c_str());
    return 1;
}

// Exit code 2 is for bad arguments, followed by the usage text.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "kvx7-render: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// Returns -1 when parsing succeeded, else the exit code.
int parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        // Only "--" options take an inline value. For example, "--block=256" becomes arg "--block"
        // with value "256", while a file name containing '=' stays whole.
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasInlineValue = true;
            }
        }
        // An inline value wins; otherwise the next argv entry is taken and i advances past it.
        auto takeValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "--set") {
            std::string setting;
            if (!takeValue(setting)) return usageError("--set needs ID=VALUE");
            options.settings.push_back(setting);
        } else if (arg == "--block") {
            std::string text;
            long long block = 0;
            if (!takeValue(text) || !parseInteger(text, 1, kMaxBlock, block))
                return usageError("--block needs a block size from 1 to " + std::to_string(kMaxBlock));
            options.block = static_cast<int32>(block);
        } else if (arg == "--precision") {
            std::string text;
            if (!takeValue(text) || (text != "32" && text != "64"))
                return usageError("--precision needs 32 or 64");
            options.sampleSize = text == "64" ? kSample64 : kSample32;
        } else if (arg == "--bundle") {
            if (!takeValue(options.bundle)) return usageError("--bundle needs a path");
        } else if (arg == "--preset") {
            if (!takeValue(options.preset) || options.preset.empty())
                return usageError("--preset needs a factory preset name");
        } else if (arg == "--preset-file") {
            if (!takeValue(options.presetFile) || options.presetFile.empty())
                return usageError("--preset-file needs a path");
        } else if (arg == "--save-preset") {
            if (!takeValue(options.savePreset) || options.savePreset.empty())
                return usageError("--save-preset needs a path");
        } else if (arg == "--meters" && !hasInlineValue) {
            options.meters = true;
        } else if (arg == "--spectrum") {
            if (!takeValue(options.spectrumCsv) || options.spectrumCsv.empty())
                return usageError("--spectrum needs a path");
            options.meters = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (!options.preset.empty() && !options.presetFile.empty())
        return usageError("give --preset or --preset-file, not both");
    // Files are positional and counted after the loop, so options may sit between IN.wav and
    // OUT.wav.
    if (files.size() == 2) {
        options.input = files[0];
        options.output = files[1];
    } else if (files.empty()) {
        options.output = kDemoOutput;
    } else {
        return usageError("give both IN.wav and OUT.wav, or neither");
    }
    return -1;
}

// Shows a percentage on a terminal for files longer than ten seconds.
class Progress {
public:
    // Shown only when stderr is a terminal and the input runs longer than ten seconds. At 48000 Hz
    // that means more than 480000 frames. An unknown length (negative) is never over the limit.
    Progress(long long totalFrames, int sampleRate)
        : total(totalFrames), enabled(::isatty(STDERR_FILENO) && totalFrames > 10LL * sampleRate)
    {}
    void update(long long done)
    {
        if (!enabled || total <= 0) return;
        // Integer percent. For example, 240000 of 480001 frames prints 49, and a line is written
        // only when the value changes.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rrendering %3d%%", percent);
            std::fflush(stderr);
        }
    }
    void finish()
    {
        // Clears the progress line only if one was printed, so short renders leave stderr
        // untouched.
        if (enabled && shown >= 0) std::fprintf(stderr, "\r              \r");
    }

private:
    long long total;
    bool enabled;
    int shown = -1;
};

// One block of interleaved frames into the plug-in's input buffers.
template <typename Sample>
void copyIn(HostProcessData& buffers, const double* block, int channels, int32 frames,
            Sample* (HostProcessData::*channelOf)(int32))
{
    for (int32 c = 0; c < channels; ++c) {
        Sample* channel = (buffers.*channelOf)(c);
        for (int32 f = 0; f < frames; ++f) channel[f] = static_cast<Sample>(block[f * channels + c]);
    }
}

// The plug-in's output buffers into one block of interleaved frames.
template <typename Sample>
void copyOut(HostProcessData& buffers, double* block, int channels, int32 frames,
             Sample* (HostProcessData::*channelOf)(int32))
{
    // The reverse of copyIn, widening each output sample to double in the interleaved block.
    for (int32 c = 0; c < channels; ++c) {
        const Sample* channel = (buffers.*channelOf)(c);
        for (int32 f = 0; f < frames; ++f) block[f * channels + c] = static_cast<double>(channel[f]);
    }
}

// Prints nothing but a notice unless the schedule saw every meter request answered. The meters are
// then read back from the controller, which holds what the processor last sent.
void printMeters(HostedPlugin& plugin, const MeterSchedule& schedule)
{
    if (!schedule.allAnswered()) {
        std::printf("meters  (the processor did not answer)\n");
        return;
    }
    IEditController* controller = plugin.controller();
    // Walks every ID from kFirstMeterId up to kNumParameters. IDs the controller does not describe
    // are skipped.
    for (ParamID id = kFirstMeterId; id < ParamID(kNumParameters); ++id) {
        ParameterInfo info{};
        if (!findParameterInfo(controller, id, info)) continue;
        String128 text{};
        const ParamValue value = controller->getParamNormalized(id);
        // When the controller has no text for the value, the line shows an empty value rather than
        // stale buffer contents.
        if (controller->getParamStringByValue(id, value, text) != kResultOk) text[0] = 0;
        std::printf("meter   %u (%s) = %s %s\n", id, toUtf8(info.title).c_str(), toUtf8(text).c_str(),
                    toUtf8(info.units).c_str());
    }
}

// max_element returns the first of equal maxima, so ties report the lowest band.
void printSpectrum(const MeterWatch& watch)
{
    const SpectrumAnalyser& analyser = watch.analyser();
    const float* levels = analyser.bandLevels;
    const uint32_t loudest =
        static_cast<uint32_t>(std::max_element(levels, levels + SpectrumAnalyser::kBands) - levels);
    std::printf("spectrum %lld answers, %lld frames, %u analyses; loudest band %u (%s Hz) at %s dB\n",
                watch.answers(), watch.framesReceived(), analyser.analyses, loudest,
                fixedText(spectrumBandCentre(loudest), 1).c_str(), fixedText(levels[loudest], 1).c_str());
    std::fputs(spectrumChart(levels).c_str(), stdout);
}

bool writeSpectrumCsv(const std::string& path, const MeterWatch& watch, std::string& error)
{
    // Through the temporary-file-and-rename writer, as every file the tools write.
    const std::string text = spectrumCsv(watch.analyser().bandLevels);
    // A failed write leaves an error message and false; the file at path is not half written.
    if (!writeFileAtomically(path, text.data(), text.size())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Peak and RMS cover every sample added over the whole render.
void printLevels(const char* label, const SignalLevelMeter& meter)
{
    const SignalLevels levels = meter.levels();
    std::printf("%-7s peak %s, RMS %s\n", label, dbfsText(levels.peak).c_str(), dbfsText(levels.rms).c_str());
}

// True when a and b name one file (the same path, a link to it, another
// hard link). Paths that do not exist yet name no file.
bool sameFile(const std::string& a, const std::string& b)
{
    // The error_code overload never throws: a path that does not exist, or any failure, simply
    // gives false.
    std::error_code ignored;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ignored);
}

// Refuses, before anything is read or written, outputs that would overwrite
// the input or one another.
bool checkOutputs(const Options& options, std::string& error)
{
    // Later entries are checked against earlier ones, so each pair of outputs is compared once.
    const std::pair<const char*, const std::string*> outputs[] = {{"OUT.wav", &options.output},
                                                                  {"--spectrum", &options.spectrumCsv},
                                                                  {"--save-preset", &options.savePreset}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const std::string& path = *outputs[i].second;
        if (path.empty()) continue;
        // The folder must exist and take new files, so a bad second output
        // cannot fail after the first one is written.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // Checks only the folder; an empty parent, as for "out.wav", means the current directory.
        if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
            error = "cannot write " + path + ": its folder does not exist or takes no new files";
            return false;
        }
        if (sameFile(path, options.input) || sameFile(path, options.presetFile)) {
            error = std::string(outputs[i].first) + " " + path +
                    " is the same file as an input; refusing to overwrite it";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const std::string& other = *outputs[j].second;
            // The string comparison catches two outputs sharing a path that does not exist yet,
            // which sameFile cannot see.
            if (!other.empty() && (other == path || sameFile(other, path))) {
                error =
                    std::string(outputs[i].first) + " " + path + " is the same file as " + outputs[j].first;
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Everything that can be refused without touching the plug-in is refused first. Rendering then
// runs block by block, and the output file is finished before the preset and spectrum files are
// written.
int main(int argc, char** argv)
{
    // Run in the user's locale, as a host does: nothing the tool or the
    // plug-in reads or writes may depend on it.
    std::setlocale(LC_ALL, "");
    // Past a file-size limit a write should fail and be reported, not kill
    // the tool halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    const int parsed = parseOptions(argc, argv, options);
    // parseOptions returns -1 to mean "continue"; 0 or 2 end the tool here.
    if (parsed >= 0) return parsed;

    // The demo signal is generated whole; a file is read block by block
    // while the render writes its output, so memory does not grow with the
    // file's length.
    AudioBuffer demo;
    AudioFileReader reader;
    std::string error;
    // Outputs are checked before the input is opened, so a refused output never costs a read.
    if (!checkOutputs(options, error)) return fail(error);
    int channels = 0, sampleRate = 0, sourceFormat = 0;
    // The demo keeps sourceFormat at 0, which is what writer.open then receives.
    if (options.input.empty()) {
        demo = makeDemoSignal();
        channels = demo.channels;
        sampleRate = demo.sampleRate;
    } else if (!reader.open(options.input, error)) {
        return fail(error);
    } else {
        channels = reader.channels;
        sampleRate = reader.sampleRate;
        sourceFormat = reader.format;
    }

    MeterWatch watch;
    // With --meters, every message between processor and controller also goes to watch, so the
    // spectrum and answer counts can be reported.
    auto plugin =
        options.meters
            ? HostedPlugin::open(options.bundle, error,
                                 [&watch](MessageDirection direction, IMessage* message, tresult result) {
                                     watch.observe(direction, message, result);
                                 })
            : HostedPlugin::open(options.bundle, error);
    if (!plugin) return fail(error);

    std::vector<char> startState;
    // parseOptions lets only one of --preset and --preset-file through, so startState comes from
    // at most one source.
    if (!options.preset.empty() && !factoryPresetChunk(options.preset, startState, error)) return fail(error);
    if (!options.presetFile.empty() && !readPresetFile(options.presetFile, startState, error))
        return fail(error);
    if (!startState.empty() && !applyComponentChunk(*plugin, startState, error)) return fail(error);

    std::vector<ParameterSetting> settings;
    // All settings are resolved before the session starts, so a bad --set fails before any audio
    // is processed.
    if (!resolveSettings(plugin->controller(), options.settings, settings, error)) return fail(error);
    // The controller shows what the processor is about to receive.
    for (const ParameterSetting& setting : settings)
        plugin->controller()->setParamNormalized(setting.id, setting.normalized);

    SessionSetup setup;
    setup.channels = channels;
    setup.sampleRate = sampleRate;
    setup.maxBlockSize = options.block;
    setup.symbolicSampleSize = options.sampleSize;
    ProcessingSession session;
    if (!session.start(plugin->component(), plugin->processor(), setup, error)) return fail(error);

    // The settings are queued at offset 0 for the first block. addChange refuses once that block's
    // change list is full.
    HostParameterChanges& changes = session.changes();
    for (const ParameterSetting& setting : settings) {
        if (!changes.addChange(setting.id, 0, setting.normalized))
            return fail("too many --set values for one block");
    }

    // The header's length is used for the progress and checked at the end,
    // never for an allocation.
    const long long declared = options.input.empty() ? demo.frames() : reader.declaredFrames();
    AudioFileWriter writer;
    if (!writer.open(options.output, channels, sampleRate, sourceFormat, error)) return fail(error);
    // The interleaved scratch blocks hold one full block, block × channels samples, for every
    // pass.
    const size_t blockSamples = static_cast<size_t>(options.block) * static_cast<size_t>(channels);
    std::vector<double> inBlock(blockSamples), outBlock(blockSamples);
    SignalLevelMeter inputLevels, outputLevels;
    HostProcessData& buffers = session.buffers();
    Progress progress(declared, sampleRate);
    MeterSchedule meters(*plugin, &watch, sampleRate);
    // At least one block, so the settings reach the processor even for an
    // empty file.
    long long done = 0;
    // For example, with 1000 declared frames and blocks of 512, the loop processes 512 and then
    // 488 frames, and stops because done reaches declared.
    for (;;) {
        long long wanted = options.block;
        if (declared >= 0) wanted = std::min<long long>(wanted, declared - done);
        long long got = 0;
        if (options.input.empty()) {
            // wanted never passes the demo's end, because declared is the demo's own length.
            std::copy_n(demo.samples.begin() + static_cast<long>(done * channels), wanted * channels,
                        inBlock.begin());
            got = wanted;
        } else {
            got = reader.read(inBlock.data(), wanted);
        }
        // The first pass never breaks here, so an empty file still processes one zero-frame block
        // carrying the settings.
        if (got == 0 && done > 0) break;
        const int32 frames = static_cast<int32>(got);
        // Meter requests are timed by the frame position before each block, as an open editor's
        // would be.
        if (options.meters) meters.atBoundary(done);
        if (options.sampleSize == kSample64)
            copyIn(buffers, inBlock.data(), channels, frames, &HostProcessData::input64);
        else
            copyIn(buffers, inBlock.data(), channels, frames, &HostProcessData::input32);
        // A failed block ends the tool with the frame position and the plug-in's result code.
        const tresult result = session.processBlock(frames);
        if (result != kResultOk)
            return fail("the plug-in failed to process a block at frame " + std::to_string(done) +
                        " (result " + std::to_string(result) + ")");
        if (options.sampleSize == kSample64)
            copyOut(buffers, outBlock.data(), channels, frames, &HostProcessData::output64);
        else
            copyOut(buffers, outBlock.data(), channels, frames, &HostProcessData::output32);
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        inputLevels.add(inBlock.data(), count);
        outputLevels.add(outBlock.data(), count);
        if (!writer.write(outBlock.data(), frames))
            return fail("cannot write " + options.output + ": the disk refused the data");
        done += frames;
        progress.update(done);
        // A short read ends the input; reaching the declared length ends it too, even if the file
        // holds more.
        if (got < wanted || (declared >= 0 && done >= declared)) break;
    }
    // A header that promised more frames than could be read is reported as a truncated input.
    if (declared >= 0 && done != declared)
        return fail("cannot read " + options.input + ": the file ends early");
    if (options.meters) meters.atEnd(done);
    progress.finish();
    // The session stops before the preset is saved, so the saved state is the one left after the
    // last block.
    session.stop();
    const long long total = done;

    // The audio file is finished before the other outputs, so a failure there stops before the
    // preset or CSV is written.
    if (!writer.finish(error)) return fail(error);
    if (!options.savePreset.empty() && !savePresetFile(options.savePreset, *plugin, error))
        return fail(error);
    if (!options.spectrumCsv.empty() && !writeSpectrumCsv(options.spectrumCsv, watch, error))
        return fail(error);

    std::printf("%s -> %s: %lld frames, %d channel%s, %d Hz, %d-bit processing, blocks of %d\n",
                options.input.empty() ? "demo signal" : options.input.c_str(), options.output.c_str(), total,
                channels, channels == 1 ? "" : "s", sampleRate, options.sampleSize == kSample64 ? 64 : 32,
                options.block);
    // A clamped setting shows both the applied and the typed value. Otherwise the applied text is
    // shown, falling back to the typed text when it is empty.
    for (const ParameterSetting& setting : settings) {
        if (setting.clamped)
            std::printf("set     %u (%s) = %s (clamped from %s)\n", setting.id, setting.name.c_str(),
                        setting.applied.c_str(), setting.text.c_str());
        else
            std::printf("set     %u (%s) = %s\n", setting.id, setting.name.c_str(),
                        (setting.applied.empty() ? setting.text : setting.applied).c_str());
    }
    if (!options.preset.empty()) std::printf("preset  %s\n", options.preset.c_str());
    if (!options.presetFile.empty()) std::printf("preset  %s\n", options.presetFile.c_str());
    printLevels("input", inputLevels);
    printLevels("output", outputLevels);
    if (options.meters) {
        printMeters(*plugin, meters);
        printSpectrum(watch);
    }
    if (!options.spectrumCsv.empty()) std::printf("spectrum written to %s\n", options.spectrumCsv.c_str());
    if (!options.savePreset.empty()) std::printf("saved   %s\n", options.savePreset.c_str());
    return 0;
}
