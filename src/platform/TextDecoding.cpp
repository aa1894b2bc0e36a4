#include "platform/TextDecoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

/** The lead byte, length and smallest code point of the multi-byte UTF-8 forms. */
struct Utf8Form {
    unsigned char leadMask;
    unsigned char leadBits;
    std::size_t length;
    char32_t smallest;  // below it the sequence is an overlong form
};

constexpr std::array<Utf8Form, 3> Utf8Forms = {{
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
}};

/** Returns the length of the valid UTF-8 sequence starting at `at`, or 0 when none starts there. */
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    for (const Utf8Form& form : Utf8Forms) {
        if ((lead & form.leadMask) != form.leadBits)
            continue;
        if (at + form.length > bytes.size())
            return 0;
        char32_t codePoint = lead & static_cast<unsigned char>(~form.leadMask);
        for (std::size_t i = at + 1; i < at + form.length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return 0;
            codePoint = (codePoint << 6) | (byte(i) & 0x3F);
        }
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        const bool valid = codePoint >= form.smallest && !surrogate && codePoint <= 0x10FFFF;
        return valid ? form.length : 0;
    }
    return 0;  // a continuation byte or 0xF8..0xFF cannot start a sequence
}

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes it leaves undefined keep their own code point.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::string Utf8Of(char32_t codePoint)
{
    std::string bytes;
    AppendUtf8(bytes, codePoint);
    return bytes;
}

std::optional<char> Windows1252Of(char32_t codePoint)
{
    const auto high = std::find(Windows1252High.begin(), Windows1252High.end(), codePoint);
    if (high != Windows1252High.end())
        return static_cast<char>(0x80 + (high - Windows1252High.begin()));
    // Below 0x80 and from 0xA0 to 0xFF the code point is the byte; 0x80..0x9F decode otherwise.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    return std::nullopt;
}

std::string DisplayText(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool high = byte >= 0x80 && byte <= 0x9F;
        AppendUtf8(out, high ? Windows1252High[byte - 0x80] : byte);
    }
    return out;
}
