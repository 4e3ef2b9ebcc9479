// Block processing: validation, the parameter-only path, sample-accurate
// parameter changes, silence flags, mono, meter publication, invariance to
// the block split, 32-bit against 64-bit output, and an audio path free of
// heap allocation and locks.

#include "processor_test_support.h"

#include "engine/OutputSample.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <pthread.h>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer runtimes intercept malloc and mutex locks themselves, so the replacements below are
// compiled only without a sanitizer. GCC marks sanitizer builds with these macros, and Clang
// reports them through __has_feature.
#define KVX7_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KVX7_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KVX7_COUNT_ALLOCATIONS
#define KVX7_COUNT_ALLOCATIONS 1
#endif

#include <xmmintrin.h>
#include "DspEngineTestAccess.h"

// ---------------------------------------------------------------------------
// Allocation and lock counting for this program: every operator new, malloc
// family call and mutex lock is counted while `counting` is set.
namespace {
// Set only around the call being measured. An allocation or lock on any thread in that window is
// counted.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};
void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void noteLock()
{
    if (counting.load(std::memory_order_relaxed)) locks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if KVX7_COUNT_ALLOCATIONS
extern "C" {
// glibc's internal allocator entry points, which let the replacements forward without calling
// themselves again.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
// The symver directive binds this name to glibc's own versioned mutex lock, so the wrapper reaches
// the real lock and not itself.
int real_pthread_mutex_lock(pthread_mutex_t*);
__asm__(".symver real_pthread_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");

// Defining malloc here replaces the libc one for the whole program, so the standard library's
// allocations also pass through the counter.
void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}
// Only locking is counted. Unlock passes straight through.
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    noteLock();
    return real_pthread_mutex_lock(mutex);
}
}

