// Stewart's potential on the main window's panel: its box, exclusive with the
// influence areas, and its classes' controls, applied by the map command,
// refused values showing the value in force again.

#include "MainWindowTesting.h"

#include "main/mdimap.h"

#include <QCheckBox>
#include <QComboBox>

#include <variant>

namespace {

using PotentialControls = MainWindowTest;

TEST_F(PotentialControls, StartUncheckedWithEightEqualIntervals)
{
    EXPECT_FALSE(Find(Panel::Cart_potentiel)->isChecked());
    EXPECT_EQ(Find(Panel::Cart_potentiel)->text(), "Potentiel (Stewart)");
    EXPECT_EQ(Text(Panel::EditClasses), "8");
    const QComboBox* method = Find(Panel::SelectClasses);
    // The item texts are read by position below, so a wrong count ends the test first.
    ASSERT_EQ(method->count(), 3);
    EXPECT_EQ(method->itemText(Panel::EqualIntervalsItem), "intervalles égaux");
    EXPECT_EQ(method->itemText(Panel::QuantilesItem), "quantiles");
    EXPECT_EQ(method->itemText(Panel::UserBreaksItem), "seuils choisis");
    EXPECT_EQ(method->currentIndex(), Panel::EqualIntervalsItem);
    EXPECT_EQ(Text(Panel::EditSeuils), "");
}

// Goes through the six ordered pairs of different boxes, since the exclusion must hold whichever
// box is checked first.
TEST_F(PotentialControls, OnlyOneAreaLayerIsCheckedAtATime)
{
    const Control<QCheckBox> boxes[] = {Panel::Cart_aires1, Panel::Cart_aires2, Panel::Cart_potentiel};
    for (const auto first : boxes)
        for (const auto second : boxes) {
            if (first.name == second.name)
                continue;
            // Boxes are cleared directly, so a pair does not inherit the state left by the one
            // before.
            for (const auto box : boxes)
                Find(box)->setChecked(false);
            Click(first);
            Click(second);
            for (const auto box : boxes)
                EXPECT_EQ(Find(box)->isChecked(), box.name == second.name) << first << " then " << second << ": " << box;
        }
    // Unchecking the last one checked leaves none.
    Click(Panel::Cart_aires2);
    // The loops end with the potential's box then the second areas' box, so Cart_aires2 is the one
    // still checked, and clicking it again clears it without bringing another back.
    EXPECT_FALSE(Find(Panel::Cart_potentiel)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_aires1)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_aires2)->isChecked());
}

class PotentialMaps : public PotentialControls {
protected:
    // Runs the map command and returns the newest map window. It expects no message, so the
    // refusals tested below must be silent. EXPECT is used because ASSERT cannot leave a function
    // that returns a value.
    const Tmap& Draw()
    {
        Trigger(Menu::Tracer);
        EXPECT_TRUE(messages.empty());
        return *driver.MapWindows().back();
    }
};

TEST_F(PotentialMaps, TheMapShowsTheBandsUnderTheSymbolsAndCanExportThem)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::Cart_potentiel);
    const Tmap& map = Draw();
    // Ends the test before a null recording is read through.
    ASSERT_NE(map.Recording(), nullptr);
    std::vector<std::string> layers;
    int bands = 0;
    for (const MapLayer& layer : map.Recording()->Layers) {
        layers.push_back(layer.Name);
        for (const MapOp& op : layer.Ops)
            bands += std::holds_alternative<PolygonOp>(op);
    }
    // Layers are recorded in drawing order: the bands come first so that the centres' symbols lie
    // over them.
    EXPECT_EQ(layers, (std::vector<std::string>{"potentiel", "taille-des-centres"}));
    EXPECT_GT(bands, 0);
    EXPECT_TRUE(map.Drawn()->Layers.Potential);
    EXPECT_EQ(map.windowTitle().toStdString(), "MODELE DE REILLY : frein dist=2/ att. mini.= 0");
    EXPECT_TRUE(driver.Find(Menu::ExporterRaster).isEnabled());
}

TEST_F(PotentialMaps, RefusedClassCountsShowTheValueInForceAgain)
{
    ChooseCoordinatesAndMasses();
    struct Case {
        const char* typed;
        int inForce;
    };
    // The cases share one window and their order matters: 5 is accepted first, so the four
    // refusals after it have a value to return to. The last two are the ends of the accepted
    // range, 1 to 255.
    for (const Case& c : {Case{"5", 5}, {"0", 5}, {"256", 5}, {"abc", 5}, {"", 5}, {"255", 255}, {"1", 1}}) {
        Type(Panel::EditClasses, c.typed);
        EXPECT_EQ(Draw().Drawn()->Layers.Classes.Count, c.inForce) << c.typed;
        EXPECT_EQ(Text(Panel::EditClasses), IntToStr(c.inForce)) << c.typed;
    }
}

TEST_F(PotentialMaps, TheUserBreaksNeedBreaksThatRise)
{
    ChooseCoordinatesAndMasses();
    // Without breaks in force the method stays what it is.
    Pick(Panel::SelectClasses, Panel::UserBreaksItem);
    // The refused choice is also undone on the panel, so the list shows the method that drew the
    // map.
    EXPECT_EQ(Draw().Drawn()->Layers.Classes.Method, ClassMethod::EqualIntervals);
    EXPECT_EQ(Find(Panel::SelectClasses)->currentIndex(), Panel::EqualIntervalsItem);

    struct Case {
        const char* typed;
        std::vector<double> inForce;
        const char* shown;
    };
    // Accepted text stays as typed, spacing included, while refused text is replaced by the breaks
    // in force joined with "; ". That is why "0.5; 2;10" comes back as "0.5; 2; 10" after "3;1".
    // An empty piece after the last semicolon is ignored, so " 7 ; " gives the single break 7.
    const Case cases[] = {
        {"0.5; 2;10", {0.5, 2, 10}, "0.5; 2;10"}, {"3;1", {0.5, 2, 10}, "0.5; 2; 10"},
        {"1;1", {0.5, 2, 10}, "0.5; 2; 10"},     {"1;x", {0.5, 2, 10}, "0.5; 2; 10"},
        {"", {0.5, 2, 10}, "0.5; 2; 10"},        {" 7 ; ", {7}, " 7 ; "},
    };
    for (const Case& c : cases) {
        Type(Panel::EditSeuils, c.typed);
        // The method is picked again in each case, and it stays in force even when the typed
        // breaks are refused, because earlier breaks exist.
        Pick(Panel::SelectClasses, Panel::UserBreaksItem);
        const ClassChoice classes = Draw().Drawn()->Layers.Classes;
        EXPECT_EQ(classes.UserBreaks, c.inForce) << c.typed;
        EXPECT_EQ(classes.Method, ClassMethod::UserBreaks) << c.typed;
        EXPECT_EQ(Text(Panel::EditSeuils), c.shown) << c.typed;
    }
    Pick(Panel::SelectClasses, Panel::QuantilesItem);
    EXPECT_EQ(Draw().Drawn()->Layers.Classes.Method, ClassMethod::Quantiles);
}

}  // namespace
