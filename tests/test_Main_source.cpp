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
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>

#include <tuple>

namespace {

// Drives a main window offscreen through the fixture's helpers for typing, clicking, picking and
// menu actions, then checks the widgets' texts, the captured messages and the state behind
// TheStudy(), TheMapFrame() and TheImportState(). A typical test confirms a table, picks columns,
// presses a button and compares what changed with what stayed. The failure tests plant a value or
// note the state first, so they can tell which steps ran before the failing one. Messages pile up
// until cleared, which is why tests clear them between steps before comparing the whole list.
// Column constants such as X and P are picker items, counted from 0, while units are counted from
// 1.
const std::string OutOfDate = "Actualiser ?";

// Packs the fitted geometry into one value, so a single EXPECT_EQ compares it whole. Pmax and
// Pmaxs are left out because tests check them separately. The order matters: some tests read Scale
// alone as std::get<4>.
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
    // The extent is stored in the frame as well as passed to FitMap, because FrameFit compares the
    // four bounds too.
    frame.Xmin = xmin;
    frame.Ymin = ymin;
    frame.Xmax = xmax;
    frame.Ymax = ymax;
    FitMap(xmin, ymin, xmax, ymax, frame);
    return FrameFit(frame);
}

// Builds the whole message expected for a text that does not convert to a floating-point number,
// so a test proves both the wording and which text was being read.
std::string FloatMessage(const std::string& text)
{
    return "'" + text + "' n'est pas une valeur en virgule flottante correcte.";
}

// The same for integers, which in these tests come from EditPix and EditPmaxs; the other edits and
// the table cells give the floating-point message.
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
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
    EXPECT_EQ(Text(Panel::EditReilly), "2");
    EXPECT_EQ(Text(Panel::EditReilly2), "0");
    EXPECT_EQ(Text(Panel::EditPix), "8");
    EXPECT_EQ(Text(Panel::EditPmaxs), "30");
    // The extent and Pmax have nothing to show before a column is read or a value typed, so they
    // start with a text that does not convert.
    for (const auto edit : {Panel::EditXmin, Panel::EditYmin, Panel::EditXmax, Panel::EditYmax, Panel::EditPmax})
        EXPECT_EQ(Text(edit), "???") << edit;
    EXPECT_EQ(study.Friction, 2.0);
    EXPECT_EQ(study.MinAttraction, 0.0);
    EXPECT_EQ(study.AreaPixels, 8);
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_FALSE(study.ColorsMade);
    // Start-up must draw nothing from the random sequence: the colour button's test replays that
    // sequence from a fresh source and would no longer match.
    EXPECT_EQ(study.Random.State(), 0u);
    EXPECT_TRUE(messages.empty());
}

// Checks geometry, parent and caption from one table, then uses the same table for the tab order.
// A control added to the panel needs its row at the right tab position, not merely somewhere in
// the list.
TEST_F(MainWindowDefinition, PanelControlsSitAtTheirPlaces)
{
    struct Placed {
        const char* name;
        QRect geometry;
        const char* caption;  // nullptr for pickers
    };
    // Row order is the expected tab order, which is why EditReilly stands before ModifCarto
    // although it sits lower on the panel.
    const Placed controls[] = {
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
    auto* panel = Find(Panel::Panel1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 169);
    for (const Placed& control : controls) {
        auto* widget = Find(Control<QWidget>{control.name});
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
        // Pickers match neither cast, so their caption stays empty; their null entry skips the
        // comparison below. Check boxes pass the second cast together with push buttons.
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
        // Qt's focus chain also holds inner widgets, such as the line edit inside an editable
        // combo box. Their parent is not the panel, so the parent test skips them.
        return widget->parentWidget() == panel && (widget->focusPolicy() & Qt::TabFocus);
    };
    // Starts at 1 because each control is looked up from the one before it. The step from the last
    // control back to the first is not checked.
    for (std::size_t i = 1; i < std::size(controls); ++i) {
        QWidget* next = Find(Control<QWidget>{controls[i - 1].name})->nextInFocusChain();
        // The focus chain is a ring, so the walk comes back to its starting control at the latest
        // and ends there if that control is itself a tab stop.
        while (!isTabStop(next))
            next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName().toStdString(), controls[i].name)
            << "after " << controls[i - 1].name;
    }
}

TEST_F(MainWindowDefinition, PickersAreHiddenEditableListsUntilATableIsConfirmed)
{
    for (const auto name : {Panel::Selectcode, Panel::SelectX, Panel::SelectY, Panel::SelectP}) {
        QComboBox* picker = Find(name);
        EXPECT_FALSE(picker->isVisible()) << name;
        EXPECT_TRUE(picker->isEditable()) << name;
        EXPECT_EQ(picker->insertPolicy(), QComboBox::NoInsert) << name;
        EXPECT_EQ(picker->currentText(), "???") << name;
    }
    // The mass symbols are the one layer shown from the start; the other boxes listed here begin
    // unchecked.
    EXPECT_TRUE(Find(Panel::Cart_Centres)->isChecked());
    for (const auto name : {Panel::Cart_Codes, Panel::Cart_Liens, Panel::Cart_aires1, Panel::Cart_niv, Panel::Cart_aires2})
        EXPECT_FALSE(Find(name)->isChecked()) << name;
}

TEST_F(MainWindowDefinition, LabelsAndMenusBearTheirCaptions)
{
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "CODE"}, {"Label12", "PARAM. CARTO."}, {"Label16", "Résolution aires ="},
        {"Label13", "CARTOGRAPHIE"}, {"Label9", "MODELE DE REILLY"},
        {"Labelreilly", "frein de la distance"}, {"Label14", "seuil attr. minimum"},
    };
    for (const auto& [name, caption] : labels)
        EXPECT_EQ(Find(Control<QLabel>{name})->text().toStdString(), caption) << name;
    EXPECT_EQ(Find(Control<QLabel>{"Label9"})->pos(), QPoint(8, 392));
    EXPECT_TRUE(Find(Control<QLabel>{"Label9"})->font().bold());
    EXPECT_EQ(Find(Menu::Charger)->text(), "Charger");
    EXPECT_EQ(Find(Menu::Tracer)->text(), "Tracer");
    EXPECT_EQ(Find(Menu::Donnes1)->title(), "Données");
    EXPECT_EQ(Find(Menu::Carte1)->title(), "Carte");
}

