// The capture ring, the meter reply and the state hand-over with the audio
// side and the set-up side running on different threads at once.

#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

using namespace Larkvane;
using namespace Larkvane::TestSupport;

namespace {

// The producer pushes frames whose left value is the sequence number and whose right value is
// -seq-1. A consumer reads order from the left value. It spots a frame torn between two pushes
// when right no longer equals -left-1. For example, seq 5 goes in as (5, -6).
TEST(MeterCaptureThreads, RingHandsEveryFrameOutOnceAndWhole)
{
    auto ring = std::make_unique<MeterCaptureRing>();
    // 400000 is far below 2^24, so every sequence number is exact as a float, and the cast back to
    // int64 in consume gives it back unchanged.
    const uint32_t total = 400000;
    std::atomic<bool> producing{true};
    // Set to false by either side when more frames than kCapacity are unread; read only after
    // every thread has joined.
    std::atomic<bool> invariantHeld{true};
    // Touched only while holding the busy flag.
    int64_t lastDelivered = -1;
    uint64_t delivered = 0;
    // Frames must come out with strictly rising sequence numbers across all drains from both
    // consumers, so a repeated or reordered frame clears this.
    bool ordered = true;
    bool whole = true;

    // Only one thread may drain at a time. tryBeginDrain fails while the other consumer holds the
    // busy flag, and this call then returns instead of waiting. drain fills rate and returns how
    // many frames it copied into drained(). endDrain releases the flag and must follow every
    // successful tryBeginDrain, or no later drain can start and isBusy stays true.
    auto consume = [&] {
        double rate = 0.0;
        if (!ring->tryBeginDrain()) return;
        const uint32_t n = ring->drain(rate);
        // A single drain may never hand out more frames than the ring holds.
        if (n > MeterCaptureRing::kCapacity) invariantHeld = false;
        for (uint32_t i = 0; i < n; ++i) {
            const StereoFrame f = ring->drained()[i];
            if (f.right != -f.left - 1.0f) whole = false;
            const int64_t seq = static_cast<int64_t>(f.left);
            // Frames overwritten before a drain are skipped, so the check asks only for a larger
            // number, not the next one.
            if (seq <= lastDelivered) ordered = false;
            lastDelivered = seq;
        }
        delivered += n;
        ring->endDrain();
    };

    std::thread producer([&] {
        for (uint32_t seq = 0; seq < total; ++seq) {
            ring->push(static_cast<float>(seq), -static_cast<float>(seq) - 1.0f);
            const uint32_t w = ring->getWriteCount();
            const uint32_t r = ring->getReadCount();
            // w - r is the count of unread frames. Unsigned subtraction keeps it right even after
            // the counters wrap.
            if (w - r > MeterCaptureRing::kCapacity) invariantHeld = false;
        }
        // The consumers loop until this flips. The drain on the main thread after the joins
        // collects whatever is still unread.
        producing = false;
    });
    std::thread consumerA([&] {
        while (producing.load()) consume();
    });
    std::thread consumerB([&] {
        while (producing.load()) consume();
    });
    producer.join();
    consumerA.join();
    consumerB.join();
    // No other thread touches the ring after the joins, so this drain takes every frame still
    // unread.
    consume();

    EXPECT_TRUE(invariantHeld);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_GT(delivered, 0u);
    // The producer can overwrite frames nobody has drained yet, so fewer than total may be
    // delivered.
    EXPECT_LE(delivered, total);
    // Read count must equal write count even when delivered is below total, so frames skipped by
    // overwriting also count as read.
    EXPECT_EQ(lastDelivered >= 0 ? ring->getWriteCount() : 0u, ring->getReadCount());
    // Every successful drain ended with endDrain, so the busy flag is clear.
    EXPECT_FALSE(ring->isBusy());
}

// One thread processes 1500 blocks of 64 frames while two threads send meter requests at the same
// time. Each reply that carries frames must match one unbroken run of the output, and no two runs
// may overlap.
TEST(MeterCaptureThreads, ConcurrentRepliesNeverDeliverAFrameTwice)
{
    ProcessorRig rig(48000.0);
    // The first request arms capture, and take() throws its reply away so only replies made during
    // the run are checked.
    rig.sendRequest();
    rig.recorder.take();
    const int32 blockSize = 64;
    const int blocks = 1500;
    std::vector<StereoFrame> heard;
    // 96000 frames are reserved. Only the audio thread writes heard until it is joined.
    heard.reserve(static_cast<size_t>(blockSize * blocks));
    std::atomic<bool> running{true};

    std::thread audio([&] {
        HostProcessData block(2, 2, blockSize);
        for (int b = 0; b < blocks; ++b) {
            for (int32 c = 0; c < 2; ++c)
                for (int32 i = 0; i < blockSize; ++i)
                    block.input32(c)[i] =
                        static_cast<float>(testSignal(static_cast<uint32_t>(b * blockSize + i), c));
            rig.processor->process(block.processData());
            for (int32 i = 0; i < blockSize; ++i)
                heard.push_back({block.output32(0)[i], block.output32(1)[i]});
        }
        running = false;
    });
    // Each UI thread requests until the audio thread finishes. The request after the joins
    // collects frames captured after the last concurrent reply.
    auto ask = [&] {
        while (running.load()) rig.sendRequest();
    };
    std::thread uiA(ask), uiB(ask);
    audio.join();
    uiA.join();
    uiB.join();
    rig.sendRequest();

    // Maps the 8 bytes of each output frame (two floats) to its position. Distinct frames let the
    // first frame of a reply locate the run it came from.
    std::unordered_map<uint64_t, size_t> position;
    for (size_t i = 0; i < heard.size(); ++i) {
        uint64_t key;
        std::memcpy(&key, &heard[i], sizeof(key));
        ASSERT_TRUE(position.emplace(key, i).second) << "output frames must be distinct for this test";
    }
    std::vector<std::pair<size_t, size_t>> runs;
    size_t withoutFrames = 0;
    for (const MeterReply& reply : rig.recorder.take()) {
        ASSERT_TRUE(reply.hasValues);
        ASSERT_EQ(reply.values.size(), 6u);
        // A reply without a frame count carries only the six values and must have no spectrum.
        if (!reply.hasFrameCount) {
            ++withoutFrames;
            EXPECT_FALSE(reply.hasSpectrum);
            continue;
        }
        // Here the spectrum holds the captured frames, one entry per counted frame.
        ASSERT_EQ(static_cast<size_t>(reply.frameCount), reply.spectrum.size());
        if (reply.spectrum.empty()) continue;
        uint64_t key;
        std::memcpy(&key, &reply.spectrum[0], sizeof(key));
        auto found = position.find(key);
        ASSERT_NE(found, position.end());
        const size_t start = found->second;
        ASSERT_LE(start + reply.spectrum.size(), heard.size());
        // Each reply is one unbroken stretch of the output, frame for frame.
        ASSERT_EQ(
            std::memcmp(&heard[start], reply.spectrum.data(), reply.spectrum.size() * sizeof(StereoFrame)),
            0);
        runs.emplace_back(start, start + reply.spectrum.size());
    }
    // Once sorted by start, each run must end at or before the next one begins. An overlap means
    // some frame was handed out twice.
    std::sort(runs.begin(), runs.end());
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_LE(runs[i - 1].second, runs[i].first) << "a frame was delivered twice";
    EXPECT_FALSE(runs.empty());
    // Every request that began a drain also ended it.
    EXPECT_FALSE(rig.processor->capture.isBusy());
    (void)withoutFrames; // contention is likely but not guaranteed
}

// The setup thread restores all-0.25 and all-0.75 states in turn while the audio thread runs. Any
// block that sees one of them must see all 59 values from that one state, never a mix.
TEST(MeterCaptureThreads, RestoredStatesReachTheAudioThreadWhole)
{
    ProcessorRig rig(48000.0);
    // The states the setup thread restores one after the other, each once the
    // audio thread has run with the one before it.
    const int states = 2000;
    std::atomic<bool> running{true};
    std::atomic<int> tornBlocks{0};
    // Written by the audio thread, polled by the setup thread.
    std::atomic<double> seen{-1.0}; // the values of the last whole block

    std::thread audio([&] {
        HostProcessData block(2, 2, 32);
        while (running.load()) {
            rig.processor->process(block.processData());
            const auto& values = rig.processor->engine.getValues();
            // Blocks run before the first restore still hold the defaults and are skipped.
            if (values[0] != 0.25 && values[0] != 0.75) continue; // still the defaults
            // A block is torn when its values disagree, for example a first value of 0.25 with
            // some later value of 0.75.
            if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values[0]; }))
                seen = values[0];
            else
                ++tornBlocks;
        }
    });
    int arrived = 0;
    {
        // Both streams are built once and rewound before each use.
        const auto a = makeStateStream(std::vector<double>(59, 0.25));
        const auto b = makeStateStream(std::vector<double>(59, 0.75));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int k = 0; k < states; ++k) {
            const bool useA = k % 2 == 0;
            const double expected = useA ? 0.25 : 0.75;
            auto& stream = useA ? a : b;
            // Rewinds the stream so setState reads it from the start.
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            EXPECT_EQ(rig.processor->setState(stream), kResultOk);
            // A save right after a restore writes back what was restored.
            EXPECT_EQ(savedValues(*rig.processor), std::vector<double>(59, expected));
            // Waits until the audio thread reports a whole block with this state before restoring
            // the next, so every state must be seen. The 30-second deadline covers the whole loop,
            // not each state.
            while (seen.load() != expected && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // On timeout the loop stops, and arrived falls short of states.
            if (seen.load() != expected) break;
            ++arrived;
        }
    }
    running = false;
    audio.join();
    EXPECT_EQ(arrived, states) << "a restored state never reached the audio thread";
    EXPECT_EQ(tornBlocks.load(), 0);
}

} // namespace
