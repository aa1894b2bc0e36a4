// The levels layer (symbols by level and type, its two-block legend) and
// the links layer (lines as wide as the dominated unit's level, its legend).

#include "carto/HierarchyLayers.h"

#include "CaseNames.h"
#include "LayerTestSupport.h"

#include <string>
#include <vector>

namespace {

// Checks the drawing of hierarchy symbols and dominance links by reading pixels back from the
// painted surface. A test places units with AddCentre where it needs them, draws one layer through
// Levels or Links, then compares texts, colour boxes and changed regions with positions worked out
// by hand. SetUp leaves a 400 x 400 map with the legend to its right and keeps a snapshot in
// before, which Changed measures against. Calling FitExtent and StartMap again makes that snapshot
// stale, so the tests that do so look only at colours and texts.
class HierarchyLayer : public LayerTest {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        frame.Pmaxs = 20;
        study.MaxLevel = 3;
        StartMap();
        // copy() detaches the snapshot, so later drawing cannot alter it. It is taken after
        // StartMap, so that whatever starting the map paints does not count as a change.
        before = Picture().copy();
    }

    // Returns the new unit's index, which later calls pass as dominant, so a leader is added
    // before the units under it. A dominant of 0 is replaced by the unit's own index.
    int AddCentre(double x, double y, int level, bool isPole, int dominant = 0)
    {
        const int i = AddUnit(x, y);
        study.Level[i] = level;
        study.IsPole[i] = isPole;
        study.Dominant[i] = dominant == 0 ? i : dominant;
        return i;
    }
    void Levels() { DrawLevels(study.XCoord, study.YCoord, study.Level, study.IsPole, surface); }
    void Links() { DrawLinks(study.XCoord, study.YCoord, study.Dominant, study.Level, surface); }

    QRect Changed(const QRect& region) const { return ChangedBox(before, Picture(), region); }
    QRect MapArea() const { return Box(0, 0, frame.MapWidth, frame.MapHeight); }

    /** The run of maroon pixels from the symbol's left edge, along its middle row. */
    int OutlineWidth(const QRect& symbol) const
    {
        const int y = symbol.center().y();
        // Starts two pixels early because a 2-pixel outline begins one pixel left of the box. If
        // the row holds no maroon, this scan ends at the right edge and the width comes out as 0.
        int x = symbol.left() - 2;
        while (x < symbol.right() && At(x, y) != MapColor::Maroon)
            ++x;
        int width = 0;
        while (x + width < symbol.right() && At(x + width, y) == MapColor::Maroon)
            ++width;
        return width;
    }

    /** Checks a symbol: filled with the colour inside, outlined in maroon. */
    void ExpectSymbol(const QRect& symbol, QRgb fill, int outline) const
    {
        EXPECT_EQ(At(symbol.center().x(), symbol.center().y()), fill);
        EXPECT_EQ(OutlineWidth(symbol), outline);
        // Qt centres a 2-pixel outline on the box's edge: one pixel spreads out left and up.
        const int spread = outline - 1;
        const QRect drawn = symbol.adjusted(-spread, -spread, 0, 0);
        // The search is confined to drawn, so equality means that maroon touches all four of its
        // sides. For the pole case, Box(190, 190, 210, 210) with outline 2 becomes Box(189, 189,
        // 210, 210).
        EXPECT_EQ(BoxOfColor(Picture(), MapColor::Maroon, drawn), drawn);
    }

    QImage before;
};

struct SymbolCase {
    const char* name;
    int level;
    bool isPole;
    // Right and bottom bounds are exclusive: 190 to 210 is 20 pixels, the full Pmaxs at the
    // highest level, against 14 at level 2 and 10 at level 1.
    QRect symbol;  // of a unit at (200, 200), Pmaxs 20, MaxLevel 3
    bool circle;
    QRgb fill;
    int outline;
};

class LevelSymbol : public HierarchyLayer, public ::testing::WithParamInterface<SymbolCase> {};

