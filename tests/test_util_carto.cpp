/*
 * Fits the shared map frame to world extents and checks what follows from the fit: scale, pixel
 * size, legend side, conversion of world points, clip rectangles and the first drawing of a new
 * map. The frame and the study are shared state reached through TheMapFrame and TheStudy, so the
 * fixture resets both before each test. The order matters: a test first fits the frame, then
 * converts, clips or draws, because those calls read what the fit left there. Parameterized suites
 * hold the worked numbers, and single tests cover overflow, random tints and a map of zero height.
 */
#include "carto/util_carto.h"

#include "model/Study.h"
#include "platform/Errors.h"

#include "CaseNames.h"
#include "ErrorTesting.h"
#include "PictureTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside QPoint. Inside the unnamed namespace below, the lookup would miss it and a
// failed comparison would not show the coordinates.
void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

class CartoTest : public testing::Test {
protected:
    // Runs before each case of the parameterized suites too, so no case sees the extent, clip or
    // symbol sizes that an earlier one left in the shared frame.
    void SetUp() override
    {
        ResetStudy();
        InitCartoModule();
    }

    /** Writes the extent into the frame as the main window does, then fits the frame to it. */
    static MapFrame& FitTo(double xmin, double ymin, double xmax, double ymax)
    {
        // The returned reference is the shared frame itself, so a later call shows through a
        // reference kept from an earlier one. Tests that compare two states must copy the fields
        // in between.
        MapFrame& frame = TheMapFrame();
        frame.Xmin = xmin;
        frame.Ymin = ymin;
        frame.Xmax = xmax;
        frame.Ymax = ymax;
        // The extent is already stored when the fit runs. If FitMap rejects it, the frame
        // therefore holds the new extent beside the old derived fields, which is what the
        // rejection tests expect.
        FitMap(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame);
        return frame;
    }
};

/** The fields that FitMap may write, for comparing whole frames. */
auto FittedFields(const MapFrame& f)
{
    // make_tuple copies the values, so the result is a snapshot that later fits cannot alter. With
    // std::tie it would hold references, and a comparison of before and after on the same frame
    // would always succeed. Extent, symbol sizes and clip are left out because FitMap is not
    // expected to write them.
    return std::make_tuple(f.RangeX, f.RangeY, f.Scale, f.InvScale, f.MapLeft, f.MapTop, f.MapRight, f.MapBottom,
                           f.MapWidth, f.MapHeight, f.LegendRight);
}

using InitTest = CartoTest;

// The starting frame is not quite what a fit to 0, 0, 400, 400 gives: the numbers agree, but here
// the legend lies below, while the fitted square has it on the right.
TEST_F(InitTest, TheFrameStartsAt400By400AtScaleOneWithTheLegendBelow)
{
    const MapFrame& frame = TheMapFrame();
    EXPECT_EQ(frame.Xmin, 0);
    EXPECT_EQ(frame.Ymin, 0);
    EXPECT_EQ(frame.Xmax, 400);
    EXPECT_EQ(frame.Ymax, 400);
    EXPECT_EQ(FittedFields(frame), std::make_tuple(400.0, 400.0, 1.0, 1.0, 0, 0, 400, 400, 400, 400, false));
    EXPECT_EQ(frame.Pmax, 0);
    EXPECT_EQ(frame.Pmaxs, 30);
}

TEST_F(InitTest, InitCartoLeavesTheSymbolSizesAndTheClip)
{
    // A frame of its own, not the shared one, shows that InitCarto works on its argument. The
    // three fields set here must survive the call, whereas InitCartoModule also resets Pmax and
    // Pmaxs.
    MapFrame frame;
    frame.Pmax = 7;
    frame.Pmaxs = 20;
    frame.ClipRgn = QRect(1, 2, 3, 4);
    InitCarto(frame);
    EXPECT_EQ(FittedFields(frame), std::make_tuple(400.0, 400.0, 1.0, 1.0, 0, 0, 400, 400, 400, 400, false));
    EXPECT_EQ(frame.Pmax, 7);
    EXPECT_EQ(frame.Pmaxs, 20);
    EXPECT_EQ(frame.ClipRgn, QRect(1, 2, 3, 4));
}

