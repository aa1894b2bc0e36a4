/*
 * Checks that numbers become text and text becomes numbers by fixed rules, whatever the C locale
 * of the process. The float conversions take their decimal separator from the shared
 * TheNumberFormat(), so the tests set it first and the fixture restores it afterwards. Most tests
 * walk a table of cases, and refusals are compared with the exact French message that ErrorOf
 * returns. The last group changes the environment and the C locale, then looks at the separator
 * that ReadNumberFormatFromLocale stores and the numeric locale it leaves behind.
 */
#include "platform/NumberText.h"

#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

/** Sets the decimal separator for one test and puts the previous one back. */
class NumberTextTest : public ::testing::Test {
protected:
    void TearDown() override { TheNumberFormat() = saved; }
    void UseSeparator(char separator) { TheNumberFormat().DecimalSeparator = separator; }

private:
    // Copied while the fixture is built, before the test body can change the separator; GoogleTest
    // builds a new fixture for each test.
    NumberFormat saved = TheNumberFormat();
};

/** Returns an installed locale whose decimal separator is a comma, or nothing. */
std::optional<std::string> CommaLocale()
{
    // A null name only queries the locale. The answer is copied because later setlocale calls may
    // overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::optional<std::string> found;
    // Systems spell the same locale differently, so several names are tried and the first usable
    // one wins.
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR", "de_DE"}) {
        // setlocale returns null for a locale that is not installed and changes nothing;
        // localeconv is then skipped, as it would describe the old locale.
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            found = name;
            break;
        }
    }
    // Reached with or without a match, so the search itself leaves the numeric locale unchanged.
    std::setlocale(LC_NUMERIC, previous.c_str());
    return found;
}

// Serves both directions: StrToFloat reads text and should give expected, while FloatToStr is
// given expected and should write text. The refusal table ignores expected.
struct FloatCase {
    const char* name;
    const char* text;
    char separator;
    double expected;
};

TEST_F(NumberTextTest, StrToFloatAcceptsNumbers)
{
    // Range is judged on the whole value, not on the exponent alone: 100000e-330 is 1e-325, under
    // half the smallest subnormal, so it gives 0. A zero mantissa stays 0 however large its
    // exponent.
    const FloatCase cases[] = {
        {"integer", "42", '.', 42.0},
        {"fraction", "62.5", '.', 62.5},
        {"leadingSeparator", ".5", '.', 0.5},
        {"trailingSeparator", "5.", '.', 5.0},
        {"blanksAround", " \t 1.25 \t ", '.', 1.25},
        {"plusSign", "+3", '.', 3.0},
        {"minusSign", "-0.75", '.', -0.75},
        {"exponent", "1.5e3", '.', 1500.0},
        {"upperExponentWithSign", "-2E+2", '.', -200.0},
        {"negativeExponent", "25e-2", '.', 0.25},
        {"commaSeparator", "1,5", ',', 1.5},
        {"commaLeading", ",25", ',', 0.25},
        {"largest", "1.7976931348623157e308", '.', std::numeric_limits<double>::max()},
        {"underflowToZero", "1e-400", '.', 0.0},
        {"subnormal", "4.9e-324", '.', std::numeric_limits<double>::denorm_min()},
        {"underflowByDigits", "100000e-330", '.', 0.0},
        {"zeroWithHugeExponent", "0e999999999999999999", '.', 0.0},
        {"manyDigits", "000000000000000000000000000000000000000001.000000000000000000000000000000000001", '.', 1.0},
        {"nearestDouble", "0.1", '.', 0.1},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseSeparator(c.separator);
        // The comparison is exact, with no tolerance, so a result one rounding step away fails.
        EXPECT_EQ(StrToFloat(c.text), c.expected);
    }
}

TEST_F(NumberTextTest, StrToFloatKeepsTheSignOfAnUnderflow)
{
    const double value = StrToFloat("-1e-400");
    EXPECT_EQ(value, 0.0);
    // -0.0 equals 0.0, so the comparison above cannot see a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(value));
}

