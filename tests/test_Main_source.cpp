// The main window driven offscreen: its definition, start-up, and every rule
// of its panel with the partial state each leaves after a failure.

#include "CaseNames.h"
#include "MainWindowTesting.h"

#include "import/child_ouvrefic.h"
#include "model/util_vorla.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>

#include <tuple>

namespace {

const std::string OutOfDate = "Actualiser ?";

auto FrameFit(const MapFrame& frame)
{
    return std::tuple(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame.Scale, frame.MapWidth,
                      frame.MapHeight, frame.LegendRight);
}

/** The frame FitMap makes from the start-up frame for this extent. */
auto FittedStartFrame(double xmin, double ymin, double xmax, double ymax)
{
    MapFrame frame;
    InitCarto(frame);
    frame.Xmin = xmin;
    frame.Ymin = ymin;
    frame.Xmax = xmax;
    frame.Ymax = ymax;
    FitMap(xmin, ymin, xmax, ymax, frame);
    return FrameFit(frame);
}

std::string FloatMessage(const std::string& text)
{
    return "'" + text + "' n'est pas une valeur en virgule flottante correcte.";
}

std::string IntegerMessage(const std::string& text)
{
    return "'" + text + "' n'est pas une valeur entière correcte.";
}

}  // namespace

// ---- The window's definition and start-up ----

using MainWindowDefinition = MainWindowTest;

TEST_F(MainWindowDefinition, StartUpShowsTheDefaults)
{
    const Study& study = TheStudy();
    EXPECT_EQ(window->windowTitle(), "Gravicarte");
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
    EXPECT_EQ(Text("EditReilly"), "2");
    EXPECT_EQ(Text("EditReilly2"), "0");
    EXPECT_EQ(Text("EditPix"), "8");
    EXPECT_EQ(Text("EditPmaxs"), "30");
    for (const char* edit : {"EditXmin", "EditYmin", "EditXmax", "EditYmax", "EditPmax"})
        EXPECT_EQ(Text(edit), "???") << edit;
    EXPECT_EQ(study.Friction, 2.0);
    EXPECT_EQ(study.MinAttraction, 0.0);
    EXPECT_EQ(study.AreaPixels, 8);
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_FALSE(study.ColorsMade);
    EXPECT_EQ(study.Random.State(), 0u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowDefinition, PanelControlsSitAtTheirPlaces)
{
    struct Control {
        const char* name;
        QRect geometry;
        const char* caption;  // nullptr for pickers
    };
    const Control controls[] = {
        {"Selectcode", {48, 24, 105, 21}, nullptr},
        {"SelectX", {48, 48, 105, 21}, nullptr},
        {"SelectY", {48, 72, 105, 21}, nullptr},
        {"SelectP", {48, 96, 105, 21}, nullptr},
        {"EditXmin", {40, 144, 41, 21}, "???"},
        {"EditYmin", {120, 144, 41, 21}, "???"},
        {"EditXmax", {40, 168, 41, 21}, "???"},
        {"EditYmax", {120, 168, 41, 21}, "???"},
        {"EditPmax", {24, 192, 57, 21}, "???"},
        {"EditPmaxs", {104, 192, 25, 21}, "30"},
        {"EditReilly", {104, 416, 57, 21}, "2"},
        {"ModifCarto", {48, 240, 75, 25}, "Modifier ?"},
        {"EditReilly2", {104, 440, 57, 21}, "0"},
        {"ModifModele", {48, 488, 75, 25}, "Actualiser ?"},
        {"Cart_Codes", {8, 288, 97, 17}, "Code des unités"},
        {"Cart_Centres", {8, 304, 113, 17}, "Taille des centres"},
        {"Cart_Liens", {8, 336, 129, 17}, "Liens hiérarchiques"},
        {"Cart_aires1", {8, 352, 145, 17}, "Aires d'influence (Reilly)"},
        {"Cart_niv", {8, 320, 113, 17}, "Niveau des centres"},
        {"EditPix", {104, 216, 25, 21}, "8"},
        {"Cart_aires2", {8, 368, 137, 17}, "Aires d'influence (Huff)"},
        {"Randomcolor", {144, 352, 25, 17}, "col"},
    };
    auto* panel = Find<QFrame>("Panel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 169);
    for (const Control& control : controls) {
        auto* widget = Find<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), panel) << control.name;
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // A box may grow to show its whole caption; it keeps its place.
            EXPECT_EQ(box->pos(), control.geometry.topLeft()) << control.name;
            EXPECT_EQ(box->height(), control.geometry.height()) << control.name;
            EXPECT_GE(box->width(), std::max(control.geometry.width(), box->sizeHint().width()))
                << control.name;
        } else {
            EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
        }
        QString caption;
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            caption = edit->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            caption = button->text();
        if (control.caption) {
            EXPECT_EQ(caption.toStdString(), control.caption) << control.name;
        }
    }
    // The tab order of the definition, over the panel's controls that take the focus.
    const auto isTabStop = [panel](const QWidget* widget) {
        return widget->parentWidget() == panel && (widget->focusPolicy() & Qt::TabFocus);
    };
    for (std::size_t i = 1; i < std::size(controls); ++i) {
        QWidget* next = Find<QWidget>(controls[i - 1].name)->nextInFocusChain();
        while (!isTabStop(next))
            next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName().toStdString(), controls[i].name)
            << "after " << controls[i - 1].name;
    }
}

