// The map window and the map command "Carte" > "Tracer", driven through the
// real main window offscreen.

#include "CaseNames.h"
#include "MainWindowTesting.h"

#include "carto/CentreSymbols.h"
#include "carto/HierarchyLayers.h"
#include "carto/InfluenceAreas.h"
#include "main/mdimap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// The RGB32 format has no alpha channel to vary, so a pixel read back compares equal to the qRgb
// value it was filled with.
QImage Filled(QSize size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

}  // namespace

TEST(MapWindow, StartsEmptyWithItsDesignCaptionAndSize)
{
    Tmap map;
    EXPECT_EQ(map.windowTitle(), "map");
    EXPECT_EQ(map.size(), QSize(536, 348));
    EXPECT_TRUE(map.Picture().isNull());
    auto* image = &FindControl(map, Map::Image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(536, 348));
}

// QImage shares its pixels between copies until one is written to, so the source is painted black
// after the hand-over. Pixel (5, 5) must still read 10, 20, 30, which shows that later changes by
// the caller do not reach the window.
TEST(MapWindow, ShowsACopyOfThePictureAtItsOwnSize)
{
    Tmap map;
    QImage picture = Filled({300, 200}, qRgb(10, 20, 30));
    map.SetPicture(picture);
    picture.fill(qRgb(0, 0, 0));
    EXPECT_EQ(map.Picture().size(), QSize(300, 200));
    EXPECT_EQ(map.Picture().pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_EQ(map.size(), QSize(300, 200));
    // Equal minimum and maximum sizes mean the user cannot resize the window away from its 300 by
    // 200 picture.
    EXPECT_EQ(map.minimumSize(), map.maximumSize());
    EXPECT_EQ(FindControl(map, Map::Image).size(), QSize(300, 200));
}

// The cases cover a whole number without decimals (2), a comma as separator (4.99 gives "4,99")
// and a value small enough to switch to exponent form (1e-20 gives "1E-20").
TEST(MapWindowCaption, GivesFrictionAndMinimumAttractionInTheGeneralFormat)
{
    struct Case {
        double friction;
        double minAttraction;
        char separator;
        const char* caption;
    };
    const Case cases[] = {
        {2, 0, '.', "MODELE DE REILLY : frein dist=2/ att. mini.= 0"},
        {4.99, 0.5, ',', "MODELE DE REILLY : frein dist=4,99/ att. mini.= 0,5"},
        {1.5, 1e-20, '.', "MODELE DE REILLY : frein dist=1.5/ att. mini.= 1E-20"},
    };
    for (const Case& c : cases) {
        TheNumberFormat().DecimalSeparator = c.separator;
        EXPECT_EQ(MapCaption(c.friction, c.minAttraction), c.caption);
    }
    // The number format is global, so the point is put back for the tests that run afterwards. The
    // loop uses only EXPECT checks, so this line is reached even when a caption is wrong.
    TheNumberFormat().DecimalSeparator = '.';
}

// Fixture that recognises map windows by the type of their inner widget, so other windows open in
// the area are not counted.
class MapCommand : public MainWindowTest {
protected:
    // The area lists its windows in creation order by default, which is why the last entry stands
    // for the newest map.
    QList<QMdiSubWindow*> MapWindows() const
    {
        QList<QMdiSubWindow*> maps;
        for (QMdiSubWindow* window : window->findChild<QMdiArea*>()->subWindowList())
            if (qobject_cast<Tmap*>(window->widget()))
                maps.append(window);
        return maps;
    }

    // Returns null when no map is open.
    Tmap* LastMap() const
    {
        const auto maps = MapWindows();
        return maps.isEmpty() ? nullptr : qobject_cast<Tmap*>(maps.back()->widget());
    }

    // A failed ASSERT here leaves only this helper, not the test that called it. The visibility
    // check tells an opened but empty map from one that was never shown.
    void ExpectEmptyMapWindow() const
    {
        Tmap* map = LastMap();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->windowTitle(), "map");
        EXPECT_EQ(map->size(), QSize(536, 348));
        EXPECT_TRUE(map->Picture().isNull());
        EXPECT_TRUE(MapWindows().back()->isVisible());
    }

    void ChooseNoLayer() const { Find(Panel::Cart_Centres)->setChecked(false); }
};

TEST_F(MapCommand, WithNoTableOpensAnEmptyMapWindowAndDrawsTheColours)
{
    Trigger(Menu::Tracer);
    EXPECT_EQ(MapWindows().size(), 1);
    ExpectEmptyMapWindow();
    EXPECT_TRUE(TheStudy().ColorsMade);
    EXPECT_TRUE(messages.empty());
}

