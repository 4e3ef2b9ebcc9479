// The VST2 module loaded the way a VST2 host loads it: dlopen, the entry
// under its three names, the AEffect, audio against the VST3 processor,
// parameters, chunks and the instance lifetime.
#include "core/model/PluginIdentity.h"
#include "host/HostedPlugin.h"
#include "host/ProcessingSession.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include "pluginterfaces/fst/aeffectx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Steinberg;

namespace {

using EntryProc = AEffect* (*)(audioMasterCallback);
using FactoryProc = IPluginFactory* (*)();

// Opcodes and the record the fst header does not declare (VST 2.4 values).
constexpr int kEffSetBypass = 44;
// Asks the module to fill a ParameterProperties record for one host index; the tests expect 1 for
// every listed index, and 0 for index kVst2Count or a null record.
constexpr int kEffGetParameterProperties = 56;
// Expected in the flags of parameters with a step count of 1.
constexpr int kIsSwitch = 1 << 0;
// Expected in the flags of continuous parameters (step count 0); selectors get neither bit.
constexpr int kCanRamp = 1 << 6;
// The field order and sizes must match the record the module writes: 3 floats (12) + 64 + 5 ints
// (20) + 8 + 4 shorts (8) + 24 + 16 bytes make 152.
struct ParameterProperties {
    float stepFloat, smallStepFloat, largeStepFloat;
    char label[64];
    VstInt32 flags, minInteger, maxInteger, stepInteger, largeStepInteger;
    char shortLabel[8];
    short displayIndex, category, numParametersInCategory, reserved;
    char categoryLabel[24];
    char future[16];
};
// A field of the wrong size stops the build here instead of letting the test read the module's
// record at wrong offsets.
static_assert(sizeof(ParameterProperties) == 152, "VST 2.4 layout");

// Hosts see the parameters 1 to 58 (all but Bypass and the meters) in id
// order, as VST2 indices 0 to 57; HostsSeeTheWritableParametersButBypass
// checks this against the controller.
constexpr int kVst2Count = 58;
// Id 1 gives index 0 and id 58 gives index 57; only ids 1 to 58 map into the list, since Bypass
// (id 0) would give -1, an index the module ignores.
constexpr int vst2Index(int id) { return id - 1; }

// The host side: answers the version request and records every call.
struct HostCall {
    int opcode;
    int index;
    VstIntPtr value;
    float opt;
};

// Reset in SetUp by assigning a fresh TestHost, so each test starts with no recorded calls and the
// default answers.
struct TestHost {
    // 0 here makes the entry refuse to create an instance, as HostWithoutVersionGetsNothing
    // checks.
    VstIntPtr versionAnswer = 2400;
    VstIntPtr sizeWindowAnswer = 1;
    std::vector<HostCall> calls;

    // Counts by opcode alone, whatever the index.
    int count(int opcode) const
    {
        int n = 0;
        for (const HostCall& c : calls) n += c.opcode == opcode;
        return n;
    }
};

// Global because the callback is a plain function pointer with no room for a context.
TestHost gHost;

// Records the call before answering, so a test can count every call, including ones it answers
// with 0.
VstIntPtr hostCallback(AEffect*, int opcode, int index, VstIntPtr value, void*, float opt)
{
    gHost.calls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion: return gHost.versionAnswer;
    case audioMasterSizeWindow: return gHost.sizeWindowAnswer;
    default: return 0;
    }
}