TEST_F(MainWindowDefinition, EveryControlOfThePanelCanBeReachedInAWindowShorterThanIt)
{
    auto* panel = Find(Panel::Panel1);
    QScrollArea* scroll = Find(Panel::Panel1Scroll);
    // Resizing alone may leave the layout and the scroll bar's range at their old values.
    // Activating the layout and processing events brings them up to date before anything is
    // measured.
    const auto settle = [this](int height) {
        window->resize(window->width(), height);
        window->layout()->activate();
        QCoreApplication::processEvents();
    };

    // 400 is shorter than the panel's content: ModifModele alone reaches down to 488 + 25 = 513,
    // so there must be something to scroll.
    settle(400);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->viewport()->width(), 169) << "the bar widens the dock, it does not cover the panel";
    // Direct children only: a nested widget's geometry is relative to its own parent and would be
    // misread as a place in the panel.
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect place = control->geometry();  // in the panel
        // The margins reach from the centre past both edges. For a height of 21 the centre is 10
        // below the top and the margin is 21 / 2 + 1 = 11, so the range runs one pixel beyond the
        // control on either side.
        scroll->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1, place.height() / 2 + 1);
        // Scrolling moves the panel, not the control within it, so the place must be mapped to the
        // viewport again after each scroll.
        const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << control->objectName().toStdString();
    }

    // With room for the whole panel the bar must go and the dock return to the panel's own width
    // of 169, giving back what the bar had added.
    settle(900);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->width(), 169);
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
    auto* panelFrame = Find(Panel::Panel1);
    // Mapped to the window, so that it shares its coordinates with the geometry of the area, the
    // window's central widget.
    const QRect panel(panelFrame->mapTo(window, QPoint(0, 0)), panelFrame->size());
    EXPECT_FALSE(area->geometry().intersects(panel));
}

// ---- EditPix: the raster cell side ----

namespace {

// One text put into EditPix, with the text and the cell side the rule must leave.
struct PixCase {
    const char* name;
    const char* typed;
    // The text after the rule has rewritten it, which may differ from the typed one even when the
    // number was in range.
    const char* shown;
    int areaPixels;
};

class EditPixRule : public MainWindowTest, public ::testing::WithParamInterface<PixCase> {};

}  // namespace

// The value is clamped rather than refused: 1 becomes 2, 17 becomes 16, and no message appears.
// The number is then written back as text, which turns "08" into "8" and the hexadecimal "$A" into
// "10".
TEST_P(EditPixRule, HoldsTheCellSideWithin2To16AndNormalisesTheText)
{
    Type(Panel::EditPix, GetParam().typed);
    EXPECT_EQ(Text(Panel::EditPix), GetParam().shown);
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
    // Emptying the edit is itself a change, so the rule runs on the empty text, reports it and
    // leaves the cell side at 8.
    Find(Panel::EditPix)->clear();
    ASSERT_EQ(messages, std::vector{IntegerMessage("")});
    EXPECT_EQ(TheStudy().AreaPixels, 8);
    // The rule runs after the first key: 1 is below the lower bound and becomes 2. The next digit
    // therefore lands behind a 2, not behind the typed 1, and "12" cannot be reached this way.
    Find(Panel::EditPix)->insert("1");
    EXPECT_EQ(Text(Panel::EditPix), "2");
    Find(Panel::EditPix)->insert("2");
    EXPECT_EQ(Text(Panel::EditPix), "16");  // "22" is held at 16
    EXPECT_EQ(TheStudy().AreaPixels, 16);
}

TEST_F(MainWindowTest, EditPixKeepsTheValueAndTheTextOfANonNumber)
{
    // The single message with the whole text shows that Type replaces the text in one change,
    // unlike the digit-by-digit test above. A failed conversion writes neither the value nor the
    // text.
    Type(Panel::EditPix, "abc");
    EXPECT_EQ(messages, std::vector{IntegerMessage("abc")});
    EXPECT_EQ(Text(Panel::EditPix), "abc");
    EXPECT_EQ(TheStudy().AreaPixels, 8);
}

// ---- EditPmaxs: the largest symbol's diameter ----

TEST_F(MainWindowTest, EditPmaxsHoldsTheDiameterAt50AtMost)
{
    // The edit is applied as it is typed, without "Modifier ?": 60 is cut to 50 both in the text
    // and in the frame.
    Type(Panel::EditPmaxs, "60");
    EXPECT_EQ(Text(Panel::EditPmaxs), "50");
    EXPECT_EQ(TheMapFrame().Pmaxs, 50);
    Type(Panel::EditPmaxs, "12");
    EXPECT_EQ(TheMapFrame().Pmaxs, 12);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EditPmaxsTakesANegativeValueThatModifierLeavesInPlace)
{
    // A lone minus sign is what the edit holds on the way to "-3". It does not convert, so the
    // diameter keeps its start value of 30.
    Type(Panel::EditPmaxs, "-");
    EXPECT_EQ(messages, std::vector{IntegerMessage("-")});
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    messages.clear();
    // The rule has an upper bound of 50 but no lower one, so -3 goes into the frame as it is.
    Type(Panel::EditPmaxs, "-3");
    EXPECT_EQ(TheMapFrame().Pmaxs, -3);
    // The first element names std::pair because the list's type is deduced from it; the braced
    // elements after it then follow that type.
    for (const auto& [edit, text] : {std::pair{Panel::EditXmin, "0"}, {Panel::EditYmin, "0"}, {Panel::EditXmax, "10"},
                                     {Panel::EditYmax, "10"}, {Panel::EditPmax, "5"}})
        Type(edit, text);
    // The frame already holds -3 when the button is pressed. The button neither reports nor
    // replaces it, although the extent and Pmax beside it are valid and get applied.
    Click(Panel::ModifCarto);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TheMapFrame().Pmaxs, -3);
    EXPECT_EQ(Text(Panel::EditPmaxs), "-3");
}

// ---- Friction and minimum attraction ----

