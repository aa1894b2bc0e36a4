#pragma once

#include <cstdint>

/** The run's one pseudo-random sequence: state 0 at start, never reseeded. */
class RandomSource {
public:
    /** Advances the state and returns an integer in 0..n-1 (n > 0). */
    int DrawBelow(int n);

    std::uint32_t State() const { return state; }

private:
    std::uint32_t state = 0;
};
