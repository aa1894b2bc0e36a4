// Reilly's and Huff's area layers: the new surface, the squares of the
// raster, the colours of the cells and the legend in the strip.

#include "carto/InfluenceAreas.h"
#include "model/InfluenceRaster.h"
#include "platform/Errors.h"

#include "CaseNames.h"
#include "ErrorTesting.h"
#include "LayerTestSupport.h"

#include <string>

namespace {

constexpr QRgb Class1 = qRgb(255, 128, 0);
constexpr QRgb Class2 = qRgb(255, 191, 128);
constexpr QRgb Class3 = qRgb(255, 255, 204);
constexpr QRgb Class4 = qRgb(204, 255, 204);

class AreaLayer : public LayerTest {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        study.Friction = 2;
        study.AreaPixels = 8;
        surface = std::make_unique<MapSurface>();
    }

    /** Adds a unit with its area colour. */
    int AddColoredUnit(double x, double y, QRgb color, double mass = 1, const std::string& code = "")
    {
        const int i = AddUnit(x, y, mass, code);
        study.ColorR[i] = qRed(color);
        study.ColorG[i] = qGreen(color);
        study.ColorB[i] = qBlue(color);
        return i;
    }

    void Reilly()
    {
        DrawReillyAreas(study.XCoord, study.YCoord, study.Mass, study.Codes, study.ColorR,
                        study.ColorG, study.ColorB, InteractionOf(study), study.MinAttraction,
                        study.AreaPixels, surface);
    }
    void Huff()
    {
        DrawHuffAreas(study.XCoord, study.YCoord, study.Mass, InteractionOf(study), study.MinAttraction,
                      study.AreaPixels, surface);
    }

    /** The sample point of a cell at the current resolution and frame. */
    QPointF SamplePoint(int column, int row) const
    {
        const CellGrid grid = MakeCellGrid(frame.MapWidth, frame.MapHeight, study.AreaPixels,
                                           frame.Xmin, frame.Ymin, frame.InvScale);
        return QPointF(grid.SampleX(column), grid.SampleY(row));
    }
    QRect MapArea() const { return Box(0, 0, frame.MapWidth, frame.MapHeight); }
};

TEST_F(AreaLayer, EachLayerStartsASurfaceOfItsOwn)
{
    for (const bool huff : {false, true}) {
        StartMap();
        const MapSurface* commandSurface = surface.get();
        huff ? Huff() : Reilly();
        EXPECT_NE(surface.get(), commandSurface);
        EXPECT_EQ(surface->Width(), 550);
        EXPECT_EQ(surface->Height(), 400);
        // No unit: the grey area within the black frame, then the silver strip.
        EXPECT_EQ(At(0, 0), MapColor::Black);
        EXPECT_EQ(At(399, 399), MapColor::Black);
        EXPECT_EQ(CountOfColor(Picture(), MapColor::Grey, Box(1, 1, 399, 399)), 398 * 398);
        EXPECT_EQ(At(400, 0), MapColor::Silver);
        EXPECT_EQ(At(549, 399), MapColor::Silver);
    }
}

TEST_F(AreaLayer, SurfaceIsLeftClippedToTheStripWithAClearBrush)
{
    Huff();
    EXPECT_EQ(surface->Clip(), LegendStripRect(frame));
    EXPECT_EQ(frame.ClipRgn, LegendStripRect(frame));
    EXPECT_EQ(surface->Brush(), MapSurface::BrushStyle::Clear);
    EXPECT_EQ(surface->PenColor(), MapColor::Black);
    EXPECT_EQ(surface->PenWidth(), 1);
    EXPECT_EQ(surface->FontColor(), MapColor::Black);
    EXPECT_EQ(surface->FontHeight(), 10);
}

// A unit placed exactly on one cell's sample point, with a minimum attraction
// only 1e16 exceeds, paints that one square: its edges are those of the cell.
struct SquareCase {
    const char* name;
    int areaPixels, column, row;
    QRect square;  // as it shows on the surface
};

class OneSquare : public AreaLayer, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(OneSquare, PaintsTheCellsSquare)
{
    const SquareCase& c = GetParam();
    study.AreaPixels = c.areaPixels;
    study.MinAttraction = 1e15;
    const QPointF sample = SamplePoint(c.column, c.row);
    const QRgb color = qRgb(210, 220, 230);
    AddColoredUnit(sample.x(), sample.y(), color);
    Reilly();
    EXPECT_EQ(BoxOfColor(Picture(), color, MapArea()), c.square);
    EXPECT_EQ(CountOfColor(Picture(), color, MapArea()), c.square.width() * c.square.height());
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, OneSquare,
    ::testing::Values(SquareCase{"Res8First", 8, 1, 1, Box(4, 4, 12, 12)},
                      SquareCase{"Res8Second", 8, 2, 3, Box(12, 20, 20, 28)},
                      SquareCase{"Res8CutAtTheBorder", 8, 50, 50, Box(396, 396, 400, 400)},
                      SquareCase{"Res8LastBeyondTheMap", 8, 51, 1, QRect()},
                      SquareCase{"Res3OddTwoWide", 3, 1, 1, Box(2, 2, 4, 4)},
                      SquareCase{"Res3EvenFourWide", 3, 2, 2, Box(4, 4, 8, 8)},
                      SquareCase{"Res3ThirdTwoWide", 3, 3, 1, Box(8, 2, 10, 4)},
                      SquareCase{"Res5SixWide", 5, 1, 1, Box(2, 2, 8, 8)},
                      SquareCase{"Res5FourWide", 5, 2, 2, Box(8, 8, 12, 12)}),
    CaseName());

