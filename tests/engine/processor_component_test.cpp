// Processor component: buses, sample sizes, processing set-up, activation,
// tail length and the component state.

#include "processor_test_support.h"

#include "core/state/ClassIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Larkvane;
using namespace Larkvane::TestSupport;

namespace {

// Counts only audio buses in the given direction, so the bus tests can check that a call left
// exactly one bus on each side.
int32 busCount(DialbenchProcessor& p, BusDirection dir) { return p.getBusCount(kAudio, dir); }

// Each case uses a fresh rig at 96000 Hz, 32-bit, 512 samples and inactive, so the cases cannot
// affect each other. A refused rate must leave every part of that set-up as it was. Rejections
// include NaN, infinity and values just outside the range, such as 999.999 and 768000.5. Both
// ends, 1000 and 768000, are accepted.
TEST(ProcessorComponent, SetupProcessingAcceptsOnlyRatesFrom1000To768000)
{
    struct Case {
        double rate;
        tresult expected;
    };
    const Case cases[] = {
        {999.999, kInvalidArgument},
        {std::nan(""), kInvalidArgument},
        {std::numeric_limits<double>::infinity(), kInvalidArgument},
        {-48000.0, kInvalidArgument},
        {0.0, kInvalidArgument},
        {768000.5, kInvalidArgument},
        {1000.0, kResultOk},
        {768000.0, kResultOk},
        {44100.0, kResultOk},
    };
    for (const Case& c : cases) {
        ProcessorRig rig(96000.0, kSample32, 512, false);
        // The request also switches to 64-bit and 1024 samples, so an accepted call shows up as a
        // changed block size and a refused call can be seen to keep 512.
        const tresult result = rig.setup(c.rate, kSample64, 1024);
        EXPECT_EQ(result, c.expected) << c.rate;
        if (c.expected == kResultOk) {
            EXPECT_EQ(rig.processor->engine.getSampleRate(), c.rate);
            EXPECT_EQ(rig.processor->capture.sampleRate(), c.rate);
            EXPECT_EQ(rig.processor->getProcessSetup().maxSamplesPerBlock, 1024);
        } else {
            // Nothing of the previous set-up changed.
            EXPECT_EQ(rig.processor->engine.getSampleRate(), 96000.0) << c.rate;
            EXPECT_EQ(rig.processor->capture.sampleRate(), 96000.0) << c.rate;
            EXPECT_EQ(rig.processor->getProcessSetup().maxSamplesPerBlock, 512) << c.rate;
            // The tail stays at two seconds of the old rate: 2 × 96000 = 192000.
            EXPECT_EQ(rig.processor->getTailSamples(), 192000u) << c.rate;
        }
    }
}

// canProcessSampleSize and setupProcessing must agree. A refused size makes setup return
// kResultFalse rather than kInvalidArgument, and it leaves both the engine rate and the stored
// ProcessSetup at 44100.
TEST(ProcessorComponent, SampleSizesOtherThan32And64AreRefused)
{
    struct Case {
        int32 size;
        tresult expected;
    };
    const Case cases[] = {{kSample32, kResultTrue},
                          {kSample64, kResultTrue},
                          {2, kResultFalse},
                          {-1, kResultFalse},
                          {1000, kResultFalse}};
    for (const Case& c : cases) {
        ProcessorRig rig(44100.0, kSample32, 512, false);
        EXPECT_EQ(rig.processor->canProcessSampleSize(c.size), c.expected) << c.size;
        const tresult setup = rig.setup(96000.0, c.size, 512);
        if (c.expected == kResultTrue) {
            EXPECT_EQ(setup, kResultOk);
            EXPECT_EQ(rig.processor->engine.getSampleRate(), 96000.0);
        } else {
            EXPECT_EQ(setup, kResultFalse) << c.size;
            EXPECT_EQ(rig.processor->engine.getSampleRate(), 44100.0) << c.size;
            EXPECT_EQ(rig.processor->getProcessSetup().sampleRate, 44100.0) << c.size;
        }
    }
}

// Each coefficient is exp(-1 / (rate × time)). The smoothing uses 5 ms, so at 48000 Hz it is
// exp(-1/240) ≈ 0.995842. The peak decay uses 0.3 s, giving exp(-1/14400) ≈ 0.9999306, and a 15 ms
// attack gives exp(-1/720) ≈ 0.998612. A new set-up recomputes them from the new rate.
TEST(ProcessorComponent, SetupDerivesTheCoefficientsFromTheRate)
{
    ProcessorRig rig(48000.0);
    EXPECT_NEAR(rig.processor->engine.getSmoothingCoefficient(), 0.9958420018, 1e-10);
    EXPECT_NEAR(rig.processor->engine.getPeakDecay(), 0.9999305580, 1e-10);
    // The default attack of 15 ms at 48000 Hz.
    EXPECT_NEAR(rig.processor->engine.getBand(0).attackCoefficient, 0.9986120752, 1e-9);
    rig.setup(32000.0);
    EXPECT_DOUBLE_EQ(rig.processor->engine.getSmoothingCoefficient(), std::exp(-1.0 / (32000.0 * 0.005)));
    EXPECT_DOUBLE_EQ(rig.processor->engine.getPeakDecay(), std::exp(-1.0 / (32000.0 * 0.3)));
}

// Before any set-up the tail is 88200, which is two seconds at 44100, while latency is zero. After
// set-up the tail is twice the rate. For example, 22050.7 Hz gives 44101.4, and the test expects
// 44101.
TEST(ProcessorComponent, TailIsTwoSecondsOfTheSetUpRate)
{
    auto processor = owned(new DialbenchProcessor());
    EXPECT_EQ(processor->getTailSamples(), 88200u); // before any set-up
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    const std::pair<double, uint32> cases[] = {{44100.0, 88200u}, {48000.0, 96000u},    {96000.0, 192000u},
                                               {1000.0, 2000u},   {768000.0, 1536000u}, {22050.7, 44101u}};
    for (const auto& c : cases) {
        // Fields are in ProcessSetup order: process mode, sample size, max samples per block,
        // sample rate.
        ProcessSetup setup{kRealtime, kSample32, 512, c.first};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->getTailSamples(), c.second) << c.first;
    }
}

