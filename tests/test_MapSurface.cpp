/*
 * Draws on small pictures in memory and reads the pixels back, to fix which ones an operation of
 * MapSurface may paint. A test usually takes a surface filled with one background colour, sets
 * pen, brush, font or clip, draws, and then compares the pixels with a rule or measures the
 * painted area. Boxes include their left and top but not their right and bottom: Box(2, 3, 12, 9)
 * is columns 2 to 11 and rows 3 to 8. Size comes before drawing, because an empty surface ignores
 * it, and a brush colour comes before a clear style, because setting the colour makes the brush
 * solid. Other tests check the font lookup and the traced ellipse against slower or independent
 * ways to the same result.
 */
#include "carto/MapSurface.h"

#include "carto/MapFonts.h"
#include "carto/TracedEllipse.h"

#include "CaseNames.h"
#include "PictureTesting.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <climits>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A colour the tests do not draw with, so a pixel that differs from it has been painted.
constexpr QRgb Background = qRgb(10, 20, 30);

/** A surface of the given size filled with Background, pen and brush as created. */
std::unique_ptr<MapSurface> BlankSurface(int width, int height)
{
    // Both sizes must be set before the fill, since a surface lacking either one ignores drawing.
    // FillRect takes its colour as an argument, so the brush keeps its initial state.
    auto surface = std::make_unique<MapSurface>();
    surface->SetWidth(width);
    surface->SetHeight(height);
    surface->FillRect(0, 0, width, height, Background);
    return surface;
}

/** The smallest rectangle holding every pixel not of the colour; a null rectangle when there is none. */
QRect BoundsOfOther(const QImage& image, QRgb color)
{
    // The search covers the whole image. Its result can be compared directly with a Box, and tells
    // where painting reached but not whether the area is filled without gaps.
    return BoxWhere(image, image.rect(), [&](int x, int y) { return image.pixel(x, y) != color; });
}

TEST(MapSurfaceCreate, StartsEmptyWithTheInitialPenBrushAndFont)
{
    const MapSurface surface;
    EXPECT_EQ(surface.Width(), 0);
    EXPECT_EQ(surface.Height(), 0);
    EXPECT_EQ(surface.PenColor(), MapColor::Black);
    EXPECT_EQ(surface.PenWidth(), 1);
    EXPECT_EQ(surface.BrushColor(), MapColor::White);
    EXPECT_EQ(surface.Brush(), MapSurface::BrushStyle::Solid);
    EXPECT_EQ(surface.FontColor(), MapColor::Black);
    EXPECT_EQ(surface.FontFace(), "MS Sans Serif");
    EXPECT_GT(surface.FontHeight(), 0);
    // A null clip means that none has been set. It differs from an empty clip, which lets nothing
    // through.
    EXPECT_TRUE(surface.Clip().isNull());
}

TEST(MapSurfaceCreate, AnEmptySurfaceIgnoresDrawing)
{
    // With both sizes at zero there is no image to draw on, and the calls must return without
    // creating one.
    MapSurface surface;
    surface.Rectangle(0, 0, 10, 10);
    surface.Ellipse(0, 0, 10, 10);
    surface.MoveTo(0, 0);
    surface.LineTo(10, 10);
    surface.TextOut(0, 0, "LEGENDE");
    surface.FillRect(0, 0, 10, 10, MapColor::Red);
    EXPECT_TRUE(surface.Image().isNull());

    surface.SetWidth(20);  // still empty: no height yet
    surface.Rectangle(0, 0, 10, 10);
    EXPECT_EQ(surface.Width(), 20);
    EXPECT_TRUE(surface.Image().isNull());
}

TEST(MapSurfaceState, BrushColourMakesAClearBrushSolidAndNegativePenWidthIsIgnored)
{
    MapSurface surface;
    // The order matters here and for callers: choosing a colour turns a clear brush solid again,
    // so a clear style has to be set after the colour.
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.SetBrushColor(MapColor::Red);
    EXPECT_EQ(surface.Brush(), MapSurface::BrushStyle::Solid);
    EXPECT_EQ(surface.BrushColor(), MapColor::Red);

    surface.SetPenWidth(3);
    surface.SetPenWidth(-1);
    EXPECT_EQ(surface.PenWidth(), 3);
    // Zero is a valid width and is kept as zero, unlike a negative one, which leaves the old
    // value.
    surface.SetPenWidth(0);
    EXPECT_EQ(surface.PenWidth(), 0);
}

struct ResizeCase {
    const char* name;
    int fromWidth, fromHeight, toWidth, toHeight;
};

class MapSurfaceResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(MapSurfaceResize, KeepsThePixelsInsideBothSizesAndFillsTheRestWithTheBrush)
{
    const ResizeCase& c = GetParam();
    auto surface = BlankSurface(c.fromWidth, c.fromHeight);
    // A patch of two pixels, columns 1 and 2 of row 1, that must survive where it still fits.
    // Narrowed to two columns, the picture keeps the one in column 1.
    surface->FillRect(1, 1, 3, 2, MapColor::Red);
    // Set before the sizes, because growing the picture fills the new part with the current brush
    // colour.
    surface->SetBrushColor(MapColor::Silver);
    surface->SetWidth(c.toWidth);
    surface->SetHeight(c.toHeight);