TEST_F(AreaLayer, CellsFollowAScaledFrame)
{
    FitExtent(1000, 500, 2000, 1000);  // scale 0.4: map 400 x 200, legend below
    study.MinAttraction = 1e15;
    const QPointF sample = SamplePoint(3, 2);
    AddColoredUnit(sample.x(), sample.y(), MapColor::Blue);
    Reilly();
    EXPECT_EQ(surface->Width(), 400);
    EXPECT_EQ(surface->Height(), 350);
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Blue, MapArea()), Box(20, 12, 28, 20));
}

TEST_F(AreaLayer, ResolutionEightTilesFromHalfACellIn)
{
    // A single unit takes every cell: squares from x = 4 and y = 4 to the border.
    const QRgb color = qRgb(201, 202, 203);
    AddColoredUnit(200, 200, color);
    for (const bool huff : {false, true}) {
        huff ? Huff() : Reilly();
        const QRgb painted = huff ? Class1 : color;
        EXPECT_EQ(BoxOfColor(Picture(), painted, MapArea()), Box(4, 4, 400, 400)) << huff;
        EXPECT_EQ(CountOfColor(Picture(), painted, MapArea()), 396 * 396) << huff;
        EXPECT_EQ(CountOfColor(Picture(), MapColor::Grey, Box(1, 1, 4, 399)), 3 * 398) << huff;
        EXPECT_EQ(CountOfColor(Picture(), MapColor::Grey, Box(1, 1, 399, 4)), 398 * 3) << huff;
        EXPECT_EQ(At(0, 200), MapColor::Black);
        EXPECT_EQ(At(200, 0), MapColor::Black);
        EXPECT_EQ(CountOfColor(Picture(), MapColor::Silver, Box(400, 200, 550, 210)), 1500);
    }
}

TEST_F(AreaLayer, EquidistantEqualMassesGoToTheLowerNumber)
{
    // Column 25 samples x = 196, 10 away from both units.
    const QRgb left = qRgb(210, 200, 200), right = qRgb(200, 210, 200);
    for (const bool leftFirst : {true, false}) {
        study.UnitCount = 0;
        if (leftFirst) {
            AddColoredUnit(186, 300, left);
            AddColoredUnit(206, 300, right);
        } else {
            AddColoredUnit(206, 300, right);
            AddColoredUnit(186, 300, left);
        }
        Reilly();
        EXPECT_EQ(At(190, 100), left);   // column 24
        EXPECT_EQ(At(200, 100), leftFirst ? left : right);  // column 25
        EXPECT_EQ(At(210, 100), right);  // column 26

        Huff();
        EXPECT_EQ(At(200, 100), Class3);  // share exactly 0.5
        EXPECT_NE(At(190, 100), Class3);
    }
}

TEST_F(AreaLayer, UnitOnASamplePointTakesItsCell)
{
    // (4, 396) is the sample point of cell (1, 1); a heavy unit nearby takes the rest.
    AddColoredUnit(30, 370, MapColor::Red, 1e6);
    AddColoredUnit(4, 396, MapColor::Blue, 1);
    Reilly();
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Blue, MapArea()), Box(4, 4, 12, 12));

    // Two units on the same sample point share it half and half: class 3.
    AddColoredUnit(4, 396, MapColor::Green, 5);
    Huff();
    EXPECT_EQ(At(8, 8), Class3);
}

TEST_F(AreaLayer, HuffClassesShowInTheirColours)
{
    // Masses 3 and 1 one unit away from the sample (4, 396) of cell (1, 1),
    // where each attracts with its mass: share exactly 0.75, class 2.
    AddColoredUnit(5, 396, MapColor::Red, 3);
    AddColoredUnit(3, 396, MapColor::Red, 1);
    Huff();
    EXPECT_EQ(At(8, 8), Class2);
    // Every other cell is painted too, in one of the four classes.
    const int painted = CountOfColor(Picture(), Class1, MapArea()) +
                        CountOfColor(Picture(), Class2, MapArea()) +
                        CountOfColor(Picture(), Class3, MapArea()) +
                        CountOfColor(Picture(), Class4, MapArea());
    EXPECT_EQ(painted, 396 * 396);
}

TEST_F(AreaLayer, MinAttractionAboveEveryAttractionLeavesTheAreaGrey)
{
    AddColoredUnit(101, 101, MapColor::Red, 10, "A");
    AddColoredUnit(301, 301, MapColor::Blue, 10, "B");
    study.MinAttraction = 1e6;
    for (const bool huff : {false, true}) {
        huff ? Huff() : Reilly();
        EXPECT_EQ(CountOfColor(Picture(), MapColor::Grey, Box(1, 1, 399, 399)), 398 * 398);
        EXPECT_EQ(At(430, 322), huff ? Class1 : MapColor::Red);  // the legend is still drawn
    }
}