TEST_P(LevelSymbol, ShapeFillAndOutlineTellLevelAndType)
{
    const SymbolCase& c = GetParam();
    AddCentre(200, 200, c.level, c.isPole);
    Levels();
    ExpectSymbol(c.symbol, c.fill, c.outline);
    // A circle leaves the corners of its box; a square fills them.
    const QPoint corner = c.symbol.topLeft();
    EXPECT_EQ(At(corner.x(), corner.y()) == before.pixel(corner), c.circle);
}

// The second case sets isPole at level 1 and still expects the green circle: level 1 outweighs the
// pole flag.
INSTANTIATE_TEST_SUITE_P(
    Types, LevelSymbol,
    ::testing::Values(
        SymbolCase{"ElementaryGreenCircle", 1, false, Box(195, 195, 205, 205), true, MapColor::Green, 1},
        SymbolCase{"PoleOfLevel1IsElementary", 1, true, Box(195, 195, 205, 205), true, MapColor::Green, 1},
        SymbolCase{"RelayYellowSquare", 2, false, Box(193, 193, 207, 207), false, MapColor::Yellow, 1},
        SymbolCase{"PoleRedSquareTwoPixelOutline", 3, true, Box(190, 190, 210, 210), false, MapColor::Red, 2}),
    CaseName());

TEST_F(HierarchyLayer, LevelsLegendOfTheWorkedExample)
{
    for (const bool legendRight : {true, false}) {
        SCOPED_TRACE(legendRight ? "right" : "below");
        if (!legendRight) {
            FitExtent(0, 0, 1000, 500);  // map 400 x 200: everything 400 left and 200 down
            StartMap();
        }
        Levels();
        // One table of positions serves both layouts: the heading at (410, 30) is looked for at
        // (10, 230) when the legend lies below.
        const QPoint shift = legendRight ? QPoint(0, 0) : QPoint(-400, 200);
        const auto at = [&](const QRect& box) { return box.translated(shift); };
        const auto text = [&](int x, int y, const std::string& label) {
            return TextAt(*surface, x + shift.x(), y + shift.y(), label);
        };
        // Block 1: outlines on the silver strip.
        EXPECT_TRUE(text(410, 30, "Niveau des centres"));
        // The samples for levels 3, 2 and 1 are 20, 12 and 8 pixels wide, all centred on x = 435.
        // The lower two are narrower than the symbols of those levels on the map.
        ExpectSymbol(at(Box(425, 45, 445, 65)), MapColor::Silver, 1);
        ExpectSymbol(at(Box(429, 66, 441, 78)), MapColor::Silver, 1);
        ExpectSymbol(at(Box(431, 79, 439, 87)), MapColor::Silver, 1);
        EXPECT_TRUE(text(450, 50, "3"));
        EXPECT_TRUE(text(450, 67, "2"));
        EXPECT_TRUE(text(450, 78, "1"));
        // Block 2: the filled types.
        EXPECT_TRUE(text(410, 94, "Type de centre"));
        ExpectSymbol(at(Box(429, 111, 441, 123)), MapColor::Red, 2);
        ExpectSymbol(at(Box(429, 125, 441, 137)), MapColor::Yellow, 1);
        ExpectSymbol(at(Box(431, 141, 439, 149)), MapColor::Green, 1);
        EXPECT_TRUE(text(450, 112, "Pôle"));
        EXPECT_TRUE(text(450, 126, "relais"));
        EXPECT_TRUE(text(450, 140, "élémentaire"));
        // The clip must cover the whole surface again once the layer is done, or whatever is drawn
        // next would be cut off.
        EXPECT_EQ(surface->Clip(), Box(0, 0, surface->Width(), surface->Height()));
    }
}

TEST_F(HierarchyLayer, LevelsWithNoUnitsDrawOnlyTheLegend)
{
    Levels();
    EXPECT_TRUE(Changed(MapArea()).isNull());
    EXPECT_FALSE(Changed(LegendStripRect(frame)).isNull());
}

