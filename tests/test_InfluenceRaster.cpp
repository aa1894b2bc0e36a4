// The reference raster: the grid's size and sample points, Reilly's best
// unit and Huff's class per cell, and the errors of the Huff share.

#include "model/InfluenceRaster.h"
#include "platform/Errors.h"

#include "CaseNames.h"
#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A half-way quotient goes to the even neighbour, so 37.5 gives 38 + 1 = 39 columns and 12.5 gives
// 12 + 1 = 13 rows. Rounding halves up would give 14 rows in the second case.
TEST(CellGrid, CountsAreRoundedRealQuotientsPlusOne)
{
    struct Case {
        const char* name;
        int width, height, areaPixels;
        int columns, rows;
    };
    const Case cases[] = {
        {"resolution 8 on 400 x 400", 400, 400, 8, 51, 51},
        {"half-way 37.5 goes to 38", 300, 400, 8, 39, 51},
        {"odd resolution 3", 400, 200, 3, 134, 68},
        {"half-way 12.5 goes to 12", 400, 200, 16, 26, 13},
        {"empty map", 0, 0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        const CellGrid grid = MakeCellGrid(c.width, c.height, c.areaPixels, 0, 0, 1);
        EXPECT_EQ(grid.Columns, c.columns) << c.name;
        EXPECT_EQ(grid.Rows, c.rows) << c.name;
    }
}

// Samples start half a cell in and step by a whole one: column 51 is at 4 + 50 * 8 = 404. Rows
// count downwards while study y grows upwards, so row 51 is at 400 - 404 = -4. The last samples
// may thus lie outside the map.
TEST(CellGrid, SamplePointIsTheSquaresTopLeftInStudyCoordinates)
{
    const CellGrid unit = MakeCellGrid(400, 400, 8, 0, 0, 1);
    EXPECT_EQ(unit.SampleX(1), 4.0);
    EXPECT_EQ(unit.SampleX(51), 404.0);
    EXPECT_EQ(unit.SampleY(1), 396.0);
    EXPECT_EQ(unit.SampleY(51), -4.0);

    // Scale 0.4: 2.5 study units per pixel, from the extent's lower-left corner.
    const CellGrid scaled = MakeCellGrid(400, 200, 8, 1000, 500, 2.5);
    // Pixel 12 is 4 + 8, so the expected point is (1030, 970).
    EXPECT_EQ(scaled.SampleX(2), 1000 + 12 * 2.5);
    EXPECT_EQ(scaled.SampleY(2), 500 + (200 - 12) * 2.5);
}

// A 2 x 2 grid whose cell (1, 1) samples (4, 4); units one unit of distance
// away attract there with exactly their mass, whatever the friction.
class SmallRaster : public ::testing::Test {
protected:
    // There are four places only, so PlaceOneAway takes at most four masses.
    static constexpr double OneAway[4][2] = {{5, 4}, {3, 4}, {4, 5}, {4, 3}};

    // Unit numbers start at 1. Placing an existing k again overwrites that unit, and count never
    // falls, so a gap in the numbers would count as a unit.
    void Place(int k, double x, double y, double mass)
    {
        for (UnitArray<double>* values : {&xs, &ys, &masses})
            values->Grow(k);
        xs[k] = x;
        ys[k] = y;
        masses[k] = mass;
        count = std::max(count, k);
    }
    /** Units 1..n one away from cell (1, 1)'s sample point, with these masses. */
    void PlaceOneAway(const std::vector<double>& unitMasses)
    {
        int k = 0;
        for (double mass : unitMasses) {
            Place(k + 1, OneAway[k][0], OneAway[k][1], mass);
            ++k;
        }
    }
    AttractingUnits Units() const { return {xs, ys, masses, count}; }
    std::vector<int> Reilly(double minAttraction = 0)
    {
        return ReillyCellsReference(grid, Units(), 2.0, minAttraction);
    }
    std::vector<HuffClass> Huff(double minAttraction = 0)
    {
        return HuffCellsReference(grid, Units(), 2.0, minAttraction);
    }

    CellGrid grid = MakeCellGrid(8, 8, 8, 0, 0, 1);
    UnitArray<double> xs, ys, masses;
    int count = 0;
};

TEST_F(SmallRaster, GridIsStoredColumnByColumn)
{
    ASSERT_EQ(grid.Columns, 2);
    ASSERT_EQ(grid.Rows, 2);
    // Samples: (4, 4) (4, -4) in column 1, (12, 4) (12, -4) in column 2.
    Place(1, 4, -5, 1);
    Place(2, 12, 4, 1);
    // Cell (1, 1) is 9 from unit 1 and 8 from unit 2, cell (1, 2) is 1 from unit 1. Stored row by
    // row, the list would read 2, 2, 1, 2.
    EXPECT_EQ(Reilly(), (std::vector<int>{2, 1, 2, 2}));
}

struct ShareCase {
    std::string name;
    std::vector<double> masses;  // one away from the sample point
    // 0 when no unit exceeds the minimum attraction.
    int reillyBest;
    HuffClass huffClass;
};

class OneAwayShares : public SmallRaster, public ::testing::WithParamInterface<ShareCase> {};

// Element 0 is cell (1, 1), the only one where the attractions equal the masses.
TEST_P(OneAwayShares, BestUnitAndClassAtTheSample)
{
    const ShareCase& c = GetParam();
    PlaceOneAway(c.masses);
    EXPECT_EQ(Reilly()[0], c.reillyBest);
    EXPECT_EQ(Huff()[0], c.huffClass);
}

// The class bounds 0.75, 0.5 and 0.25 belong to the class below them. Masses 1, 2, 2 give 2 / 5 =
// 0.4, class 3; masses 1 and -2 give 1 / -1 = -1, class 4. With -1 and -2 the greatest attraction
// is not above 0, so the cell stays 0.
INSTANTIATE_TEST_SUITE_P(
    ExactShares, OneAwayShares,
    ::testing::Values(ShareCase{"SingleUnit", {5}, 1, 1},
                      ShareCase{"FourFifths", {4, 1}, 1, 1},
                      ShareCase{"ExactlyThreeQuartersIsClass2", {1, 3}, 2, 2},
                      ShareCase{"TwoThirds", {2, 1}, 1, 2},
                      ShareCase{"EqualPairExactlyHalfIsClass3", {1, 1}, 1, 3},
                      ShareCase{"OneThird", {1, 1, 1}, 1, 3},
                      ShareCase{"ExactlyOneQuarterIsClass4", {1, 1, 1, 1}, 1, 4},
                      ShareCase{"TieGoesToTheLowerNumber", {1, 2, 2}, 2, 3},
                      ShareCase{"NegativeShareIsClass4", {1, -2}, 1, 4},
                      ShareCase{"NegativeMassesOnlyAreUnpainted", {-1, -2}, 0, 0}),
    CaseName());

TEST_F(SmallRaster, UnitOnTheSamplePointAttracts1e16)
{
    // 1e16 beats a mass of 9e15 one away, but not one of 2e16.
    PlaceOneAway({9e15});
    Place(2, 4, 4, 0.001);
    EXPECT_EQ(Reilly()[0], 2);
    // Only the mass changes; unit 2 still attracts with 1e16, whatever its own mass.
    masses[1] = 2e16;
    EXPECT_EQ(Reilly()[0], 1);
}

// Masses 7 and 3 don't matter on the sample point: both units attract with 1e16 and the lower
// number wins. Unit 1 adds just 1 / 128, so the share doesn't exceed one half.
TEST_F(SmallRaster, TwoUnitsOnTheSamePointShareHalf)
{
    Place(1, 12, -4, 1);
    Place(2, 4, 4, 7);
    Place(3, 4, 4, 3);
    EXPECT_EQ(Reilly()[0], 2);
    EXPECT_EQ(Huff()[0], 3);
}

// The comparison is strict: an attraction of 2 passes 1.999 but not 2.
TEST_F(SmallRaster, CellIsKeptOnlyAboveMinAttraction)
{
    PlaceOneAway({2});
    EXPECT_EQ(Reilly(1.999)[0], 1);
    EXPECT_EQ(Reilly(2)[0], 0);
    EXPECT_EQ(Huff(2)[0], 0);
    EXPECT_EQ(Reilly(1e20), std::vector<int>(4, 0));
    EXPECT_EQ(Huff(1e20), std::vector<HuffClass>(4, 0));
}

// Huff must return unpainted cells here and not raise the error of a zero sum.
TEST_F(SmallRaster, NoUnitsPaintNothing)
{
    EXPECT_EQ(Reilly(), std::vector<int>(4, 0));
    EXPECT_EQ(Huff(), std::vector<HuffClass>(4, 0));
}

TEST_F(SmallRaster, SumOfExactlyZeroIsADivisionByZero)
{
    PlaceOneAway({1});
    Place(2, 5, 4, -1);  // the same place: the attractions cancel in every cell
    // Reilly compares attractions without dividing by their sum, so the same units raise no error.
    EXPECT_EQ(Reilly()[0], 1);
    EXPECT_EQ(ErrorOf([&] { Huff(); }), DivisionByZeroMessage);
}

// Each attraction fits a double, but their sum of 3e308 doesn't.
TEST_F(SmallRaster, SumBeyondTheDoubleRangeIsAnOverflow)
{
    PlaceOneAway({1.5e308, 1.5e308});
    EXPECT_EQ(ErrorOf([&] { Huff(); }), OverflowMessage);
}

TEST(InfluenceRaster, FastRasterMatchesTheReference)
{
    // Units 3 and 5 coincide on a sample point and so tie, unit 4 lies on that of cell (1, 1), and
    // unit 8 has no mass.
    const double places[][3] = {{40, 380, 500},  {120, 60, 2000}, {300, 300, 800}, {4, 396, 10},
                                {300, 300, 800}, {210, 150, 1},   {390, 20, 3000}, {200, 200, 0}};
    UnitArray<double> xs(std::size(places)), ys(std::size(places)), masses(std::size(places));
    int count = 0;
    for (const auto& place : places) {
        ++count;
        xs[count] = place[0];
        ys[count] = place[1];
        masses[count] = place[2];
    }
    const AttractingUnits units{xs, ys, masses, count};
    const CellGrid grid = MakeCellGrid(400, 400, 8, 0, 0, 1);
    // At friction 0.5 every cell exceeds the threshold of 0.01; at 3.7 even the mass of 3000
    // reaches only about 30 units, so many cells stay unpainted.
    for (double friction : {0.5, 2.0, 3.7}) {
        EXPECT_EQ(ReillyCells(grid, units, friction, 0.01),
                  ReillyCellsReference(grid, units, friction, 0.01))
            << friction;
        EXPECT_EQ(HuffCells(grid, units, friction, 0.01),
                  HuffCellsReference(grid, units, friction, 0.01))
            << friction;
    }
}

}  // namespace
