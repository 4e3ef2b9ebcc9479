/*
 * Parses a whole command-line argument as an integer in a range or as a finite decimal number,
 * refusing any text with extra characters.
 */
#include "tools/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace Larkvane {

bool parseInteger(const std::string& text, long long minimum, long long maximum, long long& value)
{
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    // Only digits after one optional sign are accepted, so "+7" parses, while "-", " 7" and
    // "12abc" are refused, even though strtoll would skip the space and stop at the letters.
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll sets errno on overflow, so a 20-digit value is refused before the range check.
    if (errno != 0 || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool parseNumber(const std::string& text, double& value)
{
    std::istringstream stream(text);
    // The classic locale makes "0.5" parse under any user locale.
    stream.imbue(std::locale::classic());
    double parsed = 0.0;
    stream >> parsed;
    // eof must be reached, so trailing text such as "1.5x" or a trailing space is refused.
    if (stream.fail() || !stream.eof() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

} // namespace Larkvane