TEST_F(MainWindowDefinition, PickersAreHiddenEditableListsUntilATableIsConfirmed)
{
    for (const char* name : {"Selectcode", "SelectX", "SelectY", "SelectP"}) {
        QComboBox* picker = Picker(name);
        EXPECT_FALSE(picker->isVisible()) << name;
        EXPECT_TRUE(picker->isEditable()) << name;
        EXPECT_EQ(picker->insertPolicy(), QComboBox::NoInsert) << name;
        EXPECT_EQ(picker->currentText(), "???") << name;
    }
    EXPECT_TRUE(Box("Cart_Centres")->isChecked());
    for (const char* name : {"Cart_Codes", "Cart_Liens", "Cart_aires1", "Cart_niv", "Cart_aires2"})
        EXPECT_FALSE(Box(name)->isChecked()) << name;
}

TEST_F(MainWindowDefinition, LabelsAndMenusBearTheirCaptions)
{
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "CODE"}, {"Label12", "PARAM. CARTO."}, {"Label16", "Résolution aires ="},
        {"Label13", "CARTOGRAPHIE"}, {"Label9", "MODELE DE REILLY"},
        {"Labelreilly", "frein de la distance"}, {"Label14", "seuil attr. minimum"},
    };
    for (const auto& [name, caption] : labels)
        EXPECT_EQ(Find<QLabel>(name)->text().toStdString(), caption) << name;
    EXPECT_EQ(Find<QLabel>("Label9")->pos(), QPoint(8, 392));
    EXPECT_TRUE(Find<QLabel>("Label9")->font().bold());
    EXPECT_EQ(Find<QAction>("Charger")->text(), "Charger");
    EXPECT_EQ(Find<QAction>("Tracer")->text(), "Tracer");
    EXPECT_EQ(Find<QMenu>("Donnes1")->title(), "Données");
    EXPECT_EQ(Find<QMenu>("Carte1")->title(), "Carte");
}

TEST_F(MainWindowDefinition, PanelStaysBesideTheChildWindows)
{
    auto* area = window->findChild<QMdiArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(window->centralWidget(), area);
    EXPECT_EQ(area->background().color(), QColor(128, 128, 128));
    // The frame, not only the client area, is 800 wide down the whole work area.
    const QRect workArea = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry(), QRect(workArea.topLeft(), QSize(800, workArea.height())));
    auto* panelFrame = Find<QFrame>("Panel1");
    const QRect panel(panelFrame->mapTo(window.get(), QPoint(0, 0)), panelFrame->size());
    EXPECT_FALSE(area->geometry().intersects(panel));
}

// ---- EditPix: the raster cell side ----

namespace {

struct PixCase {
    const char* name;
    const char* typed;
    const char* shown;
    int areaPixels;
};

class EditPixRule : public MainWindowTest, public ::testing::WithParamInterface<PixCase> {};

}  // namespace

TEST_P(EditPixRule, HoldsTheCellSideWithin2To16AndNormalisesTheText)
{
    Type("EditPix", GetParam().typed);
    EXPECT_EQ(Text("EditPix"), GetParam().shown);
    EXPECT_EQ(TheStudy().AreaPixels, GetParam().areaPixels);
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditPixRule,
                         ::testing::Values(PixCase{"LeadingZero", "08", "8", 8},
                                           PixCase{"BelowTwo", "1", "2", 2},
                                           PixCase{"Negative", "-4", "2", 2},
                                           PixCase{"AboveSixteen", "17", "16", 16},
                                           PixCase{"Forty", "40", "16", 16},
                                           PixCase{"InRange", "12", "12", 12},
                                           PixCase{"Hexadecimal", "$A", "10", 10}),
                         CaseName());

TEST_F(MainWindowTest, EditPixTypedDigitByDigitPassesThroughItsFirstDigit)
{
    Edit("EditPix")->clear();
    ASSERT_EQ(messages, std::vector{IntegerMessage("")});
    EXPECT_EQ(TheStudy().AreaPixels, 8);
    Edit("EditPix")->insert("1");
    EXPECT_EQ(Text("EditPix"), "2");
    Edit("EditPix")->insert("2");
    EXPECT_EQ(Text("EditPix"), "16");  // "22" is held at 16
    EXPECT_EQ(TheStudy().AreaPixels, 16);
}

TEST_F(MainWindowTest, EditPixKeepsTheValueAndTheTextOfANonNumber)
{
    Type("EditPix", "abc");
    EXPECT_EQ(messages, std::vector{IntegerMessage("abc")});
    EXPECT_EQ(Text("EditPix"), "abc");
    EXPECT_EQ(TheStudy().AreaPixels, 8);
}

// ---- EditPmaxs: the largest symbol's diameter ----

