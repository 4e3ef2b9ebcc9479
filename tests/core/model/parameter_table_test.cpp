/*
 * Checks the parameter table against expectations written by hand: each row's descriptor and
 * default, the per-band blocks, id classification, and conversion between the 0..1 normalized
 * value and the plain value in both directions. Every test calls only free functions of the table
 * and shares no state. The expected normalized defaults are worked out from each row. Linear rows
 * use (def - min) / (max - min). Logarithmic rows use the same ratio taken of logarithms, so
 * Crossover 1 gives ln(150 / 40) / ln(500 / 40) = 0.5233.
 */
#include "core/model/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Larkvane;

namespace {

// Non-finite inputs, used to check that the conversions clamp or fall back rather than pass NaN or
// infinity on.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One expected row: the descriptor fields as the table should give them, plus what
// defaultNormalized must return for that id.
struct RowCase {
    int32_t id;
    const char* name;
    const char* unit;
    double min, max, def;
    bool logarithmic, toggle;
    double normDefault;
};

// Every distinct row of the table, plus each band's first and last id.
const RowCase kRows[] = {
    {0, "Bypass", "", 0, 1, 0, false, true, 0},
    {1, "Input gain", "dB", -24, 24, 0, false, false, 0.5},
    {2, "Output gain", "dB", -24, 24, 0, false, false, 0.5},
    {3, "Mix", "%", 0, 100, 100, false, false, 1},
    {4, "Crossover 1", "Hz", 40, 500, 150, true, false, 0.5233166449},
    {5, "Crossover 2", "Hz", 500, 4000, 1000, true, false, 0.3333333333},
    {6, "Crossover 3", "Hz", 4000, 16000, 6000, true, false, 0.2924812504},
    {7, "Band 1 Threshold", "dB", -60, 0, -18, false, false, 0.7},
    {8, "Band 1 Ratio", ":1", 1, 20, 3, true, false, 0.3667257913},
    {9, "Band 1 Attack", "ms", 0.1, 200, 15, true, false, 0.6592158393},
    {10, "Band 1 Release", "ms", 10, 2000, 150, true, false, 0.5111151359},
    {11, "Band 1 Knee", "dB", 0, 24, 6, false, false, 0.25},
    {12, "Band 1 Makeup", "dB", -12, 24, 0, false, false, 0.3333333333},
    {13, "Band 1 Solo", "", 0, 1, 0, false, true, 0},
    {14, "Band 1 Band bypass", "", 0, 1, 0, false, true, 0},
    {15, "Band 1 Distortion type", "", 0, 32, 0, false, false, 0},
    {16, "Band 1 Post compression", "", 0, 1, 0, false, true, 0},
    {17, "Band 1 Drive / Reduce", "%", 0, 100, 50, false, false, 0.5},
    {18, "Band 1 Distortion mix", "%", 0, 100, 100, false, false, 1},
    {19, "Band 1 Distortion output", "dB", -24, 12, 0, false, false, 0.6666666667},
    {20, "Band 2 Threshold", "dB", -60, 0, -18, false, false, 0.7},
    {27, "Band 2 Band bypass", "", 0, 1, 0, false, true, 0},
    {29, "Band 2 Post compression", "", 0, 1, 0, false, true, 0},
    {46, "Band 4 Threshold", "dB", -60, 0, -18, false, false, 0.7},
    {54, "Band 4 Distortion type", "", 0, 32, 0, false, false, 0},
    {58, "Band 4 Distortion output", "dB", -24, 12, 0, false, false, 0.6666666667},
    {59, "Band 1 reduction", "dB", 0, 60, 0, false, false, 0},
    {62, "Band 4 reduction", "dB", 0, 60, 0, false, false, 0},
    {63, "Input peak", "dB", -90, 12, -90, false, false, 0},
    {64, "Output peak", "dB", -90, 12, -90, false, false, 0},
    // Ids above the table read as the output peak.
    {65, "Output peak", "dB", -90, 12, -90, false, false, 0},
    {1000, "Output peak", "dB", -90, 12, -90, false, false, 0},
    // Negative ids never index outside the table: they read as id 0.
    {-1, "Bypass", "", 0, 1, 0, false, true, 0},
    {INT32_MIN, "Bypass", "", 0, 1, 0, false, true, 0},
};

} // namespace