// One process-wide handle: the module is loaded on first use and stays loaded for every test, so
// the factory reference count carries from one test to the next.
class Module {
public:
    static Module& get()
    {
        static Module module;
        return module;
    }
    // Null when the module exports no such name.
    EntryProc entry(const char* name) const { return reinterpret_cast<EntryProc>(dlsym(handle, name)); }
    // References to the module's factory held by anyone but the caller.
    uint32 factoryReferences() const
    {
        // Takes a reference through GetPluginFactory; the value release returns after giving it
        // back is what the other holders keep.
        IPluginFactory* factory = getFactory();
        // TearDown expects 0 once every Instance has closed; TwoInstancesAtOnceStayApart expects
        // more than 0 while one is still open.
        return factory->release();
    }

private:
    Module()
    {
        // RTLD_LOCAL keeps the module's symbols out of the global namespace; RTLD_NOW makes
        // unresolved symbols fail here rather than at a later call.
        handle = dlopen(KVX7_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        // If either lookup fails the pointer stays null and SetUp's assertions report it.
        if (handle != nullptr) getFactory = reinterpret_cast<FactoryProc>(dlsym(handle, "GetPluginFactory"));
    }

public:
    void* handle = nullptr;
    FactoryProc getFactory = nullptr;
};

// One plug-in instance, closed when it goes.
class Instance {
public:
    // Leaves effect null when the name is not exported or the entry refuses, e.g. because the host
    // answered the version request with 0.
    explicit Instance(const char* entryName = "VSTPluginMain")
    {
        EntryProc entry = Module::get().entry(entryName);
        if (entry != nullptr) effect = entry(&hostCallback);
    }
    // Closing twice is harmless: close resets effect, so the destructor after an explicit close
    // does nothing.
    ~Instance() { close(); }
    void close()
    {
        // After effClose the AEffect is not used again.
        if (effect != nullptr) dispatch(effClose);
        effect = nullptr;
    }
    // No null check: callers assert that effect is set first.
    VstIntPtr dispatch(int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int opcode, int index = 0)
    {
        // Zero-filled, so the result is terminated even when the module writes nothing;
        // effGetParamName for index 99 reads back as "".
        char buffer[256];
        std::memset(buffer, 0, sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }
    // Rate, block size and precision go in while suspended; effMainsChanged with 1 resumes last,
    // since effSetProcessPrecision answers 0 once running.
    void start(double rate, int block, int precision)
    {
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        dispatch(effSetBlockSize, 0, block);
        dispatch(effSetProcessPrecision, 0, precision);
        dispatch(effMainsChanged, 0, 1);
    }
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        // The module answers with the size and writes a pointer to its own bytes into data.
        const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
        // A refused or empty chunk compares as an empty vector.
        if (size <= 0 || data == nullptr) return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes out so a chunk taken now can be compared with one taken after later
        // calls.
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    std::vector<float> values()
    {
        std::vector<float> out;
        // Index order, so two vectors compare as whole states.
        for (int i = 0; i < effect->numParams; ++i) out.push_back(effect->getParameter(effect, i));
        return out;
    }
    AEffect* effect = nullptr;
};

// Instances are locals of each test body, gone before TearDown checks that none kept a factory
// reference.
class Vst2Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dlerror explains a failed load.
        ASSERT_NE(Module::get().handle, nullptr) << dlerror();
        ASSERT_NE(Module::get().getFactory, nullptr);
        gHost = TestHost();
    }
    void TearDown() override
    {
        EXPECT_EQ(Module::get().factoryReferences(), 0u) << "an instance kept the factory";
    }
};

TEST_F(Vst2Module, ExportsExactlyTheEntriesAndTheFactory)
{
    for (const char* name : {"VSTPluginMain", "main", "MAIN", "GetPluginFactory", "ModuleEntry", "ModuleExit",
                             "InitDll", "ExitDll"})
        EXPECT_NE(dlsym(Module::get().handle, name), nullptr) << name;
    // This name must stay absent from the exports.
    EXPECT_EQ(dlsym(Module::get().handle, "createEffectInstance"), nullptr);
    // Both names resolve to the same function.
    EXPECT_EQ(reinterpret_cast<void*>(Module::get().entry("main")),
              reinterpret_cast<void*>(Module::get().entry("VSTPluginMain")));
}

TEST_F(Vst2Module, HostWithoutVersionGetsNothing)
{
    gHost.versionAnswer = 0;
    Instance instance;
    EXPECT_EQ(instance.effect, nullptr);
    // Exactly one call: the entry asks for the version and stops there.
    ASSERT_EQ(gHost.calls.size(), 1u);
    EXPECT_EQ(gHost.calls[0].opcode, audioMasterVersion);
    // A null callback gives no instance either.
    EXPECT_EQ(Module::get().entry("VSTPluginMain")(nullptr), nullptr);
}

