// Fuzz target: the number texts.
//
// Any bytes given to StrToFloat and StrToInt give a number or the program's
// conversion error, under both decimal separators. When the input holds at
// least 8 bytes, their double x (when finite) checks the round trip of the
// shown text: FloatToStr writes 15 significant digits, which cannot give
// back every double, so the property is
//   StrToFloat(FloatToStr(x)) == x rounded to 15 significant digits, and
//   FloatToStr(StrToFloat(FloatToStr(x))) == FloatToStr(x),
// except for the doubles whose 15-digit rounding, 1.79769313486232E308, lies
// beyond the largest double: that text is refused with the float message.

#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace {

const std::string FloatMessageEnd = "' n'est pas une valeur en virgule flottante correcte";
const std::string IntegerMessageEnd = "' n'est pas une valeur entière correcte";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

/** A refused text must carry the conversion message quoting that text. */
void CheckRefusal(const UserError& error, const std::string& text, const std::string& messageEnd)
{
    if (error.Message() != "'" + text + messageEnd)
        Fail("unexpected message", error.Message());
}

/** x rounded to 15 significant digits, or nothing when that rounding leaves the double range. */
bool RoundTo15Digits(double x, double& rounded)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14);
    const auto read = std::from_chars(buffer, written.ptr, rounded);
    return read.ec == std::errc();
}

void CheckConversions(const std::string& text)
{
    try {
        const double value = StrToFloat(text);
        if (!std::isfinite(value))
            Fail("StrToFloat gave a value that is not finite", text);
    } catch (const UserError& error) {
        CheckRefusal(error, text, FloatMessageEnd);
    }
    try {
        StrToInt(text);
    } catch (const UserError& error) {
        CheckRefusal(error, text, IntegerMessageEnd);
    }
}

void CheckRoundTrip(double x)
{
    const std::string shown = FloatToStr(x);
    double expected = 0;
    if (!RoundTo15Digits(x, expected)) {
        try {
            StrToFloat(shown);
        } catch (const UserError& error) {
            CheckRefusal(error, shown, FloatMessageEnd);
            return;
        }
        Fail("a text beyond the double range was read", shown);
    }
    const double read = StrToFloat(shown);
    if (read != expected)
        Fail("StrToFloat(FloatToStr(x)) is not x rounded to 15 digits", shown);
    if (FloatToStr(read) != shown)
        Fail("the shown text changes when read back and shown again", shown + " / " + FloatToStr(read));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char separator : {'.', ','}) {
        TheNumberFormat().DecimalSeparator = separator;
        CheckConversions(text);
        if (size >= sizeof(double)) {
            double x;
            std::memcpy(&x, data, sizeof x);
            if (std::isfinite(x))
                CheckRoundTrip(x);
        }
    }
    return 0;
}