// A zero-byte request still gets a distinct non-null block, as operator new requires, and failure
// throws bad_alloc.
void* operator new(size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array form forwards, so each array allocation is counted once.
void* operator new[](size_t size) { return operator new(size); }
// The nothrow form returns null on failure instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Blocks come from __libc_malloc, so std::free releases them. Frees are never counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

using namespace Larkvane;
using namespace Larkvane::TestSupport;

namespace {

// The processor runs its blocks with flush-to-zero and denormals-are-zero;
// a reference engine driven by a test must run the same way.
class FlushDenormals {
public:
    // Saves the host's MXCSR and sets the flush-to-zero and denormals-are-zero bits (0x8040u) on
    // top of it. The destructor puts the saved mode back when the scope ends.
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }

private:
    unsigned int saved;
};

// Writes the same signal into the 32-bit and 64-bit buffers, rounded through float, so both sample
// sizes see identical input. start shifts the frame index so a later block continues the signal.
void fillSignal(HostProcessData& block, int32 frames, uint32_t start = 0)
{
    for (int32 c = 0; c < block.inputChannels(); ++c)
        for (int32 i = 0; i < frames; ++i) {
            const double v = testSignal(start + static_cast<uint32_t>(i), c);
            block.input32(c)[i] = static_cast<float>(v);
            block.input64(c)[i] = static_cast<float>(v);
        }
}

// Fills every output sample with a sentinel, so a test can tell whether process wrote anything.
void fillOutputs(HostProcessData& block, double sentinel)
{
    for (int32 c = 0; c < block.outputChannels(); ++c)
        for (int32 i = 0; i < block.maxSamples(); ++i) {
            block.output32(c)[i] = static_cast<float>(sentinel);
            block.output64(c)[i] = sentinel;
        }
}

// ---------------------------------------------------------------------------

TEST(ProcessorBlock, MalformedCallsAreRefusedWithNothingChanged)
{
    // Each case breaks one field of an otherwise valid call through spoil and names the result
    // process must return.
    struct Case {
        const char* name;
        void (*spoil)(ProcessData&, HostProcessData&);
        tresult expected;
    };
    // Static so the array still exists when process reads the pointer stored in the bus.
    static Sample32* nullChannels[2] = {nullptr, nullptr};
    const Case cases[] = {
        {"negative frame count", [](ProcessData& d, HostProcessData&) { d.numSamples = -1; },
         kInvalidArgument},
        {"null inputs", [](ProcessData& d, HostProcessData&) { d.inputs = nullptr; }, kInvalidArgument},
        {"null outputs", [](ProcessData& d, HostProcessData&) { d.outputs = nullptr; }, kInvalidArgument},
        {"two input buses", [](ProcessData& d, HostProcessData&) { d.numInputs = 2; }, kInvalidArgument},
        {"two output buses", [](ProcessData& d, HostProcessData&) { d.numOutputs = 2; }, kInvalidArgument},
        {"three channels",
         [](ProcessData& d, HostProcessData&) { d.inputs[0].numChannels = d.outputs[0].numChannels = 3; },
         kInvalidArgument},
        {"two in, one out", [](ProcessData& d, HostProcessData&) { d.outputs[0].numChannels = 1; },
         kInvalidArgument},
        {"zero channels",
         [](ProcessData& d, HostProcessData&) { d.inputs[0].numChannels = d.outputs[0].numChannels = 0; },
         kInvalidArgument},
        {"sample size 2", [](ProcessData& d, HostProcessData&) { d.symbolicSampleSize = 2; }, kResultFalse},
        {"null input array", [](ProcessData& d, HostProcessData&) { d.inputs[0].channelBuffers32 = nullptr; },
         kInvalidArgument},
        {"null output array",
         [](ProcessData& d, HostProcessData&) { d.outputs[0].channelBuffers32 = nullptr; }, kInvalidArgument},
        {"null right input",
         [](ProcessData& d, HostProcessData& b) {
             // Static because channelBuffers32 keeps pointing here after the lambda returns.
             static Sample32* channels[2];
             channels[0] = b.input32(0);
             channels[1] = nullptr;
             d.inputs[0].channelBuffers32 = channels;
         },
         kInvalidArgument},
        {"null left output",
         [](ProcessData& d, HostProcessData&) { d.outputs[0].channelBuffers32 = nullChannels; },
         kInvalidArgument},
    };
    for (const Case& c : cases) {
        ProcessorRig rig;
        rig.sendRequest(); // capture armed, so a wrong start would show
        rig.recorder.take();
        HostProcessData block(2, 2, 64);
        fillSignal(block, 64);
        fillOutputs(block, 0.25);
        HostParameterChanges changes;
        changes.addChange(1, 0, 0.9);
        block.setParameterChanges(&changes);
        // Local copies of the call and both buses let spoil change only these copies. The block's
        // own buffers stay in place for the output checks.
        ProcessData data = block.processData();
        AudioBusBuffers in = block.inputBus(), out = block.outputBus();
        data.inputs = &in;
        data.outputs = &out;
        c.spoil(data, block);
        // Afterwards the values, countdown, write count, meter value 4 and the output sentinel
        // must all be unchanged. That shows a refused call applied no parameter change, captured
        // nothing and wrote no sample.
        const auto valuesBefore = rig.processor->engine.getValues();
        const int32 countdownBefore = rig.processor->capture.getCountdown();

        EXPECT_EQ(rig.processor->process(data), c.expected) << c.name;
        EXPECT_TRUE(rig.processor->engine.getValues() == valuesBefore) << c.name;
        EXPECT_EQ(rig.processor->capture.getCountdown(), countdownBefore) << c.name;
        EXPECT_EQ(rig.processor->capture.getWriteCount(), 0u) << c.name;
        EXPECT_EQ(rig.processor->meterValues.values[4].load(), 0.0) << c.name;
        EXPECT_EQ(block.output32(0)[0], 0.25f) << c.name;
        EXPECT_EQ(block.output32(1)[63], 0.25f) << c.name;
    }
}

// Each case is a call with no audio to run, yet its parameter changes must still be stored, using
// only the last point of each queue.
TEST(ProcessorBlock, ParameterOnlyCallsStoreTheLastPointOfEachQueue)
{
    struct Case {
        const char* name;
        int32 numSamples, numInputs, numOutputs;
    };
    const Case cases[] = {{"no frames", 0, 1, 1}, {"no output bus", 64, 1, 0}, {"no input bus", 64, 0, 1}};
    for (const Case& c : cases) {
        ProcessorRig rig;
        rig.sendRequest();
        HostProcessData block(2, 2, 64);
        fillSignal(block, 64);
        fillOutputs(block, 0.25);
        // An arbitrary pattern that must come back untouched, showing this path never writes the
        // output bus.
        block.outputBus().silenceFlags = 0x5A;
        HostParameterChanges changes;
        changes.addChange(5, 0, 0.2);
        changes.addChange(5, 10, 0.7);
        changes.addChange(6, 3, 1.5);          // clamped
        changes.addChange(4, 3, std::nan("")); // ignored
        changes.addChange(63, 0, 0.9);         // meter id: ignored
        changes.addChange(200, 0, 0.9);        // unknown id: ignored
        changes.addQueue(7);                   // no points
        block.setParameterChanges(&changes);
        ProcessData& data = block.processData();
        data.numSamples = c.numSamples;
        data.numInputs = c.numInputs;
        data.numOutputs = c.numOutputs;
        const auto before = rig.processor->engine.getValues();
        const int32 countdown = rig.processor->capture.getCountdown();

        ASSERT_EQ(rig.processor->process(data), kResultOk) << c.name;
        // Only ids 5 and 6 change. Id 5 takes its last point, 0.7 at offset 10, and id 6 is
        // clamped from 1.5 to 1.0.
        auto expected = before;
        expected[5] = 0.7;
        expected[6] = 1.0;
        EXPECT_TRUE(rig.processor->engine.getValues() == expected) << c.name;
        // With 0.7 the expected crossover-1 target is 500·8^0.7, about 2144 Hz. The clamped 1.0
        // gives crossover 2 a target of 16000 Hz.
        EXPECT_NEAR(rig.processor->engine.getCrossoverTarget(1), 500.0 * std::pow(8.0, 0.7), 1e-9) << c.name;
        EXPECT_NEAR(rig.processor->engine.getCrossoverTarget(2), 16000.0, 1e-9) << c.name;
        EXPECT_EQ(block.output32(0)[0], 0.25f) << c.name;
        EXPECT_EQ(block.outputBus().silenceFlags, 0x5Au) << c.name;
        // No frame is captured and no meter value is published on this path.
        EXPECT_EQ(rig.processor->capture.getCountdown(), countdown) << c.name;
        EXPECT_EQ(rig.processor->capture.getWriteCount(), 0u) << c.name;
        EXPECT_EQ(rig.processor->meterValues.values[4].load(), 0.0) << c.name;
        EXPECT_EQ(savedValues(*rig.processor), std::vector<double>(expected.begin(), expected.end()));
    }
    // Without parameter changes the call does nothing and succeeds.
    ProcessorRig rig;
    // A default ProcessData carries no buses and no changes.
    ProcessData empty;
    EXPECT_EQ(rig.processor->process(empty), kResultOk);
}

// Runs a reference engine frame by frame, applying `apply` before `atFrame`.
struct ReferenceChange {
    int32 frame;
    int id;
    double value;
};

// Runs a bare DspEngine one sample at a time. It stores every change due at or before the frame,
// then calls applyParameters once before processing that frame. Output is interleaved left, right,
// and mono repeats left. Inputs are rounded through float to match what the host buffers hold.
std::vector<double> referenceOutput(int32 frames, const std::vector<ReferenceChange>& changes,
                                    bool stereo = true)
{
    // The reference must run under the same flush modes as the processor, or denormals would
    // change the output.
    FlushDenormals flush;
    DspEngine engine;
    std::vector<double> out;
    size_t next = 0;
    for (int32 s = 0; s < frames; ++s) {
        bool stored = false;
        // Changes sharing a frame are all stored first and applied together once.
        while (next < changes.size() && changes[next].frame <= s) {
            engine.setValue(changes[next].id, changes[next].value);
            stored = true;
            ++next;
        }
        if (stored) engine.applyParameters();
        const double l = static_cast<float>(testSignal(static_cast<uint32_t>(s), 0));
        const double r = stereo ? static_cast<float>(testSignal(static_cast<uint32_t>(s), 1)) : l;
        double ol = 0.0, orr = 0.0;
        engine.processSample(l, r, ol, orr, stereo);
        out.push_back(ol);
        out.push_back(stereo ? orr : ol);
    }
    return out;
}

// Each case lists the points given to the processor and the changes a reference run needs to
// produce the same output.
TEST(ProcessorBlock, ChangesTakeEffectAtTheirSampleOffsets)
{
    struct Point {
        int id;
        int32 offset;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<ReferenceChange> expected;
    };
    // For example, the two points at offset 10 leave only 0.5. A point at offset 64 or later is
    // dropped, not deferred to the next block.
    const Case cases[] = {
        {"two points at offset 10", {{1, 10, 0.3}, {1, 10, 0.5}}, {{10, 1, 0.5}}},
        {"negative offset counts as 0", {{1, -5, 0.8}}, {{0, 1, 0.8}}},
        {"offset beyond the block is dropped", {{1, 100, 0.9}}, {}},
        {"offset at the block end is dropped", {{1, 64, 0.9}}, {}},
        {"NaN point is passed over",
         {{1, 5, 0.8}, {1, 20, std::nan("")}, {1, 30, 0.2}},
         {{5, 1, 0.8}, {30, 1, 0.2}}},
        {"values clamped", {{1, 3, 1.5}, {2, 40, -0.2}}, {{3, 1, 1.0}, {40, 2, 0.0}}},
        {"several ids and offsets",
         {{2, 7, 0.9}, {1, 7, 0.1}, {1, 33, 0.6}, {4, 63, 1.0}},
         {{7, 1, 0.1}, {7, 2, 0.9}, {33, 1, 0.6}, {63, 4, 1.0}}},
        {"meter and unknown ids ignored", {{63, 0, 1.0}, {200, 0, 1.0}, {1, 12, 0.7}}, {{12, 1, 0.7}}},
    };
    for (const Case& c : cases) {
        ProcessorRig rig;
        HostProcessData block(2, 2, 64);
        fillSignal(block, 64);
        HostParameterChanges changes;
        for (const Point& p : c.points) changes.addChange(static_cast<ParamID>(p.id), p.offset, p.value);
        block.setParameterChanges(&changes);
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk) << c.name;

        const auto reference = referenceOutput(64, c.expected);
        bool same = true;
        // Exact equality after rounding the reference to float: any difference in timing or value
        // shows up.
        for (int32 i = 0; i < 64; ++i)
            same = same && block.output32(0)[i] == static_cast<float>(reference[2 * i]) &&
                   block.output32(1)[i] == static_cast<float>(reference[2 * i + 1]);
        EXPECT_TRUE(same) << c.name;

        // Nothing is carried into the next block.
        const auto after = rig.processor->engine.getValues();
        // Running again with no changes must leave the values unchanged. A dropped point never
        // reappears in a later block.
        changes.clear();
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        EXPECT_TRUE(rig.processor->engine.getValues() == after) << c.name;
    }
}