TEST_F(MainWindowTest, EditingTheParametersMarksTheModelOutOfDate)
{
    for (const auto edit : {Panel::EditReilly, Panel::EditReilly2}) {
        // The caption starts as out of date, so it is set by hand to another text first; otherwise
        // the test would pass without the rule running.
        Find(Panel::ModifModele)->setText("OK");
        Type(edit, "1");
        EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate) << edit;
    }
}

namespace {

// One friction typed under a given decimal separator, with the value and the text in force after
// the model button.
struct FrictionCase {
    const char* name;
    char separator;
    const char* typed;
    double friction;
    // Equal to the typed text when the value is accepted, otherwise the text of the friction that
    // stays in force, here the default 2.
    const char* shown;
};

class FrictionRule : public MainWindowTest, public ::testing::WithParamInterface<FrictionCase> {};

}  // namespace

TEST_P(FrictionRule, AcceptsOnlyValuesStrictlyBetween0And5)
{
    // The separator must be in place before the button reads the text: "4,99" is a number only
    // when the comma is the separator, and 4.99 is then shown with a comma again.
    TheNumberFormat().DecimalSeparator = GetParam().separator;
    Type(Panel::EditReilly, GetParam().typed);
    // Typing has just marked the model out of date. Setting "OK" after it makes sure that an
    // out-of-date caption below comes from the button's refusal and not from the edit.
    Find(Panel::ModifModele)->setText("OK");
    Click(Panel::ModifModele);
    EXPECT_EQ(TheStudy().Friction, GetParam().friction);
    EXPECT_EQ(Text(Panel::EditReilly), GetParam().shown);
    // No P column is chosen: the hierarchy is not computed.
    EXPECT_FALSE(TheStudy().ModelDone);
    // A refusal shows as a changed text: "5" comes back as "2", while "4.99" stays. The
    // std::string makes this a comparison of contents rather than of two pointers.
    const bool refused = GetParam().shown != std::string(GetParam().typed);
    EXPECT_EQ(Caption(Panel::ModifModele), refused ? OutOfDate : "OK");
    EXPECT_TRUE(messages.empty());
}

// Both bounds are excluded, so 0 and 5 are refused while 0.5 and 4.99 pass. Refused cases keep the
// default friction of 2.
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
    Type(Panel::EditReilly2, "0.5");
    Click(Panel::ModifModele);
    EXPECT_EQ(TheStudy().MinAttraction, 0.5);
    // Zero is the start value, and the button takes it without complaint while it is in force, as
    // the friction cases show. Once 0.5 has been applied, a typed 0 is replaced by 0.5 and the
    // caption marks the refusal.
    Type(Panel::EditReilly2, "0");
    Click(Panel::ModifModele);
    EXPECT_EQ(TheStudy().MinAttraction, 0.5);
    EXPECT_EQ(Text(Panel::EditReilly2), "0.5");
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
}

TEST_F(MainWindowTest, ModelButtonComputesTheHierarchyFromTheChosenMasses)
{
    ChooseCoordinatesAndMasses();
    TheStudy().Mass[1] = 0;  // stale: the button reads the column again
    Type(Panel::EditReilly2, "0.01");
    Click(Panel::ModifModele);
    ASSERT_TRUE(messages.empty());
    const Study& study = TheStudy();
    EXPECT_TRUE(study.ModelDone);
    EXPECT_EQ(Caption(Panel::ModifModele), "OK");
    EXPECT_EQ(study.Mass[1], 100);
    EXPECT_TRUE(study.MassChosen);

    // The expected hierarchy is computed here by a direct call with the same coordinates and
    // masses, the default friction of 2 and the typed 0.01. The test thus checks that the button
    // passes the right inputs and stores the results, not the algorithm itself.
    UnitArray<int> dominant(study.UnitCount), level(study.UnitCount);
    UnitArray<bool> isPole(study.UnitCount);
    int maxLevel = 0;
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, 2.0, 0.01, dominant, level, isPole,
                   maxLevel);
    EXPECT_EQ(study.MaxLevel, maxLevel);
    // Unit arrays are indexed from 1, and the places table has four units.
    for (int unit = 1; unit <= 4; ++unit) {
        EXPECT_EQ(study.Dominant[unit], dominant[unit]) << unit;
        EXPECT_EQ(study.Level[unit], level[unit]) << unit;
        EXPECT_EQ(study.IsPole[unit], isPole[unit]) << unit;
    }
}

TEST_F(MainWindowTest, ModelButtonWithTheLevelsChosenSetsPmaxToTheHighestLevel)
{
    ChooseCoordinatesAndMasses();
    // The model has to exist before the level box is clicked, because that box refuses to be
    // checked without it.
    Click(Panel::ModifModele);
    Click(Panel::Cart_niv);
    ASSERT_TRUE(Find(Panel::Cart_niv)->isChecked());
    Type(Panel::EditPmax, "999");
    // Typing into EditPmax does not reach the frame by itself, so the frame is spoiled separately.
    // Both 999s must be gone for the button to have updated the text and the value.
    TheMapFrame().Pmax = 999;
    Click(Panel::ModifModele);
    EXPECT_EQ(TheMapFrame().Pmax, TheStudy().MaxLevel);
    EXPECT_EQ(Text(Panel::EditPmax), FloatToStr(TheStudy().MaxLevel));
}

// The button works in a fixed order: friction, minimum attraction, masses, hierarchy. A step that
// fails ends the run and leaves the earlier steps applied, so each part of the test fails one step
// later than the part before.
TEST_F(MainWindowTest, ModelButtonFailuresKeepWhatWasAppliedBefore)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);

    // A friction that does not convert changes nothing.
    Type(Panel::EditReilly, "abc");
    // This value is valid, yet it must not be applied, since the friction before it fails first.
    Type(Panel::EditReilly2, "0.5");
    Click(Panel::ModifModele);
    EXPECT_EQ(messages, std::vector{FloatMessage("abc")});
    EXPECT_EQ(TheStudy().Friction, 2.0);
    EXPECT_EQ(TheStudy().MinAttraction, 0.0);

    // A minimum attraction that does not convert leaves the friction applied.
    messages.clear();
    Type(Panel::EditReilly, "3");
    Type(Panel::EditReilly2, "x");
    Click(Panel::ModifModele);
    EXPECT_EQ(messages, std::vector{FloatMessage("x")});
    EXPECT_EQ(TheStudy().Friction, 3.0);
    EXPECT_EQ(TheStudy().MinAttraction, 0.0);

    // A mass that does not convert leaves both parameters and the masses read so far.
    Pick(Panel::SelectP, Bad);
    // Picking the column has already reported "zz" once. Clearing here means the message below can
    // only come from the button, which reads the same column again.
    messages.clear();
    Type(Panel::EditReilly, "1.5");
    Type(Panel::EditReilly2, "0.25");
    Click(Panel::ModifModele);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_EQ(study.Friction, 1.5);
    EXPECT_EQ(study.MinAttraction, 0.25);
    // Rows 1 and 2 convert and are stored before row 3 stops the reading.
    EXPECT_EQ(study.Mass[2], 2.0);
    EXPECT_FALSE(study.ModelDone);
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
}