// The only accepted arrangement is one input and one output with the same arrangement, either mono
// or stereo. A mismatch, a second bus, zero buses, surround or a null array is refused. A refusal
// leaves both buses stereo, and no case changes the bus count from one per side.
TEST(ProcessorComponent, BusArrangementsMustBeOneMatchingMonoOrStereoPair)
{
    using namespace SpeakerArr;
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        bool nullIns, nullOuts;
        tresult expected;
    };
    const Case cases[] = {
        {"mono/mono", {kMono}, {kMono}, false, false, kResultTrue},
        {"stereo/stereo", {kStereo}, {kStereo}, false, false, kResultTrue},
        {"stereo/mono", {kStereo}, {kMono}, false, false, kResultFalse},
        {"mono/stereo", {kMono}, {kStereo}, false, false, kResultFalse},
        {"two inputs", {kMono, kMono}, {kMono}, false, false, kResultFalse},
        {"zero buses", {}, {}, false, false, kResultFalse},
        {"surround", {k51}, {k51}, false, false, kResultFalse},
        {"null inputs", {kMono}, {kMono}, true, false, kResultFalse},
        {"null outputs", {kMono}, {kMono}, false, true, kResultFalse},
    };
    for (const Case& c : cases) {
        ProcessorRig rig;
        // These are copies because setBusArrangements takes non-const pointers, which the const
        // Case members cannot supply.
        std::vector<SpeakerArrangement> ins = c.ins, outs = c.outs;
        const tresult result = rig.processor->setBusArrangements(
            c.nullIns ? nullptr : ins.data(), static_cast<int32>(c.ins.size()),
            c.nullOuts ? nullptr : outs.data(), static_cast<int32>(c.outs.size()));
        EXPECT_EQ(result, c.expected) << c.name;
        SpeakerArrangement in = 0, out = 0;
        ASSERT_EQ(rig.processor->getBusArrangement(kInput, 0, in), kResultTrue);
        ASSERT_EQ(rig.processor->getBusArrangement(kOutput, 0, out), kResultTrue);
        // An accepted case sets both buses to the input arrangement, which equals the output
        // arrangement in every accepted case. A refused case keeps the default stereo.
        const SpeakerArrangement expected = c.expected == kResultTrue ? c.ins[0] : kStereo;
        EXPECT_EQ(in, expected) << c.name;
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(busCount(*rig.processor, kInput), 1);
        EXPECT_EQ(busCount(*rig.processor, kOutput), 1);
    }
}

