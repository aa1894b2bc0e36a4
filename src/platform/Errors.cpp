/*
 * Turns floating-point failures into UserError exceptions with fixed French messages. The checked
 * operations test their operands or result and call a Raise function, which never returns, so the
 * code after a test can rely on its having passed.
 */
#include "platform/Errors.h"

#include <cfloat>
#include <cmath>

const char* const DivisionByZeroMessage = "Division par zéro en virgule flottante";
const char* const OverflowMessage = "Débordement en virgule flottante";
const char* const InvalidOperationMessage = "Opération en virgule flottante incorrecte";

void RaiseDivisionByZero()
{
    throw UserError(DivisionByZeroMessage);
}

void RaiseOverflow()
{
    throw UserError(OverflowMessage);
}

void RaiseInvalidOperation()
{
    throw UserError(InvalidOperationMessage);
}

long double CheckedDivide(long double numerator, long double denominator)
{
    if (std::isnan(numerator) || std::isnan(denominator) || (std::isinf(numerator) && std::isinf(denominator)))
        RaiseInvalidOperation();
    if (denominator == 0.0L) {
        if (numerator == 0.0L)
            RaiseInvalidOperation();
        RaiseDivisionByZero();
    }
    const long double quotient = numerator / denominator;
    // An infinite numerator over a finite divisor passes through as infinity; only a finite one
    // can overflow.
    if (std::isinf(quotient) && std::isfinite(numerator))
        RaiseOverflow();
    return quotient;
}

long double CheckedSqrt(long double value)
{
    if (std::isnan(value) || value < 0.0L)
        RaiseInvalidOperation();
    return std::sqrt(value);
}

double CheckedToDouble(long double value)
{
    if (std::isnan(value))
        RaiseInvalidOperation();
    // Tested before rounding, so a value barely above DBL_MAX raises even where it would round
    // down to it.
    if (std::fabs(value) > static_cast<long double>(DBL_MAX))
        RaiseOverflow();
    return static_cast<double>(value);
}
