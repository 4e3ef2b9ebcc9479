#pragma once
#include <cstdint>
#include <string>

namespace Larkvane {

// Display text of a normalised value: type names, PRE/POST, ON/OFF, or the
// plain value with one decimal ("%.0f" for the crossovers). Always uses '.'
// as decimal point, whatever the process locale.
std::string formatParameterValue(int32_t id, double normalized, bool withUnit);

// Parses text typed for parameter id (already narrowed to 8-bit) into a
// normalised value. Returns false and leaves `normalized` alone when the text
// is not a whole word of the parameter or a finite number followed only by
// blanks. Locale-independent.
bool parseParameterText(int32_t id, const char* text, double& normalized);

} // namespace Larkvane