TEST_F(MainWindowTest, EditPmaxsHoldsTheDiameterAt50AtMost)
{
    Type("EditPmaxs", "60");
    EXPECT_EQ(Text("EditPmaxs"), "50");
    EXPECT_EQ(TheMapFrame().Pmaxs, 50);
    Type("EditPmaxs", "12");
    EXPECT_EQ(TheMapFrame().Pmaxs, 12);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EditPmaxsTakesANegativeValueThatModifierLeavesInPlace)
{
    Type("EditPmaxs", "-");
    EXPECT_EQ(messages, std::vector{IntegerMessage("-")});
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    messages.clear();
    Type("EditPmaxs", "-3");
    EXPECT_EQ(TheMapFrame().Pmaxs, -3);
    for (const auto& [edit, text] : {std::pair{"EditXmin", "0"}, {"EditYmin", "0"}, {"EditXmax", "10"},
                                     {"EditYmax", "10"}, {"EditPmax", "5"}})
        Type(edit, text);
    Click("ModifCarto");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TheMapFrame().Pmaxs, -3);
    EXPECT_EQ(Text("EditPmaxs"), "-3");
}

// ---- Friction and minimum attraction ----

TEST_F(MainWindowTest, EditingTheParametersMarksTheModelOutOfDate)
{
    for (const char* edit : {"EditReilly", "EditReilly2"}) {
        Button("ModifModele")->setText("OK");
        Type(edit, "1");
        EXPECT_EQ(Caption("ModifModele"), OutOfDate) << edit;
    }
}

namespace {

struct FrictionCase {
    const char* name;
    char separator;
    const char* typed;
    double friction;
    const char* shown;
};

class FrictionRule : public MainWindowTest, public ::testing::WithParamInterface<FrictionCase> {};

}  // namespace

TEST_P(FrictionRule, AcceptsOnlyValuesStrictlyBetween0And5)
{
    TheNumberFormat().DecimalSeparator = GetParam().separator;
    Type("EditReilly", GetParam().typed);
    Button("ModifModele")->setText("OK");
    Click("ModifModele");
    EXPECT_EQ(TheStudy().Friction, GetParam().friction);
    EXPECT_EQ(Text("EditReilly"), GetParam().shown);
    // No P column is chosen: the hierarchy is not computed.
    EXPECT_FALSE(TheStudy().ModelDone);
    const bool refused = GetParam().shown != std::string(GetParam().typed);
    EXPECT_EQ(Caption("ModifModele"), refused ? OutOfDate : "OK");
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrictionRule,
                         ::testing::Values(FrictionCase{"Five", '.', "5", 2.0, "2"},
                                           FrictionCase{"JustBelowFive", '.', "4.99", 4.99, "4.99"},
                                           FrictionCase{"CommaSeparator", ',', "4,99", 4.99, "4,99"},
                                           FrictionCase{"Zero", '.', "0", 2.0, "2"},
                                           FrictionCase{"Negative", '.', "-1", 2.0, "2"},
                                           FrictionCase{"Small", '.', "0.5", 0.5, "0.5"}),
                         CaseName());

TEST_F(MainWindowTest, MinimumAttractionOfZeroIsRefusedOnceAValueIsApplied)
{
    Type("EditReilly2", "0.5");
    Click("ModifModele");
    EXPECT_EQ(TheStudy().MinAttraction, 0.5);
    Type("EditReilly2", "0");
    Click("ModifModele");
    EXPECT_EQ(TheStudy().MinAttraction, 0.5);
    EXPECT_EQ(Text("EditReilly2"), "0.5");
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
}

TEST_F(MainWindowTest, ModelButtonComputesTheHierarchyFromTheChosenMasses)
{
    ChooseCoordinatesAndMasses();
    TheStudy().Mass[1] = 0;  // stale: the button reads the column again
    Type("EditReilly2", "0.01");
    Click("ModifModele");
    ASSERT_TRUE(messages.empty());
    const Study& study = TheStudy();
    EXPECT_TRUE(study.ModelDone);
    EXPECT_EQ(Caption("ModifModele"), "OK");
    EXPECT_EQ(study.Mass[1], 100);
    EXPECT_TRUE(study.MassChosen);

    UnitArray<int> dominant(study.UnitCount), level(study.UnitCount);
    UnitArray<bool> isPole(study.UnitCount);
    int maxLevel = 0;
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, 2.0, 0.01, dominant, level, isPole,
                   maxLevel);
    EXPECT_EQ(study.MaxLevel, maxLevel);
    for (int unit = 1; unit <= 4; ++unit) {
        EXPECT_EQ(study.Dominant[unit], dominant[unit]) << unit;
        EXPECT_EQ(study.Level[unit], level[unit]) << unit;
        EXPECT_EQ(study.IsPole[unit], isPole[unit]) << unit;
    }
}

TEST_F(MainWindowTest, ModelButtonWithTheLevelsChosenSetsPmaxToTheHighestLevel)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    Click("Cart_niv");
    ASSERT_TRUE(Box("Cart_niv")->isChecked());
    Type("EditPmax", "999");
    TheMapFrame().Pmax = 999;
    Click("ModifModele");
    EXPECT_EQ(TheMapFrame().Pmax, TheStudy().MaxLevel);
    EXPECT_EQ(Text("EditPmax"), FloatToStr(TheStudy().MaxLevel));
}

