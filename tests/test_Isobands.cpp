// Isobands by marching squares on small grids worked by hand: ramps, saddles
// on either side of their mean, peaks and pits (holes), a constant grid, a
// value exactly on a break, equal breaks, values beyond the outer breaks.

#include "CaseNames.h"

#include "model/Isobands.h"
#include "model/PotentialBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using Grid = std::vector<std::vector<double>>;  // row by row from the top

struct Lattice {
    int columns = 0;
    int rows = 0;
    std::vector<double> values;  // column by column
};

Lattice LatticeOf(const Grid& grid)
{
    Lattice lattice{static_cast<int>(grid.front().size()), static_cast<int>(grid.size()), {}};
    for (int c = 0; c < lattice.columns; ++c)
        for (int r = 0; r < lattice.rows; ++r)
            lattice.values.push_back(grid[r][c]);
    return lattice;
}

std::vector<Isoband> Trace(const Grid& grid, const std::vector<double>& breaks)
{
    const Lattice lattice = LatticeOf(grid);
    return TraceIsobands(lattice.columns, lattice.rows, lattice.values, breaks);
}

/** The area a band covers: its outer rings less its holes. */
double BandArea(const Isoband& band)
{
    double area = 0.0;
    for (const BandPolygon& polygon : band.Polygons)
        for (const LatticeRing& ring : polygon.Rings)
            area += RingArea(ring);
    return area;
}

struct BandCase {
    const char* name;
    Grid grid;
    std::vector<double> breaks;
    std::vector<double> areas;     // per class
    std::vector<int> polygons;     // per class
};

class IsobandCases : public ::testing::TestWithParam<BandCase> {};

TEST_P(IsobandCases, EachClassCoversItsAreaInItsPieces)
{
    const BandCase& c = GetParam();
    const std::vector<Isoband> bands = Trace(c.grid, c.breaks);
    ASSERT_EQ(bands.size(), c.areas.size());
    for (std::size_t k = 0; k < bands.size(); ++k) {
        SCOPED_TRACE("class " + std::to_string(k + 1));
        EXPECT_EQ(bands[k].Class, static_cast<int>(k + 1));
        EXPECT_EQ(bands[k].Lower, c.breaks[k]);
        EXPECT_EQ(bands[k].Upper, c.breaks[k + 1]);
        EXPECT_NEAR(BandArea(bands[k]), c.areas[k], 1e-12);
        EXPECT_EQ(static_cast<int>(bands[k].Polygons.size()), c.polygons[k]);
        for (const BandPolygon& polygon : bands[k].Polygons) {
            EXPECT_GT(RingArea(polygon.Rings[0]), 0.0);
            for (std::size_t h = 1; h < polygon.Rings.size(); ++h)
                EXPECT_LT(RingArea(polygon.Rings[h]), 0.0);
        }
    }
}

const BandCase BandCases[] = {
    {"ConstantGridIsOneRectangle", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, {0, 10}, {4}, {1}},
    {"ConstantGridOnABreakFallsToTheLowerClass", {{5, 5}, {5, 5}}, {0, 5, 10}, {1, 0}, {1, 0}},
    // The isoline of 0.5 runs down the middle of the first column of squares.
    {"RampCutHalfWayBetweenSamples", {{0, 1, 2}, {0, 1, 2}}, {0, 0.5, 2}, {0.5, 1.5}, {1, 1}},
    // A corner exactly on the break: the isoline runs along the square's diagonal.
    {"SampleOnABreak", {{0, 0.5}, {0.5, 1}}, {0, 0.5, 1}, {0.5, 0.5}, {1, 1}},
    // Mean 0.5 is not above the break: the high corners stay apart, two triangles.
    {"SaddleMeanOnTheLowSide", {{1, 0}, {0, 1}}, {0, 0.5, 1}, {0.75, 0.25}, {1, 2}},
    // Mean 0.55 is above it: the high corners join through the middle, the low ones stay apart.
    {"SaddleMeanOnTheHighSide", {{1, 0}, {0.2, 1}}, {0, 0.5, 1}, {0.1953125, 0.8046875}, {2, 1}},
    // Both breaks cross every edge; the mean lies in the middle class, an octagon.
    {"SaddleOfTwoBreaks", {{0, 2}, {2, 0}}, {0, 0.5, 1.5, 2}, {0.0625, 0.875, 0.0625}, {2, 1, 2}},
    {"PeakIsADiamondInAHole", {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 0.5, 1}, {3.5, 0.5}, {1, 1}},
    {"PitIsADiamondInAHole", {{1, 1, 1}, {1, 0, 1}, {1, 1, 1}}, {0, 0.5, 1}, {0.5, 3.5}, {1, 1}},
    // Equal breaks, as quantiles give on many equal values: the first class holds the value itself.
    {"EqualBreaksLeaveTheClassAboveEmpty", {{0, 0}, {0, 0}}, {0, 0, 1}, {1, 0}, {1, 0}},
    // Beyond the outer breaks the values go to the first and the last class.
    {"ValuesBeyondTheBreaks", {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}, {1, 2, 3}, {2, 2}, {1, 1}},
    {"OneClassTakesEverything", {{0, 9}, {-3, 1e16}}, {1, 3}, {1}, {1}},
    {"OneColumnHasNoArea", {{1}, {2}, {3}}, {0, 5}, {0}, {0}},
};
INSTANTIATE_TEST_SUITE_P(Isobands, IsobandCases, ::testing::ValuesIn(BandCases), CaseName());

