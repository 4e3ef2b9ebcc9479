// The host's UTF-8 to UTF-16 conversion is strict: what is no character
// becomes U+FFFD and marks the text invalid, so "-" spelt overlong is never
// read as "-".
#include "host/HostText.h"

#include <gtest/gtest.h>

#include <string>

using Larkvane::toUtf16;

TEST(HostText, Utf8DecodingIsStrict)
{
    struct Case {
        const char* what;
        std::string text;
        std::u16string expected;
        bool valid;
    };
    // Overlong forms, surrogates, code points past U+10FFFF and five-byte leads are all rejected.
    // A five-byte lead sequence gives one U+FFFD per byte, and ASCII after a broken sequence is
    // still read as itself.
    const Case cases[] = {
        {"ascii", "-6", u"-6", true},
        {"two bytes", "\xC3\xA9", u"\u00E9", true},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC", true},
        {"four bytes", "\xF0\x9F\x8E\xB8", u"\U0001F3B8", true},
        {"a real U+FFFD", "\xEF\xBF\xBD", u"\uFFFD", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"overlong '-' in two bytes",
         "\xC0\xAD"
         "6",
         u"\uFFFD"
         "6",
         false},
        {"overlong '-' in three bytes", "\xE0\x80\xAD", u"\uFFFD", false},
        {"overlong '-' in four bytes", "\xF0\x80\x80\xAD", u"\uFFFD", false},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", u"\uFFFD", false},
        {"surrogate D800", "\xED\xA0\x80", u"\uFFFD", false},
        {"surrogate DFFF", "\xED\xBF\xBF", u"\uFFFD", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"stray continuation", "a\x80", u"a\uFFFD", false},
        {"truncated at the end", "a\xE2\x82", u"a\uFFFD\uFFFD", false},
        {"truncated before ascii",
         "\xE2\x82"
         "6",
         u"\uFFFD"
         "6",
         false},
    };
    for (const Case& c : cases) {
        // Starting the flag at the opposite of the expected result proves that toUtf16 writes it
        // in every case.
        bool valid = !c.valid;
        EXPECT_EQ(toUtf16(c.text, &valid), c.expected) << c.what;
        EXPECT_EQ(valid, c.valid) << c.what;
    }
}