// Both audio buses are main buses with two channels, active by default and named as listed. There
// are no event buses, and the component names the controller class from ClassIds.h.
TEST(ProcessorComponent, BusesAreOneStereoInputAndOutputActiveByDefault)
{
    ProcessorRig rig;
    const std::pair<BusDirection, const char16_t*> buses[] = {{kInput, u"Stereo In"},
                                                              {kOutput, u"Stereo Out"}};
    for (const auto& bus : buses) {
        BusInfo info{};
        ASSERT_EQ(rig.processor->getBusInfo(kAudio, bus.first, 0, info), kResultTrue);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
        // info.name is a UTF-16 character array, so it is viewed as char16_t to compare it as a
        // string.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), std::u16string(bus.second));
    }
    EXPECT_EQ(rig.processor->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(rig.processor->getBusCount(kEvent, kOutput), 0);

    TUID cid;
    ASSERT_EQ(rig.processor->getControllerClassId(cid), kResultTrue);
    EXPECT_EQ(FUID::fromTUID(cid), ControllerUID);
}

// Buses are created by initialize, not by the constructor. A second initialize is refused whether
// or not either call passes a host context, and it must not add a second pair of buses.
TEST(ProcessorComponent, SecondInitializeNeverDuplicatesBuses)
{
    HostApplication hostApplication;
    FUnknown* host = &hostApplication;
    struct Case {
        const char* name;
        FUnknown* first;
        FUnknown* second;
    };
    const Case cases[] = {{"context then context", host, host},
                          {"context then null", host, nullptr},
                          {"null then context", nullptr, host},
                          {"null then null", nullptr, nullptr}};
    for (const Case& c : cases) {
        auto processor = owned(new DialbenchProcessor());
        EXPECT_EQ(processor->getBusCount(kAudio, kInput), 0) << c.name;
        ASSERT_EQ(processor->initialize(c.first), kResultOk) << c.name;
        EXPECT_EQ(processor->initialize(c.second), kResultFalse) << c.name;
        EXPECT_EQ(processor->getBusCount(kAudio, kInput), 1) << c.name;
        EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1) << c.name;
        // After terminate the processor can be initialised afresh.
        EXPECT_EQ(processor->terminate(), kResultOk);
        EXPECT_EQ(processor->getBusCount(kAudio, kInput), 0) << c.name;
        ASSERT_EQ(processor->initialize(c.second), kResultOk) << c.name;
        EXPECT_EQ(processor->getBusCount(kAudio, kInput), 1) << c.name;
        EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1) << c.name;
        processor->terminate();
    }
}

