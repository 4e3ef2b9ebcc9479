#include "engine/MeterCaptureRing.h"

#include <cmath>

namespace Larkvane {

MeterCaptureRing::MeterCaptureRing()
{
    for (auto& frame : frames) frame = StereoFrame{0.0f, 0.0f};
    for (auto& frame : drainBuffer) frame = StereoFrame{0.0f, 0.0f};
}

uint32_t MeterCaptureRing::drain(double& rate)
{
    const uint32_t r = readCount.load(std::memory_order_relaxed);
    const uint32_t w = writeCount.load(std::memory_order_acquire);
    uint32_t n = w - r;
    if (n > kCapacity) // cannot happen while the invariant holds
        n = kCapacity;
    // Loaded after w: the frames up to w were written after any gap mark
    // they follow.
    const uint32_t gap = gapAt.load(std::memory_order_acquire) - r;
    if (gap != 0 && gap < n) n = gap;
    for (uint32_t i = 0; i < n; ++i) drainBuffer[i] = frames[(r + i) & kIndexMask];
    readCount.store(r + n, std::memory_order_release);

    rate = publishedSampleRate.load(std::memory_order_relaxed);
    double quarter = std::trunc(rate * 0.25);
    if (!(quarter >= 0.0))
        quarter = 0.0;
    else if (quarter > 2147483647.0)
        quarter = 2147483647.0;
    arm(static_cast<int32_t>(quarter));
    return n;
}

} // namespace Larkvane
