/*
 * Checks how parameter values become display text and back. This covers formatting with and
 * without the unit, agreement with printf's rounding, the distortion names in stored order,
 * parsing of words and numbers, and independence from a decimal-comma locale. Both directions work
 * on the normalized value, so the expectations are traced through the table's conversions. Only
 * the locale test changes process state, and it puts the numeric locale back to "C" on each path.
 */
#include "core/model/DistortionTypeTable.h"
#include "core/model/ParameterTable.h"
#include "core/model/ParameterText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace Larkvane;

namespace {

// Slots in different bands, so the cases also cover bands other than the first.
const int32_t kThreshold1 = bandParameterId(0, kBandThreshold);
const int32_t kRatio1 = bandParameterId(0, kBandRatio);
const int32_t kType1 = bandParameterId(0, kBandDistortionType);
const int32_t kType3 = bandParameterId(2, kBandDistortionType);
const int32_t kPost2 = bandParameterId(1, kBandPostCompression);
const int32_t kSolo4 = bandParameterId(3, kBandSolo);
const int32_t kBandBypass1 = bandParameterId(0, kBandBypass);
const int32_t kAttack1 = bandParameterId(0, kBandAttack);
const int32_t kMix1 = bandParameterId(0, kBandDistortionMix);
const int32_t kMakeup2 = bandParameterId(1, kBandMakeup);

struct FormatCase {
    int32_t id;
    double n;
    const char* withUnit;
    const char* without;
};

// Crossovers print with no decimals and other numbers with one. Toggles print as words: PRE or
// POST for post compression, ON or OFF elsewhere. The distortion type prints as its name, with
// 6/32 giving step 6 and NaN giving step 0.
const FormatCase kFormatCases[] = {
    {kThreshold1, 0.7, "-18.0 dB", "-18.0"},
    {kRatio1, defaultNormalized(kRatio1), "3.0:1", "3.0"},
    {kAttack1, defaultNormalized(kAttack1), "15.0 ms", "15.0"},
    {kMixId, 1.0, "100.0 %", "100.0"},
    {kCrossover1Id, defaultNormalized(kCrossover1Id), "150 Hz", "150"},
    {kCrossover3Id, 1.0, "16000 Hz", "16000"},
    {kCrossover2Id, 0.0, "500 Hz", "500"},
    {kType1, 0.5, "Tape Saturation", "Tape Saturation"},
    {kType1, 0.0, "OFF", "OFF"},
    {kType3, 1.0, "Feedback Scream", "Feedback Scream"},
    {kType1, 6.0 / 32.0, "Valve Warm", "Valve Warm"},
    {kType1, std::numeric_limits<double>::quiet_NaN(), "OFF", "OFF"},
    {kPost2, 0.5, "POST", "POST"},
    {kPost2, 0.4999, "PRE", "PRE"},
    {kSolo4, 0.5, "ON", "ON"},
    {kSolo4, 0.2, "OFF", "OFF"},
    {kBypassId, 1.0, "ON", "ON"},
    {kBandBypass1, 0.0, "OFF", "OFF"},
    {kOutputPeakId, 0.0, "-90.0 dB", "-90.0"},
    {kFirstReductionId, 0.5, "30.0 dB", "30.0"},
    {kMix1, 0.5, "50.0 %", "50.0"},
    {kInputGainId, 0.5, "0.0 dB", "0.0"},
    // A hair below zero reads zero, unsigned: Makeup at its default as a host
    // stores it in six digits (-0.000012 dB), input gain at -0.048 dB; a value
    // that still shows a digit keeps its sign.
    {kMakeup2, 0.333333, "0.0 dB", "0.0"},
    {kInputGainId, 0.499, "0.0 dB", "0.0"},
    {kInputGainId, 0.4985, "-0.1 dB", "-0.1"},
};

} // namespace

TEST(ParameterText, FormatsEveryKindOfParameter)
{
    for (const FormatCase& c : kFormatCases) {
        EXPECT_EQ(formatParameterValue(c.id, c.n, true), c.withUnit) << c.id << " at " << c.n;
        EXPECT_EQ(formatParameterValue(c.id, c.n, false), c.without) << c.id << " at " << c.n;
    }
}

