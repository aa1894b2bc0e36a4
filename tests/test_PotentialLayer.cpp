// The potential's layer from a grid of values and its breaks: the bands'
// colours and places on the map, the legend of the bounds, the recording.

#include "carto/PotentialLayer.h"

#include "carto/InfluenceAreas.h"
#include "carto/MapPainting.h"

#include "CaseNames.h"
#include "LayerTestSupport.h"

#include <QXmlStreamReader>

namespace {

/** A bound's text at (x, y): the stack writes them 10 pixels apart, closer than TextAt's margin. */
::testing::AssertionResult BoundAt(const MapSurface& surface, int x, int y, const std::string& text)
{
    // Both boxes are bounding boxes of ink: one computed from the font for this text, the other
    // measured from the black pixels inside the text's own box. Looking only inside that box keeps
    // the bounds 10 pixels above and below out of the measurement.
    const QRect expected = InkOfText(surface.FontFace(), surface.FontHeight(), x, y, text);
    const QRect found = BoxOfColor(surface.Image(), MapColor::Black, surface.TextBox(x, y, text));
    // A null expected box would mean there is no ink to look for, and an equally empty find would
    // then match it, so that case counts as a failure.
    if (!expected.isNull() && found == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" at (" << x << ", " << y << ")";
}

// The sum of the three channels, from 0 to 765, which is enough to order shades of one hue.
int Lightness(QRgb color)
{
    return qRed(color) + qGreen(color) + qBlue(color);
}

TEST(PotentialColor, RunsFromPaleToDarkInOneHue)
{
    for (const int classes : {2, 5, 8, 12}) {
        SCOPED_TRACE(classes);
        // Starts at 2 because each class is compared with the one before it, and class numbers run
        // from 1.
        for (int k = 2; k <= classes; ++k) {
            EXPECT_LT(Lightness(PotentialColor(k, classes)), Lightness(PotentialColor(k - 1, classes)));
            const QRgb color = PotentialColor(k, classes);
            EXPECT_TRUE(qRed(color) > qGreen(color) && qGreen(color) > qBlue(color)) << "orange throughout";
        }
        // The two ends of the scale do not depend on the number of classes, so the two-class scale
        // serves as the reference for the others.
        EXPECT_EQ(PotentialColor(1, classes), PotentialColor(1, 2));
        EXPECT_EQ(PotentialColor(classes, classes), PotentialColor(2, 2));
    }
}

struct BoundCase {
    const char* name;
    double value;
    char separator;
    const char* text;
};

class BoundTexts : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundTexts, HaveThreeSignificantDigits)
{
    const BoundCase& c = GetParam();
    // The separator is global state, so it is set just before the call and put back afterwards.
    // EXPECT_EQ does not leave the function on a failure, so the reset runs in that case too.
    TheNumberFormat().DecimalSeparator = c.separator;
    EXPECT_EQ(BoundText(c.value), c.text);
    TheNumberFormat().DecimalSeparator = '.';
}

// Trailing zeros after the separator are dropped: 0.0019999 rounds to 0.00200 and is written
// 0,002. In a plain number the digits past the third become zeros, as in 123000, whereas 1234567
// already takes the E form.
INSTANTIATE_TEST_SUITE_P(
    Potential, BoundTexts,
    ::testing::Values(BoundCase{"Zero", 0, '.', "0"}, BoundCase{"PlainUpTo999999", 123456.7, '.', "123000"},
                      BoundCase{"RoundedUp", 0.0019999, ',', "0,002"}, BoundCase{"Negative", -2.5, ',', "-2,5"},
                      BoundCase{"MillionsInENotation", 1234567, ',', "1,23E6"},
                      BoundCase{"UnitOnASamplePoint", 1e16, '.', "1E16"},
                      BoundCase{"Small", 0.000123, ',', "1,23E-4"}),
    CaseName());

/** A ramp along the columns, v = column (from 0), on the grid of the 400 x 400 map at resolution 8. */
class PotentialBands : public LayerTest {
protected:
    // Draws the ramp with the given breaks, where n + 1 breaks bound n classes. The frame must be
    // fitted before the call, because the grid is derived from it.
    void Draw(const std::vector<double>& breaks)
    {
        grid = GridOfFrame(frame, 8);
        std::vector<double> values;
        // The values go column by column: sample (c, r) is at index c x Rows + r. Swapping the
        // loops would no longer give a ramp from left to right.
        for (int c = 0; c < grid.Columns; ++c)
            for (int r = 0; r < grid.Rows; ++r)
                values.push_back(c);
        DrawPotentialBands(grid, TraceIsobands(grid.Columns, grid.Rows, values, breaks), surface);
    }