// Id 1 gets two queues, and the output must match a run with only the second queue's 0.1 at frame
// 20. The 0.9 at frame 5 never takes effect.
TEST(ProcessorBlock, ASecondQueueForAnIdReplacesTheFirst)
{
    ProcessorRig rig;
    HostProcessData block(2, 2, 64);
    fillSignal(block, 64);
    HostParameterChanges changes;
    int32 index = 0;
    changes.addQueue(1)->addPoint(5, 0.9, index);
    changes.addQueue(1)->addPoint(20, 0.1, index);
    block.setParameterChanges(&changes);
    ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
    const auto reference = referenceOutput(64, {{20, 1, 0.1}});
    for (int32 i = 0; i < 64; ++i) ASSERT_EQ(block.output32(0)[i], static_cast<float>(reference[2 * i])) << i;
    EXPECT_EQ(rig.processor->engine.getValues()[1], 0.1);
}

// A queue whose points cannot be read past a given index.
class BrokenQueue : public HostParamValueQueue {
public:
    // addPoint still stores every point. Only reading at or past readable fails.
    BrokenQueue(ParamID id, int32 readable) : readable(readable) { reset(id); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
    {
        if (index >= readable) return kResultFalse;
        return HostParamValueQueue::getPoint(index, offset, value);
    }

private:
    int32 readable;
};

class SingleQueueChanges : public HostParameterChanges {
public:
    explicit SingleQueueChanges(IParamValueQueue* queue) : queue(queue) {}
    // Reports two queues, and the second is null, so the processor must pass over a null queue.
    int32 PLUGIN_API getParameterCount() override { return 2; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? queue : nullptr;
    }

private:
    IParamValueQueue* queue;
};

TEST(ProcessorBlock, UnreadablePointsAndNullQueuesAreSkipped)
{
    // With readable 0 no point can be read and id 1 keeps its default. With 1 only 0.8 at offset 4
    // applies. With 2 the last readable point, 0.2 at offset 9, wins. The 0.6 at offset 30 never
    // applies.
    for (int32 readable : {0, 1, 2}) {
        ProcessorRig rig;
        HostProcessData block(2, 2, 64);
        fillSignal(block, 64);
        BrokenQueue queue(1, readable);
        int32 index = 0;
        queue.addPoint(4, 0.8, index);
        queue.addPoint(9, 0.2, index);
        queue.addPoint(30, 0.6, index);
        SingleQueueChanges changes(&queue);
        block.setParameterChanges(&changes);
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        const double expected[] = {defaultValues()[1], 0.8, 0.2};
        EXPECT_EQ(rig.processor->engine.getValues()[1], expected[readable]) << readable;

        // The parameter-only path reads the last point only.
        block.setNumSamples(0);
        // The last point, index 2, is unreadable in every case, so the value stays where the audio
        // call left it.
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        EXPECT_EQ(rig.processor->engine.getValues()[1], expected[readable]) << readable;
    }
}

TEST(ProcessorBlock, SilenceFlagsOfInputAndOutput)
{
    // A set input flag makes that channel silence whatever its buffer holds.
    for (uint64 flags : {uint64(1), uint64(2), uint64(3)}) {
        // One processor gets real data with input flags set, the other gets zeroed buffers with no
        // flags, and their outputs must match exactly.
        ProcessorRig flagged, zeroed;
        HostProcessData a(2, 2, 64), b(2, 2, 64);
        fillSignal(a, 64);
        fillSignal(b, 64);
        for (int32 c = 0; c < 2; ++c)
            if (flags & (uint64(1) << c))
                for (int32 i = 0; i < 64; ++i) b.input32(c)[i] = 0.0f;
        a.inputBus().silenceFlags = flags;
        ASSERT_EQ(flagged.processor->process(a.processData()), kResultOk);
        ASSERT_EQ(zeroed.processor->process(b.processData()), kResultOk);
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < 64; ++i) ASSERT_EQ(a.output32(c)[i], b.output32(c)[i]) << flags;
        EXPECT_EQ(a.inputBus().silenceFlags, flags);           // the input flags stay
        EXPECT_EQ(a.outputBus().silenceFlags, flags) << flags; // channels are independent at defaults
    }
    // Output flags: one bit per channel whose every sample is zero.
    for (int32 sampleSize : {kSample32, kSample64}) {
        ProcessorRig rig(48000.0, sampleSize);
        HostProcessData block(2, 2, 64, sampleSize);
        // Cleared first so every set bit comes from process. The block is never filled, so both
        // outputs are silent and the flags read 3. A single 0.5 on the right input then leaves
        // only the left silent: flags 1.
        block.outputBus().silenceFlags = 0;
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        EXPECT_EQ(block.outputBus().silenceFlags, 3u);
        block.input32(1)[10] = 0.5f;
        block.input64(1)[10] = 0.5;
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        EXPECT_EQ(block.outputBus().silenceFlags, 1u);
    }
}

