#pragma once
// Small helpers shared by the command-line tools.

#include <string>

namespace Larkvane {

// Whole-string decimal integer within [minimum, maximum].
bool parseInteger(const std::string& text, long long minimum, long long maximum, long long& value);

// Whole-string decimal number, '.' as decimal point whatever the locale.
bool parseNumber(const std::string& text, double& value);

} // namespace Larkvane