// Every interface in the list must be returned non-null and with a reference taken. The reference
// is released at once so that the owned pointer stays the only holder.
TEST(ProcessorComponent, InterfacesAreReachableAndCounted)
{
    auto processor = owned(new DialbenchProcessor());
    const FUID* iids[] = {&IAudioProcessor::iid,
                          &IComponent::iid,
                          &IPluginBase::iid,
                          &IConnectionPoint::iid,
                          &IProcessContextRequirements::iid,
                          &FUnknown::iid};
    for (const FUID* iid : iids) {
        void* obj = nullptr;
        ASSERT_EQ(processor->queryInterface(iid->toTUID(), &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    FUnknownPtr<IProcessContextRequirements> requirements(static_cast<IAudioProcessor*>(processor.get()));
    ASSERT_TRUE(requirements);
    // Zero means the processor asks the host for no process-context fields.
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    // The pointer is preset to a non-null value so the test can see that a failed query clears it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(processor->queryInterface(IMessage::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // createInstance hands out one reference that the caller owns.
    FUnknown* created = DialbenchProcessor::createInstance(nullptr);
    ASSERT_NE(created, nullptr);
    FUnknownPtr<IAudioProcessor> audio(created);
    EXPECT_TRUE(audio);
    created->release();
}

// A new processor starts with default values in both the engine and the saved state. Its meters
// are zero and the capture is idle with no reads or writes. Engine and capture are already at
// 48000 Hz with their coefficients computed, so a block could run before any set-up.
TEST(ProcessorComponent, ConstructionGivesDefaultsAndQuietMeters)
{
    auto processor = owned(new DialbenchProcessor());
    EXPECT_EQ(std::vector<double>(processor->engine.getValues().begin(), processor->engine.getValues().end()),
              defaultValues());
    for (auto& value : processor->meterValues.values) EXPECT_EQ(value.load(), 0.0);
    EXPECT_EQ(processor->capture.getWriteCount(), 0u);
    EXPECT_EQ(processor->capture.getReadCount(), 0u);
    EXPECT_EQ(processor->capture.getCountdown(), 0);
    EXPECT_FALSE(processor->capture.isBusy());
    EXPECT_EQ(processor->capture.sampleRate(), 48000.0);
    // The engine is ready at 48000 Hz before any set-up.
    EXPECT_EQ(processor->engine.getSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(processor->engine.getSmoothingCoefficient(), std::exp(-1.0 / (48000.0 * 0.005)));
    EXPECT_DOUBLE_EQ(processor->engine.getPeakDecay(), std::exp(-1.0 / (48000.0 * 0.3)));
    EXPECT_NE(processor->engine.getBand(0).attackCoefficient, 0.0);
    EXPECT_EQ(savedValues(*processor), defaultValues());
}

// Values chosen to catch byte-order, rounding and sign mistakes.
std::vector<double> distinctValues()
{
    // 59 values, the count that the state header carries.
    std::vector<double> values(59);
    // Multiples of 0.1234567890123 wrapped into [0, 1) give distinct fractions. For example, i = 8
    // gives 1.1111111011107, which wraps to 0.1111111011107.
    for (int i = 0; i < 59; ++i) values[i] = std::fmod(0.1234567890123 * (i + 1), 1.0);
    values[0] = 1.0;
    values[1] = 0.0;
    // Negative zero differs from 0.0 only in its sign bit, so only a bitwise comparison notices if
    // the sign is lost.
    values[2] = -0.0;
    values[3] = std::nextafter(1.0, 0.0);
    values[4] = 4.9406564584124654e-324; // smallest denormal
    return values;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // memcmp is used because == would treat -0.0 and 0.0 as equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The state must come back with identical bits, whether the rig is active or inactive when it is
// loaded.
TEST(ProcessorComponent, StateRoundTripsBitForBitActiveOrNot)
{
    for (bool activeRig : {false, true}) {
        ProcessorRig rig(48000.0, kSample32, 512, activeRig);
        const auto values = distinctValues();
        ASSERT_EQ(rig.processor->setState(makeStateStream(values)), kResultOk);
        EXPECT_TRUE(sameBits(savedValues(*rig.processor), values)) << activeRig;
        // A trailing byte after the chunk is ignored.
        auto longer = makeStateStream(values);
        longer->seek(0, IBStream::kIBSeekEnd, nullptr);
        int32 extra = 0x12345678;
        longer->write(&extra, 4, nullptr);
        longer->seek(0, IBStream::kIBSeekSet, nullptr);
        // Loading defaults first ensures that the later load of the longer stream visibly replaces
        // something.
        auto half = defaultValues();
        ASSERT_EQ(rig.processor->setState(makeStateStream(half)), kResultOk);
        ASSERT_EQ(rig.processor->setState(longer), kResultOk);
        EXPECT_TRUE(sameBits(savedValues(*rig.processor), values)) << activeRig;
    }
}

TEST(ProcessorComponent, RefusedStateChangesNothing)
{
    const auto held = distinctValues();
    // Fills every slot with the valid 0.5 and sets one slot to v, so that slot alone decides
    // whether the stream is refused.
    auto withValue = [](int index, double v) {
        auto values = std::vector<double>(59, 0.5);
        values[static_cast<size_t>(index)] = v;
        return values;
    };
    struct Case {
        const char* name;
        IPtr<MemoryStream> stream;
    };
    // A full chunk is 12 header bytes plus 59 × 8 value bytes, which is 484. Cutting it to 483
    // makes the stream end one byte into the last value.
    auto truncated = makeStateStream(std::vector<double>(59, 0.5));
    truncated->setSize(484 - 1);
    // Values must be finite and within [0, 1]. The header must carry the expected magic, version 2
    // and count 59. The extra makeStateStream arguments override those header fields.
    const Case cases[] = {
        {"30th value above 1", makeStateStream(withValue(29, 1.0000001))},
        {"value below 0", makeStateStream(withValue(0, -0.000001))},
        {"infinite value", makeStateStream(withValue(58, std::numeric_limits<double>::infinity()))},
        {"NaN value", makeStateStream(withValue(10, std::nan("")))},
        {"magic most significant byte first", makeStateStream(std::vector<double>(59, 0.5), 0x31585642)},
        {"version 1", makeStateStream(std::vector<double>(59, 0.5), 0x4B565831, 1)},
        {"version 3", makeStateStream(std::vector<double>(59, 0.5), 0x4B565831, 3)},
        {"count 58", makeStateStream(std::vector<double>(59, 0.5), 0x4B565831, 2, 58)},
        {"count 65", makeStateStream(std::vector<double>(59, 0.5), 0x4B565831, 2, 65)},
        {"ends inside the 59th value", truncated},
        {"empty", makeStateStream({}, 0, 0, 0)},
    };
    for (bool activeRig : {false, true}) {
        ProcessorRig rig(48000.0, kSample32, 512, activeRig);
        ASSERT_EQ(rig.processor->setState(makeStateStream(held)), kResultOk);
        HostProcessData block(2, 2, 16);
        // When the rig is active, setState only queues the values, so a block is needed before the
        // engine holds them.
        rig.processor->process(block.processData()); // the held state reaches the engine
        const auto engineBefore = rig.processor->engine.getValues();
        for (const Case& c : cases) {
            // The same streams are read again in the second pass, so each is rewound before use.
            c.stream->seek(0, IBStream::kIBSeekSet, nullptr);
            EXPECT_EQ(rig.processor->setState(c.stream), kResultFalse) << c.name;
            EXPECT_TRUE(sameBits(savedValues(*rig.processor), held)) << c.name;
            // A block after each refusal shows that no values were queued for the audio thread.
            rig.processor->process(block.processData());
            EXPECT_TRUE(rig.processor->engine.getValues() == engineBefore) << c.name;
        }
        EXPECT_EQ(rig.processor->setState(nullptr), kResultFalse);
    }
}

// getState returns kResultFalse on a null stream or a failed write. The limits cut the write at
// several points: inside the header, at its end, inside the values, and one byte short of 484.
// None may write more than the limit.
TEST(ProcessorComponent, GetStateReportsNullStreamAndWriteFailures)
{
    auto processor = owned(new DialbenchProcessor());
    EXPECT_EQ(processor->getState(nullptr), kResultFalse);
    for (int64 limit : {0, 3, 4, 11, 12, 100, 483}) {
        LimitedStream stream(limit);
        EXPECT_EQ(processor->getState(&stream), kResultFalse) << limit;
        EXPECT_LE(stream.written, limit);
    }
    LimitedStream enough(484);
    EXPECT_EQ(processor->getState(&enough), kResultOk);
    EXPECT_EQ(enough.written, 484);

    // The chunk's exact bytes: magic characters reversed, version, count.
    auto stream = owned(new MemoryStream());
    ASSERT_EQ(processor->getState(stream), kResultOk);
    ASSERT_EQ(stream->getSize(), 484);
    // The header is little-endian: four magic bytes, version 2 as a 32-bit value, then count 59.
    const unsigned char header[12] = {0x31, 0x58, 0x56, 0x4B, 2, 0, 0, 0, 59, 0, 0, 0};
    EXPECT_EQ(std::memcmp(stream->getData(), header, 12), 0);
}

TEST(ProcessorComponent, RestoredStateReachesTheEngineWhole)
{
    // Inactive: applied at once, with the derived targets.
    {
        ProcessorRig rig(48000.0, kSample32, 512, false);
        auto values = defaultValues();
        values[1] = 1.0; // input gain +24 dB
        values[6] = 0.0; // crossover 3 at 4000 Hz
        ASSERT_EQ(rig.processor->setState(makeStateStream(values)), kResultOk);
        EXPECT_EQ(rig.processor->engine.getValues()[1], 1.0);
        // 10^(24/20) ≈ 15.8489 is the linear gain for +24 dB.
        EXPECT_NEAR(rig.processor->engine.getInputGainTarget(), std::pow(10.0, 24.0 / 20.0), 1e-12);
        EXPECT_NEAR(rig.processor->engine.getCrossoverTarget(2), 4000.0, 1e-9);
    }
    // Active: the audio thread takes it at the start of its next block, also
    // through the parameter-only path.
    for (bool parameterOnly : {false, true}) {
        ProcessorRig rig(48000.0);
        auto values = defaultValues();
        values[1] = 1.0;
        ASSERT_EQ(rig.processor->setState(makeStateStream(values)), kResultOk);
        // While active, setState stores the values for getState at once, but the engine keeps the
        // old values until the next block.
        EXPECT_EQ(rig.processor->engine.getValues()[1], defaultValues()[1]);
        EXPECT_EQ(savedValues(*rig.processor), values);
        HostProcessData block(2, 2, 8);
        // A block with zero samples still takes the pending state.
        if (parameterOnly) block.setNumSamples(0);
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        EXPECT_EQ(rig.processor->engine.getValues()[1], 1.0);
        EXPECT_NEAR(rig.processor->engine.getInputGainTarget(), std::pow(10.0, 24.0 / 20.0), 1e-12);
        EXPECT_EQ(savedValues(*rig.processor), values);
    }
}

// Stopping and deactivating with state still pending does not apply it. The next activation
// applies it instead.
TEST(ProcessorComponent, StateRestoredDuringARunIsTakenOnActivation)
{
    ProcessorRig rig(48000.0);
    auto values = defaultValues();
    values[1] = 1.0;
    ASSERT_EQ(rig.processor->setState(makeStateStream(values)), kResultOk);
    rig.processor->setProcessing(false);
    rig.processor->setActive(false);
    EXPECT_EQ(rig.processor->engine.getValues()[1], defaultValues()[1]); // no block took it
    rig.processor->setActive(true);
    EXPECT_EQ(rig.processor->engine.getValues()[1], 1.0);
    // The activation reset starts the glides at the restored targets.
    EXPECT_EQ(rig.processor->engine.getInputGain(), rig.processor->engine.getInputGainTarget());
    EXPECT_NEAR(rig.processor->engine.getInputGain(), std::pow(10.0, 24.0 / 20.0), 1e-12);
    EXPECT_EQ(savedValues(*rig.processor), values);
}

// Running a block with a signal while a capture is armed moves both the meters and the capture.
// Activation resets the meters but keeps the capture countdown and write count.
TEST(ProcessorComponent, ActivationClearsTheMetersButNotTheCapture)
{
    ProcessorRig rig;
    rig.sendRequest(); // arms the capture
    HostProcessData block(2, 2, 256);
    for (int i = 0; i < 256; ++i)
        block.input32(0)[i] = block.input32(1)[i] = static_cast<float>(testSignal(i, 0));
    ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
    EXPECT_GT(rig.processor->meterValues.values[4].load(), 0.0);
    const int32 countdown = rig.processor->capture.getCountdown();
    const uint32 written = rig.processor->capture.getWriteCount();

    rig.processor->setActive(false);
    // Deactivation alone leaves the meters as they were. Only activation clears them.
    EXPECT_GT(rig.processor->meterValues.values[4].load(), 0.0);
    rig.processor->setActive(true);
    for (auto& value : rig.processor->meterValues.values) EXPECT_EQ(value.load(), 0.0);
    EXPECT_EQ(rig.processor->capture.getCountdown(), countdown);
    EXPECT_EQ(rig.processor->capture.getWriteCount(), written);
}

} // namespace