TEST_F(MainWindowTest, ModelButtonWhoseHierarchyFailsKeepsTheModelStateAndTheCaption)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    ASSERT_TRUE(TheStudy().ModelDone);
    // Unit 2 moved onto unit 1, which is heavier: its attraction divides by zero.
    TheStudy().Data.SetCell(X + 1, 2, "0");
    // The picker's items count from 0 and the table's columns from 1, hence the + 1.
    TheStudy().Data.SetCell(Y + 1, 2, "0");
    // Changing cells touches the table alone. Picking the columns again copies the moved position
    // into the coordinate arrays that the hierarchy uses.
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    Type(Panel::EditReilly2, "0.01");
    Click(Panel::ModifModele);
    EXPECT_EQ(messages, std::vector<std::string>{"Division par zéro en virgule flottante."});
    // This is the flag from the first, successful run. The failure does not lower it, so the
    // caption is what tells that the model no longer matches the parameters.
    EXPECT_TRUE(TheStudy().ModelDone);
    EXPECT_EQ(TheStudy().MinAttraction, 0.01);
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
}

// ---- The column pickers ----

TEST_F(MainWindowTest, CodePickerReadsTheCodesAndChecksTheCodeLayer)
{
    ConfirmTable(Places());
    Pick(Panel::Selectcode, Code);
    EXPECT_EQ(TheStudy().Codes[1], "A");
    EXPECT_EQ(TheStudy().Codes[4], "D");
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Find(Panel::Cart_Codes)->isChecked());
}

TEST_F(MainWindowTest, TypingIntoTheCodePickerWithNoItemChosenOnlySetsTheFlag)
{
    ConfirmTable(Places());
    // Planted so that any reading of a code column would be seen to overwrite it.
    TheStudy().Codes[1] = "old";
    // A change of text runs the picker's rule even when no item is chosen. This picker then still
    // sets its flag and checks its layer box, whereas a coordinate picker in the same situation
    // does nothing.
    TypeInto(Panel::Selectcode, "Q");
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Find(Panel::Cart_Codes)->isChecked());
    EXPECT_EQ(TheStudy().Codes[1], "old");
}

TEST_F(MainWindowTest, TypingIntoAPickerRereadsItsChosenColumn)
{
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    // A wrong value planted to show that the column is read again: unit 2 must get its 10 back,
    // although the typed text names no chosen item.
    TheStudy().XCoord[2] = -1;
    TypeInto(Panel::SelectX, "typed");
    EXPECT_EQ(TheStudy().XCoord[2], 10.0);
    EXPECT_EQ(Find(Panel::SelectX)->currentIndex(), static_cast<int>(X));
}

TEST_F(MainWindowTest, CoordinatePickersShowTheExtentAndRefitOnceBothAreChosen)
{
    ConfirmTable(Places());
    const auto startFrame = FrameFit(TheMapFrame());
    Pick(Panel::SelectX, X);
    EXPECT_TRUE(TheStudy().XChosen);
    EXPECT_EQ(TheStudy().XCoord[3], 20.0);
    EXPECT_EQ(Text(Panel::EditXmin), "0");
    EXPECT_EQ(Text(Panel::EditXmax), "20");
    EXPECT_EQ(TheMapFrame().Xmin, 0.0);
    EXPECT_EQ(TheMapFrame().Xmax, 20.0);
    // Item 4 is the scale. With only X chosen the bounds in the frame have moved, but the map
    // waits for Y before it is fitted.
    EXPECT_EQ(std::get<4>(FrameFit(TheMapFrame())), std::get<4>(startFrame));  // no refit yet

    Pick(Panel::SelectY, Y);
    EXPECT_EQ(Text(Panel::EditYmin), "0");
    EXPECT_EQ(Text(Panel::EditYmax), "20");
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(0, 0, 20, 20));

    // Choosing X again refits again: P's values as X run from 10 to 100.
    Pick(Panel::SelectX, P);
    EXPECT_EQ(Text(Panel::EditXmin), "10");
    EXPECT_EQ(Text(Panel::EditXmax), "100");
    // The expected frame is made from a copy of the present one. If the panel had changed the
    // bounds without fitting, FitMap would alter the copy and the comparison would fail.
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
    Pick(Panel::SelectX, 0);
    Pick(Panel::SelectY, 1);
    // A line edit scrolls to keep its cursor in view, so a cursor at 0 is what makes the leading
    // digits show.
    for (const auto name : {Panel::EditXmin, Panel::EditYmin, Panel::EditXmax, Panel::EditYmax})
        EXPECT_EQ(Find(name)->cursorPosition(), 0) << name;
}

TEST_F(MainWindowTest, CoordinatePickerWithNoItemChosenDoesNothing)
{
    ConfirmTable(Places());
    // The text equals a column's name, but no item is chosen, so there is no column to read.
    TypeInto(Panel::SelectY, "Y");
    EXPECT_FALSE(TheStudy().YChosen);
    EXPECT_EQ(Text(Panel::EditYmin), "???");
}

