/*
 * Checks FilterGeometry's pure maths, which FilterView relies on: the frequency axis, the spectrum
 * and response y positions, the smallest usable size, the per-band responses and the choice of
 * handle. Each test is a table of inputs and expected outputs, compared against the editor's 585 x
 * 138 rect or against hand-made handle positions.
 */
#include "editor/controls/FilterGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Larkvane;

namespace {

// The editor's rectangle, (76, 125)-(661, 263).
const FilterGeometry kEditorRect{76, 125, 661, 263};

TEST(FilterGeometry, AxisAndLevels)
{
    // The axis starts 16 px in from each side: 20 Hz maps to 92 and 20000 Hz maps to 645, across
    // 553 px.
    EXPECT_DOUBLE_EQ(kEditorRect.frequencyToX(20.0), 76 + 16);
    EXPECT_DOUBLE_EQ(kEditorRect.frequencyToX(20000.0), 661 - 16);
    // The axis is logarithmic over three decades: 150 Hz gives log10(7.5) / 3 * 553 + 16 ≈ 177.3
    // px from the left edge.
    EXPECT_NEAR(kEditorRect.frequencyToX(150.0) - 76, 177.3, 0.05);
    EXPECT_NEAR(kEditorRect.frequencyToX(1000.0) - 76, 329.2, 0.05);
    EXPECT_NEAR(kEditorRect.frequencyToX(6000.0) - 76, 472.6, 0.05);
    // The round trip holds even at 5 Hz and 50000 Hz, so the mapping goes on past the ends of the
    // axis instead of clamping.
    for (double hz : {20.0, 150.0, 1234.5, 19999.0, 5.0, 50000.0})
        EXPECT_NEAR(kEditorRect.xToFrequency(kEditorRect.frequencyToX(hz)), hz, hz * 1e-12);

    // 238 and 157 are the floor and top lines; levels outside -90..6 dB clamp to them.
    const double bottomLine = 263 - 25;
    const double topLine = 125 + 32;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float level;
        double y;
    } levels[] = {
        {-90.0f, bottomLine},
        {-200.0f, bottomLine},
        {6.0f, topLine},
        {40.0f, topLine},
        {0.0f, bottomLine - (bottomLine - topLine) * 0.9375},
        {nan, bottomLine},
        {-inf, bottomLine},
        {inf, bottomLine}, // not finite counts as the floor, whatever its sign
    };
    // 0 dB lands at 90/96 = 0.9375 of the way up the band.
    for (const auto& c : levels) EXPECT_DOUBLE_EQ(kEditorRect.spectrumY(c.level), c.y) << c.level;
    // Responses use their own band: gain 1 is at y 167 and gain 0 is at y 234.
    EXPECT_DOUBLE_EQ(kEditorRect.responseY(1.0), 125 + 42);
    EXPECT_DOUBLE_EQ(kEditorRect.responseY(0.0), 263 - 29);
}

TEST(FilterGeometry, UsableSizes)
{
    const struct {
        FilterGeometry g;
        bool usable;
    } cases[] = {
        {{0, 0, 585, 138}, true},           {{0, 0, 33, 72}, true}, {{0, 0, 32, 138}, false},
        {{0, 0, 585, 71}, false},           {{0, 0, 0, 0}, false},  {{10, 10, 5, 200}, false},
        {{0, 0, std::nan(""), 100}, false},
    };
    // Among these cases, 33 x 72 is the smallest usable size; 32 px wide, 71 px high, a zero or
    // negative size, or a NaN width is not usable.
    for (const auto& c : cases) EXPECT_EQ(c.g.usable(), c.usable) << c.g.width() << " x " << c.g.height();
}

TEST(FilterGeometry, BandResponses)
{
    const double crossovers[3] = {150.0, 1000.0, 6000.0};
    // At its own crossover, band 0 is at exactly half gain.
    EXPECT_EQ(bandResponse(0, 150.0, crossovers), 0.5);
    // Band 1's low-side term at 150 Hz is 1 / (1 + (150/1000)^4), which is about 0.9995.
    const double h1 = 1.0 / (1.0 + std::pow(150.0 / 1000.0, 4));
    EXPECT_DOUBLE_EQ(bandResponse(1, 150.0, crossovers), 0.5 * h1);
    EXPECT_NEAR(bandResponse(1, 150.0, crossovers), 0.5, 1e-3);
    // The four bands of an all-pass split add up to 1 at every frequency.
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.37) {
        double sum = 0.0;
        for (int band = 0; band < 4; ++band) {
            const double g = bandResponse(band, hz, crossovers);
            EXPECT_GE(g, 0.0);
            EXPECT_LE(g, 1.0);
            sum += g;
        }
        // Steps of ×1.37 from 20 Hz test 22 frequencies; the four bands must add up to 1 at each,
        // to 1e-12.
        EXPECT_NEAR(sum, 1.0, 1e-12) << hz;
    }
}

TEST(FilterGeometry, HandlePick)
{
    // A handle catches points closer than 18 px, so 117.9 and 82.1 pick handle 0 but 118 and 82
    // pick nothing.
    const double apart[3] = {100.0, 200.0, 300.0};
    const double tied[3] = {150.0, 150.0, 300.0}; // equal crossovers 1 and 2
    const double allTied[3] = {150.0, 150.0, 150.0};
    const struct {
        const double* handles;
        double x;
        int32_t picked;
    } cases[] = {
        {apart, 100.0, 0},         {apart, 117.9, 0},  {apart, 118.0, -1}, {apart, 82.1, 0},
        {apart, 82.0, -1},         {apart, 150.0, -1}, {apart, 185.0, 1},  {apart, 299.0, 2},
        {tied, 150.0, 0},          {tied, 160.0, 0},   {tied, 140.0, 0},   {allTied, 151.0, 0},
        {apart, std::nan(""), -1},
    };
    // 150 is 50 px from two handles and picks none; on ties the lower index wins; a NaN x picks
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(pickHandle(c.x, c.handles), c.picked) << c.x;
}

} // namespace
