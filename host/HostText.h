#pragma once
// UTF-8 <-> UTF-16 for the VST3 string types at the host boundary.

#include "pluginterfaces/base/ftypes.h"

#include <string>

namespace Larkvane {

std::string toUtf8(const Steinberg::char16* text);
// Writes at most capacity - 1 code units and a terminator; a character
// that would not fit whole is left out.
void toUtf16(const std::string& text, Steinberg::char16* out, size_t capacity);
// Strict UTF-8: overlong forms, surrogates, code points above U+10FFFF,
// stray and truncated bytes each become U+FFFD, and *valid (when given) is
// set to false.
std::u16string toUtf16(const std::string& text, bool* valid = nullptr);

} // namespace Larkvane