TEST_F(InitTest, InitCartoModuleResetsAChangedFrame)
{
    // Gives scale 0.4 and a map of 400 x 200, so that nearly every derived field has something to
    // be reset from.
    FitTo(0, 0, 1000, 500);
    TheMapFrame().Pmax = 12;
    TheMapFrame().Pmaxs = 50;
    InitCartoModule();
    EXPECT_EQ(FittedFields(TheMapFrame()), std::make_tuple(400.0, 400.0, 1.0, 1.0, 0, 0, 400, 400, 400, 400, false));
    EXPECT_EQ(TheMapFrame().Pmax, 0);
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
}

struct FitCase {
    const char* name;
    double xmin, ymin, xmax, ymax;
    // Pixels per world unit, 400 divided by the longer side of the extent: a width of 1000 gives
    // 0.4.
    double scale;
    // True when the extent is at least as high as it is wide, so equal sides count as tall.
    bool legendRight;
    int mapWidth, mapHeight;
};

class FitMapTest : public CartoTest, public testing::WithParamInterface<FitCase> {};

TEST_P(FitMapTest, GivesTheLongerSide400PixelsAndChoosesTheLegendSide)
{
    const FitCase& c = GetParam();
    const MapFrame& frame = FitTo(c.xmin, c.ymin, c.xmax, c.ymax);
    EXPECT_DOUBLE_EQ(frame.RangeX, c.xmax - c.xmin);
    EXPECT_DOUBLE_EQ(frame.RangeY, c.ymax - c.ymin);
    EXPECT_DOUBLE_EQ(frame.Scale, c.scale);
    EXPECT_DOUBLE_EQ(frame.InvScale, 1 / c.scale);
    EXPECT_EQ(frame.LegendRight, c.legendRight);
    EXPECT_EQ(frame.MapWidth, c.mapWidth);
    EXPECT_EQ(frame.MapHeight, c.mapHeight);
    EXPECT_EQ(MapRect(frame), QRect(0, 0, c.mapWidth, c.mapHeight));
    // MapRight and MapBottom lie one past the last pixel. QRect::right() and bottom() would give
    // one less, 399 for a width of 400.
    EXPECT_EQ(frame.MapRight, c.mapWidth);
    EXPECT_EQ(frame.MapBottom, c.mapHeight);
}

// The shorter side is its range times the scale, rounded with ties to even: 12.5 becomes 12 and
// 13.5 becomes 14. For the negative extent the ranges are 20 and 10, so the scale is 400 / 20 = 20
// and the height 10 * 20 = 200. An extent of 1000000 by 1 comes to 0.0004 pixels high, which
// rounds to 0 and is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Extents, FitMapTest,
    testing::Values(FitCase{"Square", 0, 0, 400, 400, 1, true, 400, 400},
                    FitCase{"Wide", 0, 0, 1000, 500, 0.4, false, 400, 200},
                    FitCase{"Tall", 0, 0, 300, 600, 400.0 / 600, true, 200, 400},
                    FitCase{"Offset", 100000, 2000000, 700000, 2300000, 400.0 / 600000, false, 400, 200},
                    FitCase{"Negative", -50, -20, -30, -10, 20, false, 400, 200},
                    FitCase{"HeightTieDown", 0, 0, 400, 12.5, 1, false, 400, 12},
                    FitCase{"HeightTieUp", 0, 0, 400, 13.5, 1, false, 400, 14},
                    FitCase{"SoElongatedTheHeightIsZero", 0, 0, 1000000, 1, 0.0004, false, 400, 0}),
    CaseName());