    ASSERT_EQ(surface->Width(), c.toWidth);
    ASSERT_EQ(surface->Height(), c.toHeight);
    const QImage& image = surface->Image();
    ASSERT_EQ(image.size(), QSize(c.toWidth, c.toHeight));
    // The part common to both sizes. From 6 by 4 to 3 by 8 it is three columns by four rows, and
    // rows 4 to 7 must be silver.
    const QRect kept(0, 0, std::min(c.fromWidth, c.toWidth), std::min(c.fromHeight, c.toHeight));
    for (int y = 0; y < c.toHeight; ++y)
        for (int x = 0; x < c.toWidth; ++x) {
            QRgb expected = MapColor::Silver;
            if (kept.contains(x, y))
                expected = Box(1, 1, 3, 2).contains(x, y) ? MapColor::Red : Background;
            ASSERT_EQ(image.pixel(x, y), expected) << "at " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapSurfaceResize,
    testing::Values(ResizeCase{"Wider", 6, 4, 10, 4}, ResizeCase{"Taller", 6, 4, 6, 9},
                    ResizeCase{"WiderAndTaller", 6, 4, 8, 7}, ResizeCase{"Narrower", 6, 4, 2, 4},
                    ResizeCase{"NarrowerAndTaller", 6, 4, 3, 8}, ResizeCase{"SameSize", 6, 4, 6, 4}),
    CaseName());

TEST(MapSurfaceResizeState, KeepsClipPenBrushAndFont)
{
    auto surface = BlankSurface(20, 20);
    // The clip reaches beyond the 20 by 20 surface on purpose. After the growth it must still
    // extend to column and row 29 rather than having been cut to the old size.
    surface->SetClip(2, 2, 30, 30);
    surface->SetPenColor(MapColor::Blue);
    surface->SetBrushColor(MapColor::Yellow);
    surface->SetFontHeight(20);
    surface->Rectangle(5, 5, 6, 6);  // opens the painter, which the resize must close and reopen

    surface->SetWidth(30);
    surface->SetHeight(30);
    EXPECT_EQ(surface->FontHeight(), 20);
    EXPECT_EQ(surface->TextBox(0, 0, "A").height(), 20);
    const QImage& grown = surface->Image();
    // Row 1 lies above the clip, which starts at row 2, so this also shows that the fill of the
    // added band is not clipped.
    EXPECT_EQ(grown.pixel(25, 1), MapColor::Yellow) << "the added band takes the brush colour";

    surface->SetBrushColor(MapColor::Red);
    // The left and top outline fall in column 0 and row 0, outside the clip, so the first visible
    // column, 2, shows the brush. The right and bottom outline, at 29, are inside the clip and
    // visible.
    surface->Rectangle(0, 0, 30, 30);
    const QImage& image = surface->Image();
    EXPECT_EQ(image.pixel(1, 10), Background) << "the clip still holds";
    EXPECT_EQ(image.pixel(10, 1), Background) << "the clip still holds";
    EXPECT_EQ(image.pixel(29, 10), MapColor::Blue) << "the pen's outline";
    EXPECT_EQ(image.pixel(10, 29), MapColor::Blue) << "the pen's outline";
    EXPECT_EQ(image.pixel(2, 10), MapColor::Red) << "the brush's fill";
}

struct FigureCase {
    const char* name;
    int left, top, right, bottom;
    // Given within the 20 by 20 surface, so a figure that starts outside lists just its visible
    // part.
    std::optional<QRect> covered;  // the pixels painted, nothing when none
};

// Boxes without width or height, and inverted ones, paint nothing. "PartlyOutside" runs from -5 to
// 5 and leaves columns and rows 0 to 5. The last box is 2^32 - 1 wide, more than an int holds, and
// its outline lies far outside, so the surface is full of brush.
const FigureCase FigureCases[] = {
    {"Box", 2, 3, 12, 9, Box(2, 3, 12, 9)},
    {"Square", 5, 5, 15, 15, Box(5, 5, 15, 15)},
    {"ZeroWidth", 4, 4, 4, 10, std::nullopt},
    {"ZeroHeight", 4, 4, 10, 4, std::nullopt},
    {"PointBox", 7, 7, 7, 7, std::nullopt},
    {"Inverted", 10, 10, 4, 4, std::nullopt},
    {"PartlyOutside", -5, -5, 6, 6, Box(0, 0, 6, 6)},
    {"FarOutside", 1000000000, 5, 1000000010, 15, std::nullopt},
    {"HugeAroundTheSurface", INT_MIN, INT_MIN, INT_MAX, INT_MAX, Box(0, 0, 20, 20)},
};

using Figure = void (MapSurface::*)(int, int, int, int);

// Holds a pointer to the member function, so that the rectangle and the ellipse go through the
// same cases and must keep the same bounds.
struct FigureKind {
    const char* name;
    Figure draw;
};

const FigureKind FigureKinds[] = {{"Rectangle", &MapSurface::Rectangle}, {"Ellipse", &MapSurface::Ellipse}};

TEST(MapSurfaceFigures, CoverColumnsLeftToRightMinusOneAndRowsTopToBottomMinusOne)
{
    for (const FigureKind& kind : FigureKinds)
        for (const FigureCase& c : FigureCases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.name);
            auto surface = BlankSurface(20, 20);
            surface->SetBrushColor(MapColor::Red);
            (surface.get()->*kind.draw)(c.left, c.top, c.right, c.bottom);
            const QImage& image = surface->Image();
            const QRect painted = BoundsOfOther(image, Background);
            if (!c.covered) {
                EXPECT_TRUE(painted.isNull()) << testing::PrintToString(painted);
                continue;
            }
            // For an ellipse this means that its outline touches the four sides of the box, though
            // the corners stay background.
            EXPECT_EQ(painted, *c.covered);
            // Only the background, the pen and the brush may occur. A smoothed edge would give
            // mixed colours and fail here.
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    ASSERT_TRUE(pixel == Background || pixel == MapColor::Black || pixel == MapColor::Red)
                        << "at " << x << ", " << y;
                }
            // The centre is rounded to a whole pixel: for Box(2, 3, 12, 9) it is column 6, row 5.
            // For the figures with a visible part it lies inside the outline.
            const QPoint centre = c.covered->center();
            EXPECT_EQ(image.pixel(centre), MapColor::Red) << "filled with the brush";
        }
}

