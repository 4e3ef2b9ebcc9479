/*
 * Converts between UTF-16 code units, as VST3 strings carry them, and UTF-8 std::string. Surrogate
 * pairs are joined or split, and malformed input becomes U+FFFD instead of failing. The buffer
 * overload converts the whole string first and then copies it without splitting a pair.
 */
#include "host/HostText.h"

namespace Larkvane {

std::string toUtf8(const Steinberg::char16* text)
{
    std::string out;
    if (text == nullptr) return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x1F600.
        // The look-ahead reads at most the terminator, which fails the low-surrogate test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
        }
        if (length > 1) {
            // A sequence cut off by the end of the string consumes only its lead byte and becomes
            // U+FFFD.
            if (i + length > text.size()) {
                length = 1;
            } else {
                // Keeps the payload bits of the lead byte: 0x7F >> 2 = 0x1F for two bytes, 0x0F
                // for three, 0x07 for four.
                c = b & (0x7F >> length);
                for (size_t k = 1; k < length; ++k) {
                    const auto next = static_cast<unsigned char>(text[i + k]);
                    // A byte that is not a continuation ends the sequence early: one U+FFFD is
                    // emitted and decoding resumes at that byte.
                    if ((next & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        length = k;
                        break;
                    }
                    c = (c << 6) | (next & 0x3F);
                }
            }
        }
        i += length;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else if (c > 0x10FFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void toUtf16(const std::string& text, Steinberg::char16* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    const std::u16string wide = toUtf16(text);
    size_t n = 0;
    while (n < wide.size() && n + 1 < capacity) {
        const bool pair = wide[n] >= 0xD800 && wide[n] <= 0xDBFF;
        // A pair needs two slots plus the terminator: with capacity 3 and a pair at n = 1, the
        // loop stops after one unit and writes the terminator at index 1.
        if (pair && n + 2 >= capacity) break;
        out[n] = static_cast<Steinberg::char16>(wide[n]);
        if (pair) {
            out[n + 1] = static_cast<Steinberg::char16>(wide[n + 1]);
            ++n;
        }
        ++n;
    }
    out[n] = 0;
}

} // namespace Larkvane
