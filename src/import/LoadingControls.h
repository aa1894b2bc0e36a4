#pragma once

// What the loading windows share: their look, the makers of their controls,
// the choice of the planar system for the computations, and the hand-over
// of a loaded table to the study.

#include "import/ColumnPickers.h"

#include <QRect>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class LoadingGridModel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QWidget;

/** The bytes as the windows show them: UTF-8, or Windows-1252 for older files. */
QString Shown(std::string_view bytes);

/** A loading window's title, fixed size, face (Arial, 13 pixels), background, and freeing on close. */
void SetUpLoadingWindow(QWidget* window, const QString& title, QSize size);

/** A file dialog's answer to "Parcourir", with these filters: the chosen file's path as bytes, or nothing after a cancel. */
std::optional<std::string> OpenFileWithDialog(const std::string& proposedPath, const QString& filters);

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text, QRect geometry);
void NewLabel(QWidget* parent, const char* name, const QString& text, QRect geometry);
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, QRect geometry);
QGroupBox* NewGroupBox(QWidget* parent, const char* name, const QString& title, QRect geometry);
/** A radio item at least as wide as its caption. */
QRadioButton* NewRadioItem(QGroupBox* box, const QString& caption, int top, int width);

/** The file group "Fichier ": the folder and name edits and "Parcourir". */
struct FileControls {
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* Button2;
};
FileControls NewFileGroup(QWidget* window);

/** The group "Propriétés": the column and row counts. */
struct CountControls {
    QLineEdit* Edit3;
    QLineEdit* Edit5;
};
CountControls NewPropertiesGroup(QWidget* window);

/** The grid "Data" over a new model of 5 x 5 empty cells, and "OK ?", hidden. */
struct GridControls {
    LoadingGridModel* Grid;
    QTableView* Data;
    QPushButton* Button3;
};
GridControls NewGridAndConfirmation(QWidget* window);

/** Closes the loading window, and its MDI frame when it has one. */
void CloseLoadingWindow(QWidget* window);

/**
 * The edit of the planar system the computations use, at the given place:
 * empty for the automatic choice, or a code such as EPSG:2154.
 */
QLineEdit* NewProjectionEdit(QWidget* parent, QRect geometry);

/** The system the projection edit asks for: "" for the automatic one; UserError for an unknown one. */
std::string ChosenProjection(const QLineEdit* edit);

/**
 * "OK ?": hands the loaded grid's first NbCols columns and NbRows rows (the
 * import state's) to the study with the coordinate systems, refills and
 * shows the pickers, clears the column choices and the model, and draws
 * the unit colours. A table of more than MaxUnits rows is refused with a
 * message and changes nothing. The grid is emptied: its window closes.
 */
void ConfirmTable(LoadingGridModel& grid, const ColumnPickers& pickers, const std::string& crsOfTable,
                  const std::string& crsForComputation);