struct RejectedExtent {
    const char* name;
    double xmin, ymin, xmax, ymax;
};

class FitMapRejectTest : public CartoTest, public testing::WithParamInterface<RejectedExtent> {};

TEST_P(FitMapRejectTest, AnEmptyOrInvertedExtentChangesNothing)
{
    const RejectedExtent& c = GetParam();
    // A valid fit comes first so that the derived fields differ from their starting values. A
    // rejected extent that wrote only some fields, or that put the frame back to its start, would
    // then show.
    MapFrame& frame = FitTo(0, 0, 1000, 500);
    const auto before = FittedFields(frame);
    FitTo(c.xmin, c.ymin, c.xmax, c.ymax);
    EXPECT_EQ(FittedFields(frame), before);
    EXPECT_EQ(frame.Xmin, c.xmin) << "the extent keeps what the caller wrote";
}

INSTANTIATE_TEST_SUITE_P(Extents, FitMapRejectTest,
                         testing::Values(RejectedExtent{"XminEqualsXmax", 5, 0, 5, 100},
                                         RejectedExtent{"YminEqualsYmax", 0, 7, 100, 7},
                                         RejectedExtent{"InvertedX", 10, 0, 0, 100},
                                         RejectedExtent{"InvertedY", 0, 100, 100, 0},
                                         RejectedExtent{"Point", 3, 3, 3, 3}),
                         CaseName());

TEST_F(CartoTest, AnExtentBeyondTheDoubleRangeOverflowsAndLeavesTheFrameWhole)
{
    MapFrame& frame = FitTo(0, 0, 1000, 500);
    const auto before = FittedFields(frame);
    // Both ends are finite, but their difference is twice the largest double. The error has to
    // come before the first derived field is written, or the comparison below fails.
    const double huge = std::numeric_limits<double>::max();
    EXPECT_EQ(ErrorOf([&] { FitTo(-huge, 0, huge, 10); }), OverflowMessage);
    EXPECT_EQ(FittedFields(frame), before);
}

struct PixelCase {
    const char* name;
    double x, y;
    // Empty when the column or the row does not fit in an int. A point outside the map still has a
    // pixel, since the conversion does not clamp.
    std::optional<QPoint> pixel;
};

class WorldToPixelTest : public CartoTest, public testing::WithParamInterface<PixelCase> {};

TEST_P(WorldToPixelTest, RoundsTiesToEvenAndTurnsYDownwards)
{
    const PixelCase& c = GetParam();
    // With scale 1 the column is x - 100, and the row is 200 less the rounded height above Ymin.
    // For y = 1012.5 the height 12.5 rounds to 12 and gives row 188; for 1013.5 it rounds to 14
    // and gives row 186.
    const MapFrame& frame = FitTo(100, 1000, 500, 1200);  // scale 1, map 400 x 200
    EXPECT_EQ(WorldToPixel(frame, c.x, c.y), c.pixel);
}

constexpr double Huge = std::numeric_limits<double>::max();

// Column 1999999900 still fits below the int limit of 2147483647, while 3000000000 does not. The
// case with y = 1000 - 2147483648 has a height of exactly the lowest int, but taking it from 200
// gives 2147483848, so the range must also hold after the subtraction.
INSTANTIATE_TEST_SUITE_P(
    Points, WorldToPixelTest,
    testing::Values(PixelCase{"TopLeftCorner", 100, 1200, QPoint(0, 0)},
                    PixelCase{"XmaxYminIsJustOutsideTheMap", 500, 1000, QPoint(400, 200)},
                    PixelCase{"Inside", 150.25, 1100.75, QPoint(50, 99)},
                    PixelCase{"ColumnTieDown", 112.5, 1200, QPoint(12, 0)},
                    PixelCase{"ColumnTieUp", 113.5, 1200, QPoint(14, 0)},
                    PixelCase{"RowTieDown", 100, 1012.5, QPoint(0, 188)},
                    PixelCase{"RowTieUp", 100, 1013.5, QPoint(0, 186)},
                    PixelCase{"FarButWithinInt", 2000000000.0, 1000, QPoint(1999999900, 200)},
                    PixelCase{"ColumnBeyondInt", 3000000000.0, 1000, std::nullopt},
                    PixelCase{"RowBeyondInt", 100, -3000000000.0, std::nullopt},
                    PixelCase{"RowWithinRoundingButNotAfterTheSubtraction", 100, 1000 - 2147483648.0, std::nullopt},
                    PixelCase{"SubtractionOverflows", -Huge, 1000, std::nullopt}),
    CaseName());

