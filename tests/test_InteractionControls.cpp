// The interaction function on the main window's panel: its picker and its
// span and beta edits, applied by the model button, and the map's caption.

#include "MainWindowTesting.h"

#include "carto/MapDrawing.h"
#include "main/mdimap.h"
#include "model/util_vorla.h"

#include <QComboBox>

namespace {

// Each test works the panel as a user would, through the fixture's Pick, Type and Click, then
// compares three things: the study's Decay, Span and Beta, the text shown in the edits, and the
// model button's caption. Picking and typing change the panel alone; the click on ModifModele
// carries the values into the study. The caption therefore goes to this text on an edit and to
// "OK" once the model is built. The last test needs no window and compares MapCaption's strings
// directly.
const std::string OutOfDate = "Actualiser ?";

using InteractionControls = MainWindowTest;

TEST_F(InteractionControls, StartWithThePowerLawAndASpanAndBetaInForce)
{
    const QComboBox* picker = Find(Panel::SelectInteraction);
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "puissance");
    EXPECT_EQ(picker->itemText(1), "exponentielle");
    EXPECT_EQ(picker->itemText(2), "Pareto");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(Text(Panel::EditPortee), "1000");
    EXPECT_EQ(Text(Panel::EditBeta), "2");
    const Study& study = TheStudy();
    EXPECT_EQ(study.Decay, DecayKind::Power);
    EXPECT_EQ(study.Span, 1000.0);
    EXPECT_EQ(study.Beta, 2.0);
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
}

TEST_F(InteractionControls, ChoosingOrEditingMarksTheModelOutOfDate)
{
    // Put to "OK" by hand, since the caption starts out of date and the check after the pick would
    // otherwise pass without any change.
    Find(Panel::ModifModele)->setText("OK");
    Pick(Panel::SelectInteraction, 2);
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
    for (const auto edit : {Panel::EditPortee, Panel::EditBeta}) {
        // Reset on each turn, or the second edit would pass on the caption left by the first.
        Find(Panel::ModifModele)->setText("OK");
        Type(edit, "3");
        EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate) << edit;
    }
    EXPECT_EQ(TheStudy().Decay, DecayKind::Power);  // applied by the model button only
}

TEST_F(InteractionControls, ModelButtonBuildsTheHierarchyUnderTheChosenFunction)
{
    ChooseCoordinatesAndMasses();
    Pick(Panel::SelectInteraction, 1);
    Type(Panel::EditPortee, "10");
    Type(Panel::EditBeta, "1");
    Type(Panel::EditReilly2, "5");
    Click(Panel::ModifModele);
    ASSERT_TRUE(messages.empty());
    const Study& study = TheStudy();
    EXPECT_EQ(study.Decay, DecayKind::Exponential);
    EXPECT_EQ(study.Span, 10.0);
    EXPECT_EQ(study.Beta, 1.0);
    EXPECT_EQ(Caption(Panel::ModifModele), "OK");

    // f(d) = 2^(-d/10). B, 11.18 from A, gets 46 from A. C gets 23.0 from B
    // (11.18 away) and 21.2 from A (22.36). D gets 24.0 from A (20.6 away),
    // 16.7 from B (15.8) and 7.2 from C (18.0). All above 5.
    const Interaction exponential{DecayKind::Exponential, 2.0, 10.0, 1.0};
    UnitArray<int> dominant(4), level(4);
    UnitArray<bool> isPole(4);
    int maxLevel = 0;
    // The same hierarchy computed without the panel, from parameters written out here, so a
    // difference means the button built with other settings.
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, exponential, 5.0, dominant, level,
                   isPole, maxLevel);
    for (int unit = 1; unit <= 4; ++unit)
        EXPECT_EQ(study.Dominant[unit], dominant[unit]) << unit;
    // Literal answers from the figures above, units 1 to 4 being A to D: C goes to B because 23.0
    // beats 21.2, D to A because 24.0 beats 16.7 and 7.2.
    EXPECT_EQ(study.Dominant[2], 1);
    EXPECT_EQ(study.Dominant[3], 2);
    EXPECT_EQ(study.Dominant[4], 1);

    Trigger(Menu::Tracer);
    ASSERT_FALSE(driver.MapWindows().isEmpty());
    EXPECT_EQ(driver.MapWindows().back()->windowTitle().toStdString(),
              "MODELE DE REILLY : fonction exponentielle portée=10 bêta=1/ att. mini.= 5");
}

TEST_F(InteractionControls, RefusedSpansAndBetasShowTheValueInForceAgain)
{
    struct Case {
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {{"2.5", true}, {"0", false}, {"-1", false}, {"abc", false}, {"", false},
                          {"1e-3", true}};
    for (const auto edit : {Panel::EditPortee, Panel::EditBeta}) {
        // A reference, so that the checks after the click read the study's new value.
        double& value = edit.name == Panel::EditPortee.name ? TheStudy().Span : TheStudy().Beta;
        for (const Case& c : cases) {
            // A copy taken before the click: after "2.5" is accepted, "0" must leave 2.5 in force.
            const double before = value;
            Type(edit, c.typed);
            // Set after typing, which itself marks the model out of date, so that only the click
            // can change the caption.
            Find(Panel::ModifModele)->setText("OK");
            Click(Panel::ModifModele);
            EXPECT_TRUE(messages.empty()) << c.typed;
            EXPECT_EQ(value, c.accepted ? std::stod(c.typed) : before) << edit << " " << c.typed;
            EXPECT_EQ(Text(edit), c.accepted ? c.typed : FloatToStr(before)) << edit << " " << c.typed;
            // No P column: no hierarchy, and the caption stays unless a refusal showed a text.
            EXPECT_EQ(Caption(Panel::ModifModele), c.accepted ? "OK" : OutOfDate) << c.typed;
        }
    }
}

TEST(MapCaption, NamesTheFunctionAndItsParametersThePowerLawsUnchanged)
{
    EXPECT_EQ(MapCaption(PowerLaw(1.5), 0.25), MapCaption(1.5, 0.25));
    EXPECT_EQ(MapCaption(Interaction{DecayKind::Pareto, 2.0, 2500, 0.5}, 0),
              "MODELE DE REILLY : fonction Pareto portée=2500 bêta=0.5/ att. mini.= 0");
}

}  // namespace
