// Meter capture ring and the reply to meter requests.

#include "processor_test_support.h"
#include "MeterCaptureRingTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Larkvane;
using namespace Larkvane::TestSupport;

namespace {

// Runs `frames` frames in blocks of `blockSize` and returns what the host
// received, as float32 frames.
std::vector<StereoFrame> runAudio(ProcessorRig& rig, int32 frames, int32 blockSize, uint32_t& position,
                                  int32 channels = 2)
{
    HostProcessData block(channels, channels, blockSize);
    std::vector<StereoFrame> out;
    for (int32 done = 0; done < frames; done += blockSize) {
        const int32 n = std::min(blockSize, frames - done);
        for (int32 c = 0; c < channels; ++c)
            for (int32 i = 0; i < n; ++i)
                block.input32(c)[i] = static_cast<float>(testSignal(position + static_cast<uint32_t>(i), c));
        // Setting the sample count on each pass lets the final block be shorter than the others.
        // For example, 1000 frames in blocks of 512 run as one block of 512 and then one of 488.
        block.setNumSamples(n);
        EXPECT_EQ(rig.processor->process(block.processData()), kResultOk);
        // The right side is read from channel channels - 1, which is channel 0 for mono. A mono
        // run therefore records the same value on both sides, and the check in the mono case
        // relies on this.
        for (int32 i = 0; i < n; ++i) out.push_back({block.output32(0)[i], block.output32(channels - 1)[i]});
        // Advancing the shared position keeps the test signal continuous across calls. Otherwise
        // each call would restart the signal at the same sample.
        position += static_cast<uint32_t>(n);
    }
    return out;
}

bool sameFrames(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b)
{
    // The size check comes first, so memcmp never reads past the shorter vector. The comparison is
    // bytewise, so the frames must be bit-identical, with no float tolerance.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)) == 0;
}

MeterReply onlyReply(ProcessorRig& rig)
{
    auto replies = rig.recorder.take();
    // If the count is not exactly one, the test fails here. An empty list then yields a default
    // MeterReply, so the caller's checks fail instead of reading past the end.
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? MeterReply{} : replies.front();
}

TEST(MeterCapture, FirstRequestCarriesZerosAndNoFrames)
{
    // Two rates show that the reply echoes the rig's rate and that the armed countdown follows it:
    // 48000 * 0.25 = 12000 and 44100 * 0.25 = 11025.
    for (double rate : {48000.0, 44100.0}) {
        ProcessorRig rig(rate);
        ASSERT_EQ(rig.sendRequest(), kResultOk);
        const MeterReply reply = onlyReply(rig);
        ASSERT_TRUE(reply.hasValues);
        EXPECT_EQ(reply.values, std::vector<double>(6, 0.0));
        ASSERT_TRUE(reply.hasRate);
        EXPECT_EQ(reply.rate, rate);
        ASSERT_TRUE(reply.hasFrameCount);
        EXPECT_EQ(reply.frameCount, 0);
        EXPECT_FALSE(reply.hasSpectrum);
        // The answer arms a quarter second of capture.
        EXPECT_EQ(rig.processor->capture.getCountdown(), static_cast<int32>(rate * 0.25));
    }
}

TEST(MeterCapture, RepliesCarryTheFramesSinceThePreviousOneOldestFirst)
{
    for (int32 channels : {2, 1}) {
        ProcessorRig rig(48000.0);
        if (channels == 1) {
            SpeakerArrangement mono = SpeakerArr::kMono;
            ASSERT_EQ(rig.processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
        }
        uint32_t position = 0;
        // The first request only arms capture. Its reply is taken and discarded so the loop sees
        // only replies that carry frames.
        rig.sendRequest();
        rig.recorder.take();
        // Requests every 33 ms (1584 frames at 48 kHz) with blocks of 512:
        // three or four blocks between replies.
        constexpr int64 kRequestFrames = 48000 * Larkvane::MeterMessage::kIntervalMs / 1000;
        int64 done = 0;
        for (int tick = 1; tick <= 8; ++tick) {
            const int64 due = tick * kRequestFrames;
            // The frames still due are rounded up to whole 512-frame blocks. With 1584 frames per
            // request, tick 1 runs (1584 + 511) / 512 * 512 = 2048 frames. Tick 2 then owes 3168 -
            // 2048 = 1120 frames and runs 1536.
            const int32 frames = static_cast<int32>(((due - done) + 511) / 512 * 512);
            const auto heard = runAudio(rig, frames, 512, position, channels);
            done += frames;
            rig.sendRequest();
            const MeterReply reply = onlyReply(rig);
            ASSERT_TRUE(reply.hasFrameCount);
            // Every frame run since the previous reply is present. Each reply rearms a quarter
            // second (12000 frames), which is longer than the gap between requests, so capture
            // never lapses here.
            EXPECT_EQ(reply.frameCount, frames);
            EXPECT_TRUE(sameFrames(reply.spectrum, heard)) << "tick " << tick;
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(reply.values[static_cast<size_t>(i)], rig.processor->engine.getMeter(i));
            if (channels == 1)
                for (const StereoFrame& f : reply.spectrum) ASSERT_EQ(f.left, f.right);
        }
    }
}

TEST(MeterCapture, CaptureStopsWhenNobodyAsks)
{
    struct Case {
        int32 blockSize;
        int32 capturedFrames; // ceil(12000 / B) blocks at 48000 Hz
    };
    // Whole blocks are captured while the countdown is positive. Block 512 gives ceil(12000/512) =
    // 24 blocks = 12288 frames. Block 7 gives 1715 blocks = 12005 frames. A single 16384-frame
    // block is taken whole even though it overshoots 12000.
    const Case cases[] = {{512, 24 * 512}, {100, 12000}, {7, 1715 * 7}, {12000, 12000}, {16384, 16384}};
    for (const Case& c : cases) {
        ProcessorRig rig(48000.0);
        uint32_t position = 0;
        rig.sendRequest();
        rig.recorder.take();
        // A full second of audio is four times the armed quarter second, so capture runs out long
        // before the second request.
        const auto heard = runAudio(rig, 48000, c.blockSize, position);
        rig.sendRequest();
        const MeterReply reply = onlyReply(rig);
        EXPECT_EQ(reply.frameCount, c.capturedFrames) << c.blockSize;
        EXPECT_TRUE(sameFrames(reply.spectrum,
                               std::vector<StereoFrame>(heard.begin(), heard.begin() + c.capturedFrames)))
            << c.blockSize;
        // The second reply rearms capture, so the countdown is back at or below 12000.
        EXPECT_LE(rig.processor->capture.getCountdown(), 12000) << c.blockSize;
    }
}

TEST(MeterCapture, AFullRingKeepsTheOldestFrames)
{
    // 96000 Hz arms 24000 frames, more than the ring holds.
    ProcessorRig rig(96000.0);
    uint32_t position = 0;
    rig.sendRequest();
    rig.recorder.take();
    // 20000 frames arrive in 40 blocks of 500. The ring fills at 16384 frames, and the later
    // frames are dropped rather than overwriting the first ones.
    const auto heard = runAudio(rig, 20000, 500, position);
    rig.sendRequest();
    const MeterReply reply = onlyReply(rig);
    ASSERT_EQ(reply.frameCount, 16384);
    EXPECT_EQ(reply.rate, 96000.0);
    EXPECT_TRUE(sameFrames(reply.spectrum, std::vector<StereoFrame>(heard.begin(), heard.begin() + 16384)));
    // The ring is empty again and keeps capturing.
    const auto next = runAudio(rig, 1000, 500, position);
    rig.sendRequest();
    EXPECT_TRUE(sameFrames(onlyReply(rig).spectrum, next));
}

TEST(MeterCapture, ABusyRingGivesAReplyWithValuesOnly)
{
    ProcessorRig rig(48000.0);
    uint32_t position = 0;
    rig.sendRequest();
    rig.recorder.take();
    const auto heard = runAudio(rig, 1024, 256, position);
    // The countdown is recorded so the test can show that a refused drain does not rearm capture.
    const int32 countdown = rig.processor->capture.getCountdown();
    // Taking the drain flag here stands for a drain already in progress, so the request that
    // follows must not touch the ring.
    ASSERT_TRUE(rig.processor->capture.tryBeginDrain()); // another reply is draining
    ASSERT_EQ(rig.sendRequest(), kResultOk);
    MeterReply reply = onlyReply(rig);
    EXPECT_TRUE(reply.hasValues);
    EXPECT_EQ(reply.values.size(), 6u);
    EXPECT_FALSE(reply.hasRate);
    EXPECT_FALSE(reply.hasFrameCount);
    EXPECT_FALSE(reply.hasSpectrum);
    EXPECT_EQ(rig.processor->capture.getCountdown(), countdown);
    EXPECT_TRUE(rig.processor->capture.isBusy());
    // Once free, the frames are delivered, none lost, none twice.
    rig.processor->capture.endDrain();
    rig.sendRequest();
    reply = onlyReply(rig);
    EXPECT_TRUE(sameFrames(reply.spectrum, heard));
    rig.sendRequest();
    EXPECT_EQ(onlyReply(rig).frameCount, 0);
}

TEST(MeterCapture, OtherMessagesGoToTheBase)
{
    ProcessorRig rig;
    // A null message is rejected as an invalid argument, not forwarded.
    EXPECT_EQ(rig.processor->notify(nullptr), kInvalidArgument);
    auto text = owned(rig.processor->allocateMessage());
    text->setMessageID("TextMessage");
    text->getAttributes()->setString("Text", u"hello");
    EXPECT_EQ(rig.processor->notify(text), kResultOk);
    auto other = owned(rig.processor->allocateMessage());
    // An ID that is neither a text message nor the meter request gives kResultFalse.
    other->setMessageID("KVX7.Meters");
    EXPECT_EQ(rig.processor->notify(other), kResultFalse);
    auto prefix = owned(rig.processor->allocateMessage());
    // This ID has the request ID as a prefix and is still refused, so the request ID must match
    // exactly.
    prefix->setMessageID("KVX7.MeterRequestX");
    EXPECT_EQ(rig.processor->notify(prefix), kResultFalse);
    // No reply is sent and the countdown stays at 0, so none of these messages armed capture.
    EXPECT_TRUE(rig.recorder.take().empty());
    EXPECT_EQ(rig.processor->capture.getCountdown(), 0);
}

// A message whose ID and attribute list can be withheld.
class BareMessage final : public IMessage {
public:
    // Only the pointer is stored, so the ID string must outlive the message.
    BareMessage(const char* id, bool withAttributes) : id(id), withAttributes(withAttributes) {}
    const char* PLUGIN_API getMessageID() override { return id; }
    void PLUGIN_API setMessageID(const char* newId) override { id = newId; }
    // When attributes are withheld, the processor receives a null attribute list.
    IAttributeList* PLUGIN_API getAttributes() override { return withAttributes ? &attributes : nullptr; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IMessage)
        QUERY_INTERFACE(iid, obj, IMessage::iid, IMessage)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // Release never deletes, so a test can read refs afterwards. The stack or BareMessageHost owns
    // and frees each message.
    uint32 PLUGIN_API release() override { return --refs; }

    const char* id;
    bool withAttributes;
    HostAttributeList attributes;
    // The count starts at 1 for the creator's reference, so reaching 0 means every reference was
    // given back.
    uint32 refs = 1;
};

// A host whose messages come without attribute lists.
class BareMessageHost : public HostApplication {
public:
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override
    {
        // Only message creation is intercepted. Every other class is created by the base host.
        if (FUID::fromTUID(cid) == IMessage::iid) {
            // Messages made here have no ID and no attribute list until the processor sets an ID.
            auto* message = new BareMessage(nullptr, false);
            messages.push_back(message);
            *obj = static_cast<IMessage*>(message);
            return kResultTrue;
        }
        return HostApplication::createInstance(cid, iid, obj);
    }
    ~BareMessageHost() override
    {
        // Messages are deleted whatever their count, since release never frees them.
        for (BareMessage* m : messages) delete m;
    }
    std::vector<BareMessage*> messages;
};

TEST(MeterCapture, UnusableRequestsAndRepliesLeaveTheRingAlone)
{
    // A text message without attributes is refused, not dereferenced.
    {
        ProcessorRig rig;
        BareMessage text("TextMessage", false);
        // A text message without an attribute list gets kResultFalse, as does a message with a
        // null ID.
        EXPECT_EQ(rig.processor->notify(&text), kResultFalse);
        BareMessage unnamed(nullptr, true);
        EXPECT_EQ(rig.processor->notify(&unnamed), kResultFalse);
        // A request needs no attribute list of its own.
        BareMessage request("KVX7.MeterRequest", false);
        // A request without attributes is still answered, with exactly one reply.
        EXPECT_EQ(rig.processor->notify(&request), kResultOk);
        EXPECT_EQ(rig.recorder.take().size(), 1u);
    }
    struct Case {
        const char* name;
        bool hostContext;
        bool bareMessages;
    };
    // In the first case the processor has no host context. In the second the host hands out
    // replies without attributes. Neither case lets a reply reach the recorder.
    const Case cases[] = {{"no host application", false, false}, {"replies without attributes", true, true}};
    for (const Case& c : cases) {
        auto bareHost = std::make_unique<BareMessageHost>();
        auto processor = owned(new DialbenchProcessor());
        ReplyRecorder recorder;
        processor->initialize(c.hostContext ? static_cast<FUnknown*>(bareHost.get()) : nullptr);
        processor->connect(&recorder);
        // Capture is armed directly with 500 frames, without a request, so the frames exist before
        // any reply is attempted.
        processor->capture.arm(500);
        processor->setActive(true);
        HostProcessData block(2, 2, 64);
        block.input32(0)[3] = 0.5f;
        ASSERT_EQ(processor->process(block.processData()), kResultOk);
        // The whole 64-frame block fits within the 500 armed frames, so 64 frames are written.
        ASSERT_EQ(processor->capture.getWriteCount(), 64u);
        BareMessage request("KVX7.MeterRequest", true);
        EXPECT_EQ(processor->notify(&request), kResultOk) << c.name;
        EXPECT_TRUE(recorder.take().empty()) << c.name;
        EXPECT_FALSE(processor->capture.isBusy()) << c.name;
        // A failed reply consumes nothing: the read count stays 0, the ring is not busy, and the
        // countdown stays at 500 - 64 = 436 rather than being rearmed.
        EXPECT_EQ(processor->capture.getReadCount(), 0u) << c.name;
        EXPECT_EQ(processor->capture.getCountdown(), 500 - 64) << c.name;
        // Each reply message the host created must have its reference count back at 0.
        for (BareMessage* m : bareHost->messages) EXPECT_EQ(m->refs, 0u) << c.name; // the reply was released
        processor->setActive(false);
        processor->disconnect(&recorder);
        processor->terminate();
    }
}

TEST(MeterCapture, WithoutAPeerTheFramesAreLostAndCaptureRearmed)
{
    ProcessorRig rig(48000.0);
    uint32_t position = 0;
    rig.sendRequest();
    rig.recorder.take();
    runAudio(rig, 2048, 512, position);
    // With the recorder disconnected, the request has no peer to answer.
    rig.processor->disconnect(&rig.recorder);
    EXPECT_EQ(rig.sendRequest(), kResultOk);
    // The 2048 frames are read out and dropped, and capture is rearmed to 48000 * 0.25 = 12000
    // even without a peer.
    EXPECT_EQ(rig.processor->capture.getReadCount(), 2048u);
    EXPECT_EQ(rig.processor->capture.getCountdown(), 12000);
    EXPECT_FALSE(rig.processor->capture.isBusy());
    // The connection the rig set up is restored.
    rig.processor->connect(&rig.recorder);
}

TEST(MeterCapture, ActivationZeroesTheValuesButKeepsTheFrames)
{
    ProcessorRig rig(48000.0);
    uint32_t position = 0;
    rig.sendRequest();
    rig.recorder.take();
    const auto heard = runAudio(rig, 1024, 512, position);
    // Toggling activation clears the meter values but leaves the captured frames in the ring.
    rig.processor->setActive(false);
    rig.processor->setActive(true);
    rig.sendRequest();
    MeterReply reply = onlyReply(rig);
    EXPECT_EQ(reply.values, std::vector<double>(6, 0.0));
    EXPECT_TRUE(sameFrames(reply.spectrum, heard));
    // The reply rearms the countdown to 12000 as usual.
    EXPECT_EQ(rig.processor->capture.getCountdown(), 12000);
    runAudio(rig, 512, 512, position);
    rig.sendRequest();
    reply = onlyReply(rig);
    // After more audio runs, the last meter value rises above zero again.
    EXPECT_GT(reply.values[5], 0.0);
}

TEST(MeterCaptureRing, CountersWrapTogether)
{
    // These starting values place a counter wrap inside the pushes: 0xFFFFFF00 wraps after 256
    // pushes and 0xFFFFFFFF after 1.
    for (uint32_t start : {0u, 0xFFFFFF00u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
        auto ring = std::make_unique<MeterCaptureRing>();
        MeterCaptureRingTestAccess::startCountersAt(*ring, start);
        // 20000 pushes exceed the capacity. The unsigned difference of the two counters stays at
        // the capacity across the wrap, and the extra frames are dropped.
        for (int i = 0; i < 20000; ++i) ring->push(static_cast<float>(i), -static_cast<float>(i));
        EXPECT_EQ(ring->getWriteCount() - ring->getReadCount(), MeterCaptureRing::kCapacity) << start;
        ASSERT_TRUE(ring->tryBeginDrain());
        // A second tryBeginDrain fails while the first still holds the ring.
        EXPECT_FALSE(ring->tryBeginDrain());
        double rate = 0.0;
        // Drain returns the frame count and sets rate. It can be called again before endDrain, as
        // the later drain of 100 frames shows.
        ASSERT_EQ(ring->drain(rate), MeterCaptureRing::kCapacity);
        for (uint32_t i = 0; i < MeterCaptureRing::kCapacity; ++i) {
            ASSERT_EQ(ring->drained()[i].left, static_cast<float>(i)) << start;
            ASSERT_EQ(ring->drained()[i].right, -static_cast<float>(i)) << start;
        }
        // The read count advances by the capacity, wrapping modulo 2^32 the same way as the write
        // count.
        EXPECT_EQ(ring->getReadCount(), start + MeterCaptureRing::kCapacity);
        for (int i = 0; i < 100; ++i) ring->push(1.0f + i, 0.0f);
        ASSERT_EQ(ring->drain(rate), 100u);
        EXPECT_EQ(ring->drained()[99].left, 100.0f);
        ring->endDrain();
        EXPECT_FALSE(ring->isBusy());
    }
}

TEST(MeterCaptureRing, CountdownArmsAQuarterSecondAndRunsOutByWholeBlocks)
{
    struct Case {
        double rate;
        int32 armed;
    };
    const Case cases[] = {
        {48000.0, 12000}, {44100.0, 11025}, {1000.0, 250}, {768000.0, 192000}, {22050.5, 5512}};
    for (const Case& c : cases) {
        auto ring = std::make_unique<MeterCaptureRing>();
        // Before the first drain the countdown is 0, so no block is captured.
        EXPECT_FALSE(ring->beginBlock(64)); // nothing before the first drain
        EXPECT_EQ(ring->getCountdown(), 0);
        ring->publishSampleRate(c.rate);
        double rate = 0.0;
        // The drain arms the countdown from the published rate and reports that rate back.
        ring->drain(rate);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(ring->getCountdown(), c.armed) << c.rate;
        int blocks = 0;
        while (ring->beginBlock(1000)) ++blocks;
        EXPECT_EQ(blocks, (c.armed + 999) / 1000) << c.rate;
        EXPECT_LE(ring->getCountdown(), 0);
        EXPECT_GT(ring->getCountdown(), -1000);
    }
}

// Blocks that go by uncaptured (nobody asked for a while) leave a gap; a
// drain hands out the frames before it and leaves those after it for the
// next, so a reply is always one unbroken stretch of the output, also when
// capture resumes while a drain runs.
TEST(MeterCaptureRing, ADrainStopsAtAGapInTheCapture)
{
    auto ring = std::make_unique<MeterCaptureRing>();
    // Frames are numbered from first, so the drained values show which block they came from. A
    // refused block pushes nothing.
    const auto capture = [&](int32 frames, float first) {
        if (!ring->beginBlock(frames)) return false;
        for (int32 i = 0; i < frames; ++i) ring->push(first + static_cast<float>(i), 0.0f);
        return true;
    };
    ring->arm(64);
    ASSERT_TRUE(capture(64, 0.0f));
    // 64 frames used up the armed 64, so this block is refused, leaving a gap.
    EXPECT_FALSE(capture(64, 1000.0f)); // the countdown ran out: a gap
    ring->arm(64);                      // as a drain arming just after reading
    ASSERT_TRUE(capture(64, 2000.0f));
    ASSERT_TRUE(ring->tryBeginDrain());
    double rate = 0.0;
    // The first drain stops at the gap and returns only frames 0 to 63. The next call returns the
    // block that came after the gap.
    ASSERT_EQ(ring->drain(rate), 64u);
    EXPECT_EQ(ring->drained()[0].left, 0.0f);
    EXPECT_EQ(ring->drained()[63].left, 63.0f);
    ASSERT_EQ(ring->drain(rate), 64u);
    EXPECT_EQ(ring->drained()[0].left, 2000.0f);
    // Captured without a pause, the next drain takes all there is again.
    ASSERT_TRUE(capture(64, 3000.0f));
    ASSERT_TRUE(capture(64, 3064.0f));
    // The two blocks were captured back to back with no refusal between them, so one drain returns
    // all 128 frames.
    ASSERT_EQ(ring->drain(rate), 128u);
    EXPECT_EQ(ring->drained()[127].left, 3127.0f);
    ring->endDrain();
}

} // namespace