TEST_F(HierarchyLayer, SymbolsAreClippedToTheMap)
{
    AddCentre(396, 100, 3, true);   // at (396, 300), reaching past the right edge
    AddCentre(-1e12, 0, 3, true);   // beyond the pixel range: skipped
    Levels();
    // The box spans x 386 to 406 and y 290 to 310. The 2-pixel outline moves the left and top to
    // 385 and 289, and the map's edge cuts the right side at 400.
    EXPECT_EQ(Changed(Box(0, 250, 400, 350)), Box(385, 289, 400, 310));
    // Starting at y = 250 keeps the region below the levels legend, whose own pixels would
    // otherwise count as changes.
    EXPECT_TRUE(Changed(Box(400, 250, 550, 400)).isNull());
}

// One legend row: y is the height of the sample line, and width is both its thickness and the
// lower of the two levels named in text.
struct LinkRow {
    int y, width;
    std::string text;
};

struct LinksLegendCase {
    const char* name;
    int maxLevel;
    std::vector<LinkRow> rows;  // legend to the right of a 400-wide map
    bool ellipsis;
};

class LinksLegend : public HierarchyLayer, public ::testing::WithParamInterface<LinksLegendCase> {};

TEST_P(LinksLegend, SampleLinesAsWideAsTheirLevel)
{
    const LinksLegendCase& c = GetParam();
    study.MaxLevel = c.maxLevel;
    Links();
    EXPECT_TRUE(TextAt(*surface, 410, 150, "Relation entre "));
    EXPECT_TRUE(TextAt(*surface, 410, 162, "centres de niveaux :"));
    for (const LinkRow& row : c.rows) {
        // Rows stand at least 20 pixels apart, so a band of 9 pixels either side holds this line
        // and none of its neighbours.
        SCOPED_TRACE(row.text);
        // From x = 410 to 450 at the row's height, the line's ends as the library draws them.
        const QRect line = BoxOfColor(Picture(), MapColor::Blue, Box(400, row.y - 9, 550, row.y + 9));
        EXPECT_EQ(line.height(), row.width);
        EXPECT_TRUE(line.top() <= row.y && row.y <= line.bottom());
        // The tolerance at the ends grows with the width: at width 1 the left end must be exactly
        // 410 and the right end within 1 of 450, while at width 6 each may be off by 3.
        EXPECT_NEAR(line.left(), 410, row.width / 2);
        EXPECT_NEAR(line.right(), 450, (row.width + 1) / 2);
        EXPECT_TRUE(TextAt(*surface, 460, row.y - 5, row.text));
    }
    // No line below the last row.
    const int below = c.rows.empty() ? 175 : c.rows.back().y + c.rows.back().width;
    EXPECT_TRUE(BoxOfColor(Picture(), MapColor::Blue, Box(400, below, 550, 400)).isNull());
    if (c.ellipsis) {
        // The ellipsis stands where the third row's text would, 5 pixels above y = 232.
        EXPECT_TRUE(TextAt(*surface, 460, 227, " ... "));
    }
    EXPECT_EQ(surface->Clip(), Box(0, 0, 550, 400));
}

// Up to MaxLevel 5 each pair of neighbouring levels has its row, every 20 pixels from y = 192. At
// 6 and 7 only the first two pairs and the last remain, with the last at y = 252, so the block
// grows no taller.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinksLegend,
    ::testing::Values(
        LinksLegendCase{"MaxLevel1NoRow", 1, {}, false},
        LinksLegendCase{"MaxLevel2OneRow", 2, {{192, 1, "1 et 2"}}, false},
        LinksLegendCase{"MaxLevel3", 3, {{192, 1, "1 et 2"}, {212, 2, "2 et 3"}}, false},
        LinksLegendCase{"MaxLevel5FourRows", 5,
                        {{192, 1, "1 et 2"}, {212, 2, "2 et 3"}, {232, 3, "3 et 4"}, {252, 4, "4 et 5"}},
                        false},
        LinksLegendCase{"MaxLevel6Ellipsis", 6, {{192, 1, "1 et 2"}, {212, 2, "2 et 3"}, {252, 5, "5 et 6"}},
                        true},
        LinksLegendCase{"MaxLevel7Ellipsis", 7, {{192, 1, "1 et 2"}, {212, 2, "2 et 3"}, {252, 6, "6 et 7"}},
                        true}),
    CaseName());

