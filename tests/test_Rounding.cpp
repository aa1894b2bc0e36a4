/*
 * Checks the rounding of a double to the nearest int, where a tie goes to the even neighbour. Two
 * functions are held to one table of results; for NaN or a value whose rounded result does not fit
 * an int, one reports an error and the other returns an empty optional. The table is run again
 * under other floating-point rounding modes, which must not change the results.
 */
#include "platform/Errors.h"
#include "platform/Rounding.h"

#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>

namespace {

struct RoundCase {
    const char* name;
    double value;
    int expected;
};

// The smallest int is written -2147483647 - 1 because 2147483648 does not fit an int before the
// minus sign is applied.
constexpr RoundCase RoundCases[] = {
    {"tieDownToEven", 12.5, 12},
    {"tieUpToEven", 13.5, 14},
    {"halfToZero", 0.5, 0},
    {"oneAndHalf", 1.5, 2},
    {"negativeTieToEven", -2.5, -2},
    {"negativeTieAwayToEven", -3.5, -4},
    {"belowHalf", 0.49999999999999994, 0},
    {"justBelowTie", 2.4999999999999996, 2},
    {"justAboveTie", 2.5000000000000004, 3},
    {"negativeNearest", -7.6, -8},
    {"integer", 42.0, 42},
    {"largest", 2147483647.4, 2147483647},
    {"smallest", -2147483648.0, -2147483647 - 1},
    {"smallestTieIsEven", -2147483648.5, -2147483647 - 1},
};

constexpr double OutOfRange[] = {
    2147483647.5,  // the tie goes to 2147483648
    2147483648.0,
    -2147483648.6,
    3e9,
    -1e300,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
};

TEST(Rounding, RoundsToNearestWithTiesToEven)
{
    for (const RoundCase& c : RoundCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundEven(c.value), c.expected);
        EXPECT_EQ(TryRoundEven(c.value), c.expected);
    }
}

TEST(Rounding, RejectsNanAndValuesOutsideTheIntegerRange)
{
    for (const double value : OutOfRange) {
        SCOPED_TRACE(value);
        EXPECT_EQ(TryRoundEven(value), std::nullopt);
        EXPECT_EQ(ErrorOf([&] { RoundEven(value); }), InvalidOperationMessage);
    }
}

TEST(Rounding, IgnoresTheFloatingPointRoundingMode)
{
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        int rounded[std::size(RoundCases)];
        for (std::size_t i = 0; i < std::size(RoundCases); ++i)
            rounded[i] = RoundEven(RoundCases[i].value);
        // The mode belongs to the thread, so it is put back before the results are compared and
        // printed.
        std::fesetround(FE_TONEAREST);
        for (std::size_t i = 0; i < std::size(RoundCases); ++i)
            EXPECT_EQ(rounded[i], RoundCases[i].expected) << RoundCases[i].name;
    }
}

}  // namespace