TEST(ProcessorBlock, MonoFeedsTheLeftInputTwiceAndWritesOneChannel)
{
    for (int32 sampleSize : {kSample32, kSample64}) {
        ProcessorRig rig(48000.0, sampleSize);
        SpeakerArrangement mono = SpeakerArr::kMono;
        ASSERT_EQ(rig.processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
        HostProcessData block(1, 1, 64, sampleSize);
        fillSignal(block, 64);
        HostParameterChanges changes;
        changes.addChange(1, 20, 0.9);
        block.setParameterChanges(&changes);
        // All bits set first, so the 0 afterwards shows process wrote them.
        block.outputBus().silenceFlags = ~uint64(0);
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        // The mono reference feeds the left signal to both engine inputs.
        const auto reference = referenceOutput(64, {{20, 1, 0.9}}, false);
        for (int32 i = 0; i < 64; ++i) {
            const double got = sampleSize == kSample32 ? block.output32(0)[i] : block.output64(0)[i];
            const double want =
                sampleSize == kSample32 ? static_cast<float>(reference[2 * i]) : reference[2 * i];
            ASSERT_EQ(got, want) << i;
        }
        EXPECT_EQ(block.outputBus().silenceFlags, 0u);
        block.clear();
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        // After clearing, the engine may still ring, so the left bit may or may not be set, but no
        // other bit may be.
        EXPECT_LE(block.outputBus().silenceFlags, 1u);
    }
}

// After each audio block the six published meter values equal the engine's meters.
TEST(ProcessorBlock, MeterValuesFollowTheEngineAfterEveryAudioBlock)
{
    ProcessorRig rig;
    HostProcessData block(2, 2, 128);
    for (int round = 0; round < 3; ++round) {
        fillSignal(block, 128, static_cast<uint32_t>(round * 128));
        ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(rig.processor->meterValues.values[i].load(), rig.processor->engine.getMeter(i)) << i;
    }
    EXPECT_GT(rig.processor->meterValues.values[5].load(), 0.0);
    const double peak = rig.processor->meterValues.values[5].load();
    // Forces the engine's output peak meter to 123 and runs a parameter-only call. The published
    // value keeps the old peak, so that path publishes nothing.
    DspEngineTestAccess::meters(rig.processor->engine)[kOutputPeakMeter] = 123.0;
    block.setNumSamples(0);
    HostParameterChanges changes;
    changes.addChange(2, 0, 0.2);
    block.setParameterChanges(&changes);
    ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
    EXPECT_EQ(rig.processor->meterValues.values[5].load(), peak);
}

// Processes `total` frames split into blocks of the given lengths (cycled);
// changes at absolute frames go into whichever block holds them.
std::vector<double> runSplit(int32 sampleSize, int32 total, const std::vector<int32>& lengths,
                             const std::vector<ReferenceChange>& schedule, bool inPlace = false)
{
    ProcessorRig rig(48000.0, sampleSize);
    HostProcessData block(2, 2, total, sampleSize);
    HostParameterChanges changes;
    block.setParameterChanges(&changes);
    std::vector<double> out;
    int32 start = 0;
    size_t li = 0;
    while (start < total) {
        // Lengths repeat in a cycle: {2, 3, 5} gives blocks of 2, 3, 5, 2, 3, 5 and so on. The
        // last block is cut to the frames left.
        const int32 n = std::min(lengths[li++ % lengths.size()], total - start);
        changes.clear();
        // A change at absolute frame f goes to the block holding it, at offset f - start. For
        // example, frame 257 with 64-frame blocks lands in the block starting at 256, at offset 1.
        for (const ReferenceChange& c : schedule)
            if (c.frame >= start && c.frame < start + n)
                changes.addChange(static_cast<ParamID>(c.id), c.frame - start, c.value);
        for (int32 ch = 0; ch < 2; ++ch)
            for (int32 i = 0; i < n; ++i) {
                // Rounded through float so the 32-bit and 64-bit runs get the same input.
                const double v = static_cast<float>(testSignal(static_cast<uint32_t>(start + i), ch));
                block.input32(ch)[i] = static_cast<float>(v);
                block.input64(ch)[i] = v;
            }
        ProcessData data = block.processData();
        AudioBusBuffers in = block.inputBus(), outBus = block.outputBus();
        data.inputs = &in;
        // In place, the outputs point at the input bus, so process reads and writes the same
        // buffers.
        data.outputs = inPlace ? &in : &outBus;
        data.numSamples = n;
        // Returns an empty result on failure, which the callers' size checks catch.
        if (rig.processor->process(data) != kResultOk) return {};
        AudioBusBuffers& result = inPlace ? in : outBus;
        // Interleaved per frame, the same layout referenceOutput uses.
        for (int32 i = 0; i < n; ++i)
            for (int32 ch = 0; ch < 2; ++ch)
                out.push_back(sampleSize == kSample32 ? result.channelBuffers32[ch][i]
                                                      : result.channelBuffers64[ch][i]);
        start += n;
    }
    return out;
}

// Changes across the signal chain: gains, mix, crossovers, compressor,
// distortion type, drive and position, solo and bypass.
const std::vector<ReferenceChange>& changeSchedule()
{
    // Sorted by frame. It includes a NaN at 1500 that must be ignored and 1.7 at 1501 that must be
    // clamped. Entries such as 512 and 1024 fall exactly on block starts for several of the splits
    // below.
    static const std::vector<ReferenceChange> schedule = {{0, 1, 0.8},
                                                          {0, 15, 0.1},
                                                          {3, 7, 0.3},
                                                          {64, 4, 0.9},
                                                          {100, 2, 0.3},
                                                          {100, 3, 0.6},
                                                          {257, 15, 5.0 / 32.0},
                                                          {300, 28, 0.5},
                                                          {333, 17, 0.9},
                                                          {500, 16, 1.0},
                                                          {511, 8, 0.1},
                                                          {512, 5, 0.0},
                                                          {700, 13, 1.0},
                                                          {701, 14, 1.0},
                                                          {900, 13, 0.0},
                                                          {1024, 6, 0.0},
                                                          {1100, 0, 1.0},
                                                          {1300, 0, 0.0},
                                                          {1500, 1, std::nan("")},
                                                          {1501, 3, 1.7},
                                                          {1999, 2, 0.9}};
    return schedule;
}

// Every split, and the in-place run, must reproduce the single-block output byte for byte, for
// both sample sizes.
TEST(ProcessorBlock, OutputIsIdenticalHoweverTheSignalIsSplit)
{
    const int32 total = 2048;
    for (int32 sampleSize : {kSample32, kSample64}) {
        const auto whole = runSplit(sampleSize, total, {total}, changeSchedule());
        ASSERT_EQ(whole.size(), size_t(total) * 2);
        // A fixed seed makes the random lengths, 1 to 97 frames, the same on every run.
        std::mt19937 random(7);
        std::vector<int32> randomLengths;
        for (int i = 0; i < 64; ++i) randomLengths.push_back(1 + static_cast<int32>(random() % 97));
        const std::vector<std::vector<int32>> splits = {{1}, {2, 3, 5}, {64}, {511, 1, 512}, randomLengths};
        for (const auto& split : splits) {
            const auto parts = runSplit(sampleSize, total, split, changeSchedule());
            ASSERT_EQ(parts.size(), whole.size());
            // A byte comparison, so even a different zero sign or NaN pattern counts as a
            // mismatch.
            EXPECT_EQ(std::memcmp(parts.data(), whole.data(), whole.size() * sizeof(double)), 0)
                << "split starting " << split[0] << ", sample size " << sampleSize;
        }
        // In-place buffers give the same output.
        const auto inPlace = runSplit(sampleSize, total, {100}, changeSchedule(), true);
        EXPECT_EQ(std::memcmp(inPlace.data(), whole.data(), whole.size() * sizeof(double)), 0);
    }
}

TEST(ProcessorBlock, Output32IsThe64BitOutputRoundedToFloat)
{
    const int32 total = 2048;
    const auto out32 = runSplit(kSample32, total, {256}, changeSchedule());
    const auto out64 = runSplit(kSample64, total, {256}, changeSchedule());
    ASSERT_EQ(out32.size(), out64.size());
    int nonZero = 0;
    for (size_t i = 0; i < out64.size(); ++i) {
        // No 64-bit sample lies beyond float range, so the float output here is a plain rounding,
        // never a clamp.
        ASSERT_LE(std::fabs(out64[i]), static_cast<double>(FLT_MAX));
        // Results too small for a normal float32 are flushed to 0.
        const float want = std::fabs(out64[i]) < FLT_MIN ? 0.0f : static_cast<float>(out64[i]);
        ASSERT_EQ(static_cast<float>(out32[i]), want) << i;
        // More than 3000 of the 4096 samples must be non-zero, so the comparison is not made on
        // silence.
        nonZero += out64[i] != 0.0;
    }
    EXPECT_GT(nonZero, 3000);
}

// A processor that was never set up must give the same bytes as one set up at 48000 Hz. The
// non-zero check keeps two silent outputs from passing.
TEST(ProcessorBlock, ProcessingBeforeSetUpEqualsA48000HzSetUp)
{
    auto fresh = owned(new DialbenchProcessor());
    ProcessorRig rig(48000.0);
    HostProcessData a(2, 2, 512), b(2, 2, 512);
    fillSignal(a, 512);
    fillSignal(b, 512);
    ASSERT_EQ(fresh->process(a.processData()), kResultOk);
    ASSERT_EQ(rig.processor->process(b.processData()), kResultOk);
    for (int32 c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.output32(c), b.output32(c), 512 * sizeof(float)), 0);
    EXPECT_NE(a.output32(0)[100], 0.0f);
}

