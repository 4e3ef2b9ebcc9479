/*
 * Converts between UTF-16 and UTF-8 one code point at a time, pairing surrogates and replacing
 * malformed input with U+FFFD, and truncating on output only at whole code points.
 */
#include "vst2/Utf16Text.h"

namespace Larkvane::Vst2 {

std::string utf16ToUtf8(const Steinberg::char16* text)
{
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. text[i] is non-zero here, so text[i + 1] is at worst the
        // terminator.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate
        }
        // The code point is encoded in one to four bytes according to its range; for example,
        // U+00E9 becomes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void utf8ToUtf16(const char* text, Steinberg::char16* out, std::size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    std::size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*s != 0) {
        char32_t c = *s;
        // The lead byte gives the number of continuation bytes, and a stray continuation byte as
        // lead is malformed. The mask keeps the lead's payload bits: for E2, extra is 2 and 0x3F
        // >> 2 = 0x0F keeps 0x2.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0) extra = -1;
        if (extra > 0) c &= 0x3F >> extra;
        ++s;
        for (int k = 0; k < extra; ++k, ++s) {
            // A byte that is not a continuation, including the terminator, turns the sequence into
            // U+FFFD. break skips the ++s, so that byte starts the next code point.
            if ((*s & 0xC0) != 0x80) {
                extra = -1;
                break;
            }
            c = (c << 6) | (*s & 0x3F);
        }
        if (extra < 0) c = 0xFFFD;
        const std::size_t units = c >= 0x10000 ? 2 : 1;
        // n + units must stay below capacity to leave room for the terminator. A surrogate pair
        // that would not fit whole is dropped rather than split; with capacity 3, at most two
        // units are written.
        if (n + units >= capacity) break;
        if (units == 2) {
            out[n++] = static_cast<Steinberg::char16>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<Steinberg::char16>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<Steinberg::char16>(c);
        }
    }
    out[n] = 0;
}

} // namespace Larkvane::Vst2
