/*
 * Checks MultiBandParameter against the parameter table: the info each id reports, the text shown
 * for a normalized value, the parsing of typed text back to a normalized value, and how
 * setNormalized treats non-finite and out-of-range input. Each case builds a fresh parameter from
 * its id, so no state carries over between cases. Three local helpers convert between ASCII,
 * UTF-16 and the SDK's TChar strings so that results can be compared as plain std::string.
 */
#include "core/MultiBandParameter.h"
#include "core/model/ParameterTable.h"

#include "pluginterfaces/base/ustring.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Widens each byte to one UTF-16 unit. Going through unsigned char makes a byte above 0x7F become
// U+0080..U+00FF instead of a sign-extended value.
std::u16string u16(const char* ascii)
{
    std::u16string s;
    for (const char* p = ascii; *p; ++p) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return s;
}

// Keeps only the low 8 bits of each unit and stops at the first zero unit, so it gives a faithful
// comparison only for ASCII text.
std::string narrow(const TChar* s)
{
    std::string out;
    for (; *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

// The pointer stays valid only while the u16string lives. The cast relies on TChar having the size
// and layout of char16_t.
const TChar* t(const std::u16string& s) { return reinterpret_cast<const TChar*>(s.c_str()); }

} // namespace

TEST(MultiBandParameter, InformationFromTheTable)
{
    struct Case {
        int32_t id;
        const char* title;
        const char* units;
        int32 stepCount;
        int32 flags;
        double def;
    };
    // def is the expected default normalized value. It is compared within 5e-11 because the table
    // values are written to ten decimals. The short title is expected to equal the full title for
    // every id.
    const Case cases[] = {
        {0, "Bypass", "", 1, 0x10001, 0},
        {1, "Input gain", "dB", 0, 1, 0.5},
        {4, "Crossover 1", "Hz", 0, 1, 0.5233166449},
        {8, "Band 1 Ratio", ":1", 0, 1, 0.3667257913},
        {13, "Band 1 Solo", "", 1, 1, 0},
        {14, "Band 1 Band bypass", "", 1, 1, 0},
        {15, "Band 1 Distortion type", "", 32, 1, 0},
        {16, "Band 1 Post compression", "", 1, 1, 0},
        {54, "Band 4 Distortion type", "", 32, 1, 0},
        {58, "Band 4 Distortion output", "dB", 0, 1, 0.6666666667},
        {59, "Band 1 reduction", "dB", 0, 2, 0},
        {63, "Input peak", "dB", 0, 2, 0},
        {64, "Output peak", "dB", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MultiBandParameter p(c.id);
        const ParameterInfo& info = p.getInfo();
        EXPECT_EQ(info.id, static_cast<ParamID>(c.id));
        EXPECT_EQ(narrow(info.title), c.title);
        EXPECT_EQ(narrow(info.shortTitle), c.title);
        EXPECT_EQ(narrow(info.units), c.units);
        EXPECT_EQ(info.stepCount, c.stepCount);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_NEAR(info.defaultNormalizedValue, c.def, 5e-11);
        // A newly built parameter holds its default value, so this compares exactly.
        EXPECT_EQ(p.getNormalized(), info.defaultNormalizedValue);
        EXPECT_EQ(p.getPrecision(), 4);
    }
}

TEST(MultiBandParameter, ToStringAndConversions)
{
    struct Case {
        int32_t id;
        double n;
        const char* text;
    };
    const Case cases[] = {
        {7, 0.7, "-18.0"}, {4, 0.5233166449, "150"}, {6, 1.0, "16000"},  {15, 0.5, "Tape Saturation"},
        {16, 0.5, "POST"}, {13, 0.5, "ON"},          {64, 0.0, "-90.0"},
    };
    for (const Case& c : cases) {
        MultiBandParameter p(c.id);
        String128 s;
        // Every unit is filled with a non-zero pattern, so the comparison can only pass if
        // toString writes its own terminator.
        std::fill(std::begin(s), std::end(s), TChar(0x7777));
        p.toString(c.n, s);
        EXPECT_EQ(narrow(s), c.text) << c.id;
    }
    // toNormalized(3.0) gives the same 0.3667257913 that the table lists as id 8's default, so
    // Band 1 Ratio defaults to a plain ratio of 3.
    MultiBandParameter ratio(bandParameterId(0, kBandRatio));
    EXPECT_NEAR(ratio.toPlain(0.5), 4.472135955, 1e-9);
    EXPECT_NEAR(ratio.toNormalized(3.0), 0.3667257913, 1e-10);
    // With 32 steps, normalized equals step/32. So 5 gives 5/32 = 0.15625, and 1/64 × 32 = 0.5,
    // which toPlain rounds up to step 1. In the same way, 0.5 above shows the name of step 16.
    MultiBandParameter type(bandParameterId(0, kBandDistortionType));
    EXPECT_EQ(type.toPlain(1.0 / 64.0), 1.0);
    EXPECT_EQ(type.toNormalized(5.0), 0.15625);
}

TEST(MultiBandParameter, FromString)
{
    const int32_t type = bandParameterId(0, kBandDistortionType);
    const int32_t post = bandParameterId(1, kBandPostCompression);
    struct Case {
        int32_t id;
        std::u16string text;
        bool ok;
        double n;
    };
    std::u16string wideA = u16("-6");
    wideA[0] = 0x012D; // low 8 bits are '-', but it is no minus sign
    std::u16string umlaut = u16("Tape Saturation");
    umlaut[1] = 0x00E4;
    std::u16string longText(126, u' ');
    longText += u"5"; // 127 units: taken whole
    std::u16string tooLong(127, u' ');
    tooLong += u"5"; // the 128th unit is cut off, leaving only blanks
    // Switches accept PRE, POST and ON, and also a plain number, which is taken as the normalized
    // value itself. Names must match in case. Trailing units, nan and non-ASCII letters are
    // refused. Leading blanks are skipped, so "  -6" parses as input gain 0.375, and a plain 5 for
    // mix gives 0.05.
    const Case cases[] = {
        {type, u"Tape Saturation", true, 0.5},
        {type, u"tape saturation", false, 0},
        {post, u"PRE", true, 0},
        {post, u"POST", true, 1},
        {post, u"ON", true, 1},
        {post, u"0.3", true, 0.3},
        {kCrossover1Id, u"1000", true, 1},
        {kCrossover1Id, u"nan", false, 0},
        {kCrossover1Id, u"150Hz", false, 0},
        {kInputGainId, u"  -6", true, 0.375},
        {kInputGainId, wideA, false, 0},
        {type, umlaut, false, 0},
        {kMixId, longText, true, 0.05},
        {kMixId, tooLong, false, 0},
    };
    for (const Case& c : cases) {
        MultiBandParameter p(c.id);
        // -3 is not a valid normalized value, so after a refused parse the test can tell that the
        // output was left untouched.
        ParamValue n = -3.0;
        EXPECT_EQ(p.fromString(t(c.text), n), c.ok) << c.id;
        if (c.ok)
            EXPECT_NEAR(n, c.n, 1e-12) << c.id;
        else
            EXPECT_EQ(n, -3.0) << c.id;
    }
    MultiBandParameter p(kInputGainId);
    ParamValue n = -3.0;
    // A null text is refused in the same way as an unparsable one.
    EXPECT_FALSE(p.fromString(nullptr, n));
    EXPECT_EQ(n, -3.0);
}

TEST(MultiBandParameter, SetNormalizedRefusesNonFiniteAndClamps)
{
    MultiBandParameter p(kMixId);
    ASSERT_TRUE(p.setNormalized(0.25));
    // NaN and both infinities are refused, and the stored 0.25 stays.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(p.setNormalized(bad));
        EXPECT_EQ(p.getNormalized(), 0.25);
    }
    // Finite values outside 0..1 are accepted but clamped to the nearest end, so the call still
    // reports success.
    EXPECT_TRUE(p.setNormalized(3.0));
    EXPECT_EQ(p.getNormalized(), 1.0);
    EXPECT_TRUE(p.setNormalized(-2.0));
    EXPECT_EQ(p.getNormalized(), 0.0);
}
