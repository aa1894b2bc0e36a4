// The proportional circles and the code labels: sizes, positions, clipping,
// the masses' legend and the floating-point errors.

#include "carto/CentreSymbols.h"
#include "platform/Errors.h"

#include "CaseNames.h"
#include "ErrorTesting.h"
#include "LayerTestSupport.h"

#include <cmath>
#include <string>

namespace {

class SymbolLayer : public LayerTest {
protected:
    // The snapshot is taken after StartMap, so Changed reports only what the symbols add. A test
    // that calls StartMap again must renew it before using Changed.
    void SetUp() override
    {
        LayerTest::SetUp();
        // Pmaxs is the diameter in pixels of the circle whose mass is Pmax. The radius is Pmaxs /
        // 2 * sqrt(mass / Pmax), here 15 for a mass of 1000.
        frame.Pmaxs = 30;
        frame.Pmax = 1000;
        StartMap();
        // A deep copy, so later drawing on the surface cannot alter the reference.
        before = Picture().copy();
    }

    void Masses() { DrawMasses(study.XCoord, study.YCoord, study.Mass, surface); }
    void Codes(double sizeMax)
    {
        DrawCodes(study.XCoord, study.YCoord, study.Mass, sizeMax, study.Codes, surface);
    }
    /** Where the picture changed within the region. */
    QRect Changed(const QRect& region) const { return ChangedBox(before, Picture(), region); }
    QRect MapArea() const { return Box(0, 0, frame.MapWidth, frame.MapHeight); }
    QRect Strip() const { return LegendStripRect(frame); }