TEST_F(Vst2Module, IdentityUnderEveryEntryName)
{
    for (const char* name : {"VSTPluginMain", "main", "MAIN"}) {
        SCOPED_TRACE(name);
        Instance instance(name);
        ASSERT_NE(instance.effect, nullptr);
        AEffect* e = instance.effect;
        EXPECT_EQ(e->magic, kEffectMagic);
        // The same ID the editor test passes to Vst2Adapter::create.
        EXPECT_EQ(e->uniqueID, 0x4B565832);
        EXPECT_EQ(e->numInputs, 2);
        EXPECT_EQ(e->numOutputs, 2);
        EXPECT_EQ(e->numPrograms, 1);
        EXPECT_EQ(e->numParams, kVst2Count);
        EXPECT_EQ(e->initialDelay, 0);
        // Only these bits are required; other bits may be set, except the synth bit checked next.
        const VstIntPtr flags =
            effFlagsHasEditor | effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsProgramChunks;
        EXPECT_EQ(e->flags & flags, flags);
        EXPECT_EQ(e->flags & effFlagsIsSynth, 0);
        EXPECT_NE(e->processReplacing, nullptr);
        EXPECT_NE(e->processDoubleReplacing, nullptr);
        EXPECT_EQ(instance.text(effGetEffectName), "KVX7");
        EXPECT_EQ(instance.text(effGetProductString), "KVX7");
        EXPECT_EQ(instance.text(effGetVendorString), "Larkvane");
        EXPECT_EQ(instance.dispatch(effGetVstVersion), 2400);
        // "Fx|Distortion|Dynamics": Dynamics decides, as in the SDK's wrapper.
        EXPECT_EQ(instance.dispatch(effGetPlugCategory), kPlugCategMastering);
        // The dispatcher's vendor version is the AEffect's version field.
        EXPECT_EQ(instance.dispatch(effGetVendorVersion), e->version);
        // One decimal digit each for minor, patch and tweak, read back as the version text.
        const VstInt32 v = e->version;
        EXPECT_EQ(std::to_string(v / 1000) + "." + std::to_string(v / 100 % 10) + "." +
                      std::to_string(v / 10 % 10) + "." + std::to_string(v % 10),
                  Larkvane::PluginIdentity::kVersionText);
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>("2in2out")), 1);
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>("bypass")), 1);
        // Unknown capabilities answer -1 and a null string 0, unlike the 1 for known ones.
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, nullptr), 0);
        instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.f);
        // At 48 kHz this is 96000 samples, two seconds.
        EXPECT_EQ(instance.dispatch(52 /* tail size */), 2 * 48000);
    }
}

// The VST2 module's output matches the VST3 processor's bit for bit on the
// same input and the same parameter changes; the host's bypass (effSetBypass
// on at block 2, off at block 4) matches the Bypass parameter's changes.
struct Change {
    int block;
    // A nonzero value turns bypass on.
    int id; // 0: effSetBypass
    float value;
};
// Applied at the start of their block to both sides; bypass goes on at block 2 and off at block 4.
const Change kChanges[] = {
    {0, 1, 0.75f}, {0, 15, 0.3f}, {0, 17, 0.8f},  {2, 7, 0.2f}, {2, 0, 1.f},
    {3, 3, 0.6f},  {4, 0, 0.f},   {5, 15, 0.05f}, {6, 1, 0.4f},
};

// Runs the VST3 processor through a ProcessingSession and the VST2 instance side by side: each
// block gets the same input and the same changes on both, and the outputs must match byte for
// byte.
template <typename Sample>
void compareWithProcessor(int precision)
{
    // Blocks of 256 under the announced maximum of 512 on both sides.
    constexpr int kBlock = 256;
    constexpr int kBlocks = 8;
    constexpr double kRate = 48000.0;

    std::string error;
    auto plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    ASSERT_NE(plugin, nullptr) << error;
    Larkvane::ProcessingSession session;
    Larkvane::SessionSetup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = 512;
    // Both sides must use the same sample type for the outputs to compare bit for bit.
    setup.symbolicSampleSize = precision == kVstProcessPrecision64 ? Vst::kSample64 : Vst::kSample32;
    setup.processMode = Vst::kRealtime;
    ASSERT_TRUE(session.start(plugin->component(), plugin->processor(), setup, error)) << error;

    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    instance.start(kRate, 512, precision);

    std::vector<Sample> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
    }
    Sample* inPtr[2] = {in[0].data(), in[1].data()};
    Sample* outPtr[2] = {out[0].data(), out[1].data()};
    // Runs across blocks so the sines carry on without a jump at block edges.
    int64_t frame = 0;
    for (int b = 0; b < kBlocks; ++b) {
        auto& buffers = session.buffers();
        for (int s = 0; s < kBlock; ++s, ++frame) {
            const double t = static_cast<double>(frame) / kRate;
            // Left: 220 Hz with some 5 kHz on top; right: 330 Hz with a phase offset, so the
            // channels differ.
            in[0][s] = static_cast<Sample>(0.8 * std::sin(2 * M_PI * 220.0 * t) +
                                           0.1 * std::sin(2 * M_PI * 5000 * t));
            in[1][s] = static_cast<Sample>(0.6 * std::sin(2 * M_PI * 330.0 * t + 0.5));
            for (int c = 0; c < 2; ++c) {
                // Chosen at compile time: the session has separate 32- and 64-bit buffers.
                if constexpr (sizeof(Sample) == 8)
                    buffers.input64(c)[s] = in[c][s];
                else
                    buffers.input32(c)[s] = in[c][s];
            }
        }
        for (const Change& change : kChanges) {
            if (change.block != b) continue;
            if (change.id == 0)
                EXPECT_EQ(instance.dispatch(kEffSetBypass, 0, change.value != 0.f), 1);
            else
                instance.effect->setParameter(instance.effect, vst2Index(change.id), change.value);
            // Same id at sample offset 0; for the bypass rows id 0 is the processor's Bypass
            // parameter.
            session.changes().addChange(static_cast<Vst::ParamID>(change.id), 0, change.value);
        }
        if constexpr (sizeof(Sample) == 8)
            instance.effect->processDoubleReplacing(instance.effect, inPtr, outPtr, kBlock);
        else
            instance.effect->processReplacing(instance.effect, inPtr, outPtr, kBlock);
        ASSERT_EQ(session.processBlock(kBlock), kResultOk);
        for (int c = 0; c < 2; ++c) {
            // Only the branch matching Sample is taken; the casts let one expression serve both
            // types.
            const Sample* reference = sizeof(Sample) == 8
                                          ? reinterpret_cast<const Sample*>(buffers.output64(c))
                                          : reinterpret_cast<const Sample*>(buffers.output32(c));
            // memcmp compares bits, so even -0 against +0 would fail here.
            ASSERT_EQ(0, std::memcmp(reference, out[c].data(), kBlock * sizeof(Sample)))
                << "block " << b << " channel " << c;
        }
    }
    double energy = 0;
    // Keeps the test from passing with both sides silent.
    for (Sample v : out[0]) energy += double(v) * double(v);
    EXPECT_GT(energy, 0.0);
}