    CellGrid grid;
};

TEST_F(PotentialBands, BandsMeetOnTheIsolineBetweenSamples)
{
    Draw({0, 25.25, 50});
    // With 51 columns the ramp runs from 0 to 50, exactly the span of the breaks.
    ASSERT_EQ(grid.Columns, 51);
    // Column 25.25 of the lattice is pixel 8 x 25.75 = 206.
    const QRgb low = PotentialColor(1, 2), high = PotentialColor(2, 2);
    // Column 0 is sampled at pixel 8 x 0.5 = 4 and column 50 at 404, so the bands begin 4 pixels
    // inside the map but reach its far edge at 400.
    EXPECT_EQ(BoxOfColor(Picture(), low, Box(0, 0, 400, 400)), Box(4, 4, 206, 400));
    EXPECT_EQ(BoxOfColor(Picture(), high, Box(0, 0, 400, 400)), Box(206, 4, 400, 400));
    EXPECT_EQ(At(2, 2), MapColor::Grey) << "half a cell in from the frame, as the areas";
    EXPECT_EQ(At(0, 200), MapColor::Black);
    EXPECT_EQ(At(420, 200), MapColor::Silver) << "the bands are clipped to the map";
}

TEST_F(PotentialBands, LegendStacksTheClassesUnderTheTitlesHighestOnTop)
{
    Draw({0, 12.5, 25, 50});
    EXPECT_TRUE(TextAt(*surface, 410, 10 + 250 + 20, "Potentiel "));
    EXPECT_TRUE(TextAt(*surface, 410, 292, "(modèle de Stewart)"));
    // Swatches 10 pixels high from y = 312, outlined in black, sharing their edges.
    EXPECT_EQ(At(420, 317), PotentialColor(3, 3));
    // Swatch centres are 10 pixels apart: 312 + 5 = 317 for the top class, then 327 and 337.
    EXPECT_EQ(At(420, 327), PotentialColor(2, 3));
    EXPECT_EQ(At(420, 337), PotentialColor(1, 3));
    EXPECT_EQ(At(420, 322), MapColor::Black);
    EXPECT_EQ(At(420, 342), MapColor::Black);
    EXPECT_EQ(At(420, 343), MapColor::Silver);
    // Each bound is written 5 pixels above the edge it belongs to: the edges at 312, 322, 332 and
    // 342 give 307, 317, 327 and 337.
    for (const auto& [y, bound] : {std::pair{307, "50"}, {317, "25"}, {327, "12.5"}, {337, "0"}})
        EXPECT_TRUE(BoundAt(*surface, 446, y, bound));
}

TEST_F(PotentialBands, BelowTheMapTheLegendLiesWhereTheAreasBlockDoes)
{
    FitExtent(0, 0, 800, 400);  // a map 400 x 200, the strip below it
    // The positions below hold only for a legend under the map, so the test stops here if the
    // frame put it on the right.
    ASSERT_FALSE(frame.LegendRight);
    Draw({0, 10, 20, 50});
    EXPECT_TRUE(TextAt(*surface, 260, 230, "Potentiel "));
    EXPECT_TRUE(TextAt(*surface, 260, 242, "(modèle de Stewart)"));
    // The whole block is the one of the legend on the right moved by (-150, -50): the top swatch's
    // centre goes from (420, 317) to (270, 267).
    EXPECT_EQ(At(270, 267), PotentialColor(3, 3));
    EXPECT_EQ(At(270, 287), PotentialColor(1, 3));
    EXPECT_TRUE(BoundAt(*surface, 296, 257, "50"));
    EXPECT_TRUE(BoundAt(*surface, 296, 287, "0"));
    // Pixel 50 is column 50 / 8 - 0.5 = 5.75 of the ramp, below the first inner break at 10.
    EXPECT_EQ(At(50, 150), PotentialColor(1, 3)) << "the ramp's lowest class on the left of the map";
}

TEST_F(PotentialBands, ManyClassesShareTheStackAndWriteEveryOtherBound)
{
    std::vector<double> breaks;
    for (int k = 0; k <= 16; ++k)
        breaks.push_back(3 * k);
    Draw(breaks);
    // 80 pixels for 16 classes: swatches of 5, a bound every 10 pixels.
    EXPECT_EQ(At(420, 314), PotentialColor(16, 16));
    // The lowest swatch starts at 312 + 15 x 5 = 387, so 389 is inside it.
    EXPECT_EQ(At(420, 389), PotentialColor(1, 16));
    // The skipped bounds are the odd multiples of 3: 48 is at 307, 45 is left out and 42 is at
    // 317. Seven steps of 6 below 48 give 6 at 307 + 70 = 377.
    EXPECT_TRUE(BoundAt(*surface, 446, 307, "48"));
    EXPECT_TRUE(BoundAt(*surface, 446, 317, "42"));
    EXPECT_TRUE(BoundAt(*surface, 446, 377, "6"));
    EXPECT_TRUE(BoundAt(*surface, 446, 387, "0"));
}

TEST_F(PotentialBands, ThinSwatchesShowTheirColoursAndTheStackStaysInTheStrip)
{
    // Classes of one pixel or less: 41 and 64 of 1 pixel, 255 sharing 80 rows.
    for (const auto& [classes, stack] : {std::pair{41, 41}, {64, 64}, {255, 80}}) {
        SCOPED_TRACE(classes);
        std::vector<double> breaks;
        for (int k = 0; k <= classes; ++k)
            breaks.push_back(k);
        Draw(breaks);
        EXPECT_EQ(At(420, 312), PotentialColor(classes, classes)) << "the highest class on top";
        EXPECT_EQ(At(420, 312 + stack - 1), PotentialColor(1, classes)) << "the lowest at the bottom";
        // The comparison is strict, so two neighbouring rows may not share a colour even where 255
        // classes are squeezed into 80 rows.
        for (int y = 313; y < 312 + stack; ++y)
            ASSERT_GT(Lightness(At(420, y)), Lightness(At(420, y - 1))) << "paler down the stack at " << y;
        EXPECT_EQ(At(409, 312 + stack / 2), MapColor::Black) << "the stack outlined";
        EXPECT_EQ(At(420, 312 + stack), MapColor::Black);
        EXPECT_EQ(At(420, 312 + stack + 1), MapColor::Silver) << "nothing past the stack";
        EXPECT_TRUE(BoundAt(*surface, 446, 307, std::to_string(classes)));
        // The last bound keeps its place 5 pixels above the bottom edge, for instance 312 + 80 - 5
        // = 387 for 255 classes.
        EXPECT_TRUE(BoundAt(*surface, 446, 312 + stack - 5, "0"));
    }
}

TEST_F(PotentialBands, RecordsTheBandsAsPolygonsOfTheLayerPotentiel)
{
    Draw({0, 10, 20, 50});
    const MapRecording& recording = *surface->Recording();
    ASSERT_EQ(recording.Layers.size(), 1u);
    EXPECT_EQ(recording.Layers[0].Name, "potentiel");
    int polygons = 0;
    // Counts only the polygon operations; the layer's other operations add nothing to the sum.
    for (const MapOp& op : recording.Layers[0].Ops)
        polygons += std::holds_alternative<PolygonOp>(op);
    EXPECT_EQ(polygons, 3);

    // In SVG each band is one path of the group, never an image.
    QXmlStreamReader reader(SvgDocument(recording));
    int paths = 0, images = 0;
    bool inGroup = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // Only a group with an id changes the flag, so paths in a nested group without one still
        // count as part of the layer around it.
        if (reader.name() == u"g" && reader.attributes().hasAttribute("id"))
            inGroup = reader.attributes().value("id") == u"potentiel";
        paths += inGroup && reader.name() == u"path";
        images += reader.name() == u"image";
    }
    EXPECT_EQ(images, 0);
    EXPECT_GE(paths, 3 + 3) << "three bands and three swatches";

    // The larger picture is smooth, the same colours in the same places.
    const QImage larger = ScaledPicture(recording, 4);
    // Both samples lie well inside a band, where smoothing at the edges cannot reach: pixel 100 is
    // column 12, in the class from 10 to 20, and pixel 300 is column 37, in the class from 20 to
    // 50.
    EXPECT_EQ(larger.pixel(4 * 100, 4 * 200), Picture().pixel(100, 200));
    EXPECT_EQ(larger.pixel(4 * 300, 4 * 200), Picture().pixel(300, 200));
}

}  // namespace