TEST_F(MainWindowTest, ModelButtonFailuresKeepWhatWasAppliedBefore)
{
    ConfirmTable(Places());
    Pick("SelectX", X);
    Pick("SelectY", Y);

    // A friction that does not convert changes nothing.
    Type("EditReilly", "abc");
    Type("EditReilly2", "0.5");
    Click("ModifModele");
    EXPECT_EQ(messages, std::vector{FloatMessage("abc")});
    EXPECT_EQ(TheStudy().Friction, 2.0);
    EXPECT_EQ(TheStudy().MinAttraction, 0.0);

    // A minimum attraction that does not convert leaves the friction applied.
    messages.clear();
    Type("EditReilly", "3");
    Type("EditReilly2", "x");
    Click("ModifModele");
    EXPECT_EQ(messages, std::vector{FloatMessage("x")});
    EXPECT_EQ(TheStudy().Friction, 3.0);
    EXPECT_EQ(TheStudy().MinAttraction, 0.0);

    // A mass that does not convert leaves both parameters and the masses read so far.
    Pick("SelectP", Bad);
    messages.clear();
    Type("EditReilly", "1.5");
    Type("EditReilly2", "0.25");
    Click("ModifModele");
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_EQ(study.Friction, 1.5);
    EXPECT_EQ(study.MinAttraction, 0.25);
    EXPECT_EQ(study.Mass[2], 2.0);
    EXPECT_FALSE(study.ModelDone);
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
}

TEST_F(MainWindowTest, ModelButtonWhoseHierarchyFailsKeepsTheModelStateAndTheCaption)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    ASSERT_TRUE(TheStudy().ModelDone);
    // Unit 2 moved onto unit 1, which is heavier: its attraction divides by zero.
    TheStudy().Data.SetCell(X + 1, 2, "0");
    TheStudy().Data.SetCell(Y + 1, 2, "0");
    Pick("SelectX", X);
    Pick("SelectY", Y);
    Type("EditReilly2", "0.01");
    Click("ModifModele");
    EXPECT_EQ(messages, std::vector<std::string>{"Division par zéro en virgule flottante."});
    EXPECT_TRUE(TheStudy().ModelDone);
    EXPECT_EQ(TheStudy().MinAttraction, 0.01);
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
}

// ---- The column pickers ----

TEST_F(MainWindowTest, CodePickerReadsTheCodesAndChecksTheCodeLayer)
{
    ConfirmTable(Places());
    Pick("Selectcode", Code);
    EXPECT_EQ(TheStudy().Codes[1], "A");
    EXPECT_EQ(TheStudy().Codes[4], "D");
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Box("Cart_Codes")->isChecked());
}

TEST_F(MainWindowTest, TypingIntoTheCodePickerWithNoItemChosenOnlySetsTheFlag)
{
    ConfirmTable(Places());
    TheStudy().Codes[1] = "old";
    TypeInto("Selectcode", "Q");
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Box("Cart_Codes")->isChecked());
    EXPECT_EQ(TheStudy().Codes[1], "old");
}

TEST_F(MainWindowTest, TypingIntoAPickerRereadsItsChosenColumn)
{
    ConfirmTable(Places());
    Pick("SelectX", X);
    TheStudy().XCoord[2] = -1;
    TypeInto("SelectX", "typed");
    EXPECT_EQ(TheStudy().XCoord[2], 10.0);
    EXPECT_EQ(Picker("SelectX")->currentIndex(), static_cast<int>(X));
}

TEST_F(MainWindowTest, CoordinatePickersShowTheExtentAndRefitOnceBothAreChosen)
{
    ConfirmTable(Places());
    const auto startFrame = FrameFit(TheMapFrame());
    Pick("SelectX", X);
    EXPECT_TRUE(TheStudy().XChosen);
    EXPECT_EQ(TheStudy().XCoord[3], 20.0);
    EXPECT_EQ(Text("EditXmin"), "0");
    EXPECT_EQ(Text("EditXmax"), "20");
    EXPECT_EQ(TheMapFrame().Xmin, 0.0);
    EXPECT_EQ(TheMapFrame().Xmax, 20.0);
    EXPECT_EQ(std::get<4>(FrameFit(TheMapFrame())), std::get<4>(startFrame));  // no refit yet

    Pick("SelectY", Y);
    EXPECT_EQ(Text("EditYmin"), "0");
    EXPECT_EQ(Text("EditYmax"), "20");
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(0, 0, 20, 20));

    // Choosing X again refits again: P's values as X run from 10 to 100.
    Pick("SelectX", P);
    EXPECT_EQ(Text("EditXmin"), "10");
    EXPECT_EQ(Text("EditXmax"), "100");
    MapFrame refitted = TheMapFrame();
    FitMap(10, 0, 100, 20, refitted);
    EXPECT_EQ(FrameFit(TheMapFrame()), FrameFit(refitted));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, ExtentEditsShowTheStartOfNumbersWiderThanThey)
{
    // Coordinates in metres are wider than the extent edits: their sign and
    // leading digits must show, not their last digits.
    ConfirmTable({{"X", "Y"}, {"-344824", "4636368"}, {"724897", "5643697"}});
    Pick("SelectX", 0);
    Pick("SelectY", 1);
    for (const char* name : {"EditXmin", "EditYmin", "EditXmax", "EditYmax"})
        EXPECT_EQ(Edit(name)->cursorPosition(), 0) << name;
}