TEST(MapSurfaceFigures, RectangleOutlineIsThePenAndTheInsideTheBrush)
{
    auto surface = BlankSurface(20, 20);
    surface->SetPenColor(MapColor::Blue);
    surface->SetBrushColor(MapColor::Yellow);
    surface->Rectangle(2, 3, 12, 9);
    const QImage& image = surface->Image();
    for (int y = 3; y < 9; ++y)
        for (int x = 2; x < 12; ++x) {
            // The last column and row are one less than the right and bottom passed: 12 gives 11
            // and 9 gives 8.
            const bool edge = x == 2 || x == 11 || y == 3 || y == 8;
            ASSERT_EQ(image.pixel(x, y), edge ? MapColor::Blue : MapColor::Yellow) << "at " << x << ", " << y;
        }
}

TEST(MapSurfaceFigures, OnePixelWideBoxesStayInTheirColumnOrRow)
{
    // One column, one row and a single pixel. Such a figure may paint nothing at all, but it must
    // not spill into a neighbouring column or row.
    const QRect boxes[] = {Box(5, 3, 6, 12), Box(3, 5, 12, 6), Box(5, 5, 6, 6)};
    for (const FigureKind& kind : FigureKinds)
        for (const QRect& box : boxes) {
            SCOPED_TRACE(std::string(kind.name) + " " + testing::PrintToString(box));
            auto surface = BlankSurface(20, 20);
            (surface.get()->*kind.draw)(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
            const QRect painted = BoundsOfOther(surface->Image(), Background);
            EXPECT_TRUE(painted.isNull() || box.contains(painted)) << testing::PrintToString(painted);
        }
}

TEST(MapSurfaceFigures, ClearBrushLeavesTheInside)
{
    for (const FigureKind& kind : FigureKinds) {
        SCOPED_TRACE(kind.name);
        auto surface = BlankSurface(20, 20);
        surface->SetBrushStyle(MapSurface::BrushStyle::Clear);
        (surface.get()->*kind.draw)(2, 2, 18, 18);
        const QImage& image = surface->Image();
        EXPECT_EQ(image.pixel(10, 10), Background);
        // The bounds still reach the whole box, so the outline has been drawn and only the inside
        // was left out.
        EXPECT_EQ(BoundsOfOther(image, Background), Box(2, 2, 18, 18));
    }
}

TEST(MapSurfaceFigures, AWidePenStaysWithinAPixelOfTheBox)
{
    for (const FigureKind& kind : FigureKinds)
        for (const int width : {2, 3}) {
            SCOPED_TRACE(std::string(kind.name) + " pen " + std::to_string(width));
            auto surface = BlankSurface(30, 30);
            surface->SetPenWidth(width);
            surface->SetPenColor(MapColor::Blue);
            (surface.get()->*kind.draw)(5, 5, 20, 20);
            const QRect painted = BoundsOfOther(surface->Image(), Background);
            // The figure's box is pixels 5 to 19 both ways. A wide pen may reach 4 and 20, one
            // pixel further out, and must reach at least 6 and 18.
            EXPECT_TRUE(Box(4, 4, 21, 21).contains(painted)) << testing::PrintToString(painted);
            EXPECT_TRUE(painted.contains(Box(6, 6, 19, 19))) << testing::PrintToString(painted);
            // Column 12 is the middle of 5 to 19, where the top of the ellipse meets the top side
            // of the rectangle, so one check serves both.
            EXPECT_EQ(surface->Image().pixel(12, 5), MapColor::Blue);
        }
}

// An ellipse far larger than the surface shows its visible part: the
// outline where a small ellipse of the same edge has it, the brush inside.
struct EllipseEdgeCase {
    const char* name;
    // 64 bits, so that the sides of the box can be computed before they are cut down to int.
    std::int64_t radius;
};

class HugeEllipse : public ::testing::TestWithParam<EllipseEdgeCase> {};

TEST_P(HugeEllipse, ShowsItsEdgeWhereASmallOneHasIt)
{
    const std::int64_t r = GetParam().radius;
    // The edge of a huge circle is straight across the surface: with a radius of 8192 it departs
    // from its tangent by 50 * 50 / (2 * 8192), about 0.15 pixel, at 50 pixels from the middle. A
    // radius of 30 bends away far sooner.
    const bool huge = r > 1000;
    // A circle whose bottom is row 40, then one whose right side is column 60.
    const struct {
        // Right and bottom lie one past the last pixel, so 41 puts the outline on row 40 and 61 on
        // column 60. The sides are 2 * r + 1 pixels, which gives the circle a middle column and
        // row at 50.
        std::int64_t left, top, right, bottom;
        bool bottomEdge;
    } circles[] = {{50 - r, 40 - 2 * r, 50 + r + 1, 41, true}, {60 - 2 * r, 50 - r, 61, 50 + r + 1, false}};
    for (const auto& c : circles) {
        SCOPED_TRACE(c.bottomEdge ? "bottom edge" : "right edge");
        auto surface = BlankSurface(100, 100);
        surface->SetBrushColor(MapColor::Red);
        // The casts lose nothing even for the largest radius: 40 - 2 * 2^30 is -2147483608, still
        // 40 above INT_MIN.
        surface->Ellipse(static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right),
                         static_cast<int>(c.bottom));
        const QImage& image = surface->Image();
        // A small circle curves away from its edge: only the middle of the edge is checked on it.
        for (int along = huge ? 0 : 50; along <= (huge ? 99 : 50); ++along)
            for (int across = 30; across <= 50; ++across) {
                // The step across the edge runs over rows 30 to 50 for the bottom edge and over
                // columns 50 to 70 for the right one, so both are checked from ten pixels inside
                // to ten outside.
                const QPoint at = c.bottomEdge ? QPoint(along, across) : QPoint(across + 20, along);
                const int edge = c.bottomEdge ? 40 : 60;
                const int offset = c.bottomEdge ? at.y() - edge : at.x() - edge;
                // A negative offset is inside the circle and shows the brush, zero is the
                // one-pixel outline, and beyond it nothing may be painted.
                const QRgb expected = offset < 0 ? MapColor::Red : offset == 0 ? MapColor::Black : Background;
                ASSERT_EQ(image.pixel(at), expected) << "at " << at.x() << ", " << at.y();
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Radii, HugeEllipse,
                         ::testing::Values(EllipseEdgeCase{"Small", 30}, EllipseEdgeCase{"BeyondTheCurves", 1 << 13},
                                           EllipseEdgeCase{"Beyond2To24", 1 << 25},
                                           EllipseEdgeCase{"Beyond2To30", std::int64_t{1} << 30}),
                         CaseName());

TEST(HugeEllipseCover, ACircleAroundTheMapPaintsAllOfItAndAFlatOneItsBand)
{
    auto surface = BlankSurface(100, 100);
    surface->SetBrushColor(MapColor::Red);
    // The box is 2^31 wide, one more than an int can hold, although its four sides fit. The
    // outline is about a billion pixels away, so the 10,000 pixels of the surface must be brush.
    surface->Ellipse(50 - (1 << 30), 50 - (1 << 30), 50 + (1 << 30), 50 + (1 << 30));
    EXPECT_EQ(CountOfColor(surface->Image(), MapColor::Red, surface->Image().rect()), 100 * 100);

    // 2^32 pixels wide, 21 high: rows 40 and 60 are its outline.
    surface = BlankSurface(100, 100);
    surface->SetBrushColor(MapColor::Red);
    surface->Ellipse(INT_MIN, 40, INT_MAX, 61);
    // The surface lies near the middle of the ellipse's width, where the outline is flat, so a row
    // has the same colour in its 100 columns.
    for (int y = 0; y < 100; ++y) {
        const QRgb expected = y == 40 || y == 60 ? MapColor::Black : y > 40 && y < 60 ? MapColor::Red : Background;
        EXPECT_EQ(CountOfColor(surface->Image(), expected, QRect(0, y, 100, 1)), 100) << "row " << y;
    }
}

// Traced row by row, an ellipse of an odd number of columns and rows is
// Qt's own, pixel for pixel, wherever it lies.
TEST(TracedEllipseSpans, AreQtsEllipseForOddSides)
{
    // All the sides are odd, from 161 by 11 to 4001 by 2001. The third box is cut by the left and
    // top of the surface. The last one surrounds it, with its centre at column 100, row 300, so no
    // outline shows.
    const QRect boxes[] = {Box(10, 10, 191, 191), Box(5, 30, 196, 121), Box(-60, -40, 131, 91),
                           Box(20, 50, 181, 61), Box(-1900, -700, 2101, 1301)};
    for (const QRect& box : boxes)
        for (const bool filled : {true, false}) {
            SCOPED_TRACE(testing::PrintToString(box) + (filled ? " filled" : " clear"));
            // QRect's right and bottom are the last pixels inside, while both ellipse functions
            // take the ones after them.
            const int left = box.left(), top = box.top(), right = box.right() + 1, bottom = box.bottom() + 1;
            auto surface = BlankSurface(200, 200);
            surface->SetBrushColor(MapColor::Red);
            // Comes after the brush colour, which would otherwise make the brush solid again.
            if (!filled)
                surface->SetBrushStyle(MapSurface::BrushStyle::Clear);
            surface->Ellipse(left, top, right, bottom);

            QImage traced(200, 200, QImage::Format_RGB32);
            traced.fill(Background);
            // The last argument limits the tracing to the visible part, so that a far larger
            // ellipse gives spans for this picture alone.
            const EllipseSpans spans = TracedEllipse(left, top, right, bottom, QRect(0, 0, 200, 200));
            QPainter painter(&traced);
            if (filled)
                for (const QRect& span : spans.Inside)
                    painter.fillRect(span, QColor::fromRgb(MapColor::Red));
            // Painted after the inside, so the outline would win wherever the two met. The
            // surface's ellipse has its outline in the initial black pen.
            for (const QRect& span : spans.Outline)
                painter.fillRect(span, QColor::fromRgb(MapColor::Black));
            // The painter has to finish before the image under it is compared.
            painter.end();
            EXPECT_TRUE(ChangedBox(traced, surface->Image(), traced.rect()).isNull())
                << testing::PrintToString(ChangedBox(traced, surface->Image(), traced.rect()));
        }
}

struct LineCase {
    const char* name;
    QPoint from, to;
    // Tested on the 1200 pixels of the surface, so a case states its expected line as a rule and
    // needs no clipping of the far ends.
    std::function<bool(int x, int y)> onLine;  // the pixels of the visible part
};

class MapSurfaceLines : public testing::TestWithParam<LineCase> {};

TEST_P(MapSurfaceLines, PaintExactlyTheVisiblePart)
{
    const LineCase& c = GetParam();
    auto surface = BlankSurface(40, 30);
    surface->SetPenColor(MapColor::Blue);
    // MoveTo sets the starting point without painting. LineTo then draws from there.
    surface->MoveTo(c.from.x(), c.from.y());
    surface->LineTo(c.to.x(), c.to.y());
    const QImage& image = surface->Image();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y), c.onLine(x, y) ? MapColor::Blue : Background) << "at " << x << ", " << y;
}

