#include "platform/Rounding.h"

#include "platform/Errors.h"

#include <cmath>

std::optional<int> TryRoundEven(double value)
{
    // Rejects NaN and infinities too, before any arithmetic on them.
    if (!(value >= -2147483649.0 && value <= 2147483648.0))
        return std::nullopt;

    // Explicit ties-to-even, whatever rounding mode the floating-point unit is in.
    const double below = std::floor(value);
    const double fraction = value - below;  // exact for every double
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;

    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return std::nullopt;
    return static_cast<int>(rounded);
}

int RoundEven(double value)
{
    const std::optional<int> rounded = TryRoundEven(value);
    if (!rounded)
        RaiseInvalidOperation();
    return *rounded;
}
