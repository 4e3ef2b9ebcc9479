// kvx7-lv2bench: times LV2 plug-ins on the same stereo noise kvx7-bench
// feeds KVX7, so the peers' figures compare with ours on equal terms.
//
//   kvx7-lv2bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--silence]
//                 [--set [INDEX:]SYMBOL=VALUE]... URI [URI...]
//
// Several URIs run in series in one chain (the output of one feeds the next),
// the way a host runs a chain of inserts; only the run calls are timed.

#include "tools/NoiseLoop.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Larkvane::NoiseLoop;

namespace {

// One --set request: a control port symbol, the value it takes, and which stage of the chain it
// applies to, counted from 0 in the order the URIs were given.
struct Setting {
    int instance = -1; // -1: every plug-in of the chain that has the symbol
    std::string symbol;
    float value = 0.0f;
};

// Parsed command line; the defaults match the usage text, so 480000 frames at 48000 Hz is ten
// seconds of audio. The uris are kept in chain order.
struct Options {
    long block = 512;
    long long frames = 480000;
    double rate = 48000.0;
    bool silence = false;
    std::vector<Setting> settings;
    std::vector<std::string> uris;
};

// Goes to stdout for -h or --help and to stderr after a usage error.
void printUsage(FILE* to)
{
    std::fprintf(to, "usage: kvx7-lv2bench [-b BLOCK] [-n FRAMES] [--rate HZ] [--silence]\n"
                     "                     [--set [INDEX:]SYMBOL=VALUE]... URI [URI...]\n"
                     "  -b BLOCK          block size in samples (default 512)\n"
                     "  -n FRAMES         stereo frames to process (default 480000)\n"
                     "  --rate HZ         sample rate (default 48000)\n"
                     "  --silence         feed silence instead of -12 dBFS white noise\n"
                     "  --set S=V         control port S of every plug-in having it takes V;\n"
                     "                    INDEX:S=V only the plug-in at INDEX (0 first) of the chain\n"
                     "  URI...            plug-ins run in series, the first fed the noise\n");
}

// Returns 2, which parseOptions passes back so that main exits with it.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "kvx7-lv2bench: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// Splits at the first '='. An optional "INDEX:" prefix before the symbol limits the setting to one
// stage; without a colon, out.instance keeps its default of -1. Example: "1:gain=0.5" gives
// instance 1, symbol "gain" and value 0.5, while "gain=0.5" gives instance -1. Returns false for
// "=3", "gain=", "gain=0.5x" and "x:gain=1".
bool parseSetting(const std::string& text, Setting& out)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string name = text.substr(0, eq);
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        char* end = nullptr;
        const long index = std::strtol(name.c_str(), &end, 10);
        // strtol must stop exactly at the colon and must not give a negative number, so "x:gain"
        // and "-1:gain" are rejected.
        if (end != name.c_str() + colon || index < 0) return false;
        out.instance = static_cast<int>(index);
        name = name.substr(colon + 1);
    }
    char* end = nullptr;
    const std::string value = text.substr(eq + 1);
    out.value = std::strtof(value.c_str(), &end);
    // A value with trailing text, such as "0.5dB", leaves end short of the terminator and is
    // rejected. An empty value is rejected as well, even though strtof would read it as 0.
    if (value.empty() || *end != '\0' || name.empty()) return false;
    out.symbol = name;
    return true;
}

// Returns -1 when main should go on, 0 after help, and 2 after a usage error. Flags and URIs may
// come in any order, because every argument not starting with '-' is taken as a URI. A flag that
// needs a value but is the last argument fails the hasNext test and falls through to the "unknown
// or incomplete" error.
int parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasNext = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "-b" && hasNext) {
            // Text that is not a number gives 0 from atol, so "-b abc" is caught by the range
            // check.
            options.block = std::atol(argv[++i]);
            if (options.block < 1 || options.block > 65536)
                return usageError("-b needs a block size from 1 to 65536");
        } else if (arg == "-n" && hasNext) {
            options.frames = std::atoll(argv[++i]);
            if (options.frames < 1) return usageError("-n needs a positive frame count");
        } else if (arg == "--rate" && hasNext) {
            options.rate = std::atof(argv[++i]);
            // Written as !(rate > 0) so that a NaN rate from atof("nan") is rejected along with
            // zero and negative rates.
            if (!(options.rate > 0.0)) return usageError("--rate needs a sample rate in Hz");
        } else if (arg == "--silence") {
            options.silence = true;
        } else if (arg == "--set" && hasNext) {
            Setting setting;
            if (!parseSetting(argv[++i], setting))
                return usageError(std::string("--set needs [INDEX:]SYMBOL=VALUE, not ") + argv[i]);
            options.settings.push_back(setting);
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown or incomplete argument " + arg);
        } else {
            options.uris.push_back(arg);
        }
    }
    // Only at this point does a successful parse return -1, so main goes on only when at least one
    // URI was given.
    if (options.uris.empty()) return usageError("name at least one plug-in URI");
    return -1;
}

