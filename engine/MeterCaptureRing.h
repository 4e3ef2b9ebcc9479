#pragma once
// Output frames captured on the audio thread for the meter reply.
// Single producer (the block loop) and single consumer (a reply holding the
// busy flag); the counters run freely and wrap together modulo 2^32.

#include "core/model/MeterProtocol.h"

#include <atomic>
#include <cstdint>

namespace Larkvane {

class MeterCaptureRing {
public:
    static constexpr uint32_t kCapacity = MeterMessage::kMaxFrames;
    static constexpr uint32_t kIndexMask = kCapacity - 1;

    MeterCaptureRing();

    // Audio thread, once per block: true when this block is captured, in
    // which case the countdown is lowered by the block length.
    bool beginBlock(int32_t numSamples)
    {
        if (countdown.load(std::memory_order_relaxed) <= 0) {
            paused = true;
            return false;
        }
        if (paused) {
            // Blocks went by uncaptured: a drain must not join the frames
            // on either side of that gap into one stretch.
            gapAt.store(writeCount.load(std::memory_order_relaxed), std::memory_order_release);
            paused = false;
        }
        countdown.fetch_sub(numSamples, std::memory_order_relaxed);
        return true;
    }

    // Audio thread, once per captured frame. A full ring drops the frame.
    void push(float left, float right)
    {
        const uint32_t w = writeCount.load(std::memory_order_relaxed);
        const uint32_t r = readCount.load(std::memory_order_acquire);
        if (w - r >= kCapacity) return;
        frames[w & kIndexMask] = StereoFrame{left, right};
        writeCount.store(w + 1, std::memory_order_release);
    }

    // Reply side. Takes the busy flag; false when another reply holds it.
    bool tryBeginDrain() { return busy.exchange(1, std::memory_order_acquire) == 0; }
    void endDrain() { busy.store(0, std::memory_order_release); }

    // Reply side, only while holding the busy flag: copies every frame not
    // yet handed out, oldest first, up to the first gap in the capture
    // (frames after it wait for the next drain), into drainBuffer, marks them handed out
    // and arms the countdown for a quarter second at the published rate,
    // which it reports in rate. Returns the number of frames copied
    // (0..kCapacity).
    uint32_t drain(double& rate);

    // Set-up side: the rate a reply reports and arms the countdown with.
    void publishSampleRate(double rate) { publishedSampleRate.exchange(rate); }
    double sampleRate() const { return publishedSampleRate.load(std::memory_order_relaxed); }

    // The frames of the last drain; valid while the busy flag is held.
    const StereoFrame* drained() const { return drainBuffer; }

    // Any side: capture the blocks of the next `frames` frames. A drain arms
    // the ring for a quarter second by itself.
    void arm(int32_t frames) { countdown.store(frames, std::memory_order_relaxed); }

    // Read-outs for tests.
    uint32_t getWriteCount() const { return writeCount.load(std::memory_order_acquire); }
    uint32_t getReadCount() const { return readCount.load(std::memory_order_acquire); }
    int32_t getCountdown() const { return countdown.load(std::memory_order_relaxed); }
    bool isBusy() const { return busy.load(std::memory_order_acquire) != 0; }

private:
    // Tests that start the counters near their wrap (tests/MeterCaptureRingTestAccess.h).
    friend class MeterCaptureRingTestAccess;

    StereoFrame frames[kCapacity];
    std::atomic<uint32_t> writeCount{0};
    std::atomic<uint32_t> readCount{0};
    std::atomic<int32_t> countdown{0};
    std::atomic<double> publishedSampleRate{48000.0};
    std::atomic<int32_t> busy{0};
    // Write count at which capture last resumed after uncaptured blocks.
    std::atomic<uint32_t> gapAt{0};
    // Audio thread only: the last block was not captured.
    bool paused = true;
    // Owned copy target of a drain, so a reply needs no large stack array.
    StereoFrame drainBuffer[kCapacity];
};

} // namespace Larkvane