TEST(ProcessorBlock, OutputStaysFiniteAndRecoversFromBadInput)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 1e-310 is a denormal double. 1e300 and DBL_MAX overflow when cast to float, so the 32-bit
    // buffers receive infinity.
    const double bad[] = {std::nan(""), inf, -inf, 1e300, -1e300, 1e-310, DBL_MAX};
    for (int32 sampleSize : {kSample32, kSample64})
        for (double v : bad) {
            ProcessorRig rig(48000.0, sampleSize);
            HostProcessData block(2, 2, 256, sampleSize);
            fillSignal(block, 256);
            // Every third sample of both channels is corrupted, in both sample sizes.
            for (int32 i = 0; i < 256; i += 3) {
                block.input64(0)[i] = v;
                block.input32(1)[i] = static_cast<float>(v);
                block.input64(1)[i] = v;
                block.input32(0)[i] = static_cast<float>(v);
            }
            ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
            // Refills with clean signal from frame 256. After 50 clean blocks the output must be
            // finite and within 100.
            fillSignal(block, 256, 256);
            for (int round = 0; round < 50; ++round)
                ASSERT_EQ(rig.processor->process(block.processData()), kResultOk);
            for (int32 c = 0; c < 2; ++c)
                for (int32 i = 0; i < 256; ++i) {
                    const double out = sampleSize == kSample32 ? block.output32(c)[i] : block.output64(c)[i];
                    ASSERT_TRUE(std::isfinite(out)) << v;
                    ASSERT_LE(std::fabs(out), 100.0) << v; // back to a normal signal
                }
        }
}