TEST_F(MainWindowTest, CoordinatePickerFailureKeepsTheRowsReadBeforeIt)
{
    ConfirmTable(Places());
    Pick(Panel::SelectY, Y);
    const auto frameBefore = FrameFit(TheMapFrame());

    // Row 1 does not convert: nothing changes.
    Pick(Panel::SelectX, Code);
    EXPECT_EQ(messages, std::vector{FloatMessage("A")});
    EXPECT_FALSE(TheStudy().XChosen);
    // 400 is still the start-up bound: row 1 failed before any value could enter the extent.
    EXPECT_EQ(TheMapFrame().Xmax, 400.0);
    EXPECT_EQ(TheStudy().XCoord[1], 0.0);

    // Row 3 does not convert: rows 1 and 2 are read and tracked.
    messages.clear();
    // Row 3 is the failing one; 77 must survive to show that nothing is written for it.
    TheStudy().XCoord[3] = 77;
    Pick(Panel::SelectX, Bad);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_EQ(study.XCoord[1], 1.0);
    EXPECT_EQ(study.XCoord[2], 2.0);
    EXPECT_EQ(study.XCoord[3], 77.0);
    // The bounds in the frame are tracked while the rows are read, so they cover rows 1 and 2 and
    // stay that way. The edits, the flag and the scale come after the reading and keep their
    // earlier state.
    EXPECT_EQ(TheMapFrame().Xmin, 1.0);
    EXPECT_EQ(TheMapFrame().Xmax, 2.0);
    EXPECT_FALSE(study.XChosen);
    EXPECT_EQ(Text(Panel::EditXmin), "???");
    EXPECT_EQ(std::get<4>(FrameFit(TheMapFrame())), std::get<4>(frameBefore));
}

TEST_F(MainWindowTest, MassPickerClearsTheModelAndReadsTheMasses)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    Click(Panel::Cart_Liens);
    Click(Panel::Cart_niv);
    ASSERT_TRUE(Find(Panel::Cart_niv)->isChecked() && Find(Panel::Cart_Liens)->isChecked());
    // The level box has set the diameter to 20. Without this, the 30 expected after the pick would
    // prove no reset.
    ASSERT_EQ(TheMapFrame().Pmaxs, 20);

    // A new mass column makes the hierarchy stale, so the model and the two layers that depend on
    // it are cleared. X as masses peaks at 20, which becomes Pmax.
    Pick(Panel::SelectP, X);
    const Study& study = TheStudy();
    EXPECT_FALSE(study.ModelDone);
    EXPECT_FALSE(Find(Panel::Cart_niv)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_Liens)->isChecked());
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
    EXPECT_EQ(study.Mass[3], 20.0);
    EXPECT_EQ(TheMapFrame().Pmax, 20.0);
    EXPECT_EQ(Text(Panel::EditPmax), "20");
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_EQ(Text(Panel::EditPmaxs), "30");
    EXPECT_TRUE(study.MassChosen);
}

TEST_F(MainWindowTest, MassPickerFailureKeepsTheModelClearedAndTheMassesReadSoFar)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    // The earlier successful pick raised this flag. It is lowered by hand to show that a failing
    // pick does not raise it again.
    TheStudy().MassChosen = false;
    // A diameter other than the default, so that a reset to 30 by the failing pick would be
    // noticed.
    Type(Panel::EditPmaxs, "12");
    Pick(Panel::SelectP, Bad);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    const Study& study = TheStudy();
    EXPECT_FALSE(study.ModelDone);
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
    EXPECT_EQ(study.Mass[2], 2.0);
    // Units behind the failing row keep the former column's mass: the array now mixes 1 and 2 from
    // the new column with 10 from the old one.
    EXPECT_EQ(study.Mass[4], 10.0);
    // The largest mass read so far is already in the frame, while the edit still shows the 100 of
    // the previous column.
    EXPECT_EQ(TheMapFrame().Pmax, 2.0);
    EXPECT_FALSE(study.MassChosen);
    EXPECT_EQ(Text(Panel::EditPmax), "100");
    EXPECT_EQ(TheMapFrame().Pmaxs, 12);
}

// ---- "Modifier ?" ----

TEST_F(MainWindowTest, ModifierAppliesAValidExtentBeforeAnyColumn)
{
    for (const auto& [edit, text] : {std::pair{Panel::EditXmin, "-5"}, {Panel::EditYmin, "1"}, {Panel::EditXmax, "95"},
                                     {Panel::EditYmax, "51"}, {Panel::EditPmax, "7.5"}, {Panel::EditPmaxs, "40"}})
        Type(edit, text);
    Click(Panel::ModifCarto);
    EXPECT_TRUE(messages.empty());
    // No table is needed: the typed bounds are fitted just as the bounds of a column are.
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(-5, 1, 95, 51));
    EXPECT_EQ(TheMapFrame().Pmax, 7.5);
    EXPECT_EQ(TheMapFrame().Pmaxs, 40);
}

TEST_F(MainWindowTest, ModifierWithTheStartTextsChangesNothing)
{
    const auto before = FrameFit(TheMapFrame());
    Click(Panel::ModifCarto);
    EXPECT_EQ(messages, std::vector{FloatMessage("???")});
    EXPECT_EQ(FrameFit(TheMapFrame()), before);
}