// X without Y is not enough to draw, yet the missing masses and codes are still filled in: unit 3
// gets mass 1 and code "3".
TEST_F(MapCommand, WithOnlyXChosenFillsTheDefaultsAndStaysEmpty)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Trigger(Menu::Tracer);
    ExpectEmptyMapWindow();
    const Study& study = TheStudy();
    for (int unit = 1; unit <= 4; ++unit) {
        EXPECT_EQ(study.Mass[unit], 1.0) << unit;
        EXPECT_EQ(study.Codes[unit], IntToStr(unit)) << unit;
    }
    EXPECT_EQ(TheMapFrame().Pmax, 1.0);
    // The defaults must not count as a choice of column, so both flags stay false.
    EXPECT_FALSE(study.MassChosen);
    EXPECT_FALSE(study.CodesChosen);
}

// Unit 2 tells the two sources apart: the table gives "B" and 50, where the defaults would give
// "2" and 1.
TEST_F(MapCommand, ChosenColumnsAreNotOverwrittenByTheDefaults)
{
    ConfirmTable(Places());
    Pick(Panel::Selectcode, Code);
    Pick(Panel::SelectP, P);
    Trigger(Menu::Tracer);
    EXPECT_EQ(TheStudy().Codes[2], "B");
    EXPECT_EQ(TheStudy().Mass[2], 50.0);
    EXPECT_EQ(TheMapFrame().Pmax, 100.0);
}

TEST_F(MapCommand, WithNoLayerShowsTheBareNewMapWithTheModelCaption)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    ChooseNoLayer();
    // The generator is copied before the command and restored before NewMap, so both drawings
    // start from the same random state. Without this the images could differ although the code is
    // right.
    const RandomSource before = TheStudy().Random;
    Trigger(Menu::Tracer);
    ASSERT_TRUE(messages.empty());

    TheStudy().Random = before;
    std::unique_ptr<MapSurface> expected;
    NewMap(expected);
    Tmap* map = LastMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Picture(), expected->Image());
    EXPECT_EQ(map->size(), expected->Image().size());
    EXPECT_EQ(map->windowTitle(), "MODELE DE REILLY : frein dist=2/ att. mini.= 0");
    QMdiSubWindow* frame = MapWindows().back();
    // The frame is locked to its size hint as well, and is larger than the map both ways because
    // it also holds the border and title bar.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_EQ(frame->size(), frame->sizeHint());
    EXPECT_GT(frame->width(), map->width());
    EXPECT_GT(frame->height(), map->height());
    EXPECT_EQ(window->findChild<QMdiArea*>()->activeSubWindow(), frame);
}

// P is picked first so that real masses are already stored. Unit 2 must go from 50 to 1, which
// shows that the flag decides, not whether values are present.
TEST_F(MapCommand, WithNoMassColumnGivesEveryUnitMassOne)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    Pick(Panel::SelectP, P);
    TheStudy().MassChosen = false;  // as after a new table whose P column is not chosen yet
    Trigger(Menu::Tracer);
    ASSERT_TRUE(messages.empty());
    for (int unit = 1; unit <= 4; ++unit)
        EXPECT_EQ(TheStudy().Mass[unit], 1.0) << unit;
    EXPECT_EQ(TheMapFrame().Pmax, 1.0);
    EXPECT_FALSE(LastMap()->Picture().isNull());
}

TEST_F(MapCommand, LayerErrorLeavesTheWindowEmptyAndKeepsTheDefaults)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    Pick(Panel::SelectP, Negative);  // every mass negative: Pmax < 0
    // Cleared so that finding it true afterwards proves the colours were made by this command,
    // even though drawing a layer then failed.
    TheStudy().ColorsMade = false;
    Trigger(Menu::Tracer);
    EXPECT_EQ(messages, std::vector<std::string>{"Opération en virgule flottante incorrecte."});
    ExpectEmptyMapWindow();
    EXPECT_TRUE(TheStudy().ColorsMade);
    // No code column was picked, so unit 3 has its number as code, while its mass of -7 comes from
    // the chosen column and is kept.
    EXPECT_EQ(TheStudy().Codes[3], "3");
    EXPECT_EQ(TheStudy().Mass[3], -7.0);
}

TEST_F(MapCommand, TwoMapsInARowEachKeepTheirOwnParameters)
{
    ChooseCoordinatesAndMasses();
    Trigger(Menu::Tracer);
    const QImage first = LastMap()->Picture();
    // The typed value is applied by the click that follows, and the colours are changed too. The
    // first map must keep both its caption with 2 and its pixels.
    Type(Panel::EditReilly, "3");
    Click(Panel::ModifModele);
    Click(Panel::Randomcolor);
    Trigger(Menu::Tracer);
    const auto maps = MapWindows();
    // Must stop the test on failure, since maps[0] is read next.
    ASSERT_EQ(maps.size(), 2);
    auto* firstMap = qobject_cast<Tmap*>(maps[0]->widget());
    EXPECT_EQ(firstMap->windowTitle(), "MODELE DE REILLY : frein dist=2/ att. mini.= 0");
    EXPECT_EQ(firstMap->Picture(), first);
    EXPECT_EQ(LastMap()->windowTitle(), "MODELE DE REILLY : frein dist=3/ att. mini.= 0");
}

