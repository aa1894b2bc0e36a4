#pragma once

#include "import/ColumnPickers.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class LoadingGridModel;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

/**
 * Asks for a file to open, proposing the path it last returned. Returns the
 * chosen file's full path, or nothing after a cancel.
 */
using FileChooser = std::function<std::optional<std::string>(const std::string& proposedPath)>;

/** Installs the chooser "Parcourir" uses and returns the one it replaces (default: QFileDialog). */
FileChooser ReplaceFileChooser(FileChooser chooser);

/**
 * The loading window: reads a delimited text file into its grid and, on
 * "OK ?", hands it to the study. Its controls bear their rule names as
 * object names (Edit1, Button1, Data, ...).
 */
class Touvrefic : public QWidget {
    Q_OBJECT
public:
    explicit Touvrefic(ColumnPickers pickers, QWidget* parent = nullptr);

    /** Runs on every activation of the window, the first time when it opens. */
    void FormActivate();

    /** Separator group: the tab, or the character of Edit4. */
    void RadioGroup1Click();
    /** Keeps Edit4 to one character (";" when erased) and makes it the separator. */
    void Edit4Change();
    /** Header group: "Non" or "Oui". */
    void RadioGroup2Click();
    /** "Parcourir": asks for a file and shows its folder and name. */
    void Button2Click();
    /** Undoes typing: Edit1 shows the file's folder again. */
    void Edit1Change();
    /** Undoes typing: Edit2 shows the file's name again. */
    void Edit2Change();
    /** "Charge !": reads the file into the grid, or shows "Pbm" when it cannot be opened. */
    void Button1Click();
    /**
     * "OK ?": hands the grid to the study and the pickers with the coordinate
     * system chosen for X and Y ("projetées": planar, of no known system),
     * then closes the window.
     */
    void Button3Click();

signals:
    /** The table went to the study, with its coordinate systems. */
    void TableConfirmed();

private:
    void CreateControls();
    void ConnectRules();

    ColumnPickers pickers;
    std::string chosenPath;  // what this window's chooser last returned

    QLineEdit* edit1 = nullptr;
    QLineEdit* edit2 = nullptr;
    QLineEdit* edit3 = nullptr;
    QLineEdit* edit4 = nullptr;
    QLineEdit* edit5 = nullptr;
    QButtonGroup* radioGroup1 = nullptr;
    QButtonGroup* radioGroup2 = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button2 = nullptr;
    QPushButton* button3 = nullptr;
    QTableView* data = nullptr;
    LoadingGridModel* grid = nullptr;
    QButtonGroup* radioGroupCRS = nullptr;
    QLineEdit* editCRS = nullptr;
    QLineEdit* editProjection = nullptr;
};