TEST_F(MainWindowTest, CoordinatePickerWithNoItemChosenDoesNothing)
{
    ConfirmTable(Places());
    TypeInto("SelectY", "Y");
    EXPECT_FALSE(TheStudy().YChosen);
    EXPECT_EQ(Text("EditYmin"), "???");
}

TEST_F(MainWindowTest, CoordinatePickerFailureKeepsTheRowsReadBeforeIt)
{
    ConfirmTable(Places());
    Pick("SelectY", Y);
    const auto frameBefore = FrameFit(TheMapFrame());

    // Row 1 does not convert: nothing changes.
    Pick("SelectX", Code);
    EXPECT_EQ(messages, std::vector{FloatMessage("A")});
    EXPECT_FALSE(TheStudy().XChosen);
    EXPECT_EQ(TheMapFrame().Xmax, 400.0);
    EXPECT_EQ(TheStudy().XCoord[1], 0.0);

    // Row 3 does not convert: rows 1 and 2 are read and tracked.
    messages.clear();
    TheStudy().XCoord[3] = 77;
    Pick("SelectX", Bad);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_EQ(study.XCoord[1], 1.0);
    EXPECT_EQ(study.XCoord[2], 2.0);
    EXPECT_EQ(study.XCoord[3], 77.0);
    EXPECT_EQ(TheMapFrame().Xmin, 1.0);
    EXPECT_EQ(TheMapFrame().Xmax, 2.0);
    EXPECT_FALSE(study.XChosen);
    EXPECT_EQ(Text("EditXmin"), "???");
    EXPECT_EQ(std::get<4>(FrameFit(TheMapFrame())), std::get<4>(frameBefore));
}

TEST_F(MainWindowTest, MassPickerClearsTheModelAndReadsTheMasses)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    Click("Cart_Liens");
    Click("Cart_niv");
    ASSERT_TRUE(Box("Cart_niv")->isChecked() && Box("Cart_Liens")->isChecked());
    ASSERT_EQ(TheMapFrame().Pmaxs, 20);

    Pick("SelectP", X);
    const Study& study = TheStudy();
    EXPECT_FALSE(study.ModelDone);
    EXPECT_FALSE(Box("Cart_niv")->isChecked());
    EXPECT_FALSE(Box("Cart_Liens")->isChecked());
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
    EXPECT_EQ(study.Mass[3], 20.0);
    EXPECT_EQ(TheMapFrame().Pmax, 20.0);
    EXPECT_EQ(Text("EditPmax"), "20");
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_EQ(Text("EditPmaxs"), "30");
    EXPECT_TRUE(study.MassChosen);
}

TEST_F(MainWindowTest, MassPickerFailureKeepsTheModelClearedAndTheMassesReadSoFar)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    TheStudy().MassChosen = false;
    Type("EditPmaxs", "12");
    Pick("SelectP", Bad);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_FALSE(study.ModelDone);
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
    EXPECT_EQ(study.Mass[2], 2.0);
    EXPECT_EQ(study.Mass[4], 10.0);
    EXPECT_EQ(TheMapFrame().Pmax, 2.0);
    EXPECT_FALSE(study.MassChosen);
    EXPECT_EQ(Text("EditPmax"), "100");
    EXPECT_EQ(TheMapFrame().Pmaxs, 12);
}

// ---- "Modifier ?" ----

TEST_F(MainWindowTest, ModifierAppliesAValidExtentBeforeAnyColumn)
{
    for (const auto& [edit, text] : {std::pair{"EditXmin", "-5"}, {"EditYmin", "1"}, {"EditXmax", "95"},
                                     {"EditYmax", "51"}, {"EditPmax", "7.5"}, {"EditPmaxs", "40"}})
        Type(edit, text);
    Click("ModifCarto");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(-5, 1, 95, 51));
    EXPECT_EQ(TheMapFrame().Pmax, 7.5);
    EXPECT_EQ(TheMapFrame().Pmaxs, 40);
}

TEST_F(MainWindowTest, ModifierWithTheStartTextsChangesNothing)
{
    const auto before = FrameFit(TheMapFrame());
    Click("ModifCarto");
    EXPECT_EQ(messages, std::vector{FloatMessage("???")});
    EXPECT_EQ(FrameFit(TheMapFrame()), before);
}

namespace {

struct ExtentCase {
    const char* name;
    const char* xmin;
    const char* ymin;
    const char* xmax;
    const char* ymax;
};

class ModifierRefusal : public MainWindowTest, public ::testing::WithParamInterface<ExtentCase> {};

}  // namespace

