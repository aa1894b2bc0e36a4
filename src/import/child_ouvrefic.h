#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;

/** The main window's four column pickers, which a confirmation refills. */
struct ColumnPickers {
    QComboBox* Selectcode = nullptr;
    QComboBox* SelectX = nullptr;
    QComboBox* SelectY = nullptr;
    QComboBox* SelectP = nullptr;
};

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
};