TEST_F(CartoTest, WorldToPixelFollowsTheScale)
{
    // The double nearest to 0.4 lies slightly above it. A product 31.25 * 0.4 kept in extended
    // precision would exceed 12.5 and round to 13, so the expected 12 also pins the precision of
    // the arithmetic.
    const MapFrame& frame = FitTo(0, 0, 1000, 500);  // scale 0.4, map 400 x 200
    EXPECT_EQ(WorldToPixel(frame, 1000, 0), QPoint(400, 200));
    EXPECT_EQ(WorldToPixel(frame, 31.25, 500), QPoint(12, 0)) << "12.5 rounds to 12";
    EXPECT_EQ(WorldToPixel(frame, 33.75, 500), QPoint(14, 0)) << "13.5 rounds to 14";
}

struct StripCase {
    const char* name;
    double xmax, ymax;
    QRect map, strip;
};

class LegendStripTest : public CartoTest, public testing::WithParamInterface<StripCase> {};

// The strip is 150 pixels thick, starts where the map ends and runs along the whole shared side.
// The clip calls take only the surface, so they find the rectangles through the shared frame and
// record the chosen one in its ClipRgn.
TEST_P(LegendStripTest, LiesBesideOrBelowTheMapAndTheClipsFollowIt)
{
    const StripCase& c = GetParam();
    const MapFrame& frame = FitTo(0, 0, c.xmax, c.ymax);
    EXPECT_EQ(MapRect(frame), c.map);
    EXPECT_EQ(LegendStripRect(frame), c.strip);

    MapSurface surface;
    // Larger than map and strip together, so the clip to the whole surface, which follows the
    // surface's own size, differs from both others.
    surface.SetWidth(600);
    surface.SetHeight(550);
    ClipToMap(surface);
    EXPECT_EQ(surface.Clip(), c.map);
    EXPECT_EQ(frame.ClipRgn, c.map);
    ClipToLegendStrip(surface);
    EXPECT_EQ(surface.Clip(), c.strip);
    EXPECT_EQ(frame.ClipRgn, c.strip);
    ClipToWholeSurface(surface);
    EXPECT_EQ(surface.Clip(), QRect(0, 0, 600, 550));
    EXPECT_EQ(frame.ClipRgn, QRect(0, 0, 600, 550));
}

INSTANTIATE_TEST_SUITE_P(Frames, LegendStripTest,
                         testing::Values(StripCase{"Right", 300, 600, QRect(0, 0, 200, 400), QRect(200, 0, 150, 400)},
                                         StripCase{"Below", 1000, 500, QRect(0, 0, 400, 200), QRect(0, 200, 400, 150)}),
                         CaseName());