TEST_P(ModifierRefusal, ShowsTheExtentInForceAgain)
{
    ChooseCoordinatesAndMasses();
    const auto before = FrameFit(TheMapFrame());
    Type("EditXmin", GetParam().xmin);
    Type("EditYmin", GetParam().ymin);
    Type("EditXmax", GetParam().xmax);
    Type("EditYmax", GetParam().ymax);
    Type("EditPmax", "0");
    Type("EditPmaxs", "0");
    Click("ModifCarto");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FrameFit(TheMapFrame()), before);
    EXPECT_EQ(Text("EditXmin"), "0");
    EXPECT_EQ(Text("EditYmin"), "0");
    EXPECT_EQ(Text("EditXmax"), "20");
    EXPECT_EQ(Text("EditYmax"), "20");
    // The symbol edits refuse 0 too: Pmax shows again; Pmaxs already holds the typed 0.
    EXPECT_EQ(Text("EditPmax"), "100");
    EXPECT_EQ(TheMapFrame().Pmax, 100.0);
    EXPECT_EQ(Text("EditPmaxs"), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, ModifierRefusal,
                         ::testing::Values(ExtentCase{"EqualX", "3", "0", "3", "10"},
                                           ExtentCase{"InvertedX", "10", "0", "3", "10"},
                                           ExtentCase{"InvertedY", "0", "10", "5", "2"}),
                         CaseName());

TEST_F(MainWindowTest, ModifierFailuresInTheSymbolEditsKeepWhatWasApplied)
{
    const double pmaxBefore = TheMapFrame().Pmax;
    for (const auto& [edit, text] : {std::pair{"EditXmin", "0"}, {"EditYmin", "0"}, {"EditXmax", "50"},
                                     {"EditYmax", "20"}, {"EditPmax", "p"}})
        Type(edit, text);
    Click("ModifCarto");
    EXPECT_EQ(messages, std::vector{FloatMessage("p")});
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(0, 0, 50, 20));
    EXPECT_EQ(TheMapFrame().Pmax, pmaxBefore);

    messages.clear();
    Type("EditPmax", "9");
    Type("EditPmaxs", "q");
    ASSERT_EQ(messages, std::vector{IntegerMessage("q")});
    messages.clear();
    Click("ModifCarto");
    EXPECT_EQ(messages, std::vector{IntegerMessage("q")});
    EXPECT_EQ(TheMapFrame().Pmax, 9.0);
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
}

// ---- The layer boxes and the colour button ----

TEST_F(MainWindowTest, LevelAndLinkBoxesAreRefusedBeforeTheModel)
{
    ChooseCoordinatesAndMasses();
    for (const char* box : {"Cart_niv", "Cart_Liens"}) {
        Click(box);
        EXPECT_FALSE(Box(box)->isChecked()) << box;
    }
    EXPECT_TRUE(Box("Cart_Centres")->isChecked());
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    Click("ModifModele");
    Click("Cart_Liens");
    EXPECT_TRUE(Box("Cart_Liens")->isChecked());
    Click("Cart_Liens");
    EXPECT_FALSE(Box("Cart_Liens")->isChecked());
}

TEST_F(MainWindowTest, LevelAndMassBoxesExcludeEachOtherAndSetTheirScales)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    Click("Cart_niv");
    const int maxLevel = TheStudy().MaxLevel;
    EXPECT_TRUE(Box("Cart_niv")->isChecked());
    EXPECT_FALSE(Box("Cart_Centres")->isChecked());
    EXPECT_EQ(Text("EditPmaxs"), "20");
    EXPECT_EQ(TheMapFrame().Pmaxs, 20);
    EXPECT_EQ(TheMapFrame().Pmax, maxLevel);
    EXPECT_EQ(Text("EditPmax"), FloatToStr(maxLevel));
    EXPECT_EQ(Picker("SelectP")->currentText(), "HIERARCHIE");
    EXPECT_EQ(Picker("SelectP")->currentIndex(), static_cast<int>(P));

    TheStudy().Mass[1] = 0;
    Click("Cart_Centres");
    EXPECT_TRUE(Box("Cart_Centres")->isChecked());
    EXPECT_FALSE(Box("Cart_niv")->isChecked());
    EXPECT_EQ(TheStudy().Mass[1], 100.0);
    EXPECT_EQ(Text("EditPmax"), "100");
    EXPECT_EQ(Text("EditPmaxs"), "30");
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_EQ(Picker("SelectP")->currentText(), "P");
    EXPECT_TRUE(TheStudy().ModelDone);

    Click("Cart_Centres");  // unchecking changes nothing else
    EXPECT_FALSE(Box("Cart_Centres")->isChecked());
    EXPECT_EQ(Text("EditPmaxs"), "30");
}

TEST_F(MainWindowTest, MassBoxFailureStaysCheckedWithTheMassesReadSoFar)
{
    ChooseCoordinatesAndMasses();
    Click("ModifModele");
    Click("Cart_niv");
    Pick("SelectP", Bad);  // fails after unchecking the level box
    messages.clear();
    Click("Cart_Centres");
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    EXPECT_TRUE(Box("Cart_Centres")->isChecked());
    EXPECT_FALSE(Box("Cart_niv")->isChecked());
    EXPECT_EQ(TheStudy().Mass[2], 2.0);
    EXPECT_EQ(TheMapFrame().Pmax, 2.0);
    EXPECT_EQ(Text("EditPmax"), FloatToStr(TheStudy().MaxLevel));
    EXPECT_EQ(TheMapFrame().Pmaxs, 20);
}