TEST_F(Vst2Module, Output32MatchesTheProcessor) { compareWithProcessor<float>(kVstProcessPrecision32); }
TEST_F(Vst2Module, Output64MatchesTheProcessor) { compareWithProcessor<double>(kVstProcessPrecision64); }

TEST_F(Vst2Module, InPlaceAndOverlongCallsAndSuspendedSilence)
{
    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    std::vector<float> left(2000, 0.5f), right(2000, -0.5f);
    float* io[2] = {left.data(), right.data()};
    // Suspended: silence, not the input.
    instance.effect->processReplacing(instance.effect, io, io, 2000);
    EXPECT_EQ(left[0], 0.f);
    EXPECT_EQ(right[1999], 0.f);
    // Running with a call four times the announced block size, in place.
    instance.start(48000.0, 512, kVstProcessPrecision32);
    for (int s = 0; s < 2000; ++s) left[s] = right[s] = static_cast<float>(0.5 * std::sin(s * 0.05));
    // io is both input and output.
    instance.effect->processReplacing(instance.effect, io, io, 2000);
    double energy = 0;
    // The last 500 samples lie past the first 512, so the whole overlong call was processed.
    for (int s = 1500; s < 2000; ++s) {
        ASSERT_TRUE(std::isfinite(left[s]));
        energy += left[s] * left[s];
    }
    EXPECT_GT(energy, 0.0);
    // Speaker arrangement changes only while suspended.
    EXPECT_EQ(instance.dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64), 0);
    // Suspends before the destructor closes the instance.
    instance.dispatch(effMainsChanged, 0, 0);
}