TEST_F(CartoTest, TheMapClipKeepsSymbolsOffTheStrip)
{
    // A square extent puts the strip on the right, from column 400 on. A symbol at the lower right
    // corner of the extent therefore reaches into it.
    FitTo(0, 0, 400, 400);
    std::unique_ptr<MapSurface> surface;
    NewMap(surface);
    ClipToMap(*surface);
    const std::optional<QPoint> corner = WorldToPixel(TheMapFrame(), 400, 0);
    // Also guards the dereferences below, which need a pixel to be present.
    ASSERT_EQ(corner, QPoint(400, 400));
    surface->SetBrushColor(MapColor::Red);
    // A circle of radius 10 centred on the map corner, so only its upper left quarter lies inside
    // the map. Pixel (395, 395) is about 7 pixels from the centre and thus in the red fill.
    surface->Ellipse(corner->x() - 10, corner->y() - 10, corner->x() + 10, corner->y() + 10);
    const QImage& image = surface->Image();
    EXPECT_NE(image.pixel(395, 395), MapColor::Silver) << "the quarter inside the map shows";
    EXPECT_EQ(image.pixel(395, 395), MapColor::Red);
    // Covers the upper right quarter of the circle with some margin. The rows stop at 399 because
    // the surface is only 400 pixels high.
    for (int y = 385; y < 400; ++y)
        for (int x = 400; x < 415; ++x)
            ASSERT_EQ(image.pixel(x, y), MapColor::Silver) << "at " << x << ", " << y;
}

struct NewMapCase {
    const char* name;
    double xmax, ymax;
    int mapWidth, mapHeight;
    QSize size;
    // Top left corner of the title's text cell, 10 pixels right of and below the corner of the
    // strip.
    QPoint title;
};

class NewMapTest : public CartoTest, public testing::WithParamInterface<NewMapCase> {};

TEST_P(NewMapTest, DrawsTheBackgroundTheFrameTheStripAndTheTitle)
{
    const NewMapCase& c = GetParam();
    FitTo(0, 0, c.xmax, c.ymax);
    // A copy of the random source foretells the draws without advancing the study's own. It has to
    // be taken before NewMap runs.
    RandomSource draws = TheStudy().Random;
    const int a = draws.DrawBelow(25);
    const int b = draws.DrawBelow(25);
    const int cDraw = draws.DrawBelow(25);
    // The draws serve red, blue and green in that order, while qRgb takes red, green and blue;
    // hence the third draw stands in the middle.
    const QRgb background = qRgb(230 + a, 230 + cDraw, 230 + b);

    std::unique_ptr<MapSurface> surface;
    NewMap(surface);
    ASSERT_TRUE(surface);
    EXPECT_EQ(TheStudy().Random.State(), draws.State()) << "three draws, no more";
    const QImage& image = surface->Image();
    ASSERT_EQ(QSize(surface->Width(), surface->Height()), c.size);
    ASSERT_EQ(image.size(), c.size);

    for (int y = 0; y < c.mapHeight; ++y)
        for (int x = 0; x < c.mapWidth; ++x) {
            // The black frame lies inside the map rectangle, on its first and last row and column,
            // so it takes nothing from the strip.
            const bool border = x == 0 || y == 0 || x == c.mapWidth - 1 || y == c.mapHeight - 1;
            ASSERT_EQ(image.pixel(x, y), border ? MapColor::Black : background) << "at " << x << ", " << y;
        }

    // A spare surface measures the title at height 20, because the drawn surface is back at font
    // height 10 when NewMap returns.
    MapSurface titleFont;
    titleFont.SetFontHeight(20);
    const QRect cell = titleFont.TextBox(c.title.x(), c.title.y(), "LEGENDE");
    int glyphPixels = 0;
    const QRect strip = LegendStripRect(TheMapFrame());
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Black counts as lettering only within the title's cell. Elsewhere in the strip each
            // pixel must be exactly silver, and so must the rest of the cell, so blended edges of
            // smoothed text would fail as well.
            if (pixel == MapColor::Black && cell.contains(x, y)) {
                ++glyphPixels;
                continue;
            }
            ASSERT_EQ(pixel, MapColor::Silver) << "at " << x << ", " << y;
        }
    EXPECT_GT(glyphPixels, 0) << "the title is written in its cell";
    // A cell filled with solid black would pass the count above; a silver corner rules that out.
    EXPECT_EQ(image.pixel(cell.topLeft()), MapColor::Silver);
}