TEST_F(MainWindowTest, AreaBoxesExcludeEachOther)
{
    const std::pair<const char*, const char*> boxes[] = {{"Cart_aires1", "Cart_aires2"},
                                                         {"Cart_aires2", "Cart_aires1"}};
    for (const auto& [clicked, other] : boxes) {
        Box(other)->setChecked(true);
        Click(clicked);
        EXPECT_TRUE(Box(clicked)->isChecked()) << clicked;
        EXPECT_FALSE(Box(other)->isChecked()) << clicked;
        Click(clicked);
        EXPECT_FALSE(Box(clicked)->isChecked()) << clicked;
    }
}

TEST_F(MainWindowTest, ColourButtonDrawsColoursOnlyOnceAMassColumnIsRead)
{
    ConfirmTable(Places());
    const auto state = TheStudy().Random.State();
    Click("Randomcolor");
    EXPECT_EQ(TheStudy().Random.State(), state);
    Pick("SelectP", P);
    Click("Randomcolor");
    // The same sequence drawn twice from the start: the table's draw, then the button's.
    RandomSource replay;
    for (int draw = 0; draw < 2 * 3 * 4; ++draw)
        replay.DrawBelow(55);
    EXPECT_EQ(TheStudy().Random.State(), replay.State());
    EXPECT_TRUE(TheStudy().ColorsMade);
}

// ---- "Charger" ----