TEST_F(Vst2Module, SpeakerArrangementMonoOrStereoOnly)
{
    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    // The header ends in a flexible array: room for the speakers after it.
    struct alignas(VstSpeakerArrangement) Arrangement {
        unsigned char bytes[sizeof(VstSpeakerArrangement) + 8 * sizeof(VstSpeakerProperties)];
        VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*>(bytes); }
    };
    auto make = [](int type, int channels) {
        Arrangement a;
        // The speaker entries stay zero; only type and channel count matter here.
        std::memset(a.bytes, 0, sizeof a.bytes);
        a.get()->type = type;
        a.get()->numChannels = channels;
        return a;
    };
    // The third has six channels, which the module refuses.
    Arrangement mono = make(kSpeakerArrMono, 1), stereo = make(kSpeakerArrStereo, 2), six = make(-2, 6);
    auto set = [&](Arrangement& in, Arrangement& out) {
        return instance.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.get()),
                                 out.get());
    };
    EXPECT_EQ(set(six, six), 0);
    // Input and output must have the same count: mono in with stereo out is refused and the pins
    // stay at 2.
    EXPECT_EQ(set(mono, stereo), 0);
    EXPECT_EQ(instance.effect->numInputs, 2);
    // No arrangement at all is refused.
    EXPECT_EQ(instance.dispatch(effSetSpeakerArrangement, 0, 0, nullptr), 0);
    EXPECT_EQ(set(mono, mono), 1);
    EXPECT_EQ(instance.effect->numInputs, 1);
    EXPECT_EQ(instance.effect->numOutputs, 1);
    VstSpeakerArrangement* reportedIn = nullptr;
    VstSpeakerArrangement* reportedOut = nullptr;
    // The module writes its arrangement pointers into the value and the ptr argument.
    EXPECT_EQ(instance.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&reportedIn),
                                &reportedOut),
              1);
    ASSERT_NE(reportedIn, nullptr);
    EXPECT_EQ(reportedIn->numChannels, 1);
    VstPinProperties pin;
    EXPECT_EQ(instance.dispatch(effGetInputProperties, 0, 0, &pin), 1);
    // After mono only pin 0 exists.
    EXPECT_EQ(instance.dispatch(effGetInputProperties, 1, 0, &pin), 0);

    instance.start(44100.0, 128, kVstProcessPrecision32);
    // Refused while running, even though stereo in and out would be accepted when suspended.
    EXPECT_EQ(set(stereo, stereo), 0) << "changed while running";
    std::vector<float> buffer(128, 0.25f);
    // One channel pointer, matching the mono pins.
    float* io[1] = {buffer.data()};
    instance.effect->processReplacing(instance.effect, io, io, 128);
    for (float v : buffer) ASSERT_TRUE(std::isfinite(v));
    instance.dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(set(stereo, stereo), 1);
    EXPECT_EQ(instance.effect->numOutputs, 2);
}

TEST_F(Vst2Module, ParametersSetGetAndText)
{
    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    AEffect* e = instance.effect;

    struct Case {
        float set;
        float expected;
    };
    // Clamped to 0..1: 1.5 reads 1, -3 reads 0, NaN reads 0.
    const Case cases[] = {{0.25f, 0.25f}, {1.5f, 1.f}, {-3.f, 0.f}, {NAN, 0.f}, {1.f, 1.f}};
    const int mix = vst2Index(3);
    // Starts from a known value before the cases.
    e->setParameter(e, mix, 0.f);
    for (const Case& c : cases) {
        e->setParameter(e, mix, c.set);
        EXPECT_EQ(e->getParameter(e, mix), c.expected) << c.set;
    }
    // Out-of-range indices are ignored and read as 0.
    e->setParameter(e, -1, 0.5f);
    // kVst2Count is the first index past the list.
    e->setParameter(e, kVst2Count, 0.5f);
    EXPECT_EQ(e->getParameter(e, kVst2Count), 0.f);
    EXPECT_EQ(e->getParameter(e, -7), 0.f);

    const int input = vst2Index(1);
    EXPECT_EQ(instance.text(effGetParamName, input), "Input gain");
    EXPECT_EQ(instance.text(effGetParamLabel, input), "dB");
    // On a linear -24 to +24 dB scale, -24 + 0.25 × 48 = -12.
    e->setParameter(e, input, 0.25f); // -12 dB
    const std::string display = instance.text(effGetParamDisplay, input);
    // A loose check, leaving the sign and decimals to the module.
    EXPECT_NE(display.find("12"), std::string::npos) << display;
    EXPECT_EQ(instance.text(effGetParamName, 99), "");

    // Texts stay inside the host's buffer: nothing written past the limits.
    for (int opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        for (int index = 0; index < e->numParams; ++index) {
            char buffer[64];
            // Filled with 'X' so any byte written past the limit shows.
            std::memset(buffer, 'X', sizeof buffer);
            instance.dispatch(opcode, index, 0, buffer);
            // Limits in bytes: label 8, name 32, display 24.
            const int limit = opcode == effGetParamLabel ? 8 : (opcode == effGetParamName ? 32 : 24);
            // A terminator inside the limit.
            EXPECT_NE(std::memchr(buffer, '\0', limit), nullptr) << opcode << " " << index;
            for (int k = limit; k < 64; ++k) ASSERT_EQ(buffer[k], 'X') << opcode << " " << index;
        }
    }

    // Typed text becomes the parameter's value.
    EXPECT_EQ(instance.dispatch(effString2Parameter, input, 0, const_cast<char*>("6")), 1);
    // (6 + 24) / 48 = 0.625, on the same scale as -12 dB at 0.25.
    EXPECT_NEAR(e->getParameter(e, input), 0.625f, 1e-6);
    // Indices 80 and kVst2Count lie past the list and are refused.
    EXPECT_EQ(instance.dispatch(effString2Parameter, 80, 0, const_cast<char*>("6")), 0);
    EXPECT_EQ(instance.dispatch(effString2Parameter, kVst2Count, 0, const_cast<char*>("0")), 0);

    // Every listed parameter is automatable; nothing past the list is.
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, input), 1);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, kVst2Count - 1), 1);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, kVst2Count), 0);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, 300), 0);

    // One program; its name fits the host's buffer.
    EXPECT_EQ(instance.text(effGetProgramName), "Default");
    // Room for the name with some to spare.
    char name[32];
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 0, 0, name), 1);
    // Index 1 is refused: there is one program.
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 1, 0, name), 0);
}

