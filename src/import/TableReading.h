#pragma once

#include "platform/TextTable.h"

class TextFileReader;

/** A delimited text file read into the loading window's grid. */
struct ReadTable {
    /** "NUM" in the corner, the names in row 0, the row numbers in column 0, field c of data row r in cell (c, r). */
    TextTable Grid;
    /** The first line's field count: the names, or as many VARn without a header. */
    int NameCount = 0;
};

/**
 * Reads the file just opened into a grid, each line split at the
 * separator as the file's encoding writes that character: UTF-8 when the
 * whole file is valid UTF-8, otherwise Windows-1252, where a character it
 * cannot write splits nothing. The first line gives the names, or VAR1,
 * VAR2... without a header. Lines whose every field is blank (only spaces
 * and tabs, or nothing) are skipped, empty lines among them. A line of more
 * than MaxFields fields refuses the whole file with a UserError. The file is
 * read twice, first to size the grid, so that it is built in place.
 */
ReadTable ReadDelimitedTable(TextFileReader& reader, char32_t separator, bool hasHeader);