// The URID map every plug-in of the run shares.
struct UridMap {
    // Maps each URI seen so far to its id; a repeated URI gets its old id back.
    std::map<std::string, LV2_URID> ids;
    // Indexed by id. It starts with one empty entry, so the first id issued is 1 and 0 is never
    // handed out; the zero entry that ends optionList relies on this.
    std::vector<std::string> names{""};

    // An unknown URI gets the next index, names.size(). The first new URI gets 1 and the next new
    // one gets 2. Mapping a URI a second time only does the lookup.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<UridMap*>(handle);
        auto found = self->ids.find(uri);
        if (found != self->ids.end()) return found->second;
        const LV2_URID id = static_cast<LV2_URID>(self->names.size());
        self->names.emplace_back(uri);
        self->ids.emplace(uri, id);
        return id;
    }
    // Ids that were never issued give nullptr; id 0 gives the empty string.
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto* self = static_cast<UridMap*>(handle);
        return id < self->names.size() ? self->names[id].c_str() : nullptr;
    }
};

// Reads a line such as "VmRSS:   1234 kB" from /proc/self/status; atol skips the spaces and stops
// before " kB", giving 1234. If the file or the line is missing, it returns 0, and the reported
// memory difference then says nothing.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Bytes per atom port buffer. The buffer is held in uint64_t elements (8192 / 8 = 1024 of them) so
// that it is 8-byte aligned, as atoms need.
constexpr size_t kAtomCapacity = 8192;

// One plug-in of the chain. controls, audio and atoms are indexed by port number, and only the
// entry that matches a port's kind is filled. audioIn, audioOut and atomOut list port numbers in
// port order, and CV ports count as audio.
struct Stage {
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // The plug-in holds pointers into this vector and into the buffers in audio and atoms, so none
    // of them may be resized after the ports are connected.
    std::vector<float> controls;
    std::vector<std::vector<float>> audio; // one buffer per audio or CV port
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<uint32_t> audioIn, audioOut, atomOut;
};

} // namespace