// Both ends belong to the line: from 3 to 20 paints 18 pixels. "FarUpward" covers a difference of
// 4,000,000,000, which no int holds, so a clipping done in int would overflow. "FarAndMissing"
// runs along row -5 and must leave the picture alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapSurfaceLines,
    testing::Values(
        LineCase{"Horizontal", {3, 10}, {20, 10}, [](int x, int y) { return y == 10 && x >= 3 && x <= 20; }},
        LineCase{"Vertical", {7, 2}, {7, 25}, [](int x, int y) { return x == 7 && y >= 2 && y <= 25; }},
        LineCase{"Diagonal", {2, 2}, {20, 20}, [](int x, int y) { return x == y && x >= 2 && x <= 20; }},
        LineCase{"FarDiagonal", {0, 0}, {1000000000, 1000000000}, [](int x, int y) { return x == y; }},
        LineCase{"FarBothWays", {-1000000000, 12}, {1000000000, 12}, [](int, int y) { return y == 12; }},
        LineCase{"FarUpward", {5, 2000000000}, {5, -2000000000}, [](int x, int) { return x == 5; }},
        LineCase{"FarAndMissing", {-1000000000, -5}, {1000000000, -5}, [](int, int) { return false; }}),
    CaseName());

TEST(MapSurfaceLinesFar, ASteepFarLineKeepsItsSlope)
{
    auto surface = BlankSurface(40, 30);
    surface->MoveTo(0, 0);
    // One row down for two columns. If the far end were cut to the surface without regard to the
    // slope, the line would leave the true one, y = x / 2.
    surface->LineTo(1000000000, 500000000);
    const QImage& image = surface->Image();
    for (int x = 0; x < 40; ++x) {
        int painted = 0;
        for (int y = 0; y < 30; ++y)
            if (image.pixel(x, y) == MapColor::Black) {
                ++painted;
                // Allows one row above or below the true line: at column 10 the painted row may be
                // 4, 5 or 6.
                EXPECT_LE(std::abs(2 * y - x), 2) << "at " << x << ", " << y;
            }
        // A line flatter than a diagonal has one pixel in a column, so a gap or a doubled pixel
        // fails here.
        EXPECT_EQ(painted, 1) << "column " << x;
    }
}