TEST_F(MapCommand, AMapGrownToItsPictureStaysInsideTheArea)
{
    // The area places a new window at its design size, below the first map
    // here; the picture then makes it taller than the room left there.
    window->resize(800, 900);
    ChooseCoordinatesAndMasses();
    // Subwindow geometry is expressed in viewport coordinates, so the two rectangles can be
    // compared directly.
    const QRect area = window->findChild<QMdiArea*>()->viewport()->rect();
    for (int map = 1; map <= 3; ++map) {
        Trigger(Menu::Tracer);
        ASSERT_TRUE(messages.empty());
        EXPECT_TRUE(area.contains(MapWindows().back()->geometry())) << map;
    }
}

TEST_F(MapCommand, ClosingAMapWindowFreesIt)
{
    Trigger(Menu::Tracer);
    // QPointer turns null by itself when the object is destroyed, so it can be tested safely after
    // the close.
    QPointer<Tmap> map = LastMap();
    MapWindows().back()->close();
    // Deferred deletions normally wait for the event loop, which is not running here, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(map.isNull());
}

// The model is computed and the link and level boxes are ticked before the second table is
// confirmed. That table resets ModelDone but not the boxes, so the command must cope with layers
// whose model is no longer current.
TEST_F(MapCommand, BoxesLeftCheckedAfterANewTableDrawFromTheEarlierHierarchy)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    Click(Panel::Cart_Liens);
    Click(Panel::Cart_niv);
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    ASSERT_FALSE(TheStudy().ModelDone);
    Trigger(Menu::Tracer);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(LastMap()->Picture().isNull());
}

// DrawMap against the layers called one by one in the fixed order, with the
// label sizes of the level or mass layer.
namespace {

// One combination of layers, with the name that labels it in the test results.
struct LayersCase {
    const char* name;
    MapLayers layers;
};

class DrawMapLayers : public MainWindowTest, public ::testing::WithParamInterface<LayersCase> {};

}  // namespace

// Builds the same map twice, once through DrawMap and once layer by layer, and compares the
// images. The model is applied first because links and levels read the dominant units and levels
// it produces.
TEST_P(DrawMapLayers, DrawsTheChosenLayersInTheirFixedOrder)
{
    ChooseCoordinatesAndMasses();
    Pick(Panel::Selectcode, Code);
    Type(Panel::EditReilly2, "0.001");
    Click(Panel::ModifModele);
    ASSERT_TRUE(messages.empty());
    const MapLayers& layers = GetParam().layers;
    const RandomSource before = TheStudy().Random;
    const std::unique_ptr<MapSurface> drawn = DrawMap(layers);
    ASSERT_NE(drawn, nullptr);

    Study& s = TheStudy();
    // Rewinds to the state DrawMap started from, so NewMap and the layers see the same random
    // sequence.
    s.Random = before;
    std::unique_ptr<MapSurface> expected;
    NewMap(expected);
    // Later layers paint over earlier ones, so the order of these blocks is part of what is
    // tested: areas at the bottom, then links, masses, levels, and codes on top.
    if (layers.ReillyAreas)
        DrawReillyAreas(s.XCoord, s.YCoord, s.Mass, s.Codes, s.ColorR, s.ColorG, s.ColorB, InteractionOf(s),
                        s.MinAttraction, s.AreaPixels, expected);
    if (layers.HuffAreas)
        DrawHuffAreas(s.XCoord, s.YCoord, s.Mass, InteractionOf(s), s.MinAttraction, s.AreaPixels, expected);
    if (layers.Links)
        DrawLinks(s.XCoord, s.YCoord, s.Dominant, s.Level, expected);
    if (layers.Masses)
        DrawMasses(s.XCoord, s.YCoord, s.Mass, expected);
    if (layers.Levels)
        DrawLevels(s.XCoord, s.YCoord, s.Level, s.IsPole, expected);
    if (layers.Codes) {
        // Units count from 1. Levels win over masses when both layers are on, and the maximum
        // passed to DrawCodes must come from the same source as the sizes: MaxLevel with levels,
        // Pmax with masses.
        UnitArray<double> sizes(s.UnitCount);
        for (int unit = 1; unit <= s.UnitCount; ++unit)
            sizes[unit] = layers.Levels ? s.Level[unit] : s.Mass[unit];
        DrawCodes(s.XCoord, s.YCoord, sizes, layers.Levels ? s.MaxLevel : TheMapFrame().Pmax, s.Codes,
                  expected);
    }
    EXPECT_EQ(drawn->Image(), expected->Image());
}

// Layers not named in a case keep their default. The fourth case turns on masses and levels
// together, so it also checks that the labels then follow the level.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawMapLayers,
    ::testing::Values(LayersCase{"Masses", {.Masses = true}},
                      LayersCase{"CodesByMass", {.Masses = true, .Codes = true}},
                      LayersCase{"CodesByLevel", {.Levels = true, .Codes = true}},
                      LayersCase{"ReillyUnderEverything",
                                 {.ReillyAreas = true, .Links = true, .Masses = true, .Levels = true,
                                  .Codes = true}},
                      LayersCase{"HuffAndLinks", {.HuffAreas = true, .Links = true}}),
    CaseName());
