/*
 * Lets a person pick a delimited text file, reads it into a grid and hands the table on with its
 * coordinate systems. The path, separator, header choice and counts live in the shared
 * ImportState, which the controls show and Button1Click reads. Controls are created before their
 * signals are connected, so the starting choices fire no rule. Picking a file also moves the
 * process's working directory, because loading opens the bare name. A load that gives at least one
 * row shows the confirmation button, which sends the table on and closes the window.
 */
#include "import/child_ouvrefic.h"

#include "gis/CoordinateSystem.h"
#include "import/ImportState.h"
#include "import/LoadingControls.h"
#include "import/LoadingGridModel.h"
#include "import/TableReading.h"
#include "import/TextFileReader.h"
#include "import/Utilit.h"
#include "model/Study.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <optional>
#include <utility>

namespace {

constexpr char32_t Tab = U'\t';
// These ids follow the order in which CreateControls adds the items to their groups: "Oui" is the
// second header item, hence 1. Reordering the items there means changing the ids here.
constexpr int HeaderItem = 1;
constexpr int TabItem = 0;
constexpr int OtherSeparatorItem = 1;
const char* const FilePattern = "*.txt";
constexpr int ProjectedItem = 0;
constexpr int LonLatItem = 1;
constexpr int CodeItem = 2;

std::optional<std::string> ChooseWithDialog(const std::string& proposedPath)
{
    return OpenFileWithDialog(proposedPath, QStringLiteral("Fichiers texte sep. tabulation  (.txt) (*.txt);;"
                                                           "Fichiers texte sep point-virgule(.csv) (*.csv)"));
}

// One chooser serves all windows of this class. Returning a reference lets ReplaceFileChooser
// overwrite it in place.
FileChooser& TheFileChooser()
{
    static FileChooser chooser = ChooseWithDialog;
    return chooser;
}

/** The first character of the text, a surrogate pair whole. */
QString FirstCharacter(const QString& text)
{
    // QString counts UTF-16 units, and a character beyond U+FFFF takes two: an emoji followed by
    // "a" has size 3 and gives its first 2 units, while "ab" gives 1. An empty text stays empty.
    return text.left(text.size() >= 2 && text.front().isHighSurrogate() ? 2 : 1);
}

/** Edit4's one character, which the load writes as the file's encoding does. */
char32_t SeparatorOf(const QString& text)
{
    // toUcs4 joins a surrogate pair into one code point. An empty text has no front to read, so it
    // gives the same ";" that Edit4Change puts back.
    return text.isEmpty() ? U';' : text.toUcs4().front();
}

/** Fills a radio group with its two items, stacked at the given tops. */
QButtonGroup* NewRadioItems(QGroupBox* box, const QString& item0, int top0, int width0,
                            const QString& item1, int top1, int width1)
{
    auto* group = new QButtonGroup(box);
    // The ids 0 and 1 given here are what checkedId returns to the rules.
    group->addButton(NewRadioItem(box, item0, top0, width0), 0);
    group->addButton(NewRadioItem(box, item1, top1, width1), 1);
    return group;
}

}  // namespace

FileChooser ReplaceFileChooser(FileChooser chooser)
{
    // The old chooser is moved out to the caller, who can pass it back later to restore it.
    return std::exchange(TheFileChooser(), std::move(chooser));
}

Touvrefic::Touvrefic(ColumnPickers columnPickers, QWidget* parent)
    : QWidget(parent), pickers(columnPickers)
{
    setObjectName("ouvrefic");
    // The coordinate systems' group lies below the described controls.
    SetUpLoadingWindow(this, QStringLiteral("Chargement d'un fichier texte"), {611, 536});
    CreateControls();
    ConnectRules();
}

