/*
 * Keeps the texts through two levels of running ends: a row's end bounds its cells in cellEnds,
 * and a cell's end bounds its text in bytes. Appending extends the tail of these arrays, so only
 * the last row can grow. Reading tries the texts set afterwards first, then the block. A view from
 * Cell points into this storage, so a later change to the table can leave it dangling.
 */
#include "platform/TextTable.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

namespace {

/** Offsets are 32-bit, which holds tables of up to 4 GiB of text; a larger one does not fit. */
template <typename Offset>
Offset CheckedOffset(std::size_t value)
{
    if (value > std::numeric_limits<Offset>::max())
        throw std::bad_alloc();
    return static_cast<Offset>(value);
}

}  // namespace

void TextTable::SetSize(int newColCount, int newRowCount)
{
    assert(newColCount >= 0 && newRowCount >= 0);
    *this = TextTable{};
    colCount = newColCount;
    rowEnds.assign(static_cast<std::size_t>(newRowCount), 0);
}

void TextTable::Reserve(std::size_t rowCount, std::size_t cellCount, std::size_t byteCount)
{
    rowEnds.reserve(rowCount);
    cellEnds.reserve(cellCount);
    bytes.reserve(byteCount);
}

void TextTable::AppendRow()
{
    rowEnds.push_back(CheckedOffset<Offset>(cellEnds.size()));
}

void TextTable::AppendCell(std::string_view text)
{
    assert(!rowEnds.empty());
    bytes.append(text);
    cellEnds.push_back(CheckedOffset<Offset>(bytes.size()));
    // The row's end must move before the next line, which counts the row's cells from it.
    rowEnds.back() = CheckedOffset<Offset>(cellEnds.size());
    colCount = std::max(colCount, OwnCellCount(RowCount() - 1));
}

std::uint64_t TextTable::Key(int col, int row)
{
    // Row in the high 32 bits, column in the low: column 3 of row 2 gives 2 * 2^32 + 3, so no two
    // cells share a key.
    return static_cast<std::uint64_t>(row) << 32 | static_cast<std::uint32_t>(col);
}

const std::string_view TextTable::Cell(int col, int row) const
{
    assert(col >= 0 && col < colCount && row >= 0 && row < RowCount());
    if (!setCells.empty()) {
        const auto set = setCells.find(Key(col, row));
        if (set != setCells.end())
            return set->second;
    }
    if (col >= OwnCellCount(row))
        return {};
    const std::size_t cell = FirstCellOf(row) + static_cast<std::size_t>(col);
    // A cell begins where the one before it ends, even across rows: ends 2, 2, 5 give lengths 2, 0
    // and 3.
    const std::size_t begin = cell == 0 ? 0 : cellEnds[cell - 1];
    return std::string_view(bytes).substr(begin, cellEnds[cell] - begin);
}

void TextTable::SetCell(int col, int row, std::string text)
{
    assert(col >= 0 && col < colCount && row >= 0 && row < RowCount());
    setCells.insert_or_assign(Key(col, row), std::move(text));
}

TextTable TextTable::FirstColumns(int count) const
{
    assert(count >= 0 && count <= colCount);
    // The cells each row keeps, up to its last own or set cell within the count.
    std::vector<int> widths(rowEnds.size());
    std::size_t cellCount = 0, byteCount = 0;
    for (int row = 0; row < RowCount(); ++row) {
        int& width = widths[static_cast<std::size_t>(row)];
        width = std::min(count, OwnCellCount(row));
        // With count 4, two own cells and a text set in column 3, width goes from 2 to 4, and
        // column 2 is copied as an empty cell.
        for (int col = width; col < count && !setCells.empty(); ++col)
            if (setCells.contains(Key(col, row)))
                width = col + 1;
        cellCount += static_cast<std::size_t>(width);
        for (int col = 0; col < width; ++col)
            byteCount += Cell(col, row).size();
    }
    TextTable copy;
    copy.Reserve(rowEnds.size(), cellCount, byteCount);
    for (int row = 0; row < RowCount(); ++row) {
        copy.AppendRow();
        for (int col = 0; col < widths[static_cast<std::size_t>(row)]; ++col)
            copy.AppendCell(Cell(col, row));
    }
    // Appending widened the copy only to its longest kept row; columns empty in every row still
    // count.
    copy.colCount = count;
    return copy;
}