// One loop covers every row, so SCOPED_TRACE tags each failure with its id.
TEST(ParameterTable, DescribesEveryRow)
{
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.id);
        const ParameterDescriptor d = describeParameter(c.id);
        EXPECT_STREQ(d.name, c.name);
        // Rows without a unit must give an empty string rather than a null pointer.
        ASSERT_NE(d.unit, nullptr);
        EXPECT_STREQ(d.unit, c.unit);
        EXPECT_EQ(d.min, c.min);
        EXPECT_EQ(d.max, c.max);
        EXPECT_EQ(d.defaultValue, c.def);
        EXPECT_EQ(d.logarithmic, c.logarithmic);
        EXPECT_EQ(d.toggle, c.toggle);
        // The expected values carry ten decimals, hence the 5e-11 tolerance. For example, Band 1
        // Threshold gives (-18 + 60) / 60 = 0.7.
        EXPECT_NEAR(defaultNormalized(c.id), c.normDefault, 5e-11);
    }
}

// Every band must repeat the first band's block: the same name after its "Band N " prefix, the
// same range and default, and an id that maps back to its band and its slot in the block.
TEST(ParameterTable, BandBlocksRepeatWithTheirNumber)
{
    for (int32_t band = 0; band < kNumBands; ++band) {
        for (int32_t k = 0; k < kParamsPerBand; ++k) {
            const int32_t id = bandParameterId(band, k);
            const ParameterDescriptor d = describeParameter(id);
            const ParameterDescriptor first = describeParameter(bandParameterId(0, k));
            const std::string prefix = "Band " + std::to_string(band + 1) + " ";
            const std::string name = d.name, firstName = first.name;
            EXPECT_EQ(name.substr(0, prefix.size()), prefix) << id;
            // Seven characters is the length of "Band 1 ", so this compares the rest of the name
            // with the first band's name.
            EXPECT_EQ(name.substr(prefix.size()), firstName.substr(7)) << id;
            EXPECT_EQ(d.min, first.min);
            EXPECT_EQ(d.max, first.max);
            EXPECT_EQ(d.defaultValue, first.defaultValue);
            EXPECT_EQ(bandOfId(id), band);
            EXPECT_EQ(bandParamOfId(id), k);
            EXPECT_EQ(isDistortionTypeId(id), k == kBandDistortionType);
        }
    }
}

// Pins the ranges the rows imply. Ids 7 through 58 are band parameters, four blocks of thirteen.
// Ids 59 through 64 are meters, and 0 through 58 are automatable. Negative ids and ids above 64
// are none of these. Distortion-type ids fall thirteen apart.
TEST(ParameterTable, IdClassification)
{
    struct Case {
        int32_t id;
        bool band, type, automatable, meter;
    };
    const Case cases[] = {
        {-1, false, false, false, false}, {0, false, false, true, false},   {6, false, false, true, false},
        {7, true, false, true, false},    {15, true, true, true, false},    {28, true, true, true, false},
        {54, true, true, true, false},    {58, true, false, true, false},   {59, false, false, false, true},
        {64, false, false, false, true},  {65, false, false, false, false}, {-5, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isBandParameterId(c.id), c.band) << c.id;
        EXPECT_EQ(isDistortionTypeId(c.id), c.type) << c.id;
        EXPECT_EQ(isAutomatableId(c.id), c.automatable) << c.id;
        EXPECT_EQ(isMeterId(c.id), c.meter) << c.id;
    }
}

