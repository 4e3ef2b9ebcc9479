/*
 * Translates X keyboard input for the view layer: keysyms to VKEY codes through a fixed switch,
 * and UTF-8 key text to its first code point. Both give 0 for anything they do not know, which
 * callers read as no virtual key or no character.
 */
#include "viewframework/x11/X11Keys.h"

#include "viewframework/CButtonState.h"

namespace VSTGUI {
namespace X11 {

uint8_t virtualKeyForKeysym(uint32_t keysym)
{
    switch (keysym) {
    case 0xFF08: return VKEY_BACK;
    case 0xFF09:
    case 0xFE20: return VKEY_TAB; // Tab, ISO_Left_Tab
    case 0xFF0B: return VKEY_CLEAR;
    case 0xFF0D: return VKEY_RETURN;
    case 0xFF13: return VKEY_PAUSE;
    case 0xFF1B: return VKEY_ESCAPE;
    case 0x0020: return VKEY_SPACE;
    case 0xFF50:
    case 0xFF95: return VKEY_HOME;
    case 0xFF51:
    case 0xFF96: return VKEY_LEFT;
    case 0xFF52:
    case 0xFF97: return VKEY_UP;
    case 0xFF53:
    case 0xFF98: return VKEY_RIGHT;
    case 0xFF54:
    case 0xFF99: return VKEY_DOWN;
    case 0xFF55:
    case 0xFF9A: return VKEY_PAGEUP;
    case 0xFF56:
    case 0xFF9B: return VKEY_PAGEDOWN;
    case 0xFF57:
    case 0xFF9C: return VKEY_END;
    case 0xFF60: return VKEY_SELECT;
    case 0xFF61: return VKEY_PRINT;
    case 0xFF8D: return VKEY_ENTER;
    case 0xFF63:
    case 0xFF9E: return VKEY_INSERT;
    case 0xFFFF:
    case 0xFF9F: return VKEY_DELETE;
    default: return 0;
    }
}

uint32_t firstCodePoint(const std::string& text)
{
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    // The lead byte's high bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
    // Any other lead byte, or a sequence longer than the text, gives 0.
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || static_cast<size_t>(n) > text.size()) return 0;
    // Example: "é" is C3 A9. C3 gives length 2 and keeps C3 & 1F = 03, then the continuation adds
    // its low six bits: (03 << 6) | 29 = E9.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

} // namespace X11
} // namespace VSTGUI