    QImage before;
};

// A null circle means that nothing may be drawn. The unit sits at the middle of the 400-pixel map,
// where counting y upwards or downwards gives the same pixel.
struct CircleCase {
    const char* name;
    int pmaxs;
    double mass;
    QRect circle;  // of a unit at (200, 200)
};

class UnitCircle : public SymbolLayer, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(UnitCircle, AreaGrowsWithTheMass)
{
    const CircleCase& c = GetParam();
    frame.Pmaxs = c.pmaxs;
    AddUnit(200, 200, c.mass);
    Masses();
    EXPECT_EQ(Changed(MapArea()), c.circle);
    if (!c.circle.isNull()) {
        EXPECT_EQ(At(200, 200), MapColor::Red);
        // The maroon outline reaches the full box, so it is part of the diameter and not added
        // around it.
        EXPECT_EQ(BoxOfColor(Picture(), MapColor::Maroon, MapArea()), c.circle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Radii, UnitCircle,
    ::testing::Values(CircleCase{"MassPmaxRadius15", 30, 1000, Box(185, 185, 215, 215)},
                      CircleCase{"QuarterWithPmaxs20Radius5", 20, 250, Box(195, 195, 205, 205)},
                      CircleCase{"SixteenthRadius4", 30, 62.5, Box(196, 196, 204, 204)},
                      CircleCase{"MassZeroDrawsNothing", 30, 0, QRect()}),
    CaseName());

TEST_F(SymbolLayer, LaterCirclesCoverEarlierOnes)
{
    AddUnit(200, 200, 1000);
    AddUnit(200, 200, 62.5);
    Masses();
    // The small circle's maroon outline lies over the big one's red fill.
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Maroon, Box(190, 190, 210, 210)), Box(196, 196, 204, 204));
}

TEST_F(SymbolLayer, CirclesAreClippedToTheMap)
{
    AddUnit(395, 200, 1000);  // reaches past the right edge
    // Unit y grows upwards and pixel y downwards: on this map of height 400, y = 100 is pixel row
    // 300.
    AddUnit(-5, 100, 1000);   // centred outside the extent
    AddUnit(1e12, 1e12, 1000);  // beyond the pixel range: skipped
    Masses();
    // The circle would span 380 to 410; the map's right edge cuts it at 400.
    EXPECT_EQ(Changed(Box(0, 150, 400, 250)), Box(380, 185, 400, 215));
    // Centred on (-5, 300): only its right part shows, shorter than its diameter.
    EXPECT_EQ(Changed(Box(0, 250, 100, 350)), Box(0, 286, 10, 314));
    // The search starts at row 150, below the legend's samples, so only a circle spilling over the
    // edge could show here.
    EXPECT_TRUE(Changed(Box(400, 150, 550, 400)).isNull());
    // Once the legend is drawn, the clip is the whole picture again, no longer the map.
    EXPECT_EQ(surface->Clip(), Box(0, 0, 550, 400));
}

struct MassLegendCase {
    const char* name;
    bool legendRight;
    int pmaxs;
    double pmax;
    QRect circles[3];
    QPoint labels[3];
    const char* texts[3];
};

class MassLegend : public SymbolLayer, public ::testing::WithParamInterface<MassLegendCase> {};

TEST_P(MassLegend, ThreeSampleCirclesWithTheirMasses)
{
    const MassLegendCase& c = GetParam();
    // An extent twice as wide as it is high makes a map 200 pixels high with the legend
    // underneath, which moves the legend's origin to (10, 230).
    if (!c.legendRight)
        FitExtent(0, 0, 1000, 500);
    frame.Pmaxs = c.pmaxs;
    frame.Pmax = c.pmax;
    // The frame and perhaps the extent have changed since SetUp, so the map is started again. The
    // old snapshot no longer fits, which is why the checks below look for pixels that are not
    // Silver.
    StartMap();
    Masses();
    const QPoint origin = c.legendRight ? QPoint(410, 30) : QPoint(10, 230);
    EXPECT_TRUE(TextAt(*surface, origin.x(), origin.y(), "Masses"));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row + 1);
        const QRect circle = c.circles[row];
        // Only the circle in its rows, between the title and the labels.
        const QRect column(origin.x() + 10, circle.top() - 3, c.labels[row].x() - origin.x() - 11,
                           circle.height() + 6);
        EXPECT_EQ(BoxWhere(Picture(), column, [&](int x, int y) { return At(x, y) != MapColor::Silver; }),
                  circle);
        EXPECT_EQ(At(circle.center().x(), circle.center().y()), MapColor::Red);
        EXPECT_EQ(BoxOfColor(Picture(), MapColor::Maroon, column), circle);
        EXPECT_TRUE(TextAt(*surface, c.labels[row].x(), c.labels[row].y(), c.texts[row]));
    }
    EXPECT_EQ(surface->Clip(), Box(0, 0, surface->Width(), surface->Height()));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MassLegend,
    ::testing::Values(
        MassLegendCase{"Pmaxs30Right", true, 30, 1000,
                       {Box(430, 45, 460, 75), Box(437, 79, 453, 95), Box(441, 100, 449, 108)},
                       {{465, 55}, {465, 82}, {465, 99}},
                       {"1000", "250", "62.5"}},
        MassLegendCase{"Pmaxs25Right", true, 25, 80,
                       {Box(428, 45, 452, 69), Box(434, 74, 446, 86), Box(437, 91, 443, 97)},
                       {{457, 52}, {457, 75}, {457, 89}},
                       {"80", "20", "5"}},
        MassLegendCase{"Pmaxs30Below", false, 30, 1e20,
                       {Box(30, 245, 60, 275), Box(37, 279, 53, 295), Box(41, 300, 49, 308)},
                       {{65, 255}, {65, 282}, {65, 299}},
                       {"1E20", "2.5E19", "6.25E18"}}),
    CaseName());

TEST_F(SymbolLayer, NoUnitsDrawOnlyTheLegend)
{
    Masses();
    EXPECT_TRUE(Changed(MapArea()).isNull());
    EXPECT_FALSE(Changed(Strip()).isNull());
}

TEST_F(SymbolLayer, PmaxErrorsStopBeforeAnythingIsDrawn)
{
    AddUnit(200, 200, 10);
    const struct {
        double pmax;
        const char* message;
    } cases[] = {{0, DivisionByZeroMessage}, {-4, InvalidOperationMessage}};
    // Zero fails in the division by Pmax, a negative Pmax in the square root of a negative ratio.
    // The clip is still null afterwards, so the error comes before the map clip is set.
    for (const auto& c : cases) {
        frame.Pmax = c.pmax;
        EXPECT_EQ(ErrorOf([&] { Masses(); }), c.message);
        EXPECT_EQ(ErrorOf([&] { Codes(c.pmax); }), c.message);
        EXPECT_TRUE(Changed(Picture().rect()).isNull()) << c.pmax;
        EXPECT_TRUE(surface->Clip().isNull()) << c.pmax;
    }
}