// The one-decimal text must be printf's, ties to even on the binary value,
// except that a text reading zero carries no sign.
TEST(ParameterText, NumbersMatchPrintfRounding)
{
    // Sweeps 2001 evenly spaced normalized values per id and compares each text with snprintf
    // applied to the same plain value.
    for (int32_t id : {kInputGainId, kMixId, kThreshold1, kAttack1, kCrossover2Id, kOutputPeakId}) {
        for (int i = 0; i <= 2000; ++i) {
            const double n = i / 2000.0;
            const double plain = normalizedToPlain(id, n);
            char expected[80];
            // Crossover ids lie from kCrossover1Id to kCrossover3Id and print with no decimals.
            const bool crossover = id >= kCrossover1Id && id <= kCrossover3Id;
            std::snprintf(expected, sizeof expected, crossover ? "%.0f" : "%.1f", plain);
            // printf keeps the sign when a negative value rounds to zero, for example -0.048 gives
            // "-0.0". The formatter drops that sign, so the expected text skips the minus.
            const bool negativeZero = std::strcmp(expected, "-0.0") == 0 || std::strcmp(expected, "-0") == 0;
            const char* shown = negativeZero ? expected + 1 : expected;
            // ASSERT ends the sweep at the first mismatch instead of reporting thousands of
            // failures.
            ASSERT_EQ(formatParameterValue(id, n, false), shown) << id << " at " << n;
        }
    }
    // Exact binary ties: 0.25 -> 0.2, 0.75 -> 0.8 (mix 0..100 at these steps).
    EXPECT_EQ(formatParameterValue(kMixId, 0.0025, false), "0.2");
    EXPECT_EQ(formatParameterValue(kMixId, 0.0075, false), "0.8");
    // fixedText follows the same rule at any number of decimals. At two decimals -0.004 reads
    // "0.00", but at none -0.6 rounds to "-1" and keeps its sign.
    EXPECT_EQ(fixedText(-0.0, 1), "0.0");
    EXPECT_EQ(fixedText(-0.4, 0), "0");
    EXPECT_EQ(fixedText(-0.6, 0), "-1");
    EXPECT_EQ(fixedText(-0.004, 2), "0.00");
}

// The table is indexed by the stored type number, so these checks pin the row order as well as the
// names.
TEST(ParameterText, DistortionNamesInTypeOrder)
{
    EXPECT_STREQ(DistortionTypeTable[0].name, "OFF");
    EXPECT_STREQ(DistortionTypeTable[16].name, "Tape Saturation");
    EXPECT_STREQ(DistortionTypeTable[16].family, "Magnetic");
    EXPECT_STREQ(DistortionTypeTable[32].name, "Feedback Scream");
    EXPECT_STREQ(DistortionTypeTable[32].description, "Bounded nonlinear feedback and edge emphasis");
    // The enumeration names the same rows; the numbers above are what saved states hold.
    EXPECT_STREQ(DistortionTypeTable[DistortionType::MultiFuzz].name, "Multi Fuzz");
    EXPECT_STREQ(DistortionTypeTable[DistortionType::FirstShaper].name, "Valve Warm");
    EXPECT_STREQ(DistortionTypeTable[DistortionType::TapeSaturation].name, "Tape Saturation");
    EXPECT_STREQ(DistortionTypeTable[DistortionType::LastShaper].name, "Feedback Scream");
    EXPECT_EQ(kDistortionTypeCount, 33);
    for (int32_t t = 0; t < kDistortionTypeCount; ++t) {
        // Since 1/32 is a power of two, t / 32.0 and t * 0.03125 are exact, which allows EXPECT_EQ
        // on the parsed value.
        EXPECT_EQ(formatParameterValue(kType1, t / 32.0, true), DistortionTypeTable[t].name);
        double n = -1;
        ASSERT_TRUE(parseParameterText(kType1, DistortionTypeTable[t].name, n)) << t;
        EXPECT_EQ(n, t * 0.03125);
    }
    // Type numbers out of range fall back to the nearest end of the table.
    EXPECT_STREQ(distortionTypeInfo(-4).name, "OFF");
    EXPECT_STREQ(distortionTypeInfo(99).name, "Feedback Scream");
}

