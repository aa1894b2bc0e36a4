/*
 * Scales a linear congruential generator's state to a range.
 */
#include "platform/RandomSource.h"

#include <cassert>

int RandomSource::DrawBelow(int n)
{
    assert(n > 0);
    state = state * 134775813u + 1u;  // wraps modulo 2^32
    // State 2^31 with n = 10 gives 5.
    return static_cast<int>((static_cast<std::uint64_t>(state) * static_cast<std::uint64_t>(n)) >> 32);
}
