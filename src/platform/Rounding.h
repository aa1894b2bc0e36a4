#pragma once

#include <optional>

/**
 * Rounds to the nearest integer, ties to even (12.5 gives 12, 13.5 gives 14).
 * Every pixel, size and count goes through here. Throws the invalid-operation
 * UserError when the value is NaN or outside the 32-bit range.
 */
int RoundEven(double value);

/** Like RoundEven, but returns nothing instead of throwing. */
std::optional<int> TryRoundEven(double value);
