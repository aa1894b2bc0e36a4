#pragma once

#include "import/ColumnPickers.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class LoadingGridModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

/**
 * Asks for a GIS file to open, proposing the path it last returned. Returns
 * the chosen file's full path, or nothing after a cancel.
 */
using LayerChooser = std::function<std::optional<std::string>(const std::string& proposedPath)>;

/** Installs the chooser "Parcourir" of the layer window uses and returns the one it replaces (default: QFileDialog). */
LayerChooser ReplaceLayerChooser(LayerChooser chooser);

/** Asks the installed chooser for a GIS file, as "Parcourir" does. */
std::optional<std::string> ChooseLayerFile(const std::string& proposedPath);

/**
 * The loading window of a GIS layer: reads a layer of a file GDAL opens
 * into its grid, the attributes then X and Y of each feature's point, says
 * what the reading did (the layer's system, lines and polygons placed on
 * their surface), and on "OK ?" hands it to the study as a text table is
 * handed, with the layer's coordinate system.
 */
class Touvrecouche : public QWidget {
    Q_OBJECT
public:
    explicit Touvrecouche(ColumnPickers pickers, QWidget* parent = nullptr);

    /** "Parcourir": asks for a file and lists its layers in SelectCouche. */
    void Button2Click();
    /** "Charge !": reads the chosen layer into the grid. */
    void Button1Click();
    /** "OK ?": hands the grid to the study and the pickers, then closes the window. */
    void Button3Click();

signals:
    /** The table went to the study, with its coordinate systems. */
    void TableConfirmed();

private:
    void CreateControls();

    ColumnPickers pickers;
    std::string path;      // the chosen file
    std::string crsWkt;    // the loaded layer's system
    int loadedCols = 0;
    int loadedRows = 0;

    QLineEdit* edit1 = nullptr;
    QLineEdit* edit2 = nullptr;
    QLineEdit* edit3 = nullptr;
    QLineEdit* edit5 = nullptr;
    QLineEdit* editProjection = nullptr;
    QComboBox* selectCouche = nullptr;
    QLabel* labelNotes = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button2 = nullptr;
    QPushButton* button3 = nullptr;
    QTableView* data = nullptr;
    LoadingGridModel* grid = nullptr;
};
