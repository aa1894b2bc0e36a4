// The union of a raster's cells as polygons: pieces, holes, islands, and
// cells that touch only at a corner.

#include "CaseNames.h"

#include "gis/CellPolygons.h"
#include "gis/Gdal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Ring = std::vector<CellCorner>;

/** A grid written row by row from the top, one digit per cell, as values column by column. */
std::vector<int> Cells(const std::vector<std::string>& rows)
{
    const int columns = static_cast<int>(rows.front().size());
    std::vector<int> values(static_cast<std::size_t>(columns) * rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c)
            values[c * rows.size() + r] = rows[r][c] - '0';
    return values;
}

/** The ring started at its smallest corner, to compare rings whatever corner they start at. */
Ring Canonical(Ring ring)
{
    std::ranges::rotate(ring, std::ranges::min_element(ring));
    return ring;
}

std::vector<CellPolygon> Trace(const std::vector<std::string>& rows)
{
    return TraceCellPolygons(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), Cells(rows));
}

TEST(CellPolygons, OneCellIsItsSquareClockwiseWithRowsDownwards)
{
    const auto polygons = Trace({"000", "010", "000"});
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].Value, 1);
    ASSERT_EQ(polygons[0].Rings.size(), 1u);
    const Ring square = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    EXPECT_EQ(Canonical(polygons[0].Rings[0]), square);
}

TEST(CellPolygons, ARectangleOfCellsHasItsFourCornersOnly)
{
    const auto polygons = Trace({"1111", "1111"});
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].Rings[0].size(), 4u);
}

TEST(CellPolygons, AFrameHasAHoleAndAnIslandInTheHoleIsAPolygonOfItsOwn)
{
    const auto polygons = Trace({"11111", "12221", "12121", "12221", "11111"});
    ASSERT_EQ(polygons.size(), 3u);
    EXPECT_EQ(polygons[0].Value, 1);
    EXPECT_EQ(polygons[0].Rings.size(), 2u);  // the frame and its hole
    EXPECT_EQ(polygons[1].Value, 1);          // the island
    EXPECT_EQ(polygons[1].Rings.size(), 1u);
    EXPECT_EQ(polygons[2].Value, 2);
    EXPECT_EQ(polygons[2].Rings.size(), 2u);
    const Ring hole = {{1, 1}, {1, 4}, {4, 4}, {4, 1}};  // counter-clockwise with rows downwards
    EXPECT_EQ(Canonical(polygons[0].Rings[1]), hole);
}

TEST(CellPolygons, CellsTouchingAtACornerAreTwoPolygonsAndANotchReachingACornerIsAHole)
{
    const auto diagonal = Trace({"10", "01"});
    ASSERT_EQ(diagonal.size(), 2u);
    EXPECT_EQ(diagonal[0].Rings.size(), 1u);
    EXPECT_EQ(diagonal[1].Rings.size(), 1u);

    // The empty cell in the middle touches the empty corner cell diagonally:
    // the piece's outer ring and that hole touch at one corner.
    const auto pinched = Trace({"111", "101", "110"});
    ASSERT_EQ(pinched.size(), 1u);
    ASSERT_EQ(pinched[0].Rings.size(), 2u);
    EXPECT_EQ(pinched[0].Rings[0].size(), 6u);
    EXPECT_EQ(Canonical(pinched[0].Rings[1]), (Ring{{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
}

/** The polygon as GEOS sees it, rows downwards. */
bool IsValidPolygon(const CellPolygon& polygon)
{
    OGRPolygon shape;
    for (const Ring& corners : polygon.Rings) {
        OGRLinearRing ring;
        for (const auto& [c, r] : corners)
            ring.addPoint(c, r);
        ring.closeRings();
        shape.addRing(&ring);
    }
    return shape.IsValid();
}

/** Twice the signed area of a ring, positive for an outer ring. */
long long TwiceArea(const Ring& ring)
{
    long long sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto [x1, y1] = ring[i];
        const auto [x2, y2] = ring[(i + 1) % ring.size()];
        sum += static_cast<long long>(x1) * y2 - static_cast<long long>(x2) * y1;
    }
    return sum;
}

TEST(CellPolygons, OnRandomGridsPolygonsAreValidWithEachValuesAreaItsCellCountAndRingsTurnAtEveryCorner)
{
    std::mt19937 random(12);
    for (int trial = 0; trial < 200; ++trial) {
        const int columns = 1 + random() % 12, rows = 1 + random() % 12, valueCount = 1 + random() % 4;
        std::vector<int> values(static_cast<std::size_t>(columns) * rows);
        for (int& value : values)
            value = static_cast<int>(random() % (valueCount + 1));
        std::vector<long long> cellCount(valueCount + 1, 0), area(valueCount + 1, 0);
        for (const int value : values)
            ++cellCount[value];
        for (const CellPolygon& polygon : TraceCellPolygons(columns, rows, values)) {
            ASSERT_GT(TwiceArea(polygon.Rings[0]), 0);
            ASSERT_TRUE(IsValidPolygon(polygon)) << "trial " << trial;
            for (std::size_t ring = 0; ring < polygon.Rings.size(); ++ring) {
                if (ring > 0) {
                    ASSERT_LT(TwiceArea(polygon.Rings[ring]), 0);
                }
                area[polygon.Value] += TwiceArea(polygon.Rings[ring]);
                const Ring& corners = polygon.Rings[ring];
                for (std::size_t i = 0; i < corners.size(); ++i) {
                    const auto [a, b] = corners[i];
                    const auto [c, d] = corners[(i + 1) % corners.size()];
                    const auto [e, f] = corners[(i + 2) % corners.size()];
                    // Sides are along the grid, and consecutive ones turn.
                    ASSERT_TRUE(a == c || b == d);
                    ASSERT_FALSE((a == c && c == e) || (b == d && d == f));
                }
            }
        }
        for (int value = 1; value <= valueCount; ++value)
            EXPECT_EQ(area[value], 2 * cellCount[value]) << "trial " << trial << " value " << value;
    }
}

}  // namespace