TEST_F(AreaLayer, HuffSumOfExactlyZeroIsADivisionByZero)
{
    AddColoredUnit(100, 100, MapColor::Red, 1);
    AddColoredUnit(100, 100, MapColor::Red, -1);
    EXPECT_EQ(ErrorOf([&] { Huff(); }), DivisionByZeroMessage);
}

// The legend's swatches, to the right of the map and below it.
struct SwatchCase {
    const char* name;
    bool huff;
    bool legendRight;
    int swatch;         // 1..4
    QRect box;          // as drawn, right and bottom excluded
    bool silverBelow;   // no next swatch right under it
};

class Swatches : public AreaLayer, public ::testing::WithParamInterface<SwatchCase> {};

TEST_P(Swatches, LieAtTheirPlacesInTheStrip)
{
    const SwatchCase& c = GetParam();
    if (!c.legendRight)
        FitExtent(0, 0, 1000, 500);
    const QRgb unitColors[] = {qRgb(201, 211, 221), qRgb(202, 212, 222), qRgb(203, 213, 223),
                               qRgb(204, 214, 224)};
    const QRgb classColors[] = {Class1, Class2, Class3, Class4};
    for (QRgb color : unitColors)
        AddColoredUnit(-1e6, -1e6, color, 1, "X");
    study.MinAttraction = 1e6;  // no cell is painted
    c.huff ? Huff() : Reilly();

    // Filled inside, outlined in black on all four edges, nothing beside it.
    const QRgb fill = (c.huff ? classColors : unitColors)[c.swatch - 1];
    EXPECT_EQ(At(c.box.center().x(), c.box.center().y()), fill);
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Black, c.box), c.box);
    const QRect around = c.box.adjusted(-3, 0, 3, c.silverBelow ? 2 : 0);
    EXPECT_EQ(BoxWhere(Picture(), around, [&](int x, int y) { return At(x, y) != MapColor::Silver; }),
              c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Legend, Swatches,
    ::testing::Values(
        SwatchCase{"ReillyFirstIsTwentyHigh", false, true, 1, Box(410, 312, 450, 332), false},
        SwatchCase{"ReillySecondIsEighteenHigh", false, true, 2, Box(410, 332, 450, 350), true},
        SwatchCase{"ReillyLastEndsAt390", false, true, 4, Box(410, 372, 450, 390), true},
        SwatchCase{"ReillyBelowTheMap", false, false, 2, Box(260, 282, 300, 300), true},
        SwatchCase{"HuffFirst", true, true, 1, Box(410, 312, 450, 332), false},
        SwatchCase{"HuffLastEndsAt392", true, true, 4, Box(410, 372, 450, 392), true},
        SwatchCase{"HuffBelowTheMap", true, false, 1, Box(260, 262, 300, 282), false},
        SwatchCase{"HuffThirdBelowTheMap", true, false, 3, Box(260, 302, 300, 322), false}),
    CaseName());

TEST_F(AreaLayer, TitlesAndLabelsLieInTheStrip)
{
    for (const bool legendRight : {true, false}) {
        if (!legendRight)
            FitExtent(0, 0, 1000, 500);  // map 400 x 200
        const int titleX = legendRight ? 410 : 10, titleY = legendRight ? 10 : 210;
        const int x = legendRight ? 410 : 260, y = legendRight ? 280 : 230;
        AddColoredUnit(-1e6, -1e6, MapColor::Red, 1, "Lyon");
        for (const bool huff : {false, true}) {
            huff ? Huff() : Reilly();
            SCOPED_TRACE(std::string(huff ? "Huff" : "Reilly") + (legendRight ? " right" : " below"));
            surface->SetFontHeight(20);
            EXPECT_TRUE(TextAt(*surface, titleX, titleY, "LEGENDE"));
            surface->SetFontHeight(10);
            EXPECT_TRUE(TextAt(*surface, x, y, huff ? "Attraction relative " : "Attraction maximale "));
            EXPECT_TRUE(TextAt(*surface, x, y + 12, huff ? "(modèle de Huff)" : "(modèle de Reilly)"));
            EXPECT_TRUE(TextAt(*surface, x + 50, y + 32, huff ? "Att. > 75% " : "Lyon"));
            EXPECT_TRUE(TextAt(*surface, x + 50, y + 92, huff ? "Att.<25% " : " etc  "));
        }
        study.UnitCount = 0;
    }
}

TEST_F(AreaLayer, ReillyLegendAlwaysShowsFourUnits)
{
    AddColoredUnit(100, 100, MapColor::Red, 1, "Paris");
    Reilly();
    EXPECT_EQ(At(430, 322), MapColor::Red);
    // Units 2 to 4 were never filled: black ellipses.
    EXPECT_EQ(At(430, 341), MapColor::Black);
    EXPECT_EQ(At(430, 381), MapColor::Black);
}

}  // namespace
