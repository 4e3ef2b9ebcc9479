/*
 * Turns normalised values into display text and parses typed text back. Parsing tries whole words
 * first (type names, PRE/POST, ON/OFF), then a C-locale number passed through plainToNormalized.
 * fixedText writes every number and drops the sign from results that read zero.
 */
#include "core/model/ParameterText.h"

#include "core/model/DistortionTypeTable.h"
#include "core/model/ParameterTable.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Larkvane {
namespace {

locale_t cLocale()
{
    // Created once on first call and kept for the process; a null result is checked by the parser.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool isToggleId(int32_t id) { return describeParameter(id).toggle; }

} // namespace

std::string fixedText(double value, int decimals)
{
    char buf[80];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // If to_chars fails, the text is empty.
    if (res.ec != std::errc()) return std::string();
    // A negative value that rounds to zero reads as zero, without its sign.
    const char* first = buf[0] == '-' ? buf + 1 : buf;
    // "-0.04" at one decimal gives "-0.0"; only '0' and '.' follow the sign, so start skips it and
    // the text is "0.0".
    bool zero = true;
    for (const char* c = first; c != res.ptr; ++c)
        if (*c != '0' && *c != '.') zero = false;
    const char* start = zero ? first : buf;
    return std::string(start, static_cast<std::size_t>(res.ptr - start));
}

std::string formatParameterValue(int32_t id, double normalized, bool withUnit)
{
    if (isDistortionTypeId(id)) {
        const int32_t type = static_cast<int32_t>(normalizedToPlain(id, normalized));
        return distortionTypeInfo(type).name;
    }
    if (isBandParameterId(id) && bandParamOfId(id) == kBandPostCompression)
        return normalized >= 0.5 ? "POST" : "PRE";
    const ParameterDescriptor d = describeParameter(id);
    if (d.toggle) return normalized >= 0.5 ? "ON" : "OFF";
    const double plain = normalizedToPlain(id, normalized);
    // Crossovers show whole hertz, so 150.4 reads "150 Hz".
    if (id >= kCrossover1Id && id <= kCrossover3Id) return fixedText(plain, 0) + (withUnit ? " Hz" : "");
    std::string text = fixedText(plain, 1);
    if (withUnit) {
        // A unit beginning with ':' attaches without a space, so ratio 3 reads "3.0:1".
        if (d.unit[0] != '\0' && d.unit[0] != ':') text += ' ';
        text += d.unit;
    }
    return text;
}

bool parseParameterText(int32_t id, const char* text, double& normalized)
{
    if (text == nullptr) return false;
    if (isDistortionTypeId(id)) {
        for (int32_t type = 0; type < kDistortionTypeCount; ++type) {
            if (std::strcmp(text, DistortionTypeTable[type].name) == 0) {
                // Each type step is 1/32, so type 4 gives 0.125.
                normalized = type * 0.03125;
                return true;
            }
        }
    }
    // Text matching no word falls through to number parsing, so a type parameter also accepts a
    // numeric index.
    const bool post = isBandParameterId(id) && bandParamOfId(id) == kBandPostCompression;
    if (post) {
        if (std::strcmp(text, "PRE") == 0) {
            normalized = 0.0;
            return true;
        }
        if (std::strcmp(text, "POST") == 0) {
            normalized = 1.0;
            return true;
        }
    }
    if (isToggleId(id)) {
        if (std::strcmp(text, "ON") == 0) {
            normalized = 1.0;
            return true;
        }
        if (std::strcmp(text, "OFF") == 0) {
            normalized = 0.0;
            return true;
        }
    }
    // strtod's rules in the C locale, so '.' is the decimal point everywhere.
    const locale_t loc = cLocale();
    if (loc == static_cast<locale_t>(nullptr)) return false;
    char* end = nullptr;
    const double value = strtod_l(text, &end, loc);
    if (end == text || !std::isfinite(value)) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    normalized = plainToNormalized(id, value);
    return true;
}

} // namespace Larkvane
