#pragma once

#include <string>
#include <string_view>

// Conversions between numbers and the texts a person types or reads, with
// the user's decimal separator. Texts are byte strings.

/** The number format of the run: read once from the locale, settable by tests and options. */
struct NumberFormat {
    char DecimalSeparator = '.';
};

/** Returns the one number format of the program. */
NumberFormat& TheNumberFormat();

/**
 * Sets the decimal separator from the user's locale (setlocale, then
 * localeconv) and leaves the C library's numbers in the C locale. Called
 * once the QApplication is made, whose start puts every category of the C
 * library in the user's locale.
 */
void ReadNumberFormatFromLocale();

/**
 * Converts a float text: leading and trailing blanks, a sign, digits with at
 * most one decimal separator, an optional exponent. Throws UserError with
 * "'%s' n'est pas une valeur en virgule flottante correcte" otherwise, and
 * for a value outside the range of a double.
 */
double StrToFloat(std::string_view text);

/**
 * Converts an integer text: leading blanks, a sign, decimal digits, or
 * hexadecimal digits after $, x, X, 0x or 0X, within the 32-bit signed range.
 * Throws UserError with "'%s' n'est pas une valeur entière correcte" otherwise.
 */
int StrToInt(std::string_view text);

/**
 * Returns the general form: 15 significant digits, trailing zeros dropped;
 * plain from 0.0001 up to 999999999999999 once rounded, otherwise E notation
 * (1E15, 1.5E-7). NaN and infinities give "NAN", "INF" and "-INF".
 */
std::string FloatToStr(double value);

/**
 * Returns the general form of FloatToStr with as many significant digits as
 * it takes (at most 17) for StrToFloat to give back the very same double.
 */
std::string FloatToExactStr(double value);

/** Returns the plain decimal text of an integer. */
std::string IntToStr(int value);