TEST_F(NumberTextTest, StrToFloatRejectsNonNumbers)
{
    // Overflow is an error although underflow is not. 0.0001e313 has a small mantissa but is worth
    // 1e309, above the largest double.
    const FloatCase cases[] = {
        {"empty", "", '.', 0},
        {"blanksOnly", "   ", '.', 0},
        {"separatorOnly", ".", '.', 0},
        {"signOnly", "-", '.', 0},
        {"nan", "NaN", '.', 0},
        {"infinity", "INF", '.', 0},
        {"hexadecimal", "0x10", '.', 0},
        {"twoSeparators", "1.2.3", '.', 0},
        {"commasWithComma", "1,2,3", ',', 0},
        {"commaWhenPoint", "1,5", '.', 0},
        {"pointWhenComma", "1.5", ',', 0},
        {"exponentWithoutDigits", "1e", '.', 0},
        {"exponentSignWithoutDigits", "1e+", '.', 0},
        {"exponentOnly", "e5", '.', 0},
        {"fractionalExponent", "1e5.5", '.', 0},
        {"innerBlank", "1 2", '.', 0},
        {"doubleSign", "--1", '.', 0},
        {"trailingLetter", "12a", '.', 0},
        {"overflow", "1e400", '.', 0},
        {"negativeOverflow", "-1e400", '.', 0},
        {"overflowByDigits", "0.0001e313", '.', 0},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseSeparator(c.separator);
        EXPECT_EQ(ErrorOf([&] { StrToFloat(c.text); }),
                  "'" + std::string(c.text) + "' n'est pas une valeur en virgule flottante correcte");
    }
}

TEST_F(NumberTextTest, StrToFloatMessageQuotesTheTextAsGiven)
{
    // Blanks around a number are accepted, so it is the overflow that fails here, and the message
    // must still keep both blanks.
    EXPECT_EQ(ErrorOf([] { StrToFloat(" 1e400 "); }), "' 1e400 ' n'est pas une valeur en virgule flottante correcte");
}

struct IntCase {
    const char* name;
    const char* text;
    int expected;
};

TEST_F(NumberTextTest, StrToIntAcceptsNumbers)
{
    // The sign applies to the hexadecimal magnitude: -$10 is -16, and -$80000000 is the smallest
    // int. That value is written -2147483647 - 1 because 2147483648 does not fit an int.
    const IntCase cases[] = {
        {"decimal", "123", 123},
        {"leadingBlanks", "  \t7", 7},
        {"plus", "+5", 5},
        {"minus", "-12", -12},
        {"leadingZeros", "000000000000000000000042", 42},
        {"dollarHex", "$1F", 31},
        {"negativeDollarHex", "-$10", -16},
        {"xHex", "xff", 255},
        {"upperXHex", "XAb", 171},
        {"zeroXHex", "0x7FFFFFFF", 2147483647},
        {"zeroUpperXHex", "0X10", 16},
        {"largest", "2147483647", 2147483647},
        {"smallest", "-2147483648", -2147483647 - 1},
        {"smallestHex", "-$80000000", -2147483647 - 1},
        {"zero", "0", 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StrToInt(c.text), c.expected);
    }
}

TEST_F(NumberTextTest, StrToIntRejectsNonIntegers)
{
    // Unlike StrToFloat, a trailing blank is refused. $80000000 is refused too, since it counts as
    // positive 2147483648 and not as the bit pattern of a negative int.
    const char* const texts[] = {
        "", "   ", "-", "$", "0x", "12 ", "1.0", "1e3", "12a", "$G", "--1", "+-1", "00x1", "0x-1",
        "2147483648", "-2147483649", "$80000000", "0x100000000", "99999999999999999999999999999999",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorOf([&] { StrToInt(text); }), "'" + std::string(text) + "' n'est pas une valeur entière correcte");
    }
}

TEST_F(NumberTextTest, FloatToStrWritesTheGeneralFormat)
{
    // At most 15 significant digits are kept, so 999999.9999999999 rounds up to 1000000. Plain
    // notation runs from 0.0001 up to 15 integer digits; 1E15 and 1E-5 are the first scientific
    // forms. The sign of a negative zero is dropped.
    const FloatCase cases[] = {
        {"zero", "0", '.', 0.0},
        {"negativeZero", "0", '.', -0.0},
        {"fraction", "62.5", '.', 62.5},
        {"negative", "-62.5", '.', -62.5},
        {"integer", "2141839", '.', 2141839.0},
        {"tenth", "0.1", '.', 0.1},
        {"smallestPlain", "0.0001", '.', 0.0001},
        {"largestPlain", "123456789012345", '.', 123456789012345.0},
        {"roundedTo15Digits", "0.333333333333333", '.', 1.0 / 3.0},
        {"roundingCarries", "1000000", '.', 999999.9999999999},
        {"roundedInteger", "1.23456789012346E15", '.', 1234567890123456.0},
        {"firstScientificLarge", "1E15", '.', 1e15},
        {"large", "1E20", '.', 1e20},
        {"firstScientificSmall", "1E-5", '.', 0.00001},
        {"mantissaDigits", "1.5E-7", '.', 1.5e-7},
        {"commaScientific", "1,5E-7", ',', 1.5e-7},
        {"commaPlain", "-2,25", ',', -2.25},
        {"negativeScientific", "-2.5E100", '.', -2.5e100},
        {"largest", "1.79769313486232E308", '.', std::numeric_limits<double>::max()},
        {"subnormal", "4.94065645841247E-324", '.', std::numeric_limits<double>::denorm_min()},
        {"nan", "NAN", '.', std::numeric_limits<double>::quiet_NaN()},
        {"infinity", "INF", '.', std::numeric_limits<double>::infinity()},
        {"negativeInfinity", "-INF", '.', -std::numeric_limits<double>::infinity()},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseSeparator(c.separator);
        EXPECT_EQ(FloatToStr(c.expected), c.text);
    }
}