TEST(Isobands, PeakHasItsRingsWhereTheValuesCrossTheBreak)
{
    const std::vector<Isoband> bands = Trace({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 0.5, 1});
    ASSERT_EQ(bands[1].Polygons.size(), 1u);
    const LatticeRing& diamond = bands[1].Polygons[0].Rings[0];
    ASSERT_EQ(diamond.size(), 4u);
    for (const LatticePoint& p : {LatticePoint{1, 0.5}, {1.5, 1}, {1, 1.5}, {0.5, 1}})
        EXPECT_NE(std::ranges::find(diamond, p), diamond.end()) << p.Column << ", " << p.Row;
    // The lower class: the lattice's four corners only, and the same diamond as a hole.
    ASSERT_EQ(bands[0].Polygons[0].Rings.size(), 2u);
    EXPECT_EQ(bands[0].Polygons[0].Rings[0].size(), 4u);
    EXPECT_EQ(bands[0].Polygons[0].Rings[1].size(), 4u);
}

TEST(Isobands, ClassesTileTheLatticeOnARandomGrid)
{
    // Shared edges must meet exactly, or the areas would not add up.
    std::mt19937 random(14);
    std::uniform_real_distribution<double> value(0.0, 100.0);
    const int columns = 23, rows = 17;
    std::vector<double> values(columns * rows);
    for (double& v : values)
        v = value(random);
    const std::vector<double> breaks = {0, 12.5, 25, 37.5, 50, 62.5, 75, 87.5, 100};
    const std::vector<Isoband> bands = TraceIsobands(columns, rows, values, breaks);
    double total = 0.0;
    for (const Isoband& band : bands) {
        total += BandArea(band);
        for (const BandPolygon& polygon : band.Polygons)
            for (const LatticeRing& ring : polygon.Rings)
                for (const LatticePoint& p : ring)
                    EXPECT_TRUE(p.Column == std::floor(p.Column) || p.Row == std::floor(p.Row))
                        << "a ring's point lies on an edge of the lattice";
    }
    EXPECT_NEAR(total, (columns - 1) * (rows - 1), 1e-9);
}

TEST(PotentialBands, HoldEachSampleInItsExactClass)
{
    // The fast sum puts the middle cell just above the bound 2, the literal one in class 1.
    CellGrid grid;
    grid.Columns = grid.Rows = 3;
    PotentialRaster raster;
    raster.Values = {1.5, 1.5, 1.5, 1.5, 2.0000001, 1.5, 1.5, 1.5, 1.5};
    raster.Bounds = {1, 2, 4};
    raster.Classes.assign(9, 1);
    std::vector<Isoband> bands = PotentialBands(grid, raster);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_NEAR(BandArea(bands[0]), 4.0, 1e-12);
    EXPECT_TRUE(bands[1].Polygons.empty());
    raster.Classes[4] = 2;
    EXPECT_EQ(PotentialBands(grid, raster)[1].Polygons.size(), 1u) << "the diamond of the literal class";

    raster.Bounds.clear();
    EXPECT_TRUE(PotentialBands(grid, raster).empty());
}

}  // namespace
