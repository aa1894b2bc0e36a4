#pragma once

#include <string>

/** What all loading windows share. */
struct ImportState {
    char32_t FieldSep = 0;  // the user's one character
    bool HasHeader = false;
    std::string FilePath;
    std::string FileDir;
    std::string FileName;
    std::string FileExt;
    int NbCols = 0;
    int NbRows = 0;
};

/** Returns the program's one import state. */
ImportState& TheImportState();

/** Puts the import state back to its state at program start (for tests). */
void ResetImportState();
