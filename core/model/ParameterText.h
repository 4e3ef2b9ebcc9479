#pragma once
#include <cstdint>
#include <string>

namespace Larkvane {

// A number with the given count of decimals: the digits of printf's "%.Nf"
// in the C locale (exact binary value, ties to even), '.' as decimal point
// whatever the process locale, and no sign on a text that reads zero (-0.04
// with one decimal reads "0.0", as does -0.0). Every number shown to users
// is written with it.
std::string fixedText(double value, int decimals);

// Display text of a normalised value: type names, PRE/POST, ON/OFF, or the
// plain value with one decimal ("%.0f" for the crossovers), written with
// fixedText.
std::string formatParameterValue(int32_t id, double normalized, bool withUnit);

// Parses text typed for parameter id (already narrowed to 8-bit) into a
// normalised value. Returns false and leaves `normalized` alone when the text
// is not a whole word of the parameter or a finite number followed only by
// blanks. Locale-independent.
bool parseParameterText(int32_t id, const char* text, double& normalized);

} // namespace Larkvane