// Container layout: magic, version, component size, controller size.
void putInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    // Little-endian: 484 becomes E4 01 00 00 and -1 becomes FF FF FF FF through the unsigned cast.
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

TEST_F(Vst2Module, ChunkRoundTripAndDamagedChunksRefused)
{
    Instance source;
    ASSERT_NE(source.effect, nullptr);
    source.effect->setParameter(source.effect, vst2Index(1), 0.3f);
    source.effect->setParameter(source.effect, vst2Index(15), 0.5f);
    source.effect->setParameter(source.effect, vst2Index(40), 0.9f);
    // Bypass is not among values(); only the chunk shows it.
    source.dispatch(kEffSetBypass, 0, 1);
    const std::vector<uint8_t> saved = source.chunk();
    // 16-byte header, 484 bytes of component state and 20 of controller state; the sizes the
    // damaged cases below write match these.
    ASSERT_EQ(saved.size(), 16u + 484u + 20u); // three empty preset strings
    const std::vector<float> sourceValues = source.values();

    Instance target;
    ASSERT_NE(target.effect, nullptr);
    // The target starts from a different state, so a wrong restore shows.
    target.effect->setParameter(target.effect, vst2Index(2), 0.1f);
    // Every refusal below must leave exactly these bytes and values.
    const std::vector<uint8_t> before = target.chunk();
    const std::vector<float> valuesBefore = target.values();

    // Damaged chunks: each refused, nothing changed.
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> damaged;
    damaged.push_back({"empty", {}});
    damaged.push_back({"header only", std::vector<uint8_t>(saved.begin(), saved.begin() + 16)});
    damaged.push_back({"one byte short", std::vector<uint8_t>(saved.begin(), saved.end() - 1)});
    damaged.push_back({"trailing byte", saved});
    damaged.back().bytes.push_back(0);
    damaged.push_back({"magic", saved});
    // Flips every bit of the first header byte.
    damaged.back().bytes[0] ^= 0xFF;
    damaged.push_back({"version", saved});
    // A version the module does not read.
    putInt32(damaged.back().bytes, 4, 2);
    damaged.push_back({"negative size", saved});
    putInt32(damaged.back().bytes, 8, -1);
    damaged.push_back({"sizes swapped", saved});
    // The sizes still add up to the same total, so only their order is wrong and the length alone
    // cannot catch it.
    putInt32(damaged.back().bytes, 8, 20);
    putInt32(damaged.back().bytes, 12, 484);
    damaged.push_back({"value above 1", saved});
    const double tooLarge = 1.5;
    // 16 header bytes and 12 more before the first value (as the editor test reads Bypass), then 8
    // bytes per double: this is the sixth value, at byte 68.
    std::memcpy(&damaged.back().bytes[16 + 12 + 8 * 5], &tooLarge, 8);
    damaged.push_back({"component magic", saved});
    // First byte of the component part.
    damaged.back().bytes[16] ^= 0x01;
    damaged.push_back({"controller magic", saved});
    // First byte of the controller part, at 16 + 484.
    damaged.back().bytes[16 + 484] ^= 0x01;
    damaged.push_back({"controller string too long", saved});
    // Writes 65537 into the int32 at byte 508 of the controller part.
    putInt32(damaged.back().bytes, 16 + 484 + 8, 65537);
    for (Damage& d : damaged) {
        SCOPED_TRACE(d.name);
        // An empty chunk is passed as a null pointer with size 0.
        EXPECT_EQ(target.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(d.bytes.size()),
                                  d.bytes.empty() ? nullptr : d.bytes.data()),
                  0);
        EXPECT_EQ(target.values(), valuesBefore);
        EXPECT_EQ(target.chunk(), before);
    }
    // A size with no data is refused.
    EXPECT_EQ(target.dispatch(effSetChunk, 0, 100, nullptr), 0);
    // A negative size is refused even with good bytes.
    EXPECT_EQ(target.dispatch(effSetChunk, 0, -5, const_cast<uint8_t*>(saved.data())), 0);

    // The good chunk restores everything, and saves back the same bytes.
    std::vector<uint8_t> good = saved;
    // Index 1 here, where the damaged chunks used 0; the good chunk is accepted.
    EXPECT_EQ(target.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(good.size()), good.data()), 1);
    EXPECT_EQ(target.values(), sourceValues);
    // Byte equality covers Bypass, which values() cannot show.
    EXPECT_EQ(target.chunk(), saved) << "Bypass included";
}

