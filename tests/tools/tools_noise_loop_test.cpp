// The benchmarks' noise: every block size must be timed on the same signal,
// so the frames a block gets depend on its position only, never on the block
// size, and the loop plays on across its end.
#include "tools/NoiseLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Larkvane::NoiseLoop;

// The first frames of the stream as blocks of the given size play them.
void played(const NoiseLoop& noise, int64_t block, int64_t frames, std::vector<float>& l,
            std::vector<float>& r)
{
    l.assign(static_cast<size_t>(frames), 0.0f);
    r.assign(static_cast<size_t>(frames), 0.0f);
    for (int64_t done = 0; done < frames; done += block) {
        const int64_t n = std::min(block, frames - done);
        noise.copy(done, n, l.data() + done, r.data() + done);
    }
}

TEST(NoiseLoop, EveryBlockSizePlaysTheSameStream)
{
    const NoiseLoop noise;
    const int64_t frames = 2 * NoiseLoop::kFrames + 300; // across the loop's end twice
    std::vector<float> l512, r512;
    played(noise, 512, frames, l512, r512);
    for (const int64_t block : {1, 7, 16, 64, 1000}) {
        std::vector<float> l, r;
        played(noise, block, frames, l, r);
        EXPECT_EQ(l, l512) << "blocks of " << block;
        EXPECT_EQ(r, r512) << "blocks of " << block;
    }

    // Noise, not a repeated block: the two channels differ, the level stays
    // within -12 dBFS, and the stream starts again only at the loop's end.
    int64_t sameLeftRight = 0;
    for (int64_t i = 0; i < NoiseLoop::kFrames; ++i) {
        EXPECT_LE(std::abs(l512[static_cast<size_t>(i)]), 0.25f);
        sameLeftRight += l512[static_cast<size_t>(i)] == r512[static_cast<size_t>(i)];
        EXPECT_EQ(l512[static_cast<size_t>(i)], l512[static_cast<size_t>(i + NoiseLoop::kFrames)]);
    }
    EXPECT_LT(sameLeftRight, 10);
    for (const int64_t period : {1, 16, 512}) {
        int64_t repeats = 0;
        for (int64_t i = 0; i + period < NoiseLoop::kFrames; ++i)
            repeats += l512[static_cast<size_t>(i)] == l512[static_cast<size_t>(i + period)];
        EXPECT_LT(repeats, 10) << "period " << period;
    }
}

} // namespace