TEST_F(NumberTextTest, IntToStrWritesPlainDecimals)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    // The magnitude of the smallest int has no positive int counterpart, so negating it first
    // would overflow.
    EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

TEST_F(NumberTextTest, ConversionsIgnoreTheProcessLocale)
{
    const std::optional<std::string> commaLocale = CommaLocale();
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // From here the C library itself expects a comma, while the program's own separator is set to
    // a point.
    std::setlocale(LC_NUMERIC, commaLocale->c_str());
    UseSeparator('.');
    const double parsed = StrToFloat("1.5");
    // A conversion that followed the C locale would accept this text as 1.5 and report no error.
    const std::optional<std::string> commaError = ErrorOf([] { StrToFloat("1,5"); });
    const std::string written = FloatToStr(2.5e-7);
    // Results are gathered first and checked after the locale is back, so a failed check cannot
    // leave the comma locale in place.
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_EQ(parsed, 1.5);
    EXPECT_TRUE(commaError.has_value());
    EXPECT_EQ(written, "2.5E-7");
}

/** Runs ReadNumberFormatFromLocale with LC_ALL set in the environment, then puts environment and locale back. */
class ReadNumberFormatTest : public NumberTextTest {
protected:
    void TearDown() override
    {
        // A variable that was absent is removed again instead of being set to an empty string,
        // which is a different state.
        if (savedEnvironment)
            setenv("LC_ALL", savedEnvironment->c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_ALL, savedLocale.c_str());
        NumberTextTest::TearDown();
    }

    void ReadWith(const std::string& localeName)
    {
        // LC_ALL outranks the other locale variables, so the machine's own settings cannot
        // influence the result.
        setenv("LC_ALL", localeName.c_str(), 1);
        ReadNumberFormatFromLocale();
    }

private:
    // Copied before ReadWith runs, since setenv may invalidate the pointer from getenv. Null is
    // tested first because a std::string cannot be built from it.
    std::optional<std::string> savedEnvironment =
        std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL")) : std::nullopt;
    std::string savedLocale = std::setlocale(LC_ALL, nullptr);
};

TEST_F(ReadNumberFormatTest, TakesTheCommaOfTheUserLocaleAndKeepsTheNumericLocale)
{
    const std::optional<std::string> commaLocale = CommaLocale();
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    std::setlocale(LC_NUMERIC, "C");
    // Starting from a point proves that the comma found below was stored by the call.
    UseSeparator('.');
    ReadWith(*commaLocale);
    EXPECT_EQ(TheNumberFormat().DecimalSeparator, ',');
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// QApplication's start leaves every category in the user's locale, its comma among them.
TEST_F(ReadNumberFormatTest, PutsTheNumericLocaleBackToCAfterQtsStart)
{
    const std::optional<std::string> commaLocale = CommaLocale();
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The numeric category starts with a comma here, so ending in "C" shows that it is set to "C"
    // and not merely put back to its earlier value.
    std::setlocale(LC_ALL, commaLocale->c_str());
    UseSeparator('.');
    ReadWith(*commaLocale);
    EXPECT_EQ(TheNumberFormat().DecimalSeparator, ',');
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(ReadNumberFormatTest, TakesThePointOfTheCLocale)
{
    // Starts from the opposite separator, so a call that stored nothing would fail the check.
    UseSeparator(',');
    ReadWith("C");
    EXPECT_EQ(TheNumberFormat().DecimalSeparator, '.');
}

}  // namespace