// NaN and infinity become 0. A finite value beyond float range is clamped to ±FLT_MAX in float but
// kept as it is in double. A value below the smallest normal float flushes to 0 in float only.
TEST(ProcessorBlock, OutputConversionNeverGivesNaNOrInfinity)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        float out32;
        double out64;
    };
    const Case cases[] = {
        {0.5, 0.5f, 0.5},
        {std::nan(""), 0.0f, 0.0},
        {inf, 0.0f, 0.0},
        {-inf, 0.0f, 0.0},
        {1e300, FLT_MAX, 1e300},
        {-1e300, -FLT_MAX, -1e300},
        {static_cast<double>(FLT_MAX) * 1.0000001, FLT_MAX, static_cast<double>(FLT_MAX) * 1.0000001},
        {1e-60, 0.0f, 1e-60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toOutputSample<float>(c.in), c.out32) << c.in;
        EXPECT_EQ(toOutputSample<double>(c.in), c.out64) << c.in;
    }
}

// The host runs with round toward zero and no flushing. After process the mode bits must match the
// host's, and only the low six status flags may differ.
TEST(ProcessorBlock, HostFloatingPointModesSurviveTheCall)
{
    ProcessorRig rig(48000.0, kSample64);
    HostProcessData block(2, 2, 64, kSample64);
    for (int32 i = 0; i < 64; ++i) block.input64(0)[i] = block.input64(1)[i] = 1e-310; // denormal input
    const unsigned int saved = _mm_getcsr();
    const unsigned int hostModes = (saved & ~0x8040u) | 0x6000u; // round toward zero, no flushing
    _mm_setcsr(hostModes);
    const tresult result = rig.processor->process(block.processData());
    const unsigned int after = _mm_getcsr();
    // Restored before any assertion, so a failure cannot leave the thread in the host's mode.
    _mm_setcsr(saved);
    ASSERT_EQ(result, kResultOk);
    EXPECT_EQ(after & ~0x3Fu, hostModes & ~0x3Fu); // the status flags may change
    // Denormals are treated as zero inside the block.
    EXPECT_EQ(block.outputBus().silenceFlags, 3u);
}