namespace {

// Extent texts that all convert but do not describe an extent with a minimum below its maximum on
// both axes.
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
    // Puts the extent 0 to 20 on both axes and a Pmax of 100 in force, which are the texts a
    // refusal must bring back.
    ChooseCoordinatesAndMasses();
    const auto before = FrameFit(TheMapFrame());
    Type(Panel::EditXmin, GetParam().xmin);
    Type(Panel::EditYmin, GetParam().ymin);
    Type(Panel::EditXmax, GetParam().xmax);
    Type(Panel::EditYmax, GetParam().ymax);
    Type(Panel::EditPmax, "0");
    Type(Panel::EditPmaxs, "0");
    Click(Panel::ModifCarto);
    // A refused extent is not a conversion error: the old texts return without a message.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FrameFit(TheMapFrame()), before);
    EXPECT_EQ(Text(Panel::EditXmin), "0");
    EXPECT_EQ(Text(Panel::EditYmin), "0");
    EXPECT_EQ(Text(Panel::EditXmax), "20");
    // The extent is refused as a whole: in the X cases the Y texts were valid, yet they too are
    // replaced by those in force.
    EXPECT_EQ(Text(Panel::EditYmax), "20");
    // The symbol edits refuse 0 too: Pmax shows again; Pmaxs already holds the typed 0.
    EXPECT_EQ(Text(Panel::EditPmax), "100");
    EXPECT_EQ(TheMapFrame().Pmax, 100.0);
    EXPECT_EQ(Text(Panel::EditPmaxs), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, ModifierRefusal,
                         ::testing::Values(ExtentCase{"EqualX", "3", "0", "3", "10"},
                                           ExtentCase{"InvertedX", "10", "0", "3", "10"},
                                           ExtentCase{"InvertedY", "0", "10", "5", "2"}),
                         CaseName());

TEST_F(MainWindowTest, ModifierFailuresInTheSymbolEditsKeepWhatWasApplied)
{
    const double pmaxBefore = TheMapFrame().Pmax;
    for (const auto& [edit, text] : {std::pair{Panel::EditXmin, "0"}, {Panel::EditYmin, "0"}, {Panel::EditXmax, "50"},
                                     {Panel::EditYmax, "20"}, {Panel::EditPmax, "p"}})
        Type(edit, text);
    Click(Panel::ModifCarto);
    // The extent is complete and applied before Pmax is read, so the bad Pmax does not undo the
    // new fit.
    EXPECT_EQ(messages, std::vector{FloatMessage("p")});
    EXPECT_EQ(FrameFit(TheMapFrame()), FittedStartFrame(0, 0, 50, 20));
    EXPECT_EQ(TheMapFrame().Pmax, pmaxBefore);

    messages.clear();
    Type(Panel::EditPmax, "9");
    Type(Panel::EditPmaxs, "q");
    // EditPmaxs runs its rule while being typed into, so this message comes before the button is
    // pressed. It is cleared to isolate the one the button adds.
    ASSERT_EQ(messages, std::vector{IntegerMessage("q")});
    messages.clear();
    Click(Panel::ModifCarto);
    EXPECT_EQ(messages, std::vector{IntegerMessage("q")});
    // Pmax is applied before the diameter is read, so 9 stays although "q" then fails.
    EXPECT_EQ(TheMapFrame().Pmax, 9.0);
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
}

// ---- The layer boxes and the colour button ----

TEST_F(MainWindowTest, LevelAndLinkBoxesAreRefusedBeforeTheModel)
{
    ChooseCoordinatesAndMasses();
    for (const auto box : {Panel::Cart_niv, Panel::Cart_Liens}) {
        Click(box);
        EXPECT_FALSE(Find(box)->isChecked()) << box;
    }
    // A refused click must not do the level box's other work either: the mass box stays checked
    // and the diameter stays at 30 instead of 20.
    EXPECT_TRUE(Find(Panel::Cart_Centres)->isChecked());
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    Click(Panel::ModifModele);
    Click(Panel::Cart_Liens);
    EXPECT_TRUE(Find(Panel::Cart_Liens)->isChecked());
    Click(Panel::Cart_Liens);
    EXPECT_FALSE(Find(Panel::Cart_Liens)->isChecked());
}

TEST_F(MainWindowTest, LevelAndMassBoxesExcludeEachOtherAndSetTheirScales)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    Click(Panel::Cart_niv);
    const int maxLevel = TheStudy().MaxLevel;
    EXPECT_TRUE(Find(Panel::Cart_niv)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_Centres)->isChecked());
    EXPECT_EQ(Text(Panel::EditPmaxs), "20");
    EXPECT_EQ(TheMapFrame().Pmaxs, 20);
    EXPECT_EQ(TheMapFrame().Pmax, maxLevel);
    EXPECT_EQ(Text(Panel::EditPmax), FloatToStr(maxLevel));
    // Only the picker's text changes to the level caption. Its index stays on the mass column,
    // which the mass box reads again below.
    EXPECT_EQ(Find(Panel::SelectP)->currentText(), "HIERARCHIE");
    EXPECT_EQ(Find(Panel::SelectP)->currentIndex(), static_cast<int>(P));

    // A wrong mass, to prove that returning to the mass symbols reads the column afresh and does
    // not merely restore the texts.
    TheStudy().Mass[1] = 0;
    Click(Panel::Cart_Centres);
    EXPECT_TRUE(Find(Panel::Cart_Centres)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_niv)->isChecked());
    EXPECT_EQ(TheStudy().Mass[1], 100.0);
    EXPECT_EQ(Text(Panel::EditPmax), "100");
    EXPECT_EQ(Text(Panel::EditPmaxs), "30");
    EXPECT_EQ(TheMapFrame().Pmaxs, 30);
    EXPECT_EQ(Find(Panel::SelectP)->currentText(), "P");
    // Rereading through the mass box keeps the model, unlike picking a mass column, which clears
    // it.
    EXPECT_TRUE(TheStudy().ModelDone);

    Click(Panel::Cart_Centres);  // unchecking changes nothing else
    EXPECT_FALSE(Find(Panel::Cart_Centres)->isChecked());
    EXPECT_EQ(Text(Panel::EditPmaxs), "30");
}

TEST_F(MainWindowTest, MassBoxFailureStaysCheckedWithTheMassesReadSoFar)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::ModifModele);
    Click(Panel::Cart_niv);
    Pick(Panel::SelectP, Bad);  // fails after unchecking the level box
    // Drops the message of the failing pick; the click that follows reads the bad column a second
    // time and must report it itself.
    messages.clear();
    Click(Panel::Cart_Centres);
    EXPECT_EQ(messages, std::vector{FloatMessage("zz")});
    EXPECT_TRUE(Find(Panel::Cart_Centres)->isChecked());
    EXPECT_FALSE(Find(Panel::Cart_niv)->isChecked());
    EXPECT_EQ(TheStudy().Mass[2], 2.0);
    EXPECT_EQ(TheMapFrame().Pmax, 2.0);
    // The edits still show the level scale set before the failure, while the frame's Pmax already
    // holds 2, the largest mass read.
    EXPECT_EQ(Text(Panel::EditPmax), FloatToStr(TheStudy().MaxLevel));
    EXPECT_EQ(TheMapFrame().Pmaxs, 20);
}

TEST_F(MainWindowTest, AreaBoxesExcludeEachOther)
{
    const std::pair<Control<QCheckBox>, Control<QCheckBox>> boxes[] = {{Panel::Cart_aires1, Panel::Cart_aires2},
                                                         {Panel::Cart_aires2, Panel::Cart_aires1}};
    for (const auto& [clicked, other] : boxes) {
        // The other box is checked first so that the click has something to clear; the pairs cover
        // both directions.
        Find(other)->setChecked(true);
        Click(clicked);
        EXPECT_TRUE(Find(clicked)->isChecked()) << clicked;
        EXPECT_FALSE(Find(other)->isChecked()) << clicked;
        Click(clicked);
        EXPECT_FALSE(Find(clicked)->isChecked()) << clicked;
    }
}