TEST(MapSurfaceLinesFar, LineToMovesTheCurrentPointAndUsesThePenWidth)
{
    auto surface = BlankSurface(40, 30);
    surface->SetPenWidth(3);
    surface->MoveTo(5, 10);
    surface->LineTo(30, 10);
    surface->LineTo(30, 25);
    const QImage& image = surface->Image();
    // A pen three pixels wide is centred on row 10 and covers rows 9 to 11. Rows 7 and 13 must be
    // untouched.
    for (const int y : {9, 10, 11})
        EXPECT_EQ(image.pixel(15, y), MapColor::Black) << "row " << y;
    EXPECT_EQ(image.pixel(15, 13), Background);
    EXPECT_EQ(image.pixel(15, 7), Background);
    // Had the second line begun at (5, 10) again, it would reach column 30 only near row 25 and
    // miss this pixel.
    EXPECT_EQ(image.pixel(30, 20), MapColor::Black) << "the second line starts where the first ended";
    EXPECT_EQ(image.pixel(5, 20), Background);
}

TEST(MapSurfaceText, FontHeightIsTheCellHeight)
{
    // No size is set: measuring a text needs a font but no picture.
    MapSurface surface;
    // The heights of the legends and of the title are cells the faces have.
    for (const int height : {10, 12, 16, 20}) {
        surface.SetFontHeight(height);
        EXPECT_EQ(surface.FontHeight(), height);
        EXPECT_EQ(surface.TextBox(0, 0, "LEGENDE").height(), height) << "height " << height;
    }
    // The loop above ended with 20, so that height must survive both refused calls.
    surface.SetFontHeight(0);
    surface.SetFontHeight(-12);
    EXPECT_EQ(surface.FontHeight(), 20) << "a height that is not positive is ignored";
}

TEST(MapSurfaceText, AHeightNoSizeReachesGivesTheNextSmallerCell)
{
    for (const char* face : {"MS Sans Serif", "Timesnewroman"}) {
        MapSurface surface;
        surface.SetFontFace(face);
        int previous = 0;
        // Not every cell height exists in a face. The one chosen may fall short by up to two
        // pixels but may not exceed what was asked: a height of 15 may give 15, 14 or 13. It also
        // may not shrink as the height grows.
        for (int height = 6; height <= 40; ++height) {
            surface.SetFontHeight(height);
            const int cell = surface.TextBox(0, 0, "Lyon").height();
            EXPECT_LE(cell, height) << face << " height " << height;
            EXPECT_GE(cell, previous) << face << " height " << height;
            EXPECT_GE(cell, height - 2) << face << " height " << height;
            previous = cell;
        }
    }
}

// The cell a given pixel size really has, as Qt measures it. The lookup tests use it as their
// reference for PixelSizeForCell.
int CellOf(const std::string& face, int pixelSize)
{
    return QFontMetrics(FontOfPixelSize(face, pixelSize)).height();
}

