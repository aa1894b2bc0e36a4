// What lies under a pixel of a map, against the pictures the layers draw:
// the unit of a symbol or a label, the cell of the influence areas, and the
// marks of a chosen unit.

#include "explore/MapHitTest.h"

#include "carto/InfluenceAreas.h"
#include "carto/MapDrawing.h"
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

    MapView Drawn(const MapLayers& layers)
    {
        surface = DrawMap(layers);
        return CurrentMapView(study, layers);
    }

    QRect MapArea() const { return Box(0, 0, frame.MapWidth, frame.MapHeight); }
    QPoint PixelOf(int unit) const { return *WorldToPixel(frame, study.XCoord[unit], study.YCoord[unit]); }
};

TEST_F(MapHitTest, FindsTheUnitOfEveryPixelOfItsSymbol)
{
    struct Case {
        const char* name;
        MapLayers layers;
        int pixels;
    };
    for (const Case& c : {Case{"masses", {.Masses = true}, 30}, Case{"levels", {.Levels = true}, 20}}) {
        frame.Pmaxs = c.pixels;
        const MapView view = Drawn(c.layers);
        for (int unit = 1; unit <= study.UnitCount; ++unit) {
            // Every pixel the layer painted around the unit, fill or outline, points at it.
            const QRect around = QRect(PixelOf(unit), QSize(1, 1)).adjusted(-30, -30, 30, 30);
            int found = 0;
            for (int x = around.left(); x <= around.right(); ++x) {
                for (int y = around.top(); y <= around.bottom(); ++y) {
                    const QRgb colour = Picture().pixel(x, y);
                    const bool symbol = colour == MapColor::Red || colour == MapColor::Yellow ||
                                        colour == MapColor::Green;
                    if (symbol) {
                        EXPECT_EQ(UnitAtPixel(study, view, {x, y}), unit) << c.name << " at " << x << ", " << y;
                        ++found;
                    }
                }
            }
            EXPECT_GT(found, 0) << c.name << " unit " << unit;
        }
        EXPECT_EQ(UnitAtPixel(study, view, {390, 10}), 0) << c.name << ": the background";
        EXPECT_EQ(UnitAtPixel(study, view, {450, 100}), 0) << c.name << ": the legend";
    }
}

TEST_F(MapHitTest, FindsTheUnitOfItsLabelOverTheSymbols)
{
    frame.Pmaxs = 30;
    const MapView view = Drawn({.Masses = true, .Codes = true});
    for (int unit = 1; unit <= study.UnitCount; ++unit) {
        // The label's black ink, right of the unit's place, inside the map's black frame.
        const QPoint place = PixelOf(unit);
        const QRect inside = MapArea().adjusted(1, 1, -1, -1);
        const QRect ink = BoxOfColor(Picture(), MapColor::Black,
                                     QRect(place.x() + 2, place.y() - 15, 120, 30).intersected(inside));
        ASSERT_FALSE(ink.isNull()) << unit;
        EXPECT_EQ(UnitAtPixel(study, view, ink.center()), unit);
        EXPECT_EQ(UnitAtPixel(study, view, ink.topRight() + QPoint(30, 0)), 0);
    }
}

TEST_F(MapHitTest, OnAMapWithoutSymbolsFindsAUnitNearItsPlace)
{
    const MapView view = Drawn({.Links = true});
    EXPECT_EQ(UnitAtPixel(study, view, PixelOf(2) + QPoint(3, -3)), 2);
    EXPECT_EQ(UnitAtPixel(study, view, PixelOf(2) + QPoint(8, 0)), 0);
}

TEST_F(MapHitTest, TheCellUnderAPixelIsTheOneReillysAreasPaint)
{
    const MapView view = Drawn({.ReillyAreas = true});
    for (int x = 0; x < frame.MapWidth + 20; x += 3) {
        for (int y = 0; y < frame.MapHeight; y += 3) {
            const std::optional<int> unit = ReillyUnitAtPixel(study, view, {x, y});
            if (x >= frame.MapWidth) {
                EXPECT_FALSE(unit) << "the legend at " << x << ", " << y;
                continue;
            }
            const QRgb painted = Picture().pixel(x, y);
            if (!unit || *unit == 0)
                EXPECT_TRUE(painted == MapColor::Grey || painted == MapColor::Black) << x << ", " << y;
            else
                EXPECT_EQ(painted, qRgb(study.ColorR[*unit], study.ColorG[*unit], study.ColorB[*unit]))
                    << x << ", " << y;
        }
    }
}

TEST_F(MapHitTest, TheShareUnderAPixelIsInTheClassHuffsAreasPaint)
{
    study.MinAttraction = 1e-3;
    const MapView view = Drawn({.HuffAreas = true});
    const CellGrid grid = GridOfFrame(frame, study.AreaPixels);
    const std::vector<HuffClass> cells = HuffCells(grid, AttractingUnits{study.XCoord, study.YCoord, study.Mass, 4},
                                                   study.Friction, study.MinAttraction);
    int painted = 0, unpainted = 0;
    for (int x = 0; x < frame.MapWidth; x += 3) {
        for (int y = 0; y < frame.MapHeight; y += 3) {
            const std::optional<QPoint> cell = CellAt(grid, {x, y});
            const std::optional<double> share = HuffShareAtPixel(study, view, {x, y});
            const HuffClass expected = cell ? cells[(cell->x() - 1) * grid.Rows + cell->y() - 1] : 0;
            EXPECT_EQ(share ? ClassOfShare(*share) : 0, expected) << x << ", " << y;
            ++(expected ? painted : unpainted);
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_GT(unpainted, 0);
}

TEST_F(MapHitTest, MarksRingTheSymbolAndFollowTheLinksToThePole)
{
    frame.Pmaxs = 20;
    const MapView view = Drawn({.Levels = true});
    ASSERT_EQ(study.Dominant[3], 2);
    ASSERT_EQ(study.Dominant[2], 1);
    const std::optional<UnitMarks> marks = MarksOf(study, view, 3);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->Centre, PixelOf(3));
    EXPECT_EQ(marks->PathToPole, (std::vector<QPoint>{PixelOf(3), PixelOf(2), PixelOf(1)}));
    EXPECT_GT(marks->RingRadius, 0);
    EXPECT_EQ(MarksOf(study, view, 1)->PathToPole, std::vector<QPoint>{PixelOf(1)});
    EXPECT_FALSE(MarksOf(study, view, 0));
    EXPECT_FALSE(MarksOf(study, view, 5));
}

}  // namespace