// Units are drawn in order and nothing is rolled back: the ratio -1 / 1000 fails at the second
// unit, leaving the first on the map and the clip unrestored.
TEST_F(SymbolLayer, NegativeValueStopsAtItsUnit)
{
    AddUnit(100, 300, 1000, "A");
    AddUnit(200, 200, -1, "B");
    AddUnit(300, 100, 1000, "C");
    for (const bool codes : {false, true}) {
        // Each kind of symbol gets a clean map and a new snapshot; otherwise the circles or labels
        // of the previous pass would count.
        StartMap();
        before = Picture().copy();
        EXPECT_EQ(ErrorOf([&] { codes ? Codes(1000) : Masses(); }), InvalidOperationMessage);
        // Unit 1 is drawn, unit 3 not; no legend; the clip is still the map.
        EXPECT_FALSE(Changed(Box(50, 50, 150, 150)).isNull()) << codes;
        EXPECT_TRUE(Changed(Box(250, 250, 350, 350)).isNull()) << codes;
        EXPECT_TRUE(Changed(Strip()).isNull()) << codes;
        EXPECT_EQ(surface->Clip(), MapArea()) << codes;
    }
}

// sizeMax plays the part of Pmax for labels. The offsets dx and dy lead from the unit's pixel to
// the point where the text is placed.
struct LabelCase {
    const char* name;
    int pmaxs;
    double sizeMax, size;
    int dx, dy, height;  // from the unit's pixel
};

class CodeLabel : public SymbolLayer, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(CodeLabel, BesideTheCircleCentredOnTheUnit)
{
    const LabelCase& c = GetParam();
    frame.Pmaxs = c.pmaxs;
    AddUnit(200, 200, c.size, "Nantes");
    Codes(c.sizeMax);
    EXPECT_EQ(surface->FontFace(), "Timesnewroman");
    EXPECT_EQ(surface->FontHeight(), c.height);
    EXPECT_TRUE(TextAt(*surface, 200 + c.dx, 200 + c.dy, "Nantes"));
    EXPECT_EQ(surface->Clip(), Box(0, 0, 550, 400));
}

// With s = sqrt(size / sizeMax), the height is 10 * s + 6, dx is the circle's radius plus 3, and
// dy is minus half the height. For 250 out of 1000, s = 0.5: height 11, radius 7.5 rounded to 8,
// dx 11, and dy -5.5 rounded to -6. Half of 9 goes to 4, again to the even number.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CodeLabel,
    ::testing::Values(LabelCase{"LargestIs16High", 30, 1000, 1000, 18, -8, 16},
                      LabelCase{"QuarterIs11HighOffset6", 30, 1000, 250, 11, -6, 11},
                      LabelCase{"ZeroIs6High", 30, 1000, 0, 3, -3, 6},
                      LabelCase{"NineHighOffset4", 20, 1000, 90, 6, -4, 9},
                      LabelCase{"LevelOneOfThree", 20, 3, 1, 9, -6, 12}),
    CaseName());

TEST_F(SymbolLayer, LabelsAreClippedToTheMap)
{
    // Size 0 still gives a label 6 pixels high, starting 3 pixels right of the unit, at x = 393.
    AddUnit(390, 200, 0, "WWWWWWWW");
    AddUnit(1e12, 1e12, 0, "far");
    Codes(1000);
    // The label runs on beyond x = 400, but only its start shows.
    EXPECT_FALSE(Changed(Box(393, 190, 400, 210)).isNull());
    EXPECT_TRUE(Changed(Strip()).isNull());
}

TEST_F(SymbolLayer, HugeLabelsAreDrawnAndAHeightPastTheIntRangeIsAnError)
{
    // Sizes far above SizeMax: heights of about 1000 pixels, their circles
    // 1500 pixels in radius, so that units left of the map label it; then 10^9.
    for (int i = 0; i < 50; ++i)
        AddUnit(-1450 - 10 * i, 300, 1e4 * 1000 * (1 + i / 100.0), "Lyon");
    AddUnit(200, 100, 1e16 * 1000, "Paris");
    Codes(1000);
    EXPECT_FALSE(Changed(MapArea()).isNull());
    EXPECT_TRUE(Changed(Strip()).isNull());

    // sqrt(size / SizeMax) * 10 = 2147483645: the height 2^31 + 3 does not fit an int.
    AddUnit(200, 300, 1000 * std::pow(214748364.5, 2), "Nice");
    EXPECT_EQ(ErrorOf([&] { Codes(1000); }), InvalidOperationMessage);
}

// Unlike the masses, the codes have no legend, so without units the whole picture stays unchanged.
TEST_F(SymbolLayer, NoUnitsWriteNoLabel)
{
    Codes(1000);
    EXPECT_TRUE(Changed(Picture().rect()).isNull());
}

}  // namespace
