#pragma once

#include <stdexcept>
#include <string>

/** The one error type of the program: it carries the message shown to the user. */
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message), message(message) {}

    /** The whole message; what() stops at a NUL byte of a quoted text. */
    const std::string& Message() const { return message; }

private:
    std::string message;
};

extern const char* const DivisionByZeroMessage;    // "Division par zéro en virgule flottante"
extern const char* const OverflowMessage;          // "Débordement en virgule flottante"
extern const char* const InvalidOperationMessage;  // "Opération en virgule flottante incorrecte"

[[noreturn]] void RaiseDivisionByZero();
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseInvalidOperation();

// Floating-point failures are detected where they can arise rather than
// trapped: each checked operation raises the error the arithmetic would.

/** numerator / denominator; 0/0 and NaN operands are invalid, x/0 is a division by zero, an infinite result an overflow. */
long double CheckedDivide(long double numerator, long double denominator);

/** The square root; a negative or NaN operand is an invalid operation. */
long double CheckedSqrt(long double value);

/** Rounds an extended value to a double; one beyond the double range overflows, NaN is invalid. */
double CheckedToDouble(long double value);