// Parses options, then loads the LV2 world and builds the features every instance shares. It
// instantiates and connects each URI in order, rewires the inputs into a chain, and runs the
// blocks, timing only the run calls. Finally it prints the per-frame cost, the real-time factor,
// the worst block, the time to the first block and the memory added.
int main(int argc, char** argv)
{
    Options options;
    const int parsed = parseOptions(argc, argv, options);
    // Any value of 0 or more is an exit status from parseOptions; -1 means the parse succeeded.
    if (parsed >= 0) return parsed;

    LilvWorld* world = lilv_world_new();
    // Loads every bundle on lilv's search path, so any installed plug-in can be named by its URI.
    lilv_world_load_all(world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* cvClass = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* optionalClass = lilv_new_uri(world, LV2_CORE__connectionOptional);

    UridMap uridMap;
    LV2_URID_Map map{&uridMap, &UridMap::map};
    LV2_URID_Unmap unmap{&uridMap, &UridMap::unmap};
    // block and rate live for the whole of main because optionList points at them for as long as
    // the instances exist.
    const int32_t block = static_cast<int32_t>(options.block);
    const float rate = static_cast<float>(options.rate);
    const LV2_URID intType = UridMap::map(&uridMap, LV2_ATOM__Int);
    const LV2_URID floatType = UridMap::map(&uridMap, LV2_ATOM__Float);
    // Each instance receives minimum, maximum and nominal block lengths all equal to -b, plus the
    // sample rate. The list ends with an all-zero entry.
    const LV2_Options_Option optionList[] = {
        {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uridMap, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
         intType, &block},
        {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         intType, &block},
        {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uridMap, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         intType, &block},
        {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uridMap, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
         sizeof(float), floatType, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(optionList)};
    // A flag-only feature, so it carries no data.
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // Null-terminated, as lilv_plugin_instantiate expects.
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
    const LV2_URID sequenceType = UridMap::map(&uridMap, LV2_ATOM__Sequence);
    const LV2_URID chunkType = UridMap::map(&uridMap, LV2_ATOM__Chunk);

    // The first stage's input: the noise kvx7-bench plays (NoiseLoop.h),
    // block after block on from the last, copied in before each block.
    std::vector<float> noiseLeft(static_cast<size_t>(block)), noiseRight(static_cast<size_t>(block));
    // With --silence, noise is null and the noise buffers keep the zeros they were built with.
    const NoiseLoop noiseLoop;
    const NoiseLoop* const noise = options.silence ? nullptr : &noiseLoop;

    using Clock = std::chrono::steady_clock;
    // Taken before any plug-in is opened; the memory figure is the reading after the first block
    // minus this one.
    const long residentBefore = residentKiB();
    const Clock::time_point openStart = Clock::now();

    // Sized once and never resized, so the Stage buffers whose addresses the plug-ins hold stay
    // where they are.
    std::vector<Stage> chain(options.uris.size());
    for (size_t s = 0; s < chain.size(); ++s) {
        Stage& stage = chain[s];
        LilvNode* uri = lilv_new_uri(world, options.uris[s].c_str());
        stage.plugin = lilv_plugins_get_by_uri(plugins, uri);
        lilv_node_free(uri);
        if (!stage.plugin) {
            std::fprintf(stderr, "kvx7-lv2bench: no LV2 plug-in %s\n", options.uris[s].c_str());
            return 1;
        }
        stage.instance = lilv_plugin_instantiate(stage.plugin, options.rate, features);
        if (!stage.instance) {
            std::fprintf(stderr, "kvx7-lv2bench: %s refused to instantiate\n", options.uris[s].c_str());
            return 1;
        }
        const uint32_t ports = lilv_plugin_get_num_ports(stage.plugin);
        stage.controls.assign(ports, 0.0f);
        std::vector<float> mins(ports), maxs(ports), defaults(ports);
        // lilv writes NaN for any minimum, maximum or default that the plug-in does not declare.
        lilv_plugin_get_port_ranges_float(stage.plugin, mins.data(), maxs.data(), defaults.data());
        stage.audio.resize(ports);
        stage.atoms.resize(ports);
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(stage.plugin, p);
            const bool input = lilv_port_is_a(stage.plugin, port, inputClass);
            if (lilv_port_is_a(stage.plugin, port, controlClass)) {
                // The port takes its default, else its minimum, else 0. Then every matching --set
                // overrides it in command-line order, so later settings win. Example: "--set
                // gain=1 --set 0:gain=2" leaves stage 0 at 2 and the other stages at 1.
                stage.controls[p] =
                    std::isnan(defaults[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defaults[p];
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(stage.plugin, port));
                for (const Setting& setting : options.settings)
                    if ((setting.instance < 0 || setting.instance == static_cast<int>(s)) &&
                        setting.symbol == symbol)
                        stage.controls[p] = setting.value;
                lilv_instance_connect_port(stage.instance, p, &stage.controls[p]);
            } else if (lilv_port_is_a(stage.plugin, port, audioClass) ||
                       lilv_port_is_a(stage.plugin, port, cvClass)) {
                // Every audio or CV port gets a zeroed buffer of one block. For input ports this
                // connection is replaced in the wiring loop below.
                stage.audio[p].assign(static_cast<size_t>(block), 0.0f);
                lilv_instance_connect_port(stage.instance, p, stage.audio[p].data());
                (input ? stage.audioIn : stage.audioOut).push_back(p);
            } else if (lilv_port_is_a(stage.plugin, port, atomClass)) {
                // An empty sequence: a header whose size covers only the sequence body. Input atom
                // ports keep it, since nothing here refills them; output atom ports are reset
                // before each block.
                stage.atoms[p].assign(kAtomCapacity / sizeof(uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(stage.atoms[p].data());
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                sequence->atom.type = sequenceType;
                if (!input) stage.atomOut.push_back(p);
                lilv_instance_connect_port(stage.instance, p, sequence);
            } else if (!lilv_port_has_property(stage.plugin, port, optionalClass)) {
                std::fprintf(stderr, "kvx7-lv2bench: %s has a port of a kind this host lacks\n",
                             options.uris[s].c_str());
                return 1;
            } else {
                lilv_instance_connect_port(stage.instance, p, nullptr);
            }
        }
        // Activation comes after all ports are connected.
        lilv_instance_activate(stage.instance);
    }
    // Each stage's inputs read the previous stage's outputs (or the noise).
    for (size_t s = 0; s < chain.size(); ++s) {
        Stage& stage = chain[s];
        // Stage 0 alternates its inputs between the noise channels: input 0 left, input 1 right,
        // input 2 left again. A later stage's input i reads output i modulo the previous stage's
        // output count, so one mono output feeds both of a stereo pair. If the previous stage has
        // no audio outputs, the stage reads the left noise.
        for (size_t i = 0; i < stage.audioIn.size(); ++i) {
            const float* source = nullptr;
            if (s == 0) {
                source = i % 2 == 0 ? noiseLeft.data() : noiseRight.data();
            } else {
                const Stage& before = chain[s - 1];
                if (before.audioOut.empty())
                    source = noiseLeft.data();
                else
                    source = before.audio[before.audioOut[i % before.audioOut.size()]].data();
            }
            lilv_instance_connect_port(stage.instance, stage.audioIn[i], const_cast<float*>(source));
        }
    }

    long long done = 0;
    double seconds = 0.0;
    double worstBlock = 0.0;
    double firstBlockSeconds = 0.0;
    long residentAfterFirst = 0;
    while (done < options.frames) {
        // The last block may be short. With -n 1000 and -b 512, the blocks are 512 and 488 frames.
        const uint32_t frames = static_cast<uint32_t>(std::min<long long>(block, options.frames - done));
        // Output atom ports are set to an atom of type Chunk whose size is the space left after
        // the header, which tells the plug-in how much room it has. This must be done before every
        // block because the plug-in overwrites the header with what it wrote.
        for (Stage& stage : chain)
            for (uint32_t p : stage.atomOut) {
                auto* atom = reinterpret_cast<LV2_Atom*>(stage.atoms[p].data());
                atom->size = kAtomCapacity - sizeof(LV2_Atom);
                atom->type = chunkType;
            }
        // Copied before the clock starts so that generating the noise is not timed. Starting at
        // done carries the noise on from where the last block ended.
        if (noise) noise->copy(done, frames, noiseLeft.data(), noiseRight.data());
        const Clock::time_point blockStart = Clock::now();
        // Stages run in chain order within the block, so each one reads what the previous stage
        // wrote in this same block.
        for (Stage& stage : chain) lilv_instance_run(stage.instance, frames);
        const Clock::time_point blockEnd = Clock::now();
        const double blockSeconds = std::chrono::duration<double>(blockEnd - blockStart).count();
        // The first block's figure is counted from openStart, so it includes instantiation, port
        // setup and activation as well as the first run.
        if (done == 0) {
            firstBlockSeconds = std::chrono::duration<double>(blockEnd - openStart).count();
            residentAfterFirst = residentKiB();
        }
        worstBlock = std::max(worstBlock, blockSeconds);
        seconds += blockSeconds;
        done += frames;
    }
    for (Stage& stage : chain) {
        lilv_instance_deactivate(stage.instance);
        lilv_instance_free(stage.instance);
    }

    // Example: 480000 frames at 48000 Hz is 10 s of audio. If the run calls total 0.05 s, the
    // real-time factor is 200x and the cost is about 104.2 ns per frame. With -b 512 the budget is
    // 512 / 48000 s, about 10666.7 us.
    const double audioSeconds = static_cast<double>(options.frames) / options.rate;
    const double budget = static_cast<double>(options.block) / options.rate;
    std::printf("%lld stereo frames at %.0f Hz, blocks of %ld, %s, %zu plug-in(s) in series\n",
                options.frames, options.rate, options.block, options.silence ? "silence" : "noise",
                chain.size());
    std::printf("ns per stereo frame: %.1f\n", seconds * 1e9 / static_cast<double>(options.frames));
    // Guards against a division by zero when the timed total is zero.
    std::printf("real-time factor:    %.1fx\n", seconds > 0 ? audioSeconds / seconds : 0.0);
    std::printf("worst block:         %.1f us (budget %.1f us)\n", worstBlock * 1e6, budget * 1e6);
    std::printf("instantiation to first block: %.2f ms\n", firstBlockSeconds * 1e3);
    std::printf("resident memory added: %ld KiB\n", residentAfterFirst - residentBefore);

    // Each node created from a URI above is freed before the world itself is freed.
    lilv_node_free(audioClass);
    lilv_node_free(cvClass);
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    lilv_node_free(inputClass);
    lilv_node_free(optionalClass);
    lilv_world_free(world);
    return 0;
}