TEST(MapSurfaceFontLookup, FindsWhatASearchDownFromTwiceTheHeightFinds)
{
    for (const char* face : {"MS Sans Serif", "Timesnewroman"})
        for (int height = 1; height <= 120; ++height) {
            // The plain search that the lookup must agree with: start at twice the height and step
            // down until the cell fits. It ends at 1 even if that cell is still too high, so for a
            // height of 1 it tries 2 and then settles for 1.
            int linear = 2 * height;
            while (linear > 1 && CellOf(face, linear) > height)
                --linear;
            ASSERT_EQ(PixelSizeForCell(face, height), linear) << face << " height " << height;
        }
}

TEST(MapSurfaceFontLookup, HugeHeightsGiveTheLargestRealFontWithoutOverflow)
{
    // Twice 1 << 30 is already 2^31, too much for an int, so the search's starting point cannot
    // simply be doubled for the last two heights.
    for (const char* face : {"MS Sans Serif", "Timesnewroman"})
        for (const int height : {1000, 20000, 1 << 30, INT_MAX}) {
            SCOPED_TRACE(std::string(face) + " height " + std::to_string(height));
            const int size = PixelSizeForCell(face, height);
            EXPECT_LE(CellOf(face, size), height);
            // The next size up must be too large, which makes this one the best fit. At
            // LargestPixelSize the check is left out, because there the limit and not the cell has
            // stopped the search.
            if (size < LargestPixelSize) {
                EXPECT_GT(CellOf(face, size + 1), height);
            }
            // Beyond about 18,000 pixels the metrics break down (a 32-pixel box font, then negative cells).
            EXPECT_GT(CellOf(face, size), std::min(height, 16000) - 2) << "a real font";

            MapSurface surface;
            surface.SetWidth(40);
            surface.SetHeight(40);
            surface.SetFontFace(face);
            surface.SetFontHeight(height);
            // At these heights mere parts of the letters can reach the 40 by 40 surface. The call
            // has to get through, and the box must still report the cell of the font found.
            surface.TextOut(-5, -5, "Lyon");
            EXPECT_EQ(surface.TextBox(0, 0, "Lyon").height(), CellOf(face, size));
        }
}

// A text is drawn by Qt the first time, then from its cached layout: the
// same pixels every time, those of QPainter::drawText.
TEST(MapSurfaceText, ATextDrawnAgainFromItsLayoutHasTheSamePixels)
{
    // Texts no other test draws, so that the first drawing is Qt's own.
    const std::string texts[] = {"Lyon 3x7", "Saint-\xc3\x89tienne 3x7", "AVAWa 3x7", " etc  3x7", "75%>Att.>50% 3x7"};
    for (const char* face : {"MS Sans Serif", "Timesnewroman"})
        for (const int height : {6, 9, 10, 13, 16, 20}) {
            SCOPED_TRACE(std::string(face) + " height " + std::to_string(height));
            // The same lookup the surface is expected to use, so that the reference has the same
            // font and ascent.
            const MapFont font = MapFontFor(face, height);
            QImage reference(220, 30, QImage::Format_RGB32);
            reference.fill(Background);
            {
                // The inner block ends the painter before the image is compared.
                QPainter painter(&reference);
                painter.setFont(font.Font);
                painter.setPen(Qt::black);
                // drawText places the baseline, TextOut the top of the cell. Adding the ascent to
                // 2 makes both start at row 2.
                for (const std::string& text : texts)
                    painter.drawText(QPoint(3, 2 + font.Ascent), QString::fromUtf8(text.c_str()));
            }
            // The first round fills the cache and the next two draw from it. The surface is new in
            // each round, so a layout kept from the round before has to live outside it.
            for (int round = 1; round <= 3; ++round) {
                auto surface = BlankSurface(220, 30);
                surface->SetFontFace(face);
                surface->SetFontHeight(height);
                // The texts lie on top of one another at the same point. A solid brush would paint
                // over those drawn before.
                surface->SetBrushStyle(MapSurface::BrushStyle::Clear);
                for (const std::string& text : texts)
                    surface->TextOut(3, 2, text);
                EXPECT_TRUE(ChangedBox(reference, surface->Image(), reference.rect()).isNull()) << "round " << round;
            }
        }
}

TEST(MapSurfaceText, CellBoxStartsAtThePointAndGrowsWithTheText)
{
    MapSurface surface;
    surface.SetFontHeight(20);
    const QRect one = surface.TextBox(410, 10, "L");
    const QRect word = surface.TextBox(410, 10, "LEGENDE");
    // The point given is the top left of the cell, not the baseline, and the length of the text
    // does not move it.
    EXPECT_EQ(word.topLeft(), QPoint(410, 10));
    EXPECT_GT(word.width(), one.width());
    EXPECT_EQ(surface.TextBox(0, 0, "").width(), 0);
}

TEST(MapSurfaceText, FacesAreSubstitutedByInstalledOnes)
{
    struct FaceCase {
        const char* asked;
        const char* installed;
    };
    // The first face of a pair is what callers ask for, the second what it must resolve to. The
    // last pair is the fallback for an unknown name.
    const FaceCase cases[] = {{"MS Sans Serif", "Liberation Sans"},
                              {"Timesnewroman", "Liberation Serif"},
                              {"No Such Face", "DejaVu Sans"}};
    const std::string text = "Attraction relative (modèle de Huff)";
    for (const FaceCase& c : cases) {
        MapSurface asked;
        asked.SetFontFace(c.asked);
        asked.SetFontHeight(16);
        MapSurface installed;
        installed.SetFontFace(c.installed);
        installed.SetFontHeight(16);
        // Compares measurements rather than font names, which works because the faces give
        // different widths.
        EXPECT_EQ(asked.TextBox(0, 0, text), installed.TextBox(0, 0, text)) << c.asked;
    }
    MapSurface sans;
    sans.SetFontHeight(16);
    MapSurface serif;
    serif.SetFontFace("Timesnewroman");
    serif.SetFontHeight(16);
    // Guards the comparisons above: if one font served for every name, they would pass without
    // proving anything.
    EXPECT_NE(sans.TextBox(0, 0, text).width(), serif.TextBox(0, 0, text).width());
}

