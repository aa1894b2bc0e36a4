/*
 * Drives the window that loads a GIS layer, in three steps tied to its buttons. Button2Click takes
 * a file and lists its layers, Button1Click reads the chosen layer into the grid and remembers its
 * counts and coordinate system, and Button3Click passes these on to the study and closes the
 * window. Each step leaves its results in members that the next one reads, and the confirmation
 * button shows only after a load has succeeded. The file dialog sits behind a replaceable
 * function, so another chooser can answer in its place.
 */
#include "import/child_ouvrecouche.h"

#include "gis/LayerReading.h"
#include "import/ImportState.h"
#include "import/LoadingControls.h"
#include "import/LoadingGridModel.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <utility>

namespace {

std::optional<std::string> ChooseLayerWithDialog(const std::string& proposedPath)
{
    return OpenFileWithDialog(proposedPath,
                              QStringLiteral("Couches SIG (*.gpkg *.shp *.geojson *.json *.fgb *.kml *.gml *.csv);;"
                                             "Tous les fichiers (*)"));
}

// Built on first use with the dialog as its default, and returned by reference so that a
// replacement lasts until the next one.
LayerChooser& TheLayerChooser()
{
    static LayerChooser chooser = ChooseLayerWithDialog;
    return chooser;
}

}  // namespace

LayerChooser ReplaceLayerChooser(LayerChooser chooser)
{
    // An empty chooser brings the dialog back, so the stored function can be called without a
    // check. Passing the returned one in again restores the former choice.
    return std::exchange(TheLayerChooser(), chooser ? std::move(chooser) : ChooseLayerWithDialog);
}

std::optional<std::string> ChooseLayerFile(const std::string& proposedPath)
{
    return TheLayerChooser()(proposedPath);
}

Touvrecouche::Touvrecouche(ColumnPickers columnPickers, QWidget* parent)
    : QWidget(parent), pickers(columnPickers)
{
    setObjectName("ouvrecouche");
    SetUpLoadingWindow(this, QStringLiteral("Chargement d'une couche SIG"), {611, 450});
    CreateControls();
    // The button pointers are null until CreateControls has run, so the connections come after it.
    connect(button1, &QPushButton::clicked, this, &Touvrecouche::Button1Click);
    connect(button2, &QPushButton::clicked, this, &Touvrecouche::Button2Click);
    connect(button3, &QPushButton::clicked, this, &Touvrecouche::Button3Click);
}

void Touvrecouche::CreateControls()
{
    const FileControls file = NewFileGroup(this);
    edit1 = file.Edit1;
    edit2 = file.Edit2;
    button2 = file.Button2;
    // These edits only display the file: the reading uses path, whose bytes the shown text may not
    // give back.
    edit1->setReadOnly(true);
    edit2->setReadOnly(true);

    NewLabel(this, "LabelCouche", QStringLiteral("Couche"), {40, 128, 50, 16});
    selectCouche = new QComboBox(this);
    selectCouche->setObjectName("SelectCouche");
    selectCouche->setGeometry(100, 124, 269, 24);
    selectCouche->setEnabled(false);  // until a file of several layers is chosen

    button1 = NewButton(this, "Button1", QStringLiteral("Charge !"), {152, 160, 75, 25});

    labelNotes = new QLabel(this);
    labelNotes->setObjectName("LabelNotes");
    labelNotes->setGeometry(40, 196, 329, 156);
    labelNotes->setWordWrap(true);
    labelNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const CountControls counts = NewPropertiesGroup(this);
    edit3 = counts.Edit3;
    edit5 = counts.Edit5;
    edit3->setReadOnly(true);
    edit5->setReadOnly(true);

    editProjection = NewProjectionEdit(this, {40, 418, 329, 22});

    const GridControls table = NewGridAndConfirmation(this);
    grid = table.Grid;
    data = table.Data;
    button3 = table.Button3;
}

void Touvrecouche::Button2Click()
{
    RunRule([this] {
        const std::optional<std::string> chosen = ChooseLayerFile(path);
        if (!chosen)
            return;
        // Listed before anything is stored: if LayerNames throws, the former path, list and loaded
        // table stay in place.
        const std::vector<std::string> names = LayerNames(*chosen);
        path = *chosen;
        const std::filesystem::path file(path);
        edit1->setText(Shown(file.parent_path().string()));
        edit2->setText(Shown(file.filename().string()));
        selectCouche->clear();
        // The caption is for display; the item's data carries the name Button1Click hands to
        // ReadLayer. Adding to an empty box selects its first item, so a sole layer is chosen
        // already.
        for (const std::string& name : names)
            selectCouche->addItem(Shown(name), QString::fromStdString(name));
        // A file of several layers asks which one: none is chosen yet.
        selectCouche->setEnabled(names.size() > 1);
        if (names.size() > 1)
            selectCouche->setCurrentIndex(-1);
        labelNotes->setText(names.size() > 1 ? QStringLiteral("Le fichier contient %1 couches : choisir l'une d'elles.")
                                                   .arg(names.size())
                                             : QString());
        // The grid may still hold a layer of the former file: hiding the button keeps it from
        // being confirmed until a new load.
        button3->hide();
    });
}

void Touvrecouche::Button1Click()
{
    RunRule([this] {
        if (path.empty()) {
            edit3->setText(QStringLiteral("Pbm"));
            return;
        }
        // With no item selected, index -1, the name passed on is empty.
        const std::string layer =
            selectCouche->currentIndex() >= 0 ? selectCouche->currentData().toString().toStdString() : "";
        // Read into a local first, so that an exception leaves the grid, counts and system of the
        // last load matching one another.
        LayerTable table = ReadLayer(path, layer);
        crsWkt = table.CrsWkt;
        loadedCols = table.NbCols;
        loadedRows = table.NbRows;
        labelNotes->setText(QString::fromStdString(table.Notes()).trimmed());
        // The grid is moved out once the notes, counts and system have been taken from the table.
        grid->SetTable(std::move(table.Grid));
        edit3->setText(Shown(IntToStr(loadedCols)));
        edit5->setText(Shown(IntToStr(loadedRows)));
        button3->show();
    });
}

void Touvrecouche::Button3Click()
{
    RunRule([this] {
        // Worked out first: an unknown system throws here, before the import state is touched.
        const std::string projection = ChosenProjection(editProjection);
        ImportState& state = TheImportState();
        // ConfirmTable takes the table's size from the import state, so this window's own counts
        // go in before the call.
        state.NbCols = loadedCols;
        state.NbRows = loadedRows;
        ConfirmTable(*grid, pickers, crsWkt, projection);
        // Reached only if ConfirmTable returns normally. The signal goes out before the closing,
        // which frees the window.
        emit TableConfirmed();
        CloseLoadingWindow(this);
    });
}