void Touvrefic::CreateControls()
{
    // Created in tab order: the focus chain follows the order of creation.
    QGroupBox* separatorBox = NewGroupBox(this, "RadioGroup1",
                                          QStringLiteral("Type de séparateur des champs"),
                                          {40, 128, 329, 81});
    radioGroup1 = NewRadioItems(separatorBox,
                                QStringLiteral("tabulation (cas général des fichiers txt)"), 24,
                                313, QStringLiteral("Autre séparateur "), 52, 125);
    radioGroup1->button(TabItem)->setChecked(true);
    edit4 = NewEdit(this, "Edit4", QStringLiteral(";"), {176, 176, 17, 24});

    QGroupBox* headerBox = NewGroupBox(this, "RadioGroup2",
                                       QStringLiteral("Présence d'une ligne d'en-tête"),
                                       {40, 224, 329, 73});
    radioGroup2 = NewRadioItems(headerBox, QStringLiteral("Non"), 22, 313,
                                QStringLiteral("Oui"), 46, 313);
    radioGroup2->button(HeaderItem)->setChecked(true);

    button1 = NewButton(this, "Button1", QStringLiteral("Charge !"), {152, 312, 75, 25});

    const FileControls file = NewFileGroup(this);
    edit1 = file.Edit1;
    edit2 = file.Edit2;
    button2 = file.Button2;
    const CountControls counts = NewPropertiesGroup(this);
    edit3 = counts.Edit3;
    edit5 = counts.Edit5;
    const GridControls table = NewGridAndConfirmation(this);
    grid = table.Grid;
    data = table.Data;
    button3 = table.Button3;

    QGroupBox* crsBox = NewGroupBox(this, "RadioGroupCRS", QStringLiteral("Coordonnées X et Y"), {40, 414, 329, 116});
    radioGroupCRS = new QButtonGroup(crsBox);
    radioGroupCRS->addButton(NewRadioItem(crsBox, QStringLiteral("projetées"), 20, 120), ProjectedItem);
    radioGroupCRS->addButton(NewRadioItem(crsBox, QStringLiteral("longitude / latitude (degrés)"), 40, 200),
                             LonLatItem);
    radioGroupCRS->addButton(NewRadioItem(crsBox, QStringLiteral("code :"), 60, 60), CodeItem);
    radioGroupCRS->button(ProjectedItem)->setChecked(true);
    editCRS = NewEdit(crsBox, "EditCRS", QString(), {90, 57, 150, 22});
    editCRS->setPlaceholderText(QStringLiteral("EPSG:2154"));
    editProjection = NewProjectionEdit(crsBox, {8, 86, 313, 22});
}

void Touvrefic::ConnectRules()
{
    // A radio group's rule runs when its selection changes, by the user or
    // by a rule.
    connect(radioGroup1, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // A change of selection toggles two buttons, the one left and the one taken. The test lets
        // the rule run once, for the new one.
        if (checked)
            RadioGroup1Click();
    });
    connect(radioGroup2, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            RadioGroup2Click();
    });
    connect(edit1, &QLineEdit::textChanged, this, &Touvrefic::Edit1Change);
    connect(edit2, &QLineEdit::textChanged, this, &Touvrefic::Edit2Change);
    connect(edit4, &QLineEdit::textChanged, this, &Touvrefic::Edit4Change);
    connect(button1, &QPushButton::clicked, this, &Touvrefic::Button1Click);
    connect(button2, &QPushButton::clicked, this, &Touvrefic::Button2Click);
    connect(button3, &QPushButton::clicked, this, &Touvrefic::Button3Click);
    // Typing a code chooses it.
    connect(editCRS, &QLineEdit::textEdited, this, [this] { radioGroupCRS->button(CodeItem)->setChecked(true); });
}

void Touvrefic::FormActivate()
{
    RunRule([this] {
        ImportState& state = TheImportState();
        state.FieldSep = Tab;
        state.HasHeader = true;
        radioGroup2->button(HeaderItem)->setChecked(true);
        std::error_code ignored;
        // The state is written before the edits: setText fires Edit1Change and Edit2Change, which
        // put the state's text back, so the other order would show the old folder and name.
        state.FileDir = std::filesystem::current_path(ignored).string();
        edit1->setText(Shown(state.FileDir));
        state.FileName = FilePattern;
        edit2->setText(Shown(state.FileName));
        // Confirming has to wait for a load; Button1Click shows the button again when rows came
        // in.
        button3->hide();
    });
}

void Touvrefic::RadioGroup1Click()
{
    RunRule([this] {
        // Edit4 keeps its character while the tab is chosen, so going back to the other separator
        // takes it up again.
        if (radioGroup1->checkedId() == TabItem)
            TheImportState().FieldSep = Tab;
        else
            TheImportState().FieldSep = SeparatorOf(edit4->text());
    });
}

