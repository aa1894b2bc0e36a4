/*
 * Fixes the exact sequence of a generator that advances one 32-bit state per draw and scales the
 * new state to the caller's bound. The sequence starts from state zero and is the same whatever
 * bounds are asked for, so the tests compare both the draws and the state after them.
 */
#include "platform/RandomSource.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomSource, StartsFromStateZero)
{
    EXPECT_EQ(RandomSource().State(), 0u);
}

TEST(RandomSource, FirstColourDrawsAreZeroOneAndFortySeven)
{
    RandomSource random;
    EXPECT_EQ(random.DrawBelow(55), 0);
    EXPECT_EQ(random.DrawBelow(55), 1);
    EXPECT_EQ(random.DrawBelow(55), 47);
    EXPECT_EQ(random.State(), 3698175007u);
}

TEST(RandomSource, FollowsOneSequenceWhateverTheBound)
{
    struct Draw {
        int below;
        int expected;
        unsigned stateAfter;
    };
    // The state wraps modulo 2^32 from the third draw on; each draw scales the new state by its own bound.
    const Draw draws[] = {
        {55, 0, 1u},
        {55, 1, 134775814u},
        {55, 47, 3698175007u},
        {1000, 202, 870078620u},
        {7, 1, 1172187917u},
        {2147483647, 1442366880, 2884733762u},
    };
    RandomSource random;
    for (const Draw& draw : draws) {
        SCOPED_TRACE(draw.below);
        // The second draw, for example, gives 134775814 x 55 / 2^32, about 1.73, cut down to 1.
        EXPECT_EQ(random.DrawBelow(draw.below), draw.expected);
        EXPECT_EQ(random.State(), draw.stateAfter);
    }
}

TEST(RandomSource, DrawsStayBelowTheBound)
{
    RandomSource random;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(random.DrawBelow(1), 0);
        const int draw = random.DrawBelow(3);
        EXPECT_GE(draw, 0);
        EXPECT_LT(draw, 3);
    }
}

}  // namespace
