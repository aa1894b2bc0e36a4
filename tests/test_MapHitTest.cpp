// What lies under a pixel of a map, against the pictures the layers draw:
// the unit of a symbol or a label, the cell of the influence areas, the
// potential of a cell, and the marks of a chosen unit.

#include "explore/MapHitTest.h"

#include "carto/InfluenceAreas.h"
#include "carto/MapDrawing.h"
#include "carto/HierarchyLayers.h"
#include "model/Potential.h"
#include "model/util_vorla.h"

#include "LayerTestSupport.h"

#include <vector>

namespace {

class MapHitTest : public LayerTest {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        study.XChosen = study.YChosen = true;
        study.Friction = 2;
        study.AreaPixels = 4;
        // A pole, a relay and two elementary units.
        AddUnit(100, 100, 1000, "PARIS");
        AddUnit(250, 200, 300, "LYON");
        AddUnit(300, 300, 50, "VIENNE");
        AddUnit(60, 320, 20, "ROUEN");
        frame.Pmax = 1000;
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, 0.0, study.Dominant,
                       study.Level, study.IsPole, study.MaxLevel);
        study.ModelDone = true;
    }

    DrawnMap Drawn(const MapLayers& layers)
    {
        surface = DrawMap(layers);
        return CurrentDrawnMap(study, layers);
    }

    QRect MapArea() const { return Box(0, 0, frame.MapWidth, frame.MapHeight); }
    QPoint PixelOf(int unit) const { return *WorldToPixel(frame, study.XCoord[unit], study.YCoord[unit]); }

    /** Checks that every pixel of the symbols' colours on the map around the unit points at it; gives their number. */
    int SymbolPixelsPointingAt(const DrawnMap& map, int unit, const char* name) const
    {
        const QRect around =
            QRect(PixelOf(unit), QSize(1, 1)).adjusted(-30, -30, 30, 30).intersected(MapArea());
        int found = 0;
        for (int x = around.left(); x <= around.right(); ++x) {
            for (int y = around.top(); y <= around.bottom(); ++y) {
                const QRgb colour = Picture().pixel(x, y);
                if (colour == MapColor::Red || colour == MapColor::Yellow ||
                    colour == MapColor::Green) {
                    EXPECT_EQ(UnitAtPixel(map, {x, y}), unit) << name << " at " << x << ", " << y;
                    ++found;
                }
            }
        }
        return found;
    }

    /** The ink of the unit's label: the black right of its place, inside the map's black frame. */
    QRect LabelInkOf(int unit) const
    {
        const QPoint place = PixelOf(unit);
        return BoxOfColor(Picture(), MapColor::Black,
                          QRect(place.x() + 2, place.y() - 15, 120, 30)
                              .intersected(MapArea().adjusted(1, 1, -1, -1)));
    }
};

/** The symbol layers, with the diameter of their largest symbol. */
const struct {
    const char* name;
    MapLayers layers;
    int pixels;
} SymbolLayers[] = {{"masses", {.Masses = true}, 30}, {"levels", {.Levels = true}, 20}};

TEST_F(MapHitTest, FindsTheUnitOfEveryPixelOfItsSymbol)
{
    for (const auto& c : SymbolLayers) {
        frame.Pmaxs = c.pixels;
        const DrawnMap map = Drawn(c.layers);
        for (int unit = 1; unit <= study.UnitCount; ++unit)
            EXPECT_GT(SymbolPixelsPointingAt(map, unit, c.name), 0) << c.name << " unit " << unit;
        EXPECT_EQ(UnitAtPixel(map, {390, 10}), 0) << c.name << ": the background";
        EXPECT_EQ(UnitAtPixel(map, {450, 100}), 0) << c.name << ": the legend";
    }
}