TEST_F(MainWindowTest, ColourButtonDrawsColoursOnlyOnceAMassColumnIsRead)
{
    ConfirmTable(Places());
    // Taken after the table was confirmed, since that step draws colours itself.
    const auto state = TheStudy().Random.State();
    Click(Panel::Randomcolor);
    EXPECT_EQ(TheStudy().Random.State(), state);
    Pick(Panel::SelectP, P);
    Click(Panel::Randomcolor);
    // The same sequence drawn twice from the start: the table's draw, then the button's.
    RandomSource replay;
    // 2 * 3 * 4 = 24 draws, 12 for each of the two rounds over the four units. The sequence's
    // state depends on the number of draws, so an extra or a missing round would show.
    for (int draw = 0; draw < 2 * 3 * 4; ++draw)
        replay.DrawBelow(55);
    EXPECT_EQ(TheStudy().Random.State(), replay.State());
    EXPECT_TRUE(TheStudy().ColorsMade);
}

// ---- "Charger" ----

// The program closed with loading windows open: they are destroyed after the
// main window's own part, and their end must reach nothing of it (UBSan
// checks the calls).
TEST(MainWindowClosing, WithLoadingWindowsOpenCallsNothingOfTheMainWindow)
{
    // Held by pointer so that the window's destruction happens at a chosen moment inside the test,
    // with both loading windows still open.
    auto driver = std::make_unique<WindowDriver>();
    driver->Trigger(Menu::Charger);
    driver->Trigger(Menu::OuvrirCouche);
    ASSERT_EQ(driver->Window().findChild<QMdiArea*>()->subWindowList().size(), 2);
    driver.reset();
}

TEST_F(MainWindowTest, ChargerOpensALoadingWindowThatActivatesAtOnce)
{
    // Opening a loading window must mark the model out of date again, which shows only if the
    // caption differs beforehand.
    Find(Panel::ModifModele)->setText("OK");
    Trigger(Menu::Charger);
    auto* area = window->findChild<QMdiArea*>();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QMdiSubWindow* child = area->subWindowList().front();
    EXPECT_NE(qobject_cast<Touvrefic*>(child->widget()), nullptr);
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(child->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(child->minimumSize(), child->maximumSize());
    // Nothing here activates the child explicitly: the separator and the file pattern are set
    // because opening it already ran its activation.
    EXPECT_EQ(TheImportState().FieldSep, '\t');
    EXPECT_EQ(TheImportState().FileName, "*.txt");
    EXPECT_EQ(Caption(Panel::ModifModele), OutOfDate);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EveryActivationOfALoadingWindowRunsItsActivation)
{
    Trigger(Menu::Charger);
    Trigger(Menu::Charger);
    auto* area = window->findChild<QMdiArea*>();
    ASSERT_EQ(area->subWindowList().size(), 2);
    QMdiSubWindow* first = area->subWindowList().front();
    // Spoils what activation sets, so that its return to "*.txt" proves the activation ran again.
    TheImportState().FileName = "changed";
    // The window opened second is the active one, so choosing the first is a real change of
    // activation.
    area->setActiveSubWindow(first);
    EXPECT_EQ(TheImportState().FileName, "*.txt");
}

// ---- Typing into the pickers with real keys ----

namespace {

/** How the user leaves a picker after typing into it. */
enum class Leave { Tab, Return, Enter, ClickElsewhere, FocusElsewhere };

// One text typed with real keys over a picker's current text, and the way the picker is then left.
struct TypedTextCase {
    const char* name;
    Control<QComboBox> picker;
    int chosen;  // the item chosen before typing, -1 for none (1 is column X, 3 is P)
    const char* typed;
    Leave leave;
};

/** What the pickers' rules could change, for comparing before and after. */
auto PanelState(const Study& study)
{
    std::vector<std::string> values;
    // Covers the units of the present table. Numbers become text so that the codes and the three
    // numeric columns fit into one vector.
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        values.insert(values.end(), {study.Codes[unit], FloatToStr(study.XCoord[unit]),
                                     FloatToStr(study.YCoord[unit]), FloatToStr(study.Mass[unit])});
    const MapFrame& frame = TheMapFrame();
    // Choosing an item would change the flags, the extent, Pmax or the scale as well as the
    // arrays, so they are compared too.
    return std::tuple(values, study.CodesChosen, study.XChosen, study.YChosen, study.MassChosen,
                      frame.Xmin, frame.Xmax, frame.Ymin, frame.Ymax, frame.Pmax, frame.Scale);
}

/** The places table loaded through the real loading window, in an active main window. */
class TypedPickerText : public MainWindowTest, public ::testing::WithParamInterface<TypedTextCase> {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window->activateWindow();
        // Keyboard focus is real only in an active window; without waiting for it the focus checks
        // could fail by chance.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ConfirmTable(Places());
    }
};

}  // namespace

TEST_P(TypedPickerText, NeverChoosesAnItem)
{
    const TypedTextCase& c = GetParam();
    ASSERT_EQ(TheStudy().UnitCount, 4);
    if (c.chosen >= 0)
        Pick(c.picker, c.chosen);
    QComboBox* picker = Find(c.picker);
    QLineEdit* text = picker->lineEdit();
    QTest::mouseClick(text, Qt::LeftButton);
    ASSERT_TRUE(text->hasFocus());
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QString::fromLatin1(c.typed));
    EXPECT_EQ(picker->currentIndex(), c.chosen);
    // Taken after the typing, because typing may rightly run a rule: text in the code picker sets
    // CodesChosen. What is tested from here on is that leaving the picker changes nothing more.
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
        QTest::mouseClick(Find(Panel::EditXmin), Qt::LeftButton);
        break;
    case Leave::FocusElsewhere:
        Find(Panel::EditReilly)->setFocus();
        break;
    }
    // Return and Enter leave the focus where it is, so the loss of focus is checked for the other
    // ways only.
    if (c.leave != Leave::Return && c.leave != Leave::Enter) {
        EXPECT_FALSE(text->hasFocus());
    }
    EXPECT_EQ(picker->currentIndex(), c.chosen);
    // The text stays exactly as typed: a "y" is neither completed nor turned into the column's
    // "Y".
    EXPECT_EQ(picker->currentText().toStdString(), c.typed);
    EXPECT_EQ(PanelState(TheStudy()), typed);
    EXPECT_TRUE(messages.empty());
}