TEST_F(HierarchyLayer, LinksLegendBelowTheMapStandsBesideTheOtherBlocks)
{
    FitExtent(0, 0, 1000, 500);  // map 400 x 200
    study.MaxLevel = 7;
    StartMap();
    Links();
    // This block moves by (-280, +80), not by the (-400, +200) of the levels legend: the heading
    // goes from (410, 150) to (130, 230) and the last line from y = 252 to 332.
    EXPECT_TRUE(TextAt(*surface, 130, 230, "Relation entre "));
    EXPECT_TRUE(TextAt(*surface, 180, 327, "6 et 7"));
    const QRect lastLine = BoxOfColor(Picture(), MapColor::Blue, Box(0, 320, 400, 350));
    EXPECT_EQ(lastLine.height(), 6);
    EXPECT_TRUE(lastLine.top() <= 332 && 332 <= lastLine.bottom());
}

TEST_F(HierarchyLayer, LinkIsAsWideAsTheDominatedUnitsLevel)
{
    // Pixels (300, 100), (100, 100) and (300, 300).
    const int top = AddCentre(300, 300, 4, true);
    // This unit has level 3 and its dominant level 4, so a width of 3 shows that the dominated end
    // decides.
    AddCentre(100, 300, 3, false, top);
    AddCentre(300, 100, 1, false, top);
    Links();
    // The region leaves out 20 pixels at each end of the link, away from the line's ends and the
    // second link, so the line must cross all 160 pixels of it.
    const QRect wide = BoxOfColor(Picture(), MapColor::Blue, Box(120, 80, 280, 120));
    EXPECT_EQ(wide.height(), 3);
    EXPECT_EQ(wide.width(), 160);
    EXPECT_TRUE(wide.top() <= 100 && 100 <= wide.bottom());
    // The level-1 link from below is 1 pixel wide.
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Blue, Box(280, 150, 320, 250)), Box(300, 150, 301, 250));
}

TEST_F(HierarchyLayer, LinksSkipSelfAndInvalidDominants)
{
    AddCentre(100, 100, 2, true);      // dominates itself
    AddCentre(200, 200, 2, false, 0);  // itself too (0 stands for itself in AddCentre)
    // Written directly, because AddCentre would turn 0 into the unit itself.
    study.Dominant[2] = 0;             // names no unit
    AddCentre(300, 300, 2, false, 7);  // beyond UnitCount
    Links();
    EXPECT_TRUE(Changed(MapArea()).isNull());
}

TEST_F(HierarchyLayer, LinksAreClippedToTheMap)
{
    const int outside = AddCentre(700, 100, 2, true);  // x = 700 lies off the 400-wide map
    AddCentre(300, 100, 1, false, outside);
    Links();
    // The dominant maps to (700, 300), so the link leaves (300, 300) towards it and stops at x =
    // 400. With MaxLevel 3 the legend's lowest line is at y = 212, above this region.
    EXPECT_EQ(BoxOfColor(Picture(), MapColor::Blue, Box(0, 250, 550, 350)), Box(300, 300, 400, 301));
    EXPECT_TRUE(Changed(Box(400, 260, 550, 400)).isNull());
}

TEST_F(HierarchyLayer, LinksWithNoUnitsDrawOnlyTheLegend)
{
    Links();
    EXPECT_TRUE(Changed(MapArea()).isNull());
    EXPECT_FALSE(Changed(LegendStripRect(frame)).isNull());
}

}  // namespace
