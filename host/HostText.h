#pragma once
// UTF-8 <-> UTF-16 for the VST3 string types at the host boundary.

#include "pluginterfaces/base/ftypes.h"

#include <string>

namespace Larkvane {

std::string toUtf8(const Steinberg::char16* text);
// Writes at most capacity - 1 code units and a terminator; a character
// that would not fit whole is left out.
void toUtf16(const std::string& text, Steinberg::char16* out, size_t capacity);
std::u16string toUtf16(const std::string& text);

} // namespace Larkvane
