#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/**
 * A grid of byte strings addressed (column, row), both from 0: the study
 * table and the loading window's grid. Rows are built one after the other;
 * each row keeps only its own cells, from column 0, and the cells beyond
 * them are empty. All texts lie in one block of bytes with one offset per
 * cell, so that a table takes little more memory than its text: a table of
 * a million rows of short fields must fit where its file fits. Texts set
 * afterwards (the user's corrections) are kept beside the block.
 */
class TextTable {
public:
    int ColCount() const { return colCount; }
    int RowCount() const { return static_cast<int>(rowEnds.size()); }

    /** Empties the table and gives it this size, every cell empty. */
    void SetSize(int colCount, int rowCount);

    /** Makes room for what will be appended, so that the table grows without copying itself. */
    void Reserve(std::size_t rowCount, std::size_t cellCount, std::size_t byteCount);
    /** Appends a row without cells. */
    void AppendRow();
    /** Appends a cell to the last row, in its next column; the table widens to hold it. */
    void AppendCell(std::string_view text);

    /** Const, so that assigning to it fails to compile instead of changing nothing: use SetCell. */
    const std::string_view Cell(int col, int row) const;
    /** Replaces one cell's text; every other cell keeps its own. */
    void SetCell(int col, int row, std::string text);

    /** A copy of the first `count` columns, texts set afterwards included. */
    TextTable FirstColumns(int count) const;

private:
    using Offset = std::uint32_t;
    static std::uint64_t Key(int col, int row);
    /** Index in cellEnds of the row's first cell, and how many cells the row holds. */
    std::size_t FirstCellOf(int row) const { return row == 0 ? 0 : rowEnds[row - 1]; }
    int OwnCellCount(int row) const { return static_cast<int>(rowEnds[row] - FirstCellOf(row)); }

    int colCount = 0;
    std::string bytes;              // every cell's text, row by row
    std::vector<Offset> cellEnds;   // where each cell's text ends in bytes
    std::vector<Offset> rowEnds;    // where each row's cells end in cellEnds
    std::unordered_map<std::uint64_t, std::string> setCells;  // texts set afterwards
};
