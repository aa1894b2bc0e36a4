#include "platform/NumberText.h"

#include "platform/Errors.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimLeadingBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view TrimBlanks(std::string_view text)
{
    text = TrimLeadingBlanks(text);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/** Consumes a leading '+' or '-' and tells whether it was '-'. */
bool TakeSign(std::string_view& text)
{
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

[[noreturn]] void RaiseNotAFloat(std::string_view text)
{
    throw UserError("'" + std::string(text) + "' n'est pas une valeur en virgule flottante correcte");
}

[[noreturn]] void RaiseNotAnInteger(std::string_view text)
{
    throw UserError("'" + std::string(text) + "' n'est pas une valeur entière correcte");
}

/**
 * A float text taken apart by our own grammar, so that neither the C locale
 * nor the laxer grammar of the library converters decides what is a number.
 */
struct FloatParts {
    bool negative = false;
    std::string canonical;         // unsigned, '.' as separator, for std::from_chars
    long long decimalExponent = 0;  // E of the value written 0.d1d2... x 10^E, 0 when every digit is 0
};

std::optional<FloatParts> ParseFloat(std::string_view text, char separator)
{
    constexpr long long exponentCap = 1'000'000'000;  // far beyond any double, safe from overflow
    FloatParts parts;
    text = TrimBlanks(text);
    parts.negative = TakeSign(text);

    int digitCount = 0;
    int integerDigits = 0;  // significant digits before the separator
    int leadingFractionZeros = 0;
    bool seenSeparator = false;
    bool seenSignificant = false;
    while (!text.empty() && (IsDigit(text.front()) || (text.front() == separator && !seenSeparator))) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == separator) {
            seenSeparator = true;
            parts.canonical += '.';
            continue;
        }
        ++digitCount;
        parts.canonical += c;
        seenSignificant = seenSignificant || c != '0';
        if (!seenSeparator && seenSignificant)
            ++integerDigits;
        else if (seenSeparator && !seenSignificant)
            ++leadingFractionZeros;
    }
    if (digitCount == 0)
        return std::nullopt;

    long long exponent = 0;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        const bool negativeExponent = TakeSign(text);
        if (text.empty() || !IsDigit(text.front()))
            return std::nullopt;
        while (!text.empty() && IsDigit(text.front())) {
            exponent = std::min(exponent * 10 + (text.front() - '0'), exponentCap);
            text.remove_prefix(1);
        }
        if (negativeExponent)
            exponent = -exponent;
        parts.canonical += 'e';
        parts.canonical += std::to_string(exponent);
    }
    if (!text.empty())
        return std::nullopt;

    if (seenSignificant)
        parts.decimalExponent = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
    return parts;
}

/** Parses unsigned digits in the given base, or nothing when there are none, others follow, or the value exceeds the limit. */
std::optional<long long> ParseDigits(std::string_view digits, int base, long long limit)
{
    if (digits.empty())
        return std::nullopt;
    long long value = 0;
    for (const char c : digits) {
        int digit;
        if (IsDigit(c))
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)  // stops before the accumulator can overflow
            return std::nullopt;
    }
    return value;
}

}  // namespace

NumberFormat& TheNumberFormat()
{
    static NumberFormat format;
    return format;
}

void ReadNumberFormatFromLocale()
{
    if (std::setlocale(LC_ALL, "")) {
        const char* point = std::localeconv()->decimal_point;
        if (point && point[0] != '\0')
            TheNumberFormat().DecimalSeparator = point[0];
    }
    // The C library converts with '.', whatever the user's habit: printf and
    // strtod here, and in GDAL and PROJ, read and write the texts of files.
    std::setlocale(LC_NUMERIC, "C");
}

double StrToFloat(std::string_view text)
{
    const std::optional<FloatParts> parts = ParseFloat(text, TheNumberFormat().DecimalSeparator);
    if (!parts)
        RaiseNotAFloat(text);

    double magnitude = 0.0;
    const char* first = parts->canonical.data();
    const char* last = first + parts->canonical.size();
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error == std::errc::result_out_of_range) {
        if (parts->decimalExponent > 0)
            RaiseNotAFloat(text);  // beyond the largest double
        magnitude = 0.0;           // below the smallest subnormal: underflow stays silent
    } else if (error != std::errc() || end != last) {
        RaiseNotAFloat(text);
    }
    return parts->negative ? -magnitude : magnitude;
}

int StrToInt(std::string_view text)
{
    std::string_view rest = TrimLeadingBlanks(text);
    const bool negative = TakeSign(rest);

    int base = 10;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        rest.remove_prefix(2);
    }

    const long long limit = negative ? 2147483648LL : 2147483647LL;
    const std::optional<long long> magnitude = ParseDigits(rest, base, limit);
    if (!magnitude)
        RaiseNotAnInteger(text);
    return static_cast<int>(negative ? -*magnitude : *magnitude);
}

namespace {

/**
 * The general form with 15 significant digits, correctly rounded, or with
 * the fewest digits that read back to the same double (shortest).
 */
std::string GeneralForm(double value, bool shortest)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0.0)
        return "0";

    // d.dddde±x in any locale.
    char buffer[32];
    const auto result = shortest
                            ? std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific)
                            : std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view scientific(buffer, result.ptr - buffer);
    const std::size_t exponentAt = scientific.find('e');

    std::string digits;
    for (const char c : scientific.substr(0, exponentAt))
        if (c != '.')
            digits += c;
    digits.erase(digits.find_last_not_of('0') + 1);

    int exponent = 0;  // of the first digit, as in d.ddd x 10^exponent
    const std::string_view exponentText = scientific.substr(exponentAt + 1);
    std::from_chars(exponentText.data() + (exponentText.front() == '+'), exponentText.data() + exponentText.size(), exponent);

    const char separator = TheNumberFormat().DecimalSeparator;
    std::string out = value < 0 ? "-" : "";
    if (exponent < -4 || exponent > 14) {
        out += digits.front();
        if (digits.size() > 1)
            out += separator + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (exponent < 0) {
        out += '0';
        out += separator;
        out += std::string(-exponent - 1, '0') + digits;
    } else {
        const std::size_t integerDigits = exponent + 1;
        if (digits.size() <= integerDigits) {
            out += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, integerDigits);
            out += separator + digits.substr(integerDigits);
        }
    }
    return out;
}

}  // namespace

std::string FloatToStr(double value)
{
    return GeneralForm(value, false);
}

std::string FloatToExactStr(double value)
{
    return GeneralForm(value, true);
}

std::string IntToStr(int value)
{
    return std::to_string(value);
}