#if KVX7_COUNT_ALLOCATIONS
// Covers stereo and mono at both sample sizes over 40 rounds, with capture armed, many changes,
// two state restores and zero-frame calls. Only the process call itself is counted.
TEST(ProcessorBlock, ProcessAllocatesNothingAndTakesNoLock)
{
    for (int32 sampleSize : {kSample32, kSample64})
        for (bool mono : {false, true}) {
            ProcessorRig rig(48000.0, sampleSize);
            const int32 channels = mono ? 1 : 2;
            if (mono) {
                SpeakerArrangement arr = SpeakerArr::kMono;
                ASSERT_EQ(rig.processor->setBusArrangements(&arr, 1, &arr, 1), kResultTrue);
            }
            HostProcessData block(channels, channels, 512, sampleSize);
            fillSignal(block, 512);
            HostParameterChanges changes(64, 64);
            block.setParameterChanges(&changes);
            // The state streams are built before counting, and setState runs outside the window.
            // The counted process calls must still pick up the handed-over state without
            // allocating.
            auto state = makeStateStream(std::vector<double>(59, 0.6));
            auto values = defaultValues();
            values[15] = 9.0 / 32.0;
            auto state2 = makeStateStream(values);
            ASSERT_EQ(rig.sendRequest(), kResultOk); // capture on

            for (int round = 0; round < 40; ++round) {
                changes.clear();
                for (int id = 0; id < 59; id += 3) {
                    // The first offset stays below 512 but can exceed shorter blocks, and 600 is
                    // always beyond the block. For example, round 1, id 3 gets offset 40 and value
                    // 1/6.
                    changes.addChange(static_cast<ParamID>(id), (round * 37 + id) % 512, (round % 7) / 6.0);
                    changes.addChange(static_cast<ParamID>(id), 600, 0.3);
                }
                // distortion type changes
                changes.addChange(15, round % 512,
                                  (round % kDistortionTypeCount) / double{kMaxDistortionType});
                if (round == 10)
                    rig.processor->setState(round % 2 ? state : state2); // hand-over to the next block
                if (round == 20) rig.processor->setState(state);
                // Every fifth round (4, 9, 14, …) is a zero-frame, parameter-only call. The others
                // use 1 + (round·97) % 512 frames, for example 98 in round 1.
                block.setNumSamples(round % 5 == 4 ? 0 : 1 + (round * 97) % 512);
                counting = true;
                const tresult result = rig.processor->process(block.processData());
                counting = false;
                ASSERT_EQ(result, kResultOk);
            }
            // Frames were captured, so the capture path did run inside the counted calls.
            EXPECT_GT(rig.processor->capture.getWriteCount(), 0u);
            EXPECT_EQ(allocations.exchange(0), 0) << "sample size " << sampleSize << ", mono " << mono;
            EXPECT_EQ(locks.exchange(0), 0) << "sample size " << sampleSize << ", mono " << mono;
        }
}

TEST(ProcessorBlock, AllocationCountingSeesAllocations)
{
    // Guards the test above against counting nothing at all.
    counting = true;
    auto* p = new std::vector<int>(100);
    void* q = std::malloc(10);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    counting = false;
    delete p;
    std::free(q);
    // new std::vector<int>(100) makes two operator new calls, one for the vector and one for its
    // buffer, and the malloc makes a third.
    EXPECT_GE(allocations.exchange(0), 3);
    // Exactly one lock: the unlock is not counted.
    EXPECT_EQ(locks.exchange(0), 1);
}
#endif

} // namespace
