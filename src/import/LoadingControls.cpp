#include "import/LoadingControls.h"

#include "gis/CoordinateSystem.h"
#include "import/HeadingGridView.h"
#include "import/ImportState.h"
#include "import/LoadingGridModel.h"
#include "import/LoadingLook.h"
#include "model/Study.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/TextDecoding.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

QFont LoadingFace()
{
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    return arial;
}

}  // namespace

QString Shown(std::string_view bytes)
{
    return QString::fromStdString(DisplayText(bytes));
}

std::optional<std::string> OpenFileWithDialog(const std::string& proposedPath, const QString& filters)
{
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                        QFile::decodeName(proposedPath.c_str()), filters);
    if (chosen.isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}

void SetUpLoadingWindow(QWidget* window, const QString& title, QSize size)
{
    window->setWindowTitle(title);
    window->setFixedSize(size);
    window->setBackgroundRole(QPalette::Button);
    window->setAutoFillBackground(true);
    window->setFont(LoadingFace());
    // A loading window is freed when it closes, by "OK ?" or by the user.
    window->setAttribute(Qt::WA_DeleteOnClose);
}

/**
 * The window's style sheet: its face for every control, which a style sheet
 * would otherwise replace by the MDI frame's default face, and group
 * boxes whose frame runs through the middle of their title, so that the
 * controls at the top of a box lie below its frame line, not on it.
 */
QString LoadingLook()
{
    const QFont face = LoadingFace();
    return QStringLiteral("* { font-family: \"%1\"; font-size: %2px; }"
                          "QGroupBox { border: 1px solid palette(mid); margin-top: 7px; }"
                          "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 1px; }")
        .arg(face.family())
        .arg(face.pixelSize());
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

void NewLabel(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // A label is as wide as its caption, which may need more than the design width.
    geometry.setWidth(std::max(geometry.width(), label->sizeHint().width()));
    label->setGeometry(geometry);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QGroupBox* NewGroupBox(QWidget* parent, const char* name, const QString& title, QRect geometry)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

QRadioButton* NewRadioItem(QGroupBox* box, const QString& caption, int top, int width)
{
    auto* item = new QRadioButton(caption, box);
    item->setGeometry(8, top, std::max(width, item->sizeHint().width()), 17);
    return item;
}

FileControls NewFileGroup(QWidget* window)
{
    QGroupBox* fileBox = NewGroupBox(window, "GroupBox1", QStringLiteral("Fichier "), {40, 0, 329, 113});
    NewLabel(fileBox, "Label1", QStringLiteral("Répertoire"), {8, 16, 59, 16});
    QLineEdit* edit1 = NewEdit(fileBox, "Edit1", QStringLiteral("***"), {72, 17, 249, 24});
    NewLabel(fileBox, "Label2", QStringLiteral("Nom"), {16, 56, 27, 16});
    QLineEdit* edit2 = NewEdit(fileBox, "Edit2", QStringLiteral("***"), {72, 49, 249, 24});
    return {edit1, edit2, NewButton(fileBox, "Button2", QStringLiteral("Parcourir"), {136, 80, 75, 25})};
}

CountControls NewPropertiesGroup(QWidget* window)
{
    QGroupBox* propertiesBox = NewGroupBox(window, "GroupBox2", QStringLiteral("Propriétés"), {40, 360, 329, 49});
    NewLabel(propertiesBox, "Label3", QStringLiteral("Nb. de col. "), {8, 16, 67, 16});
    QLineEdit* edit3 = NewEdit(propertiesBox, "Edit3", QStringLiteral("0"), {96, 16, 41, 24});
    NewLabel(propertiesBox, "Label4", QStringLiteral("Nb. de lignes"), {168, 17, 76, 16});
    return {edit3, NewEdit(propertiesBox, "Edit5", QStringLiteral("0"), {248, 17, 41, 24})};
}

GridControls NewGridAndConfirmation(QWidget* window)
{
    auto* grid = new LoadingGridModel(window);
    TextTable empty;
    empty.SetSize(5, 5);
    grid->SetTable(std::move(empty));
    auto* data = new HeadingGridView(window);
    data->setObjectName("Data");
    data->setGeometry(384, 32, 217, 345);
    data->setModel(grid);
    data->setSelectionMode(QAbstractItemView::ContiguousSelection);
    data->horizontalHeader()->setDefaultSectionSize(64);
    data->verticalHeader()->setDefaultSectionSize(24);

    QPushButton* button3 = NewButton(window, "Button3", QStringLiteral("OK ?"), {464, 384, 75, 25});
    button3->hide();
    return {grid, data, button3};
}

void CloseLoadingWindow(QWidget* window)
{
    if (auto* subWindow = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        subWindow->close();
    else
        window->close();
}

QLineEdit* NewProjectionEdit(QWidget* parent, QRect geometry)
{
    NewLabel(parent, "LabelProjection", QStringLiteral("Calcul en"), {geometry.left(), geometry.top() + 4, 60, 16});
    QLineEdit* edit = NewEdit(parent, "EditProjection", QString(),
                              geometry.adjusted(64, 0, 0, 0));
    edit->setPlaceholderText(QStringLiteral("projection automatique"));
    return edit;
}

std::string ChosenProjection(const QLineEdit* edit)
{
    const std::string text = edit->text().trimmed().toStdString();
    if (!text.empty())
        CrsFromText(text);  // an unknown system is said now, not when X and Y are chosen
    return text;
}

void ConfirmTable(LoadingGridModel& grid, const ColumnPickers& pickers, const std::string& crsOfTable,
                  const std::string& crsForComputation)
{
    const ImportState& state = TheImportState();
    if (state.NbRows > MaxUnits)
        throw UserError("Le tableau compte " + IntToStr(state.NbRows) + " unités ; le programme en accepte au plus "
                        + IntToStr(MaxUnits) + ".");

    Study& study = TheStudy();
    // What may run out of memory comes first, so that it leaves the study
    // as it was: the copy of a grid wider than its names, then the arrays.
    // Otherwise the grid itself becomes the study table, since the window closes.
    std::optional<TextTable> narrowed;
    if (grid.Table().ColCount() > state.NbCols + 1)
        narrowed = grid.Table().FirstColumns(state.NbCols + 1);
    SetUnitCount(study, state.NbRows);
    study.Data = narrowed ? std::move(*narrowed) : grid.TakeTable();
    ++study.TableNumber;
    study.CrsOfTable = crsOfTable;
    study.CrsForComputation = crsForComputation;
    study.CrsInForce.clear();

    QComboBox* const columnPickers[] = {pickers.Selectcode, pickers.SelectX, pickers.SelectY, pickers.SelectP};
    for (QComboBox* picker : columnPickers) {
        picker->clear();
        picker->setEditText(QStringLiteral("???"));
    }
    study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = false;
    study.ModelDone = false;
    for (int c = 1; c <= state.NbCols; ++c)
        for (QComboBox* picker : columnPickers)
            picker->addItem(Shown(study.Data.Cell(c, 0)));
    // Qt chooses item 0 on the first addItem: no column is chosen yet.
    for (QComboBox* picker : columnPickers) {
        picker->setCurrentIndex(-1);
        picker->setEditText(QStringLiteral("???"));
        picker->show();
    }

    DrawColors(study);
}