void Touvrefic::Edit4Change()
{
    RunRule([this] {
        const QString text = edit4->text();
        // Setting the text fires this method again. From "ab", the first pass sets "a"; the nested
        // pass sets "a" once more, which is no change and emits nothing, so the recursion ends.
        edit4->setText(text.isEmpty() ? QStringLiteral(";") : FirstCharacter(text));
        radioGroup1->button(OtherSeparatorItem)->setChecked(true);
        // Checking the item runs RadioGroup1Click only if the tab was chosen before. With the
        // other separator already checked nothing toggles, so the new character has to be stored
        // here.
        TheImportState().FieldSep = SeparatorOf(edit4->text());
    });
}

void Touvrefic::RadioGroup2Click()
{
    RunRule([this] { TheImportState().HasHeader = radioGroup2->checkedId() == HeaderItem; });
}

void Touvrefic::Button2Click()
{
    RunRule([this] {
        ImportState& state = TheImportState();
        const std::optional<std::string> chosen = TheFileChooser()(chosenPath);
        // After a cancel, chosenPath still holds this window's last choice, or is empty if there
        // was none, and the state and both edits are filled again from it.
        if (chosen)
            chosenPath = *chosen;
        state.FilePath = chosenPath;
        SplitPath(state.FilePath, state.FileDir, state.FileName, state.FileExt);
        // "Charge !" opens the name relative to the file's folder.
        if (chosen && !state.FileDir.empty()) {
            std::error_code ignored;
            std::filesystem::current_path(state.FileDir, ignored);
        }
        edit1->setText(Shown(state.FileDir));
        edit2->setText(Shown(state.FileName));
    });
}

void Touvrefic::Edit1Change()
{
    // A typed letter fires this, setText restores the folder and fires it a second time, and that
    // pass sets an equal text, which ends it. Code that wants to show another folder must
    // therefore change the state first, as Button2Click does.
    RunRule([this] { edit1->setText(Shown(TheImportState().FileDir)); });
}

void Touvrefic::Edit2Change()
{
    RunRule([this] { edit2->setText(Shown(TheImportState().FileName)); });
}

void Touvrefic::Button1Click()
{
    RunRule([this] {
        ImportState& state = TheImportState();
        TextFileReader reader;
        // Only the name is passed, so a bare name is looked up in the working directory that
        // Button2Click set. On failure edit3 alone changes: the grid, the counts in the state and
        // button3 stay as they were.
        if (!reader.Open(state.FileName)) {
            edit3->setText(QStringLiteral("Pbm"));
            return;
        }
        // The whole file is read before anything is shown, so that a refused
        // file leaves the window as it was.
        ReadTable file = ReadDelimitedTable(reader, state.FieldSep, state.HasHeader);
        reader.Close();
        state.NbCols = file.NameCount;
        grid->SetTable(std::move(file.Grid));

        // One row of the grid is left out of the count: 11 rows give NbRows 10, and a single row
        // gives 0, which hides button3.
        state.NbRows = grid->Table().RowCount() - 1;
        edit3->setText(Shown(IntToStr(state.NbCols)));
        edit5->setText(Shown(IntToStr(state.NbRows)));
        button3->setVisible(state.NbRows > 0);
    });
}

void Touvrefic::Button3Click()
{
    RunRule([this] {
        // The systems are read first: an unknown one changes nothing.
        std::string crsOfTable;
        // With the projected item chosen neither branch runs and the text stays empty, meaning no
        // known system.
        if (radioGroupCRS->checkedId() == LonLatItem)
            crsOfTable = CrsFromText(LonLatText);
        else if (radioGroupCRS->checkedId() == CodeItem)
            crsOfTable = CrsFromText(editCRS->text().trimmed().toStdString());
        // ChosenProjection is evaluated as an argument, so if it throws, ConfirmTable has not
        // started, no signal is sent and the window stays open.
        ConfirmTable(*grid, pickers, crsOfTable, ChosenProjection(editProjection));
        emit TableConfirmed();
        CloseLoadingWindow(this);
    });
}
