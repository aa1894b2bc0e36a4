#pragma once

#include <string>
#include <vector>

/**
 * A grid of byte strings addressed (column, row), both from 0: the study
 * table and the loading window's grid. Resizing keeps the cells inside both
 * sizes and gives new cells the empty text.
 */
class TextTable {
public:
    int ColCount() const { return colCount; }
    int RowCount() const { return rowCount; }
    void SetSize(int colCount, int rowCount);
    void SetColCount(int count) { SetSize(count, rowCount); }
    void SetRowCount(int count) { SetSize(colCount, count); }

    const std::string& Cell(int col, int row) const { return cells[Index(col, row)]; }
    std::string& Cell(int col, int row) { return cells[Index(col, row)]; }

private:
    std::size_t Index(int col, int row) const;

    int colCount = 0;
    int rowCount = 0;
    std::vector<std::string> cells;  // row by row
};