// The texts are names or initials of columns in either case, since those are what an editable
// combo box would match to an item by itself, on completion or on Return. Cases with a chosen item
// check that it is not replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPickerText,
    ::testing::Values(
        TypedTextCase{"InitialOfAColumnThenTab", Panel::SelectY, -1, "y", Leave::Tab},
        TypedTextCase{"ExactNameThenTab", Panel::SelectY, -1, "Y", Leave::Tab},
        TypedTextCase{"OtherColumnOverTheChosenOneThenTab", Panel::SelectX, 1, "Y", Leave::Tab},
        TypedTextCase{"OtherColumnThenReturn", Panel::SelectX, 1, "Y", Leave::Return},
        TypedTextCase{"ExactNameThenKeypadEnter", Panel::SelectP, -1, "P", Leave::Enter},
        TypedTextCase{"InitialThenClickElsewhere", Panel::SelectY, -1, "y", Leave::ClickElsewhere},
        TypedTextCase{"BadColumnOverMassesThenFocusElsewhere", Panel::SelectP, 3, "bad",
                      Leave::FocusElsewhere},
        TypedTextCase{"CodeColumnThenReturn", Panel::Selectcode, -1, "code", Leave::Return}),
    CaseName());

// The rules that typing and picking run stay those of real keys and clicks.
TEST_F(MainWindowTest, RealKeysAndClicksStillRunThePickerRules)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ConfirmTable(Places());
    QLineEdit* code = Find(Panel::Selectcode)->lineEdit();
    QTest::mouseClick(code, Qt::LeftButton);
    QTest::keyClicks(code, QStringLiteral("Q"));
    EXPECT_TRUE(TheStudy().CodesChosen);
    EXPECT_TRUE(Find(Panel::Cart_Codes)->isChecked());

    // Picking from the list with the mouse chooses the item.
    QComboBox* y = Find(Panel::SelectY);
    // The list has to be open before an item has a place on the screen that can be clicked.
    y->showPopup();
    QAbstractItemView* list = y->view();
    ASSERT_TRUE(list->isVisible());
    const QPoint item = list->visualRect(list->model()->index(Y, 0)).center();
    // A scrolling view receives its mouse events through the viewport, and the item's rectangle is
    // given in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
    EXPECT_EQ(y->currentIndex(), static_cast<int>(Y));
    EXPECT_TRUE(TheStudy().YChosen);
    EXPECT_EQ(Text(Panel::EditYmax), "20");

    // So does an arrow key: one item up from the chosen one.
    Pick(Panel::SelectX, P);
    QComboBox* x = Find(Panel::SelectX);
    QTest::mouseClick(x->lineEdit(), Qt::LeftButton);
    // From P, item 3, one step up is Y. The X coordinates must follow it: unit 2 gets Y's 5, and
    // the largest value shown becomes 20.
    QTest::keyClick(x->lineEdit(), Qt::Key_Up);
    EXPECT_EQ(x->currentIndex(), static_cast<int>(Y));
    EXPECT_EQ(TheStudy().XCoord[2], 5.0);
    EXPECT_EQ(Text(Panel::EditXmax), "20");
    EXPECT_TRUE(messages.empty());
}

// ---- A table through the real loading window ----

TEST_F(LoadingThroughTheWindow, AConfirmedTableFeedsThePanelAndTheNextTableLeavesTheArrays)
{
    // Tab-separated with a heading line, so this makes three units and four columns. Confirming
    // must also close the loading window, as checked below.
    LoadAndConfirm("first.txt", "CODE\tX\tY\tP\r\nA\t0\t0\t100\r\nB\t10\t5\t50\r\nC\t20\t10\t25\r\n");
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(window->findChild<QMdiArea*>()->subWindowList().isEmpty());
    for (const auto name : {Panel::Selectcode, Panel::SelectX, Panel::SelectY, Panel::SelectP}) {
        EXPECT_TRUE(Find(name)->isVisible()) << name;
        EXPECT_EQ(Find(name)->count(), 4) << name;
        EXPECT_EQ(Find(name)->currentIndex(), -1) << name;
        EXPECT_EQ(Find(name)->currentText(), "???") << name;
    }
    Pick(Panel::SelectX, 1);
    Pick(Panel::SelectY, 2);
    Pick(Panel::SelectP, 3);
    Type(Panel::EditReilly2, "0.001");
    Click(Panel::ModifModele);
    Click(Panel::Cart_Liens);
    ASSERT_TRUE(TheStudy().ModelDone);
    // Kept for comparison: unit 3 does not exist in the second table, but its entry in the array
    // must outlive the change.
    const int dominant = TheStudy().Dominant[3];

    LoadAndConfirm("second.txt", "N\tE\r\nP\t7\r\nQ\t8\r\n");
    const Study& study = TheStudy();
    // The new table lowers the unit count and the flags but does not clear the arrays. Code that
    // reads them must therefore go by UnitCount and the flags, not by what the arrays hold.
    EXPECT_EQ(study.UnitCount, 2);
    EXPECT_FALSE(study.ModelDone || study.XChosen || study.YChosen || study.MassChosen);
    EXPECT_EQ(Find(Panel::SelectX)->count(), 2);
    EXPECT_EQ(study.XCoord[3], 20.0);  // the first table's values until a rule overwrites them
    EXPECT_EQ(study.Dominant[3], dominant);
    // The layer box is not reset by a new table, although the model it depends on is no longer
    // marked as done.
    EXPECT_TRUE(Find(Panel::Cart_Liens)->isChecked());
    Pick(Panel::SelectX, 1);
    // Item 1 is now column E of the second table, so the first row gives 7 and replaces the old
    // table's value.
    EXPECT_EQ(study.XCoord[1], 7.0);
    EXPECT_TRUE(messages.empty());
}