TEST(ParameterText, ParsesWordsAndNumbers)
{
    struct Case {
        int32_t id;
        const char* text;
        bool ok;
        double n;
    };
    // Names must match exactly, with no case folding and no leading space. A bare number is a
    // plain value, so "16" as a type gives 16 / 32 = 0.5 and "-6" dB gives (-6 + 24) / 48 = 0.375.
    // Leading blanks and tabs and trailing spaces are accepted, but a trailing tab is not. Units,
    // commas, nan, inf and overflowing exponents are refused, and "1000" Hz clamps to 1. Post
    // compression also takes ON and OFF, while Solo refuses POST.
    const Case cases[] = {
        {kType1, "Tape Saturation", true, 0.5},
        {kType1, "tape saturation", false, 0},
        {kType1, "16", true, 0.5},
        {kType1, " Tape Saturation", false, 0},
        {kPost2, "PRE", true, 0},
        {kPost2, "POST", true, 1},
        {kPost2, "ON", true, 1},
        {kPost2, "OFF", true, 0},
        {kPost2, "1", true, 1},
        {kPost2, "0.3", true, 0.3},
        {kPost2, "Post", false, 0},
        {kSolo4, "ON", true, 1},
        {kSolo4, "on", false, 0},
        {kSolo4, " ON", false, 0},
        {kSolo4, "POST", false, 0},
        {kBypassId, "OFF", true, 0},
        {kCrossover1Id, "1000", true, 1},
        {kCrossover1Id, "nan", false, 0},
        {kCrossover1Id, "inf", false, 0},
        {kCrossover1Id, "-inf", false, 0},
        {kCrossover1Id, "1e999", false, 0},
        {kCrossover1Id, "150Hz", false, 0},
        {kCrossover1Id, "40", true, 0},
        {kInputGainId, "  -6", true, 0.375},
        {kInputGainId, "-6   ", true, 0.375},
        {kInputGainId, "-6\t", false, 0},
        {kInputGainId, "+12", true, 0.75},
        {kInputGainId, "1.2e1", true, 0.75},
        {kInputGainId, "\t12", true, 0.75},
        {kInputGainId, "", false, 0},
        {kInputGainId, "   ", false, 0},
        {kInputGainId, "-", false, 0},
        {kInputGainId, "0,5", false, 0},
        {kThreshold1, "-18", true, 0.7},
        {kThreshold1, "-18 dB", false, 0},
        {kThreshold1, "-18.0", true, 0.7},
        {kMixId, "50", true, 0.5},
        {kOutputPeakId, "-90", true, 0},
    };
    // n starts at a sentinel so each refusal can be checked to leave the output untouched.
    for (const Case& c : cases) {
        double n = -7.0;
        EXPECT_EQ(parseParameterText(c.id, c.text, n), c.ok) << c.id << " '" << c.text << "'";
        if (c.ok)
            EXPECT_NEAR(n, c.n, 1e-12) << c.id << " '" << c.text << "'";
        else
            EXPECT_EQ(n, -7.0) << "value changed on refusal: " << c.text;
    }
    double n = -7.0;
    EXPECT_FALSE(parseParameterText(kInputGainId, nullptr, n));
    EXPECT_EQ(n, -7.0);
}

// A decimal-comma locale must change neither the texts nor the parser.
TEST(ParameterText, IgnoresDecimalCommaLocale)
{
    // Tries decimal-comma locales that may already be installed.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    const char* found = nullptr;
    std::string builtDir;
    for (const char* name : names) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    // Otherwise builds one with localedef in a fresh temporary directory, and LOCPATH points the C
    // library's locale lookup there.
    if (found == nullptr) {
        // Build a German locale from the installed sources, if there are any.
        char dir[] = "/tmp/kvx7-locale-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            const std::string cmd =
                std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
            // Recorded before localedef runs, so the directory is removed even when the build
            // fails.
            builtDir = dir;
            if (std::system(cmd.c_str()) == 0) {
                setenv("LOCPATH", dir, 1);
                if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) found = "de_DE.UTF-8";
            }
        }
    }
    // Restores the "C" numeric locale, then clears LOCPATH and deletes any built directory, so
    // later tests run unaffected.
    auto cleanUp = [&] {
        std::setlocale(LC_NUMERIC, "C");
        if (!builtDir.empty()) {
            unsetenv("LOCPATH");
            const std::string rm = "rm -rf " + builtDir;
            if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << builtDir;
        }
    };
    // GTEST_SKIP returns from the test, so the cleanup must run first.
    if (found == nullptr) {
        cleanUp();
        GTEST_SKIP() << "no decimal-comma locale available or buildable";
    }
    // Confirms that the locale really prints 0.5 as "0,5"; otherwise the checks below would prove
    // nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const bool comma = std::string(probe) == "0,5";
    EXPECT_TRUE(comma) << "locale " << found << " does not use a decimal comma";

    // The texts keep a decimal point. Ratio at 0.5 is sqrt(20) = 4.47, shown as "4.5".
    EXPECT_EQ(formatParameterValue(kThreshold1, 0.7, true), "-18.0 dB");
    EXPECT_EQ(formatParameterValue(kRatio1, 0.5, false), "4.5");
    double n = -1;
    // The parser still reads a point and still refuses a comma, leaving n alone.
    EXPECT_TRUE(parseParameterText(kPost2, "0.3", n));
    EXPECT_NEAR(n, 0.3, 1e-12);
    n = -1;
    EXPECT_FALSE(parseParameterText(kInputGainId, "0,5", n));
    EXPECT_EQ(n, -1);
    // Only non-fatal EXPECT checks come before this call, so it is always reached once the test is
    // not skipped.
    cleanUp();
}