struct TextCase {
    const char* name;
    MapSurface::BrushStyle brush;
};

class MapSurfaceTextOut : public testing::TestWithParam<TextCase> {};

TEST_P(MapSurfaceTextOut, DrawsInTheCellAndPaintsItOnlyWithASolidBrush)
{
    auto surface = BlankSurface(200, 40);
    surface->SetBrushColor(MapColor::Silver);
    // Set after the colour, as SetBrushColor would turn the clear style back to solid.
    surface->SetBrushStyle(GetParam().brush);
    surface->SetFontColor(MapColor::Blue);
    surface->SetFontHeight(20);
    surface->TextOut(10, 8, "LEGENDE");

    const QImage& image = surface->Image();
    const QRect cell = surface->TextBox(10, 8, "LEGENDE");
    const QRgb behind = GetParam().brush == MapSurface::BrushStyle::Solid ? MapColor::Silver : Background;
    // Holds for both brushes: neither the letters nor the painted background may leave the box
    // that TextBox announces.
    EXPECT_TRUE(cell.contains(BoundsOfOther(image, Background)));
    EXPECT_GT(CountOfColor(image, MapColor::Blue, cell), 0);
    // The counts add up only if no pixel has an in-between colour, so the letters must be drawn
    // without smoothing.
    EXPECT_EQ(CountOfColor(image, MapColor::Blue, cell) + CountOfColor(image, behind, cell), cell.width() * cell.height())
        << "every pixel of the cell is the text or what lies behind it";
    EXPECT_EQ(image.pixel(cell.topLeft()), behind);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapSurfaceTextOut,
                         testing::Values(TextCase{"SolidBrush", MapSurface::BrushStyle::Solid},
                                         TextCase{"ClearBrush", MapSurface::BrushStyle::Clear}),
                         CaseName());

TEST(MapSurfaceText, Windows1252BytesDrawLikeTheirUtf8)
{
    // The letter ô is the two bytes C3 B4 in UTF-8 and the single byte F4 in Windows-1252. F4
    // followed by "l" is not valid UTF-8, which lets the two be told apart.
    auto utf8 = BlankSurface(100, 20);
    utf8->TextOut(2, 2, "P\xc3\xb4le");
    auto ansi = BlankSurface(100, 20);
    ansi->TextOut(2, 2, "P\xf4le");
    EXPECT_EQ(ansi->TextBox(2, 2, "P\xf4le"), utf8->TextBox(2, 2, "P\xc3\xb4le"));
    EXPECT_TRUE(ansi->Image() == utf8->Image());
}

TEST(MapSurfaceText, ATextFarOffTheSurfaceDrawsNothingAndOneAcrossItsEdgeShowsInPart)
{
    // Points beyond the right, left and bottom, some close to the limits of int. The brush is
    // solid here, so neither the letters nor the cell behind them may appear. A position that
    // wrapped round in the arithmetic could bring them back into view.
    for (const QPoint at : {QPoint(2147483000, 5), QPoint(-2147483000, 5), QPoint(5, 2147483000), QPoint(-300, 5),
                             QPoint((1 << 26) + 10, 2), QPoint(10, (1 << 26) + 2)}) {
        auto surface = BlankSurface(100, 20);
        surface->TextOut(at.x(), at.y(), "Montpellier");
        EXPECT_TRUE(BoundsOfOther(surface->Image(), Background).isNull()) << at.x() << ", " << at.y();
    }
    auto surface = BlankSurface(100, 20);
    const int width = surface->TextBox(0, 0, "Montpellier").width();
    // Half the word hangs over the left edge. The solid brush paints the visible half of the cell,
    // so the painted area must begin at column 0.
    surface->TextOut(-width / 2, 2, "Montpellier");
    EXPECT_EQ(BoundsOfOther(surface->Image(), Background).left(), 0);
}

struct ClippedOperation {
    const char* name;
    // It has to cover the whole surface, otherwise a broken clip could go unnoticed.
    std::function<void(MapSurface&)> draw;  // paints the whole 30 x 30 surface
};

class MapSurfaceClip : public testing::TestWithParam<ClippedOperation> {};

TEST_P(MapSurfaceClip, OnlyPixelsInsideTheLastClipChange)
{
    auto surface = BlankSurface(30, 30);
    surface->SetClip(0, 0, 30, 30);
    // If the two clips were joined, the first would let the whole surface through. The new one has
    // to stand alone.
    surface->SetClip(5, 6, 15, 12);  // replaces the first
    // Pen, brush and font get a colour unlike the background, so whichever of them an operation
    // uses leaves a visible mark.
    surface->SetBrushColor(MapColor::Red);
    surface->SetPenColor(MapColor::Red);
    surface->SetFontColor(MapColor::Red);
    GetParam().draw(*surface);

    const QRect painted = BoundsOfOther(surface->Image(), Background);
    // Without this, an operation that paints nothing would pass the containment check.
    EXPECT_FALSE(painted.isNull());
    EXPECT_TRUE(Box(5, 6, 15, 12).contains(painted)) << testing::PrintToString(painted);
    EXPECT_EQ(surface->Clip(), Box(5, 6, 15, 12));
}