TEST_F(MapHitTest, FindsAUnitAtACornerOfTheFrameUnderThePartOfItsSymbolThatShows)
{
    // The frame is the units' bounding box. A place at Xmax or Ymin is one pixel past the map,
    // on the legend or off the picture: only the symbol's part inside the map shows.
    const int corners[] = {AddUnit(0, 0, 1000, "SO"), AddUnit(400, 0, 500, "SE"),
                           AddUnit(0, 400, 300, "NO"), AddUnit(400, 400, 100, "NE")};
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, 0.0, study.Dominant,
                   study.Level, study.IsPole, study.MaxLevel);
    for (const auto& c : SymbolLayers) {
        frame.Pmaxs = c.pixels;
        const DrawnMap map =
            Drawn({.Masses = c.layers.Masses, .Levels = c.layers.Levels, .Codes = true});
        for (const int unit : corners) {
            const QPoint place = PixelOf(unit);
            SCOPED_TRACE(::testing::Message()
                         << c.name << " at " << place.x() << ", " << place.y());
            EXPECT_GT(SymbolPixelsPointingAt(map, unit, c.name), 0);
            if (!MapArea().contains(place)) {
                EXPECT_EQ(UnitAtPixel(map, place), 0);
            }
            // A label starts right of its unit: those of the western corners show, cut by the map's edge.
            if (study.XCoord[unit] == 0) {
                const QRect ink = LabelInkOf(unit);
                ASSERT_FALSE(ink.isNull());
                EXPECT_EQ(UnitAtPixel(map, ink.center()), unit);
            }
        }
    }
}

TEST_F(MapHitTest, FindsTheUnitOfItsLabelOverTheSymbols)
{
    frame.Pmaxs = 30;
    const DrawnMap map = Drawn({.Masses = true, .Codes = true});
    for (int unit = 1; unit <= study.UnitCount; ++unit) {
        const QRect ink = LabelInkOf(unit);
        ASSERT_FALSE(ink.isNull()) << unit;
        EXPECT_EQ(UnitAtPixel(map, ink.center()), unit);
        EXPECT_EQ(UnitAtPixel(map, ink.topRight() + QPoint(30, 0)), 0);
    }
}

TEST_F(MapHitTest, OnAMapWithoutSymbolsFindsAUnitNearItsPlace)
{
    const DrawnMap map = Drawn({.Links = true});
    EXPECT_EQ(UnitAtPixel(map, PixelOf(2) + QPoint(3, -3)), 2);
    EXPECT_EQ(UnitAtPixel(map, PixelOf(2) + QPoint(8, 0)), 0);
}

/** The interaction functions the areas are drawn under: what lies under a pixel is what the map painted there. */
const struct {
    const char* name;
    Interaction model;
} AreaModels[] = {
    {"power law", PowerLaw(2)},
    {"exponential", {DecayKind::Exponential, 2, 10, 2}},
    {"Pareto", {DecayKind::Pareto, 2, 5, 4}},
};

void UseModel(Study& study, const Interaction& model)
{
    study.Decay = model.Kind;
    study.Friction = model.Friction;
    study.Span = model.Span;
    study.Beta = model.Beta;
}

TEST_F(MapHitTest, TheCellUnderAPixelIsTheOneReillysAreasPaint)
{
    DrawColors(study);  // each unit's areas a colour of their own
    for (const auto& [name, model] : AreaModels) {
        UseModel(study, model);
        const DrawnMap map = Drawn({.ReillyAreas = true});
        UseModel(study,
                 PowerLaw(
                     3));  // the map tells what it was drawn with, whatever the study holds now
        for (int x = 0; x < frame.MapWidth + 20; x += 3) {
            for (int y = 0; y < frame.MapHeight; y += 3) {
                const std::optional<int> unit = ReillyUnitAtPixel(map, {x, y});
                if (x >= frame.MapWidth) {
                    EXPECT_FALSE(unit) << name << ": the legend at " << x << ", " << y;
                    continue;
                }
                const QRgb painted = Picture().pixel(x, y);
                if (!unit || *unit == 0)
                    EXPECT_TRUE(painted == MapColor::Grey || painted == MapColor::Black)
                        << name << " " << x << ", " << y;
                else
                    EXPECT_EQ(painted,
                              qRgb(study.ColorR[*unit], study.ColorG[*unit], study.ColorB[*unit]))
                        << name << " " << x << ", " << y;
            }
        }
    }
}

TEST_F(MapHitTest, TheShareUnderAPixelIsInTheClassHuffsAreasPaint)
{
    study.MinAttraction = 1e-3;
    for (const auto& [name, model] : AreaModels) {
        UseModel(study, model);
        const DrawnMap map = Drawn({.HuffAreas = true});
        UseModel(study, PowerLaw(3));
        const CellGrid grid = GridOfFrame(frame, study.AreaPixels);
        const std::vector<HuffClass> cells =
            HuffCellsUnder(grid, AttractingUnits{study.XCoord, study.YCoord, study.Mass, 4}, model,
                           study.MinAttraction);
        int painted = 0, unpainted = 0;
        for (int x = 0; x < frame.MapWidth; x += 3) {
            for (int y = 0; y < frame.MapHeight; y += 3) {
                const std::optional<QPoint> cell = CellAt(grid, {x, y});
                const std::optional<double> share = HuffShareAtPixel(map, {x, y});
                const HuffClass expected =
                    cell ? cells[(cell->x() - 1) * grid.Rows + cell->y() - 1] : 0;
                EXPECT_EQ(share ? ClassOfShare(*share) : 0, expected)
                    << name << " " << x << ", " << y;
                ++(expected ? painted : unpainted);
            }
        }
        EXPECT_GT(painted, 0) << name;
        EXPECT_GT(unpainted, 0) << name;
    }
}