TEST_P(NewMapTest, LeavesTheSurfaceReadyForTheLayers)
{
    FitTo(0, 0, GetParam().xmax, GetParam().ymax);
    std::unique_ptr<MapSurface> surface;
    NewMap(surface);
    EXPECT_EQ(surface->Brush(), MapSurface::BrushStyle::Solid);
    EXPECT_EQ(surface->BrushColor(), MapColor::Silver);
    EXPECT_EQ(surface->PenColor(), MapColor::Black);
    EXPECT_EQ(surface->PenWidth(), 1);
    EXPECT_EQ(surface->FontColor(), MapColor::Black);
    EXPECT_EQ(surface->FontHeight(), 10);
    EXPECT_EQ(surface->FontFace(), "MS Sans Serif");
    // A null rectangle stands for no clip, so layers can draw on map and strip until one of the
    // clip calls is made.
    EXPECT_TRUE(surface->Clip().isNull()) << "no clip";
}

// In the last case the extent is empty and FitMap rejects it, so the starting frame stays with its
// legend below and the surface is 400 x 550. The fitted square has the same map but a surface of
// 550 x 400.
INSTANTIATE_TEST_SUITE_P(Frames, NewMapTest,
                         testing::Values(NewMapCase{"Square", 400, 400, 400, 400, QSize(550, 400), QPoint(410, 10)},
                                         NewMapCase{"Wide", 1000, 500, 400, 200, QSize(400, 350), QPoint(10, 210)},
                                         NewMapCase{"Tall", 300, 600, 200, 400, QSize(350, 400), QPoint(210, 10)},
                                         NewMapCase{"Unfitted", 0, 0, 400, 400, QSize(400, 550), QPoint(10, 410)}),
                         CaseName());

TEST_F(CartoTest, EveryBackgroundChannelLiesIn230To254)
{
    int lowest = 255;
    int highest = 0;
    // Each map advances the study's random source, so 60 maps give 180 channel values. No fit is
    // made: pixel (200, 200) lies well inside the starting map of 400 x 400.
    for (int map = 0; map < 60; ++map) {
        std::unique_ptr<MapSurface> surface;
        NewMap(surface);
        const QRgb background = surface->Image().pixel(200, 200);
        for (const int channel : {qRed(background), qGreen(background), qBlue(background)}) {
            lowest = std::min(lowest, channel);
            highest = std::max(highest, channel);
        }
    }
    EXPECT_GE(lowest, 230);
    EXPECT_LE(highest, 254);
    EXPECT_LT(lowest, highest) << "the tint varies from map to map";
}

TEST_F(CartoTest, NewMapReplacesTheCallersSurface)
{
    auto surface = std::make_unique<MapSurface>();
    // Kept for its address alone and not dereferenced afterwards. The check needs the new surface
    // to be allocated while the old one still lives, since a freed block could be handed out
    // again.
    const MapSurface* old = surface.get();
    surface->SetWidth(3);
    NewMap(surface);
    EXPECT_NE(surface.get(), old);
    EXPECT_EQ(surface->Width(), 400);
}

TEST_F(CartoTest, AMapOfZeroHeightIsOnlyItsStrip)
{
    FitTo(0, 0, 1000000, 1);
    std::unique_ptr<MapSurface> surface;
    NewMap(surface);
    ASSERT_EQ(QSize(surface->Width(), surface->Height()), QSize(400, 150));
    EXPECT_EQ(surface->Image().pixel(0, 0), MapColor::Silver);

    // The map rectangle is 400 wide and 0 high, which is empty but not null. It must shut out all
    // drawing rather than count as no clip, so the red fill may not reach the strip.
    ClipToMap(*surface);
    surface->FillRect(0, 0, 400, 150, MapColor::Red);
    surface->Rectangle(0, 0, 400, 150);
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 400; x += 7)
            ASSERT_NE(surface->Image().pixel(x, y), MapColor::Red) << "at " << x << ", " << y;
}

}  // namespace
