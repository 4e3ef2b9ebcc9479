#pragma once
// Keys of the X keyboard as the view layer names them.

#include <cstdint>
#include <string>

namespace VSTGUI {
namespace X11 {

// The VKEY value of a keysym, or 0 for keys that only produce text.
uint8_t virtualKeyForKeysym(uint32_t keysym);
// The first code point of a UTF-8 text (0 when it is empty or invalid).
uint32_t firstCodePoint(const std::string& utf8);

} // namespace X11
} // namespace VSTGUI