TEST_F(MapHitTest, ThePotentialUnderAPixelIsThatOfItsCellInTheRaster)
{
    for (const auto& [name, model] : AreaModels) {
        UseModel(study, model);
        const DrawnMap map = Drawn({.Potential = true});
        UseModel(study, PowerLaw(3));  // the map's own function counts, not the study's now
        const CellGrid grid = GridOfFrame(frame, study.AreaPixels);
        const PotentialRaster raster = PotentialCellsReference(
            grid, AttractingUnits{study.XCoord, study.YCoord, study.Mass, 4}, model, ClassChoice{});
        for (int x = 0; x < frame.MapWidth; x += 7)
            for (int y = 0; y < frame.MapHeight; y += 7) {
                const std::optional<QPoint> cell = CellAt(grid, {x, y});
                const std::optional<double> potential = PotentialAtPixel(map, {x, y});
                ASSERT_EQ(potential.has_value(), cell.has_value()) << name << " " << x << ", " << y;
                if (cell) {
                    ASSERT_EQ(*potential, raster.Values[(cell->x() - 1) * grid.Rows + cell->y() - 1])
                        << name << " " << x << ", " << y;
                }
            }
    }
}

TEST_F(MapHitTest, MarksRingTheSymbolAndFollowTheLinksToThePole)
{
    frame.Pmaxs = 20;
    const DrawnMap map = Drawn({.Levels = true});
    ASSERT_EQ(study.Dominant[3], 2);
    ASSERT_EQ(study.Dominant[2], 1);
    const std::optional<UnitMarks> marks = MarksOf(map, 3);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->Centre, PixelOf(3));
    EXPECT_EQ(marks->PathToPole, (std::vector<QPoint>{PixelOf(3), PixelOf(2), PixelOf(1)}));
    EXPECT_GT(marks->RingRadius, 0);
    EXPECT_EQ(MarksOf(map, 1)->PathToPole, std::vector<QPoint>{PixelOf(1)});
    EXPECT_FALSE(MarksOf(map, 0));
    EXPECT_FALSE(MarksOf(map, 5));
}

TEST_F(MapHitTest, AMapKeepsTheHierarchyItWasDrawnWithForItsMarksAndItsSymbols)
{
    frame.Pmaxs = 20;
    const DrawnMap drawn = Drawn({.Levels = true, .Codes = true});
    const std::optional<UnitMarks> marks = MarksOf(drawn, 3);
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->PathToPole, (std::vector<QPoint>{PixelOf(3), PixelOf(2), PixelOf(1)}));
    // The top left corner of the pole's square: inside the square, outside the disc of a level 1.
    const int halfSide = LevelHalfSide(study.Level[1], LevelStep(frame.Pmaxs, study.MaxLevel));
    ASSERT_GT(study.Level[1], 1);
    const QPoint corner = PixelOf(1) - QPoint(halfSide, halfSide);
    ASSERT_EQ(UnitAtPixel(drawn, corner), 1);

    // Computed again with a threshold above every attraction: every unit a pole of level 1.
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, 1e300, study.Dominant, study.Level,
                   study.IsPole, study.MaxLevel);
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        ASSERT_TRUE(study.IsPole[unit] && study.Level[unit] == 1) << unit;
    EXPECT_EQ(MarksOf(drawn, 3)->PathToPole, marks->PathToPole);
    EXPECT_EQ(MarksOf(drawn, 3)->RingRadius, marks->RingRadius);
    EXPECT_EQ(UnitAtPixel(drawn, corner), 1);

    // A map drawn now shows the new hierarchy.
    const DrawnMap now = Drawn({.Levels = true, .Codes = true});
    EXPECT_EQ(MarksOf(now, 3)->PathToPole, std::vector<QPoint>{PixelOf(3)});
    EXPECT_EQ(UnitAtPixel(now, corner), 0);
}

}  // namespace
