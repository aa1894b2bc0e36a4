#pragma once

class QComboBox;

/** The main window's four column pickers, which a confirmation refills. */
struct ColumnPickers {
    QComboBox* Selectcode = nullptr;
    QComboBox* SelectX = nullptr;
    QComboBox* SelectY = nullptr;
    QComboBox* SelectP = nullptr;
};