TEST(ParameterTable, NormalizedToPlain)
{
    // These ids come from different bands, but the expected values use the first band's ranges,
    // which the block test shows every band shares.
    const int32_t type = bandParameterId(1, kBandDistortionType);
    const int32_t solo = bandParameterId(2, kBandSolo);
    const int32_t ratio = bandParameterId(0, kBandRatio);
    const int32_t attack = bandParameterId(3, kBandAttack);
    struct Case {
        int32_t id;
        double n;
        double plain;
        double tol;
    };
    // The distortion type spans 0..32, so 0.984 gives 31.488 and rounds to 31, and 3/64 gives 1.5
    // and rounds to 2. A toggle reads 1 from 0.5 upward. Ratio is logarithmic, so 0.5 gives 20^0.5
    // = sqrt(20). An n outside 0..1 clamps, and NaN gives the minimum.
    const Case cases[] = {
        {type, 0.5, 16, 0},
        {type, 1.0 / 64.0, 1, 0}, // the half rounds up
        {type, 0.984, 31, 0},
        {type, 1.2, 32, 0},
        {type, kNaN, 0, 0},
        {type, -kInf, 0, 0},
        {type, kInf, 0, 0}, // not finite counts as 0
        {type, 3.0 / 64.0, 2, 0},
        {solo, 0.5, 1, 0},
        {solo, 0.4999, 0, 0},
        {kBypassId, 1.0, 1, 0},
        {kBypassId, kNaN, 0, 0},
        {ratio, 0.5, 4.472135955, 1e-9},
        {kCrossover2Id, 1.0 / 3.0, 1000, 1e-9},
        {attack, 0.0, 0.1, 0},
        {attack, -3.0, 0.1, 0},
        {attack, 7.0, 200, 1e-12},
        {kInputGainId, 0.5, 0, 0},
        {kInputGainId, kNaN, -24, 0},
        {kFirstReductionId, 1.0, 60, 0},
        {kOutputPeakId, 0.0, -90, 0},
        {kMixId, 0.25, 25, 0},
    };
    for (const Case& c : cases) {
        const double p = normalizedToPlain(c.id, c.n);
        // A tolerance of zero demands exact equality, used where the result is an endpoint or a
        // whole step.
        if (c.tol == 0)
            EXPECT_EQ(p, c.plain) << c.id << " at " << c.n;
        else
            EXPECT_NEAR(p, c.plain, c.tol) << c.id << " at " << c.n;
    }
}

TEST(ParameterTable, PlainToNormalized)
{
    const int32_t type = bandParameterId(0, kBandDistortionType);
    struct Case {
        int32_t id;
        double plain;
        double n;
        double tol;
    };
    // Type 5 gives 5 / 32 = 0.15625, and Input gain at 12 dB gives (12 + 24) / 48 = 0.75.
    // Crossover 1 at 20 Hz lies below its 40 Hz minimum and gives 0; at 1000 Hz it lies above 500
    // Hz and gives 1.
    const Case cases[] = {
        {type, 5, 0.15625, 0},
        {type, 32, 1, 0},
        {bandParameterId(0, kBandBypass), 1, 1, 0},
        {kCrossover1Id, 20, 0, 0},
        {kCrossover1Id, 1000, 1, 0},
        {kCrossover2Id, 1000, 1.0 / 3.0, 1e-12},
        {kInputGainId, 30, 1, 0},
        {kInputGainId, -kInf, 0, 0},
        {kInputGainId, kInf, 1, 0},
        {kInputGainId, 12, 0.75, 0},
        {kOutputPeakId, -90, 0, 0},
    };
    for (const Case& c : cases) {
        const double n = plainToNormalized(c.id, c.plain);
        if (c.tol == 0)
            EXPECT_EQ(n, c.n) << c.id << " at " << c.plain;
        else
            EXPECT_NEAR(n, c.n, c.tol) << c.id << " at " << c.plain;
    }
    // A plain value that is not a number clamps to max, for every parameter.
    for (int32_t id = 0; id < kNumParameters; ++id) EXPECT_EQ(plainToNormalized(id, kNaN), 1.0) << id;
}

// Converting to plain and back must stay within 0..1 for every parameter, and for continuous ones
// it must return the starting value.
TEST(ParameterTable, RoundTripStaysInsideRange)
{
    for (int32_t id = 0; id < kNumParameters; ++id) {
        for (double n : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
            const double back = plainToNormalized(id, normalizedToPlain(id, n));
            EXPECT_GE(back, 0.0);
            EXPECT_LE(back, 1.0);
            // Toggles and the distortion type snap to whole steps, so they only need to stay in
            // range. For example, type at 0.1 becomes 3.2, rounds to 3 and comes back as 3 / 32 =
            // 0.09375.
            if (!describeParameter(id).toggle && !isDistortionTypeId(id))
                EXPECT_NEAR(back, n, 1e-12) << id << " at " << n;
        }
    }
}
