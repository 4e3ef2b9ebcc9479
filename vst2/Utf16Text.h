#pragma once
// UTF-16 (the plug-in's string type) to and from the UTF-8 VST2 hosts use.

#include "pluginterfaces/base/ftypes.h"

#include <cstddef>
#include <string>

namespace Larkvane::Vst2 {

std::string utf16ToUtf8(const Steinberg::char16* text);
// Writes at most capacity - 1 code units and a terminator.
void utf8ToUtf16(const char* text, Steinberg::char16* out, std::size_t capacity);

} // namespace Larkvane::Vst2
