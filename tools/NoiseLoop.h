#pragma once
// The benchmarks' stereo noise: -12 dBFS white noise, one fixed stretch of
// kFrames frames per channel, played through in a loop block after block.
//
// Every block size plays the same signal: block k of b frames holds frames
// k b .. k b + b - 1 of the loop. (A single block of noise repeated would make
// the signal depend on the block size: one sample repeated is DC, sixteen
// repeated a 3 kHz tone, and the bands and their processing would differ.)
// 4096 frames (85 ms at 48 kHz; 64 KB) is far longer than any branch history
// and small enough to stay in the cache: a loop of 256 KB or more, streamed
// through the copy before every block, pushes the plug-in's own states out
// of the core's cache and made it 20 % slower at every block size.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Larkvane {

class NoiseLoop {
public:
    static constexpr int64_t kFrames = 4096;

    // The left channel's stretch first, then the right's, from one generator.
    NoiseLoop() : left(kFrames), right(kFrames)
    {
        uint32_t state = 0x12345678u;
        for (std::vector<double>* channel : {&left, &right}) {
            for (double& sample : *channel) {
                state = state * 1664525u + 1013904223u;
                sample = 0.25 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
            }
        }
    }

    // Frames position .. position + frames - 1 of the loop into l and r,
    // converted to T (float or double).
    template <typename T>
    void copy(int64_t position, int64_t frames, T* l, T* r) const
    {
        int64_t at = position % kFrames;
        for (int64_t i = 0; i < frames; ++i) {
            l[i] = static_cast<T>(left[static_cast<std::size_t>(at)]);
            r[i] = static_cast<T>(right[static_cast<std::size_t>(at)]);
            if (++at == kFrames) at = 0;
        }
    }

private:
    std::vector<double> left, right;
};

} // namespace Larkvane