TEST_F(Vst2Module, TwoInstancesAtOnceStayApart)
{
    Instance first;
    Instance second;
    ASSERT_NE(first.effect, nullptr);
    ASSERT_NE(second.effect, nullptr);
    EXPECT_NE(first.effect, second.effect);
    // Different rates and block sizes, so shared state would show.
    first.start(48000.0, 64, kVstProcessPrecision32);
    second.start(44100.0, 128, kVstProcessPrecision32);
    const int output = vst2Index(2);
    // 0 and 1 are the ends of the output gain's range.
    first.effect->setParameter(first.effect, output, 0.0f);   // output gain -24 dB
    second.effect->setParameter(second.effect, output, 1.0f); // output gain +24 dB
    EXPECT_EQ(first.effect->getParameter(first.effect, output), 0.f);
    EXPECT_EQ(second.effect->getParameter(second.effect, output), 1.f);

    std::vector<float> a(64), b(64), outA(64), outB(64);
    // Both input channels read the same buffer.
    float* inA[2] = {a.data(), a.data()};
    float* inB[2] = {b.data(), b.data()};
    float* oa[2] = {outA.data(), outA.data()};
    float* ob[2] = {outB.data(), outB.data()};
    double peakA = 0, peakB = 0;
    // Forty blocks let the gain settle; the peaks come from the last block only.
    for (int block = 0; block < 40; ++block) {
        for (int s = 0; s < 64; ++s)
            a[s] = b[s] = static_cast<float>(0.1 * std::sin((block * 64 + s) * 0.03));
        first.effect->processReplacing(first.effect, inA, oa, 64);
        second.effect->processReplacing(second.effect, inB, ob, 64);
    }
    for (int s = 0; s < 64; ++s) {
        peakA = std::max(peakA, std::fabs(double(outA[s])));
        peakB = std::max(peakB, std::fabs(double(outB[s])));
    }
    // 48 dB apart is about 251 times in amplitude; a factor of 10 leaves a wide margin.
    EXPECT_GT(peakB, peakA * 10.0);
    first.close();
    // The other instance keeps working after the first is gone.
    second.effect->processReplacing(second.effect, inB, ob, 64);
    EXPECT_TRUE(std::isfinite(outB[10]));
    // The open second instance still holds the factory.
    EXPECT_GT(Module::get().factoryReferences(), 0u);
}

// What hosts list: the controller's writable parameters without Bypass, in
// the controller's order, each with its whole name and the properties of
// its kind.
TEST_F(Vst2Module, HostsSeeTheWritableParametersButBypass)
{
    std::string error;
    // The VST3 bundle's controller is the reference for what the VST2 list must hold.
    auto plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    ASSERT_NE(plugin, nullptr) << error;
    Vst::IEditController* controller = plugin->controller();
    std::vector<Vst::ParameterInfo> expected;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        // Read-only parameters (the meters) and Bypass are left out.
        if ((info.flags & (Vst::ParameterInfo::kIsReadOnly | Vst::ParameterInfo::kIsBypass)) == 0)
            expected.push_back(info);
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(kVst2Count));

    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_EQ(instance.effect->numParams, kVst2Count);
    int switches = 0, selectors = 0, continuous = 0;
    for (int index = 0; index < kVst2Count; ++index) {
        const Vst::ParameterInfo& info = expected[static_cast<size_t>(index)];
        SCOPED_TRACE(index);
        // The list is ids 1 to 58 in order, which vst2Index relies on.
        EXPECT_EQ(static_cast<int>(info.id), index + 1) << "order";
        std::string title, shortTitle;
        // Truncates each char16 to a byte, which only fits titles in ASCII.
        for (const char16* c = info.title; *c != 0; ++c) title += static_cast<char>(*c);
        for (const char16* c = info.shortTitle; *c != 0; ++c) shortTitle += static_cast<char>(*c);
        EXPECT_EQ(instance.text(effGetParamName, index), title) << "the whole name";
        EXPECT_EQ(instance.dispatch(effCanBeAutomated, index), 1);

        ParameterProperties p;
        // The module must write every field checked below, not leave what was there.
        std::memset(&p, 0x55, sizeof p); // whatever the host left there
        ASSERT_EQ(instance.dispatch(kEffGetParameterProperties, index, 0, &p), 1);
        EXPECT_EQ(std::string(p.label), title);
        // Eight bytes: at most seven characters and a terminator.
        EXPECT_EQ(std::string(p.shortLabel), shortTitle.substr(0, 7));
        // Step count 1 is a switch, more than 1 a selector, 0 a continuous parameter.
        if (info.stepCount == 1) {
            ++switches;
            EXPECT_EQ(p.flags, kIsSwitch);
        } else if (info.stepCount > 1) {
            // No integer range: hosts would send 0..32 where the type wants 0..1.
            ++selectors;
            EXPECT_EQ(p.flags, 0);
            EXPECT_EQ(p.maxInteger, 0);
        } else {
            ++continuous;
            EXPECT_EQ(p.flags, kCanRamp);
        }
        EXPECT_EQ(p.category, 0) << "the controller has no units";
    }
    // Solo, band bypass and post compression of four bands; four type selectors.
    EXPECT_EQ(switches, 12);
    EXPECT_EQ(selectors, 4);
    EXPECT_EQ(continuous, 42);
    // 24 characters, past the display and label limits but within the name's 32.
    EXPECT_EQ(instance.text(effGetParamName, vst2Index(19)), "Band 1 Distortion output");
    ParameterProperties p{};
    EXPECT_EQ(instance.dispatch(kEffGetParameterProperties, kVst2Count, 0, &p), 0);
    // A null record is refused.
    EXPECT_EQ(instance.dispatch(kEffGetParameterProperties, 0, 0, nullptr), 0);
}

