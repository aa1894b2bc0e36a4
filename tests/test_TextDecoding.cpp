/*
 * Checks DisplayText from both sides. Bytes that are valid UTF-8 throughout must come back
 * unchanged, while other input is read byte by byte as Windows-1252 and returned as UTF-8. The
 * choice is made for the whole text, so one bad byte changes how its valid neighbours are read.
 * Both tests walk a table of inputs and name the current one in a SCOPED_TRACE.
 */
#include "platform/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Both texts are std::string so that a case written with the s suffix can hold a NUL in its middle
// or at its start.
struct DecodingCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

TEST(TextDecoding, KeepsValidUtf8)
{
    const std::string texts[] = {
        "",
        "Paris",
        "Besan\xC3\xA7on",                  // ç
        "\xE2\x82\xAC",                     // €, three bytes
        "\xF0\x9F\x97\xBA",                 // 🗺, four bytes
        "\xF4\x8F\xBF\xBF",                 // U+10FFFF, the last code point
        "\xC2\x80",                         // U+0080, the smallest two-byte form
        "a\0b"s,                            // NUL passes through
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DisplayText(text), text);
    }
}

TEST(TextDecoding, DecodesOtherBytesAsWindows1252)
{
    // In "wholeTextOnceInvalid", C3 A9 alone would be é, but the E9 after it starts a sequence
    // that is not completed, so the three bytes become Ã, © and é.
    const DecodingCase cases[] = {
        {"latinLetter", "Besan\xE7on", "Besan\xC3\xA7on"},
        {"euro", "\x80", "\xE2\x82\xAC"},
        {"quotes", "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"lastOfTable", "\x9F", "\xC5\xB8"},
        {"undefined81", "\x81", "\xC2\x81"},
        {"undefined8D", "\x8D", "\xC2\x8D"},
        {"undefined8F", "\x8F", "\xC2\x8F"},
        {"undefined90", "\x90", "\xC2\x90"},
        {"undefined9D", "\x9D", "\xC2\x9D"},
        {"noBreakSpace", "\xA0", "\xC2\xA0"},
        {"lastByte", "\xFF", "\xC3\xBF"},
        {"wholeTextOnceInvalid", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"overlongSlash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"overlongThreeBytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"beyondLastCodePoint", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"truncatedSequence", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
        {"loneContinuation", "\xA9t\xE9", "\xC2\xA9t\xC3\xA9"},
        {"nulKept", "\0\xE9"s, "\0\xC3\xA9"s},
    };
    for (const DecodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.bytes), c.expected);
    }
}

}  // namespace