TEST_F(MainWindowTest, ChargerOpensALoadingWindowThatActivatesAtOnce)
{
    Button("ModifModele")->setText("OK");
    Trigger("Charger");
    auto* area = window->findChild<QMdiArea*>();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QMdiSubWindow* child = area->subWindowList().front();
    EXPECT_NE(qobject_cast<Touvrefic*>(child->widget()), nullptr);
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(child->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(child->minimumSize(), child->maximumSize());
    EXPECT_EQ(TheImportState().FieldSep, '\t');
    EXPECT_EQ(TheImportState().FileName, "*.txt");
    EXPECT_EQ(Caption("ModifModele"), OutOfDate);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EveryActivationOfALoadingWindowRunsItsActivation)
{
    Trigger("Charger");
    Trigger("Charger");
    auto* area = window->findChild<QMdiArea*>();
    ASSERT_EQ(area->subWindowList().size(), 2);
    QMdiSubWindow* first = area->subWindowList().front();
    TheImportState().FileName = "changed";
    area->setActiveSubWindow(first);
    EXPECT_EQ(TheImportState().FileName, "*.txt");
}

// ---- Typing into the pickers with real keys ----

namespace {

/** How the user leaves a picker after typing into it. */
enum class Leave { Tab, Return, Enter, ClickElsewhere, FocusElsewhere };

struct TypedTextCase {
    const char* name;
    const char* picker;
    int chosen;  // the item chosen before typing, -1 for none (1 is column X, 3 is P)
    const char* typed;
    Leave leave;
};

/** What the pickers' rules could change, for comparing before and after. */
auto PanelState(const Study& study)
{
    std::vector<std::string> values;
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        values.insert(values.end(), {study.Codes[unit], FloatToStr(study.XCoord[unit]),
                                     FloatToStr(study.YCoord[unit]), FloatToStr(study.Mass[unit])});
    const MapFrame& frame = TheMapFrame();
    return std::tuple(values, study.CodesChosen, study.XChosen, study.YChosen, study.MassChosen,
                      frame.Xmin, frame.Xmax, frame.Ymin, frame.Ymax, frame.Pmax, frame.Scale);
}

/** The places table loaded through the real loading window, in an active main window. */
class TypedPickerText : public LoadingThroughTheWindow,
                        public ::testing::WithParamInterface<TypedTextCase> {
protected:
    void SetUp() override
    {
        LoadingThroughTheWindow::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        std::string bytes;
        for (const std::vector<std::string>& row : Places()) {
            for (const std::string& field : row)
                bytes += field + (&field == &row.back() ? "\r\n" : "\t");
        }
        LoadAndConfirm("places.txt", bytes);
    }
};

}  // namespace

TEST_P(TypedPickerText, NeverChoosesAnItem)
{
    const TypedTextCase& c = GetParam();
    ASSERT_EQ(TheStudy().UnitCount, 4);
    if (c.chosen >= 0)
        Pick(c.picker, c.chosen);
    QComboBox* picker = Picker(c.picker);
    QLineEdit* text = picker->lineEdit();
    QTest::mouseClick(text, Qt::LeftButton);
    ASSERT_TRUE(text->hasFocus());
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QString::fromLatin1(c.typed));
    EXPECT_EQ(picker->currentIndex(), c.chosen);
    const auto typed = PanelState(TheStudy());

    switch (c.leave) {
    case Leave::Tab:
        QTest::keyClick(text, Qt::Key_Tab);
        break;
    case Leave::Return:
        QTest::keyClick(text, Qt::Key_Return);
        break;
    case Leave::Enter:
        QTest::keyClick(text, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Leave::ClickElsewhere:
        QTest::mouseClick(Edit("EditXmin"), Qt::LeftButton);
        break;
    case Leave::FocusElsewhere:
        Edit("EditReilly")->setFocus();
        break;
    }
    if (c.leave != Leave::Return && c.leave != Leave::Enter) {
        EXPECT_FALSE(text->hasFocus());
    }
    EXPECT_EQ(picker->currentIndex(), c.chosen);
    EXPECT_EQ(picker->currentText().toStdString(), c.typed);
    EXPECT_EQ(PanelState(TheStudy()), typed);
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPickerText,
    ::testing::Values(
        TypedTextCase{"InitialOfAColumnThenTab", "SelectY", -1, "y", Leave::Tab},
        TypedTextCase{"ExactNameThenTab", "SelectY", -1, "Y", Leave::Tab},
        TypedTextCase{"OtherColumnOverTheChosenOneThenTab", "SelectX", 1, "Y", Leave::Tab},
        TypedTextCase{"OtherColumnThenReturn", "SelectX", 1, "Y", Leave::Return},
        TypedTextCase{"ExactNameThenKeypadEnter", "SelectP", -1, "P", Leave::Enter},
        TypedTextCase{"InitialThenClickElsewhere", "SelectY", -1, "y", Leave::ClickElsewhere},
        TypedTextCase{"BadColumnOverMassesThenFocusElsewhere", "SelectP", 3, "bad",
                      Leave::FocusElsewhere},
        TypedTextCase{"CodeColumnThenReturn", "Selectcode", -1, "code", Leave::Return}),
    CaseName());

// The rules that typing and picking run stay those of real keys and clicks.
TEST_F(MainWindowTest, RealKeysAndClicksStillRunThePickerRules)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ConfirmTable(Places());
    QLineEdit* code = Picker("Selectcode")->lineEdit();
    QTest::mouseClick(code, Qt::LeftButton);
    QTest::keyClicks(code, QStringLiteral("Q"));
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Box("Cart_Codes")->isChecked());

    // Picking from the list with the mouse chooses the item.
    QComboBox* y = Picker("SelectY");
    y->showPopup();
    QAbstractItemView* list = y->view();
    ASSERT_TRUE(list->isVisible());
    const QPoint item = list->visualRect(list->model()->index(Y, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
    EXPECT_EQ(y->currentIndex(), static_cast<int>(Y));
    EXPECT_TRUE(TheStudy().YChosen);
    EXPECT_EQ(Text("EditYmax"), "20");

    // So does an arrow key: one item up from the chosen one.
    Pick("SelectX", P);
    QComboBox* x = Picker("SelectX");
    QTest::mouseClick(x->lineEdit(), Qt::LeftButton);
    QTest::keyClick(x->lineEdit(), Qt::Key_Up);
    EXPECT_EQ(x->currentIndex(), static_cast<int>(Y));
    EXPECT_EQ(TheStudy().XCoord[2], 5.0);
    EXPECT_EQ(Text("EditXmax"), "20");
    EXPECT_TRUE(messages.empty());
}

// ---- A table through the real loading window ----

TEST_F(LoadingThroughTheWindow, AConfirmedTableFeedsThePanelAndTheNextTableLeavesTheArrays)
{
    LoadAndConfirm("first.txt", "CODE\tX\tY\tP\r\nA\t0\t0\t100\r\nB\t10\t5\t50\r\nC\t20\t10\t25\r\n");
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(window->findChild<QMdiArea*>()->subWindowList().isEmpty());
    for (const char* name : {"Selectcode", "SelectX", "SelectY", "SelectP"}) {
        EXPECT_TRUE(Picker(name)->isVisible()) << name;
        EXPECT_EQ(Picker(name)->count(), 4) << name;
        EXPECT_EQ(Picker(name)->currentIndex(), -1) << name;
        EXPECT_EQ(Picker(name)->currentText(), "???") << name;
    }
    Pick("SelectX", 1);
    Pick("SelectY", 2);
    Pick("SelectP", 3);
    Type("EditReilly2", "0.001");
    Click("ModifModele");
    Click("Cart_Liens");
    ASSERT_TRUE(TheStudy().ModelDone);
    const int dominant = TheStudy().Dominant[3];

    LoadAndConfirm("second.txt", "N\tE\r\nP\t7\r\nQ\t8\r\n");
    const Study& study = TheStudy();
    EXPECT_EQ(study.UnitCount, 2);
    EXPECT_FALSE(study.ModelDone || study.XChosen || study.YChosen || study.MassChosen);
    EXPECT_EQ(Picker("SelectX")->count(), 2);
    EXPECT_EQ(study.XCoord[3], 20.0);  // the first table's values until a rule overwrites them
    EXPECT_EQ(study.Dominant[3], dominant);
    EXPECT_TRUE(Box("Cart_Liens")->isChecked());
    Pick("SelectX", 1);
    EXPECT_EQ(study.XCoord[1], 7.0);
    EXPECT_TRUE(messages.empty());
}