TEST_P(MapSurfaceClip, AnEmptyClipLetsNothingThrough)
{
    auto surface = BlankSurface(30, 30);
    // Left equals right, so this clip has no columns. It must block everything and not be taken
    // for the absence of a clip.
    surface->SetClip(8, 8, 8, 20);
    surface->SetBrushColor(MapColor::Red);
    GetParam().draw(*surface);
    EXPECT_TRUE(BoundsOfOther(surface->Image(), Background).isNull());
}

// The ellipse is a circle of diameter 50 around the middle of the surface. A corner is about 21
// pixels from that middle, less than the radius of 25, so the circle covers the surface
// completely.
INSTANTIATE_TEST_SUITE_P(
    Operations, MapSurfaceClip,
    testing::Values(ClippedOperation{"Rectangle", [](MapSurface& s) { s.Rectangle(0, 0, 30, 30); }},
                    ClippedOperation{"Ellipse", [](MapSurface& s) { s.Ellipse(-10, -10, 40, 40); }},
                    ClippedOperation{"Line",
                                     [](MapSurface& s) {
                                         // With this width a line along row 15 spreads over the
                                         // whole height, so the clip has rows to cut both above
                                         // and below.
                                         s.SetPenWidth(30);
                                         s.MoveTo(0, 15);
                                         s.LineTo(30, 15);
                                     }},
                    ClippedOperation{"Text",
                                     [](MapSurface& s) {
                                         s.SetFontHeight(30);
                                         s.TextOut(0, 0, "MMMMM");
                                     }},
                    ClippedOperation{"FillRect", [](MapSurface& s) { s.FillRect(0, 0, 30, 30, MapColor::Red); }}),
    CaseName());

struct FillCase {
    const char* name;
    int left, top, right, bottom;
    std::optional<QRect> clip;
    // The common part of the box, the surface and the clip, written out by hand rather than
    // computed, so that it does not repeat the code under test.
    std::optional<QRect> filled;  // nothing when no pixel changes
};

class MapSurfaceFillRect : public testing::TestWithParam<FillCase> {};

TEST_P(MapSurfaceFillRect, FillsExactlyTheBoxWithinSurfaceAndClip)
{
    const FillCase& c = GetParam();
    auto surface = BlankSurface(20, 15);
    // The clip is stored as a QRect, whose right and bottom are its last pixels. SetClip takes the
    // ones after them.
    if (c.clip)
        surface->SetClip(c.clip->left(), c.clip->top(), c.clip->right() + 1, c.clip->bottom() + 1);
    // A colour that must not appear: FillRect draws no outline, unlike Rectangle.
    surface->SetPenColor(MapColor::Blue);
    surface->FillRect(c.left, c.top, c.right, c.bottom, MapColor::Green);

    const QImage& image = surface->Image();
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            // A case without a filled box expects the background everywhere, so the optional is
            // tested before it is read.
            const bool inside = c.filled && c.filled->contains(x, y);
            ASSERT_EQ(image.pixel(x, y), inside ? MapColor::Green : Background) << "at " << x << ", " << y;
        }
}

// "PartlyClipped" fills columns and rows 5 to 11 and 4 to 11. The clip keeps columns 3 to 7 and
// rows 2 to 5, which leaves columns 5 to 7 of rows 4 and 5. "WholeIntRange" has sides whose
// difference does not fit an int and must still fill exactly the surface.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapSurfaceFillRect,
    testing::Values(FillCase{"Inside", 2, 3, 7, 9, std::nullopt, Box(2, 3, 7, 9)},
                    FillCase{"OnePixel", 4, 4, 5, 5, std::nullopt, Box(4, 4, 5, 5)},
                    FillCase{"Empty", 4, 4, 4, 9, std::nullopt, std::nullopt},
                    FillCase{"Inverted", 9, 9, 4, 4, std::nullopt, std::nullopt},
                    FillCase{"OverTheEdges", -3, -3, 25, 4, std::nullopt, Box(0, 0, 20, 4)},
                    FillCase{"WholeIntRange", INT_MIN, INT_MIN, INT_MAX, INT_MAX, std::nullopt, Box(0, 0, 20, 15)},
                    FillCase{"Outside", 30, 0, 40, 10, std::nullopt, std::nullopt},
                    FillCase{"Clipped", 0, 0, 20, 15, Box(3, 2, 8, 6), Box(3, 2, 8, 6)},
                    FillCase{"PartlyClipped", 5, 4, 12, 12, Box(3, 2, 8, 6), Box(5, 4, 8, 6)},
                    FillCase{"OutsideTheClip", 10, 10, 12, 12, Box(3, 2, 8, 6), std::nullopt}),
    CaseName());

TEST(MapSurfaceFillRectMixed, MixesWithPainterOperations)
{
    // The painter stays open between operations; the direct fills and the
    // painter's drawing must land on the same picture in their order.
    auto surface = BlankSurface(20, 20);
    surface->SetBrushColor(MapColor::Red);
    surface->Rectangle(0, 0, 10, 10);
    // Overlaps both rectangles: columns and rows 5 to 9 of the one before and 12 to 14 of the one
    // after. Those overlaps tell whether the order was kept.
    surface->FillRect(5, 5, 15, 15, MapColor::Green);
    surface->Rectangle(12, 12, 20, 20);
    const QImage& image = surface->Image();
    EXPECT_EQ(image.pixel(3, 3), MapColor::Red);
    // Pixel (7, 7) was red before the fill, so green shows that the direct fill came on top of the
    // painter's drawing.
    EXPECT_EQ(image.pixel(7, 7), MapColor::Green);
    // Pixel (14, 14) was green before the second rectangle, so red shows that the painter's later
    // drawing was not lost under the fill.
    EXPECT_EQ(image.pixel(14, 14), MapColor::Red);
    EXPECT_EQ(image.pixel(12, 12), MapColor::Black);
}

}  // namespace
