#include "platform/TextTable.h"

#include <algorithm>
#include <cassert>
#include <utility>

void TextTable::SetSize(int newColCount, int newRowCount)
{
    assert(newColCount >= 0 && newRowCount >= 0);
    const std::size_t newCellCount = static_cast<std::size_t>(newColCount) * static_cast<std::size_t>(newRowCount);
    if (newColCount == colCount) {
        // Rows are stored one after the other: adding or dropping rows only resizes the end.
        cells.resize(newCellCount);
    } else {
        std::vector<std::string> resized(newCellCount);
        const int keptCols = std::min(colCount, newColCount);
        const int keptRows = std::min(rowCount, newRowCount);
        for (int row = 0; row < keptRows; ++row)
            for (int col = 0; col < keptCols; ++col)
                resized[static_cast<std::size_t>(row) * newColCount + col] = std::move(cells[Index(col, row)]);
        cells = std::move(resized);
        colCount = newColCount;
    }
    rowCount = newRowCount;
}

std::size_t TextTable::Index(int col, int row) const
{
    assert(col >= 0 && col < colCount && row >= 0 && row < rowCount);
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(colCount) + static_cast<std::size_t>(col);
}