// A host's session saved by the module as it was before the list changed
// (the chunk in tests/vst2/data, Bypass on and a dozen values set) restores the
// same state, and saves back the same bytes.
TEST_F(Vst2Module, SessionSavedByTheEarlierModuleRestores)
{
    std::ifstream file(KVX7_VST2_TEST_DATA_DIR "/vst2_session_chunk.bin", std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The same 16 + 484 + 20 bytes as a chunk saved now.
    ASSERT_EQ(saved.size(), 520u);

    Instance fresh;
    ASSERT_NE(fresh.effect, nullptr);
    // Starts from the defaults; only the saved values are replaced.
    std::vector<float> expected = fresh.values();
    struct Value {
        int id;
        float value;
    };
    const Value kSaved[] = {{1, 0.3f}, {3, 0.75f},  {5, 0.5f},  {12, 0.625f}, {14, 1.f},      {15, 0.5f},
                            {22, 1.f}, {27, 0.25f}, {40, 0.9f}, {41, 0.125f}, {54, 0.03125f}, {58, 0.25f}};
    // Placed at their host indices, id minus 1.
    for (const Value& v : kSaved) expected[static_cast<size_t>(vst2Index(v.id))] = v.value;

    Instance restored;
    ASSERT_NE(restored.effect, nullptr);
    ASSERT_EQ(restored.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), saved.data()), 1);
    EXPECT_EQ(restored.values(), expected);
    // Saving again gives the same bytes as the file.
    EXPECT_EQ(restored.chunk(), saved) << "Bypass and every value as saved";
    // A selector's value reads back as its item text.
    EXPECT_EQ(restored.text(effGetParamDisplay, vst2Index(15)), "Tape Saturation");
}

// A value a hair below zero, as Qtractor restores Makeup's default from its
// six digits, reads as zero on both sides of the host.
TEST_F(Vst2Module, HairBelowZeroReadsZero)
{
    // Id 25, host index 24.
    const int makeup2 = 7 + 13 + 5;
    const float stored = 0.333333f; // -0.000012 dB
    Instance instance;
    ASSERT_NE(instance.effect, nullptr);
    instance.effect->setParameter(instance.effect, vst2Index(makeup2), stored);
    // Display and label together, as a host shows them.
    EXPECT_EQ(instance.text(effGetParamDisplay, vst2Index(makeup2)) + " " +
                  instance.text(effGetParamLabel, vst2Index(makeup2)),
              "0.0 dB");

    std::string error;
    auto plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    ASSERT_NE(plugin, nullptr) << error;
    Vst::String128 text{};
    // The controller gets the VST3 id directly, not the host index.
    ASSERT_EQ(plugin->controller()->getParamStringByValue(makeup2, stored, text), kResultOk);
    std::string vst3;
    for (const char16* c = text; *c != 0; ++c) vst3 += static_cast<char>(*c);
    // The controller's own text agrees with the module's, without the unit.
    EXPECT_EQ(vst3, "0.0");
}

} // namespace
