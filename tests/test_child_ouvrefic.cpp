/*
 * Drives the loading window Touvrefic from the choice of a file to the table handed to the study.
 * The fixture resets the shared states, gives the window four hidden pickers, and replaces the
 * error reporter and file chooser by ones that record what they receive. A usual test calls Browse
 * to choose a file, Button1Click to read it into the grid and Button3Click to copy the grid into
 * the study, fill the pickers and close the window. Results are read from the controls, the grid's
 * model, TheImportState and TheStudy.
 */
#include "import/child_ouvrefic.h"

#include "driver/ScopedReplacement.h"
#include "driver/WindowDriver.h"
#include "import/ImportState.h"
#include "import/LoadingLook.h"
#include "model/Study.h"

#include "CaseNames.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The data values all differ, so a cell that lands in the wrong place shows in a comparison.
const std::string FourNamesThreeRows =
    "CODE\tX\tY\tP\r\nA\t1\t2\t10\r\nB\t3\t4\t20\r\nC\t5\t6\t30\r\n";

/**
 * A loading window with four column pickers of its own, the error reporter
 * and the file chooser replaced for the test's lifetime, and a temporary
 * folder as current directory.
 */
class LoadingWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The study and the import state belong to the whole program and outlive the window, so
        // what an earlier test left there must go first.
        ResetStudy();
        ResetImportState();
        ASSERT_TRUE(folder.isValid());
        // Must come before NewWindow, because activation takes the current directory into the
        // import state and Edit1.
        std::filesystem::current_path(folder.path().toStdString());
        for (auto& picker : pickerBoxes) {
            picker = std::make_unique<QComboBox>();
            picker->setEditable(true);
            picker->setInsertPolicy(QComboBox::NoInsert);
            // Hidden at first, so that a test can tell whether confirmation showed the pickers.
            picker->hide();
        }
        window = NewWindow();
    }

    void TearDown() override
    {
        // The pointer is null once the window has been freed, and deleting null does nothing, so
        // tests that closed the window end here as well.
        delete window;
        WindowDriver::FreeClosedWindows();
        // Leaves the temporary folder before the fixture's destructor removes it.
        std::filesystem::current_path(savedDirectory);
    }

    /** A new loading window on the fixture's pickers, activated once as when it opens. */
    Touvrefic* NewWindow()
    {
        // The window gets plain pointers to the pickers, which stay the fixture's and must outlive
        // it. The caller owns the new window: TearDown deletes the fixture's, and a test that
        // opens a second one holds it in a unique_ptr.
        auto* opened = new Touvrefic({pickerBoxes[0].get(), pickerBoxes[1].get(),
                                      pickerBoxes[2].get(), pickerBoxes[3].get()});
        opened->FormActivate();
        return opened;
    }

    /** Writes the bytes to a file of the temporary folder and returns its full path. */
    std::string Write(const std::string& name, const std::string& bytes)
    {
        // Goes by the full path, so it works whatever directory is current. A subfolder in the
        // name must exist already.
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    /** "Parcourir" with the chooser answering the path, or cancelling on nullopt. */
    void Browse(std::optional<std::string> answer, Touvrefic* target = nullptr)
    {
        // Set before the click, because the chooser is called during Button2Click and returns this
        // value.
        nextChoice = std::move(answer);
        (target ? target : window.data())->Button2Click();
    }

    /** Writes a file, picks it with "Parcourir" and presses "Charge !". */
    void Load(const std::string& name, const std::string& bytes)
    {
        Browse(Write(name, bytes));
        window->Button1Click();
    }

    // Looks for both name and type. It returns a value, so it cannot use ASSERT: a miss is
    // recorded as a failure and gives null.
    template <typename Widget = QWidget>
    Widget* Control(const char* name) const
    {
        auto* control = window->findChild<Widget*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QString Text(const char* editName) const { return Control<QLineEdit>(editName)->text(); }

    // Items count from 0 in the order of the group's children: in RadioGroup1 item 0 is the tab
    // and 1 the other separator, in RadioGroup2 item 0 is "Non" and 1 "Oui".
    QRadioButton* RadioItem(const char* groupName, int item) const
    {
        return Control<QGroupBox>(groupName)->findChildren<QRadioButton*>().at(item);
    }

    QAbstractItemModel* Grid() const { return Control<QTableView>("Data")->model(); }

    /** The grid's texts, row by row. */
    Rows GridTexts() const
    {
        // Read from the model and not the view, so row 0 with the names and column 0 with the row
        // numbers are included although the view hides them.
        Rows rows(Grid()->rowCount());
        for (int r = 0; r < Grid()->rowCount(); ++r)
            for (int c = 0; c < Grid()->columnCount(); ++c)
                rows[r].push_back(Grid()->index(r, c).data().toString().toStdString());
        return rows;
    }

    // isVisible would be false as long as the window itself is not shown. isHidden tells whether
    // the button was hidden on its own account.
    bool OkShown() const { return !Control<QPushButton>("Button3")->isHidden(); }

    /** What a refused or failed load must leave as it was. */
    struct LoadState {
        Rows grid;
        QString columns, rows;
        int nbCols, nbRows;
        bool okShown;
        // The defaulted comparison covers every member, so one added later is compared without
        // further change.
        bool operator==(const LoadState&) const = default;
    };

    LoadState CurrentLoadState() const
    {
        return {GridTexts(), Text("Edit3"), Text("Edit5"), TheImportState().NbCols,
                TheImportState().NbRows, OkShown()};
    }

    QTemporaryDir folder;
    std::filesystem::path savedDirectory = std::filesystem::current_path();
    // These three are used by the two callbacks below through this. Members are destroyed in
    // reverse order, so being declared first they outlive the replacements.
    std::vector<std::string> messages;
    std::vector<std::string> proposals;
    std::optional<std::string> nextChoice;
    ScopedErrorReporter reporter{
        [this](const std::string& message) { messages.push_back(message); }};
    ScopedFileChooser chooser{[this](const std::string& proposedPath) {
        proposals.push_back(proposedPath);
        return nextChoice;
    }};
    std::unique_ptr<QComboBox> pickerBoxes[4];
    // Does not own the window. It turns null when the window is deleted, which is how tests see
    // that closing has freed it.
    QPointer<Touvrefic> window;
};

TEST_F(LoadingWindowTest, HasTheControlsOfItsDefinition)
{
    struct ControlCase {
        const char* name;
        const char* parent;
        // Relative to the parent: Label1 at (8, 16) in GroupBox1 at (40, 0) stands at (48, 16) in
        // the window.
        QRect geometry;
        // Null where the text is not checked: Edit1 shows a directory that differs from run to
        // run, and Data is a grid.
        const char* text;
    };
    const ControlCase controls[] = {
        {"GroupBox1", "ouvrefic", {40, 0, 329, 113}, "Fichier "},
        {"Label1", "GroupBox1", {8, 16, 59, 16}, "Répertoire"},
        {"Edit1", "GroupBox1", {72, 17, 249, 24}, nullptr},
        {"Label2", "GroupBox1", {16, 56, 27, 16}, "Nom"},
        {"Edit2", "GroupBox1", {72, 49, 249, 24}, "*.txt"},
        {"Button2", "GroupBox1", {136, 80, 75, 25}, "Parcourir"},
        {"RadioGroup1", "ouvrefic", {40, 128, 329, 81}, "Type de séparateur des champs"},
        {"Edit4", "ouvrefic", {176, 176, 17, 24}, ";"},
        {"RadioGroup2", "ouvrefic", {40, 224, 329, 73}, "Présence d'une ligne d'en-tête"},
        {"Button1", "ouvrefic", {152, 312, 75, 25}, "Charge !"},
        {"GroupBox2", "ouvrefic", {40, 360, 329, 49}, "Propriétés"},
        {"Label3", "GroupBox2", {8, 16, 67, 16}, "Nb. de col. "},
        {"Edit3", "GroupBox2", {96, 16, 41, 24}, "0"},
        {"Label4", "GroupBox2", {168, 17, 76, 16}, "Nb. de lignes"},
        {"Edit5", "GroupBox2", {248, 17, 41, 24}, "0"},
        {"Data", "ouvrefic", {384, 32, 217, 345}, nullptr},
        {"Button3", "ouvrefic", {464, 384, 75, 25}, "OK ?"},
    };
    for (const ControlCase& expected : controls) {
        SCOPED_TRACE(expected.name);
        QWidget* control = Control(expected.name);
        // Fatal, because the lines below use the control.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), expected.parent);
        if (qobject_cast<QLabel*>(control)) {
            // A label may grow to its caption; it keeps its place.
            EXPECT_EQ(control->pos(), expected.geometry.topLeft());
            EXPECT_EQ(control->height(), expected.geometry.height());
            EXPECT_GE(control->width(), expected.geometry.width());
        } else {
            EXPECT_EQ(control->geometry(), expected.geometry);
        }
        if (expected.text) {
            // A group box keeps its caption in "title", the other controls in "text". Reading by
            // property name serves labels, edits and buttons alike.
            EXPECT_EQ(control->property(control->inherits("QGroupBox") ? "title" : "text")
                          .toString(),
                      QString::fromUtf8(expected.text));
        }
    }

    EXPECT_EQ(window->windowTitle(), "Chargement d'un fichier texte");
    // 611 x 414 as designed, and below it the group of the coordinate systems.
    EXPECT_EQ(window->minimumSize(), QSize(611, 536));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(window->maximumSize(), QSize(611, 536));
    EXPECT_EQ(window->font().family(), "Arial");
    EXPECT_EQ(window->font().pixelSize(), 13);

    EXPECT_EQ(RadioItem("RadioGroup1", 0)->text(), "tabulation (cas général des fichiers txt)");
    EXPECT_EQ(RadioItem("RadioGroup1", 1)->text(), "Autre séparateur ");
    EXPECT_TRUE(RadioItem("RadioGroup1", 0)->isChecked());
    EXPECT_EQ(RadioItem("RadioGroup2", 0)->text(), "Non");
    EXPECT_EQ(RadioItem("RadioGroup2", 1)->text(), "Oui");
    EXPECT_TRUE(RadioItem("RadioGroup2", 1)->isChecked());

    EXPECT_FALSE(OkShown());
    // Before a load the grid is five by five empty cells.
    EXPECT_EQ(GridTexts(), Rows(5, std::vector<std::string>(5)));
}

TEST_F(LoadingWindowTest, ShowsWholeCaptionsInItsFaceBelowTheBoxFrames)
{
    QMdiArea area;  // the program shows the window in an MDI frame, then gives it its look
    // The area takes over the window and deletes it at the end of the test, since it is destroyed
    // before TearDown runs. TearDown then finds a null pointer.
    area.addSubWindow(window);
    window->setStyleSheet(LoadingLook());
    area.show();
    // Checked again here because a new parent or a style sheet can change the font that a widget
    // ends up with.
    EXPECT_EQ(window->font().family(), "Arial");
    EXPECT_EQ(window->font().pixelSize(), 13);
    for (const auto* control : window->findChildren<QWidget*>()) {
        SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
        EXPECT_EQ(control->font().family(), "Arial");
        EXPECT_EQ(control->font().pixelSize(), 13);
        if (qobject_cast<const QLabel*>(control) || qobject_cast<const QRadioButton*>(control)) {
            // The size hint is the room the whole caption needs; a narrower control would cut it
            // off.
            EXPECT_GE(control->width(), control->sizeHint().width());
        }
    }
    // A box's frame line runs above the controls at its top, through its title.
    for (const auto* box : window->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(box->objectName().toStdString());
        QStyleOptionGroupBox option;
        // initFrom fills in only what is common to all widgets, such as the rectangle and the
        // font. The title and the wanted parts must be set by hand before the style can place
        // them.
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect frame =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
        const QRect title =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        EXPECT_GT(frame.top(), title.top());
        EXPECT_LT(frame.top(), title.bottom());
        // Direct children only, because y() counts from a control's own parent and would mean
        // something else for deeper ones.
        for (const auto* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GT(control->y(), frame.top()) << control->objectName().toStdString();
    }
}

TEST_F(LoadingWindowTest, TabsThroughTheControlsInTheirOrder)
{
    const std::vector<QWidget*> expected = {
        RadioItem("RadioGroup1", 0), RadioItem("RadioGroup1", 1), Control("Edit4"),
        RadioItem("RadioGroup2", 0), RadioItem("RadioGroup2", 1), Control("Button1"),
        Control("Edit1"),           Control("Edit2"),           Control("Button2"),
        Control("Edit3"),           Control("Edit5"),           Control("Data"),
        Control("Button3"),         RadioItem("RadioGroupCRS", 0), RadioItem("RadioGroupCRS", 1),
        RadioItem("RadioGroupCRS", 2), Control("EditCRS"),  Control("EditProjection")};
    std::vector<QWidget*> chain;
    QWidget* next = expected.front();
    // The focus chain is a ring that also holds widgets Tab does not stop at, so those are passed
    // over. The walk ends on returning to the start. If it does not return, the size test ends it
    // at 19 entries, one more than the 18 expected, which is enough for the comparison to fail.
    do {
        if (next->focusPolicy() & Qt::TabFocus)
            chain.push_back(next);
        next = next->nextInFocusChain();
    } while (next != expected.front() && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_F(LoadingWindowTest, ActivationShowsTheCurrentDirectoryAndThePattern)
{
    const ImportState& state = TheImportState();
    EXPECT_EQ(state.FieldSep, '\t');
    EXPECT_TRUE(state.HasHeader);
    EXPECT_EQ(state.FileDir, std::filesystem::current_path().string());
    EXPECT_EQ(Text("Edit1").toStdString(), state.FileDir);
    // A pattern and not the name of a file: loading before one is chosen fails, as FailedOpenTest
    // checks.
    EXPECT_EQ(state.FileName, "*.txt");
    EXPECT_EQ(Text("Edit2"), "*.txt");
}

struct LoadCase {
    const char* name;
    std::string bytes;
    bool header;
    bool otherSeparator;  // "Autre séparateur " with Edit4's ";"
    Rows grid;
    // Fields of the first line that is not blank, without the NUM column. It can be less than the
    // grid's width: in WiderLaterLineWidensTheGridOnly it is 2 while the grid has 5 columns.
    int nbCols;
    // Data lines without the header: the same bytes give 3 with a header and 4 when the names are
    // read as data.
    int nbRows;
};

class LoadTest : public LoadingWindowTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FillsTheGridAndTheCounts)
{
    const LoadCase& load = GetParam();
    // An earlier load shows "OK ?", so that a file without data rows must hide it.
    Load("earlier.txt", FourNamesThreeRows);
    // A new window starts with a header and the tab, so only the opposite choices need a click.
    if (!load.header)
        RadioItem("RadioGroup2", 0)->click();
    if (load.otherSeparator)
        RadioItem("RadioGroup1", 1)->click();

    Load("table.txt", load.bytes);

    EXPECT_EQ(GridTexts(), load.grid);
    EXPECT_EQ(TheImportState().NbCols, load.nbCols);
    EXPECT_EQ(TheImportState().NbRows, load.nbRows);
    EXPECT_EQ(Text("Edit3"), QString::number(load.nbCols));
    EXPECT_EQ(Text("Edit5"), QString::number(load.nbRows));
    EXPECT_EQ(OkShown(), load.nbRows > 0);
    EXPECT_TRUE(messages.empty());
}

// A line whose fields hold nothing but blanks is skipped, wherever it stands, and the header is
// the first line that remains. In LinesOfBlankFieldsAreSkipped six lines go, and the two data
// lines are numbered 1 and 2. Blanks beside other text are kept, as in " 2". After Ctrl-Z nothing
// more is read, so the line "B" does not appear.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    testing::Values(
        LoadCase{"FourNamesThreeRows", FourNamesThreeRows, true, false,
                 {{"NUM", "CODE", "X", "Y", "P"},
                  {"1", "A", "1", "2", "10"},
                  {"2", "B", "3", "4", "20"},
                  {"3", "C", "5", "6", "30"}},
                 4, 3},
        LoadCase{"WithoutHeader", FourNamesThreeRows, false, false,
                 {{"NUM", "VAR1", "VAR2", "VAR3", "VAR4"},
                  {"1", "CODE", "X", "Y", "P"},
                  {"2", "A", "1", "2", "10"},
                  {"3", "B", "3", "4", "20"},
                  {"4", "C", "5", "6", "30"}},
                 4, 4},
        LoadCase{"SemicolonsReadAtTheTab", "CODE;X\r\nA;1\r\n", true, false,
                 {{"NUM", "CODE;X"}, {"1", "A;1"}}, 1, 1},
        LoadCase{"SemicolonsReadAtTheSemicolon", "CODE;X\r\nA;1\r\n", true, true,
                 {{"NUM", "CODE", "X"}, {"1", "A", "1"}}, 2, 1},
        LoadCase{"WiderLaterLineWidensTheGridOnly", "A\tB\r\n1\t2\r\n3\t4\t5\t6\r\n7\r\n", true,
                 false,
                 {{"NUM", "A", "B", "", ""},
                  {"1", "1", "2", "", ""},
                  {"2", "3", "4", "5", "6"},
                  {"3", "7", "", "", ""}},
                 2, 3},
        LoadCase{"LfLineEndsAndNoFinalLineEnd", "CODE\tX\nA\t1\nB\t2", true, false,
                 {{"NUM", "CODE", "X"}, {"1", "A", "1"}, {"2", "B", "2"}}, 2, 2},
        LoadCase{"CtrlZEndsTheFile", "CODE\r\nA\r\n\x1a" "B\r\n", true, false,
                 {{"NUM", "CODE"}, {"1", "A"}}, 1, 1},
        LoadCase{"BlankLinesAreSkipped", "\r\n\r\nCODE\tX\r\n\r\nA\t1\r\n\n\r\n", true, false,
                 {{"NUM", "CODE", "X"}, {"1", "A", "1"}}, 2, 1},
        LoadCase{"LinesOfBlankFieldsAreSkipped",
                 " ; \r\nCODE;X\r\n;\r\nA;1\r\n  ;  \r\n;;;\r\n \t \r\nB; 2\r\n;;", true, true,
                 {{"NUM", "CODE", "X"}, {"1", "A", "1"}, {"2", "B", " 2"}}, 2, 2},
        LoadCase{"LinesOfBlankTabFieldsAreSkipped", "CODE\tX\r\n\t\t\r\nA\t1\r\n   \r\n \t \r\n", true,
                 false, {{"NUM", "CODE", "X"}, {"1", "A", "1"}}, 2, 1},
        LoadCase{"HeaderOnly", "CODE\tX\r\n", true, false, {{"NUM", "CODE", "X"}}, 2, 0},
        LoadCase{"OnlyBlankLines", "\r\n\r\n\n", true, false, {{"NUM"}}, 0, 0},
        LoadCase{"EmptyFile", "", false, false, {{"NUM"}}, 0, 0}),
    CaseName());

/** How the file name comes to be one that cannot be opened. */
enum class BadName { PatternAfterActivation, MissingFile, Folder, EmptyAfterCancel };

std::string NameOf(BadName badName)
{
    switch (badName) {
    case BadName::PatternAfterActivation: return "PatternAfterActivation";
    case BadName::MissingFile: return "MissingFile";
    case BadName::Folder: return "Folder";
    case BadName::EmptyAfterCancel: return "EmptyAfterCancel";
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new enumerator is left out of the switch.
    return "";
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// BadName. It makes a failure show the name and not a bare value.
void PrintTo(BadName badName, std::ostream* out)
{
    *out << NameOf(badName);
}

class FailedOpenTest : public LoadingWindowTest, public testing::WithParamInterface<BadName> {
protected:
    void MakeTheNameBad()
    {
        switch (GetParam()) {
        case BadName::PatternAfterActivation:
            // Activating again puts the pattern "*.txt" back as the file name.
            window->FormActivate();
            break;
        case BadName::MissingFile:
            Browse(folder.filePath("absent.txt").toStdString());
            break;
        case BadName::Folder:
            // The folder's name ends in .txt, so the name alone does not tell it from a text file.
            std::filesystem::create_directory("dossier.txt");
            Browse(folder.filePath("dossier.txt").toStdString());
            break;
        case BadName::EmptyAfterCancel:
            // The chooser has returned nothing so far, so cancelling leaves the name empty. After
            // a choice it would keep the chosen file.
            Browse(std::nullopt);
            break;
        }
    }
};

TEST_P(FailedOpenTest, ShowsPbmAndChangesNothingElse)
{
    // The earlier load goes by name, so that this window's chooser has
    // returned nothing yet.
    Write("earlier.txt", FourNamesThreeRows);
    // A bare name is enough here, as the temporary folder is the current directory.
    TheImportState().FileName = "earlier.txt";
    window->Button1Click();
    MakeTheNameBad();
    // Taken after the name was made bad, because activation hides "OK ?" by itself and that must
    // not count as an effect of the failed load.
    const LoadState before = CurrentLoadState();

    window->Button1Click();

    EXPECT_EQ(Text("Edit3"), "Pbm");
    LoadState after = CurrentLoadState();
    // Edit3 is the one part that a failed open changes, so it is made equal before the rest is
    // compared as a whole.
    after.columns = before.columns;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, FailedOpenTest,
                         testing::Values(BadName::PatternAfterActivation, BadName::MissingFile,
                                         BadName::Folder, BadName::EmptyAfterCancel),
                         [](const testing::TestParamInfo<BadName>& info) { return NameOf(info.param); });

TEST_F(LoadingWindowTest, RefusesALineOfMoreThan250Fields)
{
    Load("earlier.txt", FourNamesThreeRows);
    const LoadState before = CurrentLoadState();
    std::string wide = "f";
    // One "f" and 250 more make 251 fields, one above the limit.
    for (int i = 2; i <= 251; ++i)
        wide += "\tf";

    // The wide line is the third of the file. The message says 3, so the blank second line counts
    // although it is skipped as data.
    Load("wide.txt", "CODE\r\n\r\n" + wide + "\r\nA\r\n");

    EXPECT_EQ(messages, std::vector<std::string>{"La ligne 3 compte plus de 250 champs."});
    // The lines before the wide one were valid, yet nothing of this load may show: the earlier
    // table stays complete.
    EXPECT_EQ(CurrentLoadState(), before);
}

TEST_F(LoadingWindowTest, BrowseShowsTheChosenFileAndMakesItsFolderCurrent)
{
    std::filesystem::create_directory("etudes");
    const std::string path = Write("etudes/villes.2001.csv", "CODE\r\nA\r\n");
    // Leaves the temporary folder, so that only Browse can make the file's folder current again.
    std::filesystem::current_path(savedDirectory);

    Browse(path);

    const ImportState& state = TheImportState();
    const std::string folderPath = folder.filePath("etudes").toStdString();
    EXPECT_EQ(state.FilePath, path);
    EXPECT_EQ(state.FileDir, folderPath);
    EXPECT_EQ(state.FileName, "villes.2001.csv");
    EXPECT_EQ(state.FileExt, ".csv");
    EXPECT_EQ(Text("Edit1").toStdString(), folderPath);
    EXPECT_EQ(Text("Edit2"), "villes.2001.csv");
    // Asks the file system whether both are the same folder, since the two paths may be spelled
    // differently where symbolic links are involved.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folderPath));
    // The first call proposes an empty path, as this window's chooser has not returned anything
    // yet.
    EXPECT_EQ(proposals, std::vector<std::string>{""});

    // A .csv file is still split at the tab until the separator is changed.
    window->Button1Click();
    EXPECT_EQ(state.NbRows, 1);
    EXPECT_EQ(state.FieldSep, '\t');
}

TEST_F(LoadingWindowTest, CancelBeforeAnyChoiceEmptiesBothEdits)
{
    Browse(std::nullopt);

    EXPECT_EQ(TheImportState().FilePath, "");
    EXPECT_EQ(Text("Edit1"), "");
    EXPECT_EQ(Text("Edit2"), "");
}

TEST_F(LoadingWindowTest, CancelKeepsWhatThisWindowsChooserLastReturned)
{
    const std::string mine = Write("mine.txt", "A\r\n");
    const std::string theirs = Write("theirs.txt", "B\r\n");
    // A second window on the same pickers. It shares the import state with the first but remembers
    // its own choice.
    std::unique_ptr<Touvrefic> other(NewWindow());
    Browse(mine);
    Browse(theirs, other.get());

    // The shared state now holds theirs.txt from the other window. Cancelling in the first window
    // must bring back mine.txt, the file that its own chooser returned last.
    Browse(std::nullopt);

    EXPECT_EQ(TheImportState().FilePath, mine);
    EXPECT_EQ(Text("Edit2"), "mine.txt");
    // The first call of each window proposes nothing; the third proposes the first window's
    // earlier choice.
    EXPECT_EQ(proposals, (std::vector<std::string>{"", "", mine}));
}

TEST_F(LoadingWindowTest, TypingInTheFileEditsIsUndone)
{
    Browse(Write("villes.txt", "A\r\n"));
    for (const char* name : {"Edit1", "Edit2"}) {
        SCOPED_TRACE(name);
        auto* edit = Control<QLineEdit>(name);
        const QString shown = edit->text();
        edit->end(false);
        edit->insert("x");
        // The old text must be back as soon as insert returns, without the event loop having run.
        EXPECT_EQ(edit->text(), shown);
        edit->selectAll();
        edit->del();
        EXPECT_EQ(edit->text(), shown);
    }
}

struct Edit4Case {
    const char* name;
    std::function<void(QLineEdit&)> type;
    QString text;
    // A char32_t holds a whole code point. "😀" is U+1F600, which takes two of the 16-bit units of
    // a QString.
    char32_t separator;
};

class Edit4Test : public LoadingWindowTest, public testing::WithParamInterface<Edit4Case> {};

TEST_P(Edit4Test, KeepsOneCharacterAndChoosesTheOtherSeparator)
{
    auto* edit4 = Control<QLineEdit>("Edit4");
    // Starts from the tab, so that the switch to the other separator below must come from the
    // typing.
    ASSERT_TRUE(RadioItem("RadioGroup1", 0)->isChecked());

    GetParam().type(*edit4);

    EXPECT_EQ(edit4->text(), GetParam().text);
    EXPECT_TRUE(RadioItem("RadioGroup1", 1)->isChecked());
    EXPECT_EQ(TheImportState().FieldSep, GetParam().separator);
}

// The edit keeps the first character of what the typing leaves: ";x" stays ";", ",;" becomes ","
// and "😀x" becomes "😀" with both of its units. An emptied edit returns to ";".
INSTANTIATE_TEST_SUITE_P(
    Typing, Edit4Test,
    testing::Values(
        Edit4Case{"AfterTheCharacter",
                  [](QLineEdit& edit) {
                      edit.end(false);
                      edit.insert("x");
                  },
                  ";", ';'},
        Edit4Case{"BeforeTheCharacter",
                  [](QLineEdit& edit) {
                      edit.home(false);
                      edit.insert(",");
                  },
                  ",", ','},
        Edit4Case{"OverTheCharacter",
                  [](QLineEdit& edit) {
                      edit.selectAll();
                      edit.insert("|");
                  },
                  "|", '|'},
        Edit4Case{"CharacterBeyondLatin1",
                  [](QLineEdit& edit) {
                      edit.selectAll();
                      edit.insert("€");
                  },
                  "€", U'€'},
        Edit4Case{"CharacterBeyondTheBasicPlaneStaysWhole",
                  [](QLineEdit& edit) {
                      edit.selectAll();
                      edit.insert("😀x");
                  },
                  "😀", U'😀'},
        Edit4Case{"Erasing",
                  [](QLineEdit& edit) {
                      // Changed to a comma first, so that the result shows a return to ";" and not
                      // just the previous text restored.
                      edit.setText(",");
                      edit.selectAll();
                      edit.del();
                  },
                  ";", ';'}),
    CaseName());

struct SeparatorCase {
    const char* name;
    QString separator;  // typed into Edit4
    // The separator is matched as a whole character. ǧ is C7 A7 in UTF-8 and ends in the same byte
    // as "§", C2 A7, but must not split the line.
    std::string bytes;
    // As shown, so "N\xc3\xaemes" and "N\xeemes" must both read "Nîmes" whichever encoding the
    // file has.
    Rows grid;
};

class SeparatorTest : public LoadingWindowTest, public testing::WithParamInterface<SeparatorCase> {};

TEST_P(SeparatorTest, SplitsAtTheCharacterAsTheFileWritesIt)
{
    auto* edit4 = Control<QLineEdit>("Edit4");
    // The selection makes the new character replace the ";". Typed after it, the character would
    // be dropped.
    edit4->selectAll();
    edit4->insert(GetParam().separator);

    Load("table.txt", GetParam().bytes);

    EXPECT_EQ(GridTexts(), GetParam().grid);
}

// "§" is C2 A7 in UTF-8 and A7 in Windows-1252, "€" E2 82 AC and 80; a file
// is UTF-8 when it is valid UTF-8 throughout.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SeparatorTest,
    testing::Values(
        SeparatorCase{"SectionSignInUtf8", "§", "NOM\xc2\xa7P\r\nN\xc3\xaemes\xc2\xa7" "1\r\n",
                      {{"NUM", "NOM", "P"}, {"1", "Nîmes", "1"}}},
        SeparatorCase{"SectionSignInWindows1252", "§", "NOM\xa7P\r\nN\xeemes\xa7" "1\r\n",
                      {{"NUM", "NOM", "P"}, {"1", "Nîmes", "1"}}},
        SeparatorCase{"EuroSignInUtf8", "€", "NOM\xe2\x82\xacP\r\nA\xe2\x82\xac" "1\r\n",
                      {{"NUM", "NOM", "P"}, {"1", "A", "1"}}},
        SeparatorCase{"EuroSignInWindows1252", "€", "NOM\x80P\r\nOrl\xe9" "ans\x80" "1\r\n",
                      {{"NUM", "NOM", "P"}, {"1", "Orléans", "1"}}},
        SeparatorCase{"ItsLastByteInAnotherCharacterDoesNotSplit", "§", "NOM\xc7\xa7P\r\nA\xc7\xa7" "1\r\n",
                      {{"NUM", "NOMǧP"}, {"1", "Aǧ1"}}},
        SeparatorCase{"CharacterWindows1252CannotWriteSplitsNothing", "Ω",
                      "NOM\xa7P\r\nOrl\xe9" "ans\xa7" "1\r\n", {{"NUM", "NOM§P"}, {"1", "Orléans§1"}}},
        SeparatorCase{"CharacterBeyondTheBasicPlane", "😀", "NOM😀P\r\nA😀1\r\n",
                      {{"NUM", "NOM", "P"}, {"1", "A", "1"}}}),
    CaseName());

TEST_F(LoadingWindowTest, SeparatorGroupSwitchesBetweenTabAndEdit4)
{
    Control<QLineEdit>("Edit4")->setText(",");
    // Choosing the tab leaves the comma in Edit4, so the click on the other item below must take
    // the comma up again.
    RadioItem("RadioGroup1", 0)->click();
    EXPECT_EQ(TheImportState().FieldSep, '\t');
    RadioItem("RadioGroup1", 1)->click();
    EXPECT_EQ(TheImportState().FieldSep, ',');
}

TEST_F(LoadingWindowTest, ReactivationResetsTheImportStateButNotTheGrid)
{
    Load("table.txt", FourNamesThreeRows);
    // Both groups are moved off their starting choice, to show which of them activation puts back.
    RadioItem("RadioGroup1", 1)->click();
    RadioItem("RadioGroup2", 0)->click();
    const Rows grid = GridTexts();
    // Edit1 must follow the directory that is current at activation, so that directory is changed
    // first.
    std::filesystem::current_path(savedDirectory);

    window->FormActivate();

    const ImportState& state = TheImportState();
    EXPECT_FALSE(OkShown());
    EXPECT_EQ(Text("Edit2"), "*.txt");
    EXPECT_EQ(Text("Edit1").toStdString(), savedDirectory.string());
    EXPECT_TRUE(RadioItem("RadioGroup2", 1)->isChecked());
    EXPECT_TRUE(state.HasHeader);
    EXPECT_EQ(state.FieldSep, '\t');
    EXPECT_TRUE(RadioItem("RadioGroup1", 1)->isChecked());
    EXPECT_EQ(GridTexts(), grid);
}

TEST_F(LoadingWindowTest, HeadingsStayInViewWhileTheGridScrollsBothWays)
{
    std::string bytes;
    for (int c = 1; c <= 20; ++c)
        bytes += (c > 1 ? "\tN" : "N") + std::to_string(c);
    // Nineteen tabs put the "v" in the twentieth field, so these rows are as wide as the row of
    // names.
    for (int r = 1; r <= 50; ++r)
        bytes += "\r\n" + std::string(19, '\t') + "v";
    auto* view = Control<QTableView>("Data");
    for (int load = 0; load < 2; ++load) {  // the second load resets the view's sections
        SCOPED_TRACE(load);
        Load("wide.txt", bytes);
        window->show();
        view->scrollTo(Grid()->index(50, 20));
        // Lets pending layout and scrolling take effect before positions are read from the view.
        QCoreApplication::processEvents();

        const int firstColumn = view->columnAt(0), firstRow = view->rowAt(0);
        // Column 0 is hidden, so an unscrolled grid starts at column 1. Fatal, because without
        // scrolling the comparisons below would prove nothing.
        ASSERT_GT(firstColumn, 1) << "the grid has scrolled to the right";
        ASSERT_GT(firstRow, 1) << "the grid has scrolled down";
        const QHeaderView* top = view->horizontalHeader();
        const QHeaderView* left = view->verticalHeader();
        EXPECT_TRUE(top->isVisible());
        EXPECT_TRUE(left->isVisible());
        EXPECT_EQ(top->logicalIndexAt(0), firstColumn);
        EXPECT_EQ(left->logicalIndexAt(0), firstRow);
        // NUM takes column 0, so column k carries the name "N" followed by k.
        EXPECT_EQ(top->model()->headerData(firstColumn, Qt::Horizontal).toString(),
                  "N" + QString::number(firstColumn));
        EXPECT_EQ(left->model()->headerData(firstRow, Qt::Vertical).toString(),
                  QString::number(firstRow));
        EXPECT_TRUE(view->isRowHidden(0)) << "the names show once, in the header";
        EXPECT_TRUE(view->isColumnHidden(0)) << "the row numbers show once, in the header";
        // Goes back to the top, so that the second load has to scroll again.
        view->scrollToTop();
    }
    EXPECT_EQ(GridTexts()[0][20], "N20") << "the grid's cells are as they were";
}

TEST_F(LoadingWindowTest, GridShowsBytesAndStoresEditsAsUtf8)
{
    // The byte E9 makes the file invalid as UTF-8, so it is shown as Windows-1252. The literal is
    // broken after it because the a would be read as another hex digit.
    Load("table.txt", "NOM\tP\r\nOrl\xe9" "ans\t1\r\nNice\t2\r\n");
    QAbstractItemModel* grid = Grid();

    EXPECT_EQ(grid->index(1, 1).data().toString(), "Orléans");
    // Row 0 and column 0 hold the names and the row numbers. They must refuse a change made
    // through setData too, not only through an editor.
    for (const QModelIndex heading : {grid->index(0, 0), grid->index(0, 1), grid->index(2, 0)}) {
        EXPECT_FALSE(grid->flags(heading) & Qt::ItemIsEditable);
        EXPECT_FALSE(grid->setData(heading, "changed"));
    }
    EXPECT_TRUE(grid->flags(grid->index(1, 1)) & Qt::ItemIsEditable);

    // An editor closed without a change keeps the file's bytes.
    EXPECT_TRUE(grid->setData(grid->index(1, 1), "Orléans"));
    EXPECT_TRUE(grid->setData(grid->index(2, 1), "Nîmes"));
    window->Button3Click();

    EXPECT_EQ(TheStudy().Data.Cell(0, 0), "NUM");
    // The untouched cell keeps its single byte E9 while the edited one below holds UTF-8, so one
    // table can mix both encodings.
    EXPECT_EQ(TheStudy().Data.Cell(1, 1), "Orl\xe9" "ans");
    EXPECT_EQ(TheStudy().Data.Cell(1, 2), "N\xc3\xaemes");
}

TEST_F(LoadingWindowTest, ConfirmationHandsTheTableToTheStudyAndClosesTheWindow)
{
    Study& study = TheStudy();
    // These flags and the old picker items stand for an earlier study, so that the test can see
    // confirmation clear them.
    study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = true;
    study.ModelDone = true;
    for (auto& picker : pickerBoxes) {
        picker->addItems({"ancien1", "ancien2"});
        picker->setCurrentIndex(1);
    }
    Load("table.txt", FourNamesThreeRows);
    // The model takes row then column, the study's table column then row: this cell is read back
    // below as Cell(3, 2).
    ASSERT_TRUE(Grid()->setData(Grid()->index(2, 3), "4,5"));
    const Rows grid = GridTexts();

    window->Button3Click();

    ASSERT_EQ(study.Data.ColCount(), 5);
    ASSERT_EQ(study.Data.RowCount(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(study.Data.Cell(c, r), grid[r][c]) << c << ", " << r;
    EXPECT_EQ(study.Data.Cell(3, 2), "4,5");

    for (auto& picker : pickerBoxes) {
        ASSERT_EQ(picker->count(), 4);
        // The pickers leave out NUM, so item k is the name in column k + 1.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(picker->itemText(k).toStdString(), grid[0][k + 1]);
        EXPECT_EQ(picker->currentIndex(), -1);
        EXPECT_EQ(picker->currentText(), "???");
        EXPECT_FALSE(picker->isHidden());
    }
    EXPECT_FALSE(study.CodesChosen || study.XChosen || study.YChosen || study.MassChosen);
    EXPECT_FALSE(study.ModelDone);
    EXPECT_EQ(study.UnitCount, 3);
    // The first three draws from the starting state are 0, 1 and 47.
    EXPECT_EQ(study.ColorR[1], 200);
    // The values are 200 plus a draw, taken for ColorR, then ColorB, then ColorG: 200 + 0, 200 + 1
    // and 200 + 47.
    EXPECT_EQ(study.ColorB[1], 201);
    EXPECT_EQ(study.ColorG[1], 247);
    EXPECT_NE(study.ColorR[3], 0);
    EXPECT_TRUE(study.ColorsMade);
    EXPECT_TRUE(messages.empty());

    WindowDriver::FreeClosedWindows();
    EXPECT_TRUE(window.isNull());
}

TEST_F(LoadingWindowTest, ConfirmationCopiesOnlyTheFirstLinesColumns)
{
    // The second line makes the grid four columns wide, but the first line has two names. The
    // study therefore gets NUM, A and B, and the "3" is left out.
    Load("table.txt", "A\tB\r\n1\t2\t3\r\n");
    window->Button3Click();

    EXPECT_EQ(TheStudy().Data.ColCount(), 3);
    EXPECT_EQ(TheStudy().Data.Cell(2, 1), "2");
    EXPECT_EQ(pickerBoxes[0]->count(), 2);
}

TEST_F(LoadingWindowTest, ConfirmationClosesTheSubWindowThatHoldsTheWindow)
{
    QMdiArea area;
    QPointer<QMdiSubWindow> subWindow = area.addSubWindow(window);
    // Closing must then free the subwindow together with the loading window inside it.
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    area.show();
    Load("table.txt", FourNamesThreeRows);

    window->Button3Click();
    // Deletion on closing is deferred, so it must be carried out before the pointers can turn
    // null.
    WindowDriver::FreeClosedWindows();

    EXPECT_TRUE(subWindow.isNull());
    EXPECT_TRUE(window.isNull());
}

// TableOfRows(2) gives the header and the lines "U1", "1" and "U2", "2", split at the tab.
std::string TableOfRows(int rowCount)
{
    std::string bytes = "CODE\tX\r\n";
    for (int r = 1; r <= rowCount; ++r)
        bytes += "U" + std::to_string(r) + "\t" + std::to_string(r) + "\r\n";
    return bytes;
}

TEST_F(LoadingWindowTest, RefusesMoreThanAMillionUnitsAndStaysOpen)
{
    Load("big.txt", TableOfRows(MaxUnits + 1));
    // The load itself accepts one unit too many; the limit applies at confirmation.
    ASSERT_EQ(Text("Edit5"), "1000001");

    window->Button3Click();
    WindowDriver::FreeClosedWindows();

    EXPECT_EQ(messages, std::vector<std::string>{
                            "Le tableau compte 1000001 unités ; le programme en accepte au plus 1000000."});
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(OkShown());
    // The refusal comes before anything is handed over, so the study, its colours and the pickers
    // are still as SetUp left them.
    EXPECT_EQ(TheStudy().Data.RowCount(), 0);
    EXPECT_EQ(TheStudy().UnitCount, 0);
    EXPECT_FALSE(TheStudy().ColorsMade);
    EXPECT_EQ(pickerBoxes[0]->count(), 0);
    EXPECT_TRUE(pickerBoxes[0]->isHidden());
}

TEST_F(LoadingWindowTest, AcceptsExactlyAMillionUnits)
{
    Load("full.txt", TableOfRows(MaxUnits));
    window->Button3Click();

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TheStudy().UnitCount, MaxUnits);
    // Row 0 holds the names, so unit k is in row k and the last unit in row MaxUnits.
    EXPECT_EQ(TheStudy().Data.Cell(1, MaxUnits), "U1000000");
    EXPECT_GE(TheStudy().ColorB.Size(), MaxUnits);
    EXPECT_GE(TheStudy().ColorB[MaxUnits], 200) << "every unit has its colour";
}

TEST_F(LoadingWindowTest, ClosingWithoutConfirmationLeavesTheStudyAsItWas)
{
    Load("table.txt", FourNamesThreeRows);

    window->close();
    WindowDriver::FreeClosedWindows();

    EXPECT_TRUE(window.isNull());
    const Study& study = TheStudy();
    EXPECT_EQ(study.UnitCount, 0);
    EXPECT_EQ(study.Data.RowCount(), 0);
    EXPECT_FALSE(study.ColorsMade);
    // No colour was drawn, so the generator is still in its starting state.
    EXPECT_EQ(study.Random.State(), 0u);
    EXPECT_EQ(pickerBoxes[0]->count(), 0);
}

}  // namespace
