// The engine skips the compressor's dB conversion for detector levels below
// curveFloorLevel: that is only sound if the full curve gives exactly 0 dB
// there, for every threshold, knee and ratio the parameters reach.
#include "engine/dsp/DspEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Larkvane;

TEST(CompressorFloor, LevelsBelowTheFloorGetExactlyNoReduction)
{
    for (double thresholdDb : {-60.0, -47.3, -18.0, -0.5, 0.0}) {
        for (double kneeDb : {0.0, 0.01, 6.0, 24.0}) {
            const double floor = curveFloorLevel(thresholdDb, kneeDb);
            ASSERT_GT(floor, 0.0);
            // The floor sits just under the knee's lower end, not far below it.
            const double lowerEnd = thresholdDb - 0.5 * kneeDb;
            EXPECT_NEAR(20.0 * std::log10(floor), lowerEnd, 1e-4) << thresholdDb << " " << kneeDb;
            for (double ratio : {1.0, 1.5, 3.0, 20.0}) {
                for (double below = 1.0; below > 1e-9; below *= 0.7) {
                    const double level = std::nextafter(floor, 0.0) * (1.0 - below * 1e-3);
                    const double over = 20.0 * std::log10(level) - thresholdDb;
                    EXPECT_EQ(compressorGainReductionDb(over, ratio, kneeDb), 0.0)
                        << thresholdDb << " " << kneeDb << " " << ratio << " " << level;
                }
            }
        }
    }
}
