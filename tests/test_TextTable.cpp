#include "platform/TextTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/** Returns a text naming its cell, so that a moved cell shows where it came from. */
std::string Label(int col, int row)
{
    return std::to_string(col) + ":" + std::to_string(row);
}

/** A table of the given size whose every cell holds its own label. */
TextTable LabelledTable(int colCount, int rowCount)
{
    TextTable table;
    table.SetSize(colCount, rowCount);
    for (int row = 0; row < rowCount; ++row)
        for (int col = 0; col < colCount; ++col)
            table.Cell(col, row) = Label(col, row);
    return table;
}

/** Checks that the cells inside `keptCols` x `keptRows` hold their labels and all others are empty. */
void ExpectLabelsWithin(const TextTable& table, int keptCols, int keptRows)
{
    for (int row = 0; row < table.RowCount(); ++row)
        for (int col = 0; col < table.ColCount(); ++col) {
            const bool kept = col < keptCols && row < keptRows;
            EXPECT_EQ(table.Cell(col, row), kept ? Label(col, row) : "") << "cell " << col << ", " << row;
        }
}

TEST(TextTable, StartsEmpty)
{
    const TextTable table;
    EXPECT_EQ(table.ColCount(), 0);
    EXPECT_EQ(table.RowCount(), 0);
}

TEST(TextTable, ResizingKeepsTheCellsInsideBothSizes)
{
    struct Resize {
        const char* name;
        int colCount;
        int rowCount;
    };
    const Resize resizes[] = {
        {"same", 3, 4},
        {"moreColumns", 5, 4},
        {"fewerColumns", 2, 4},
        {"moreRows", 3, 7},
        {"fewerRows", 3, 2},
        {"bothLarger", 6, 6},
        {"bothSmaller", 1, 1},
        {"widerAndShorter", 5, 2},
        {"narrowerAndTaller", 2, 6},
        {"nothing", 0, 0},
    };
    for (const Resize& resize : resizes) {
        SCOPED_TRACE(resize.name);
        TextTable table = LabelledTable(3, 4);
        table.SetSize(resize.colCount, resize.rowCount);
        EXPECT_EQ(table.ColCount(), resize.colCount);
        EXPECT_EQ(table.RowCount(), resize.rowCount);
        ExpectLabelsWithin(table, std::min(3, resize.colCount), std::min(4, resize.rowCount));
    }
}

TEST(TextTable, CellsDroppedAndRegainedComeBackEmpty)
{
    TextTable table = LabelledTable(3, 3);
    table.SetRowCount(1);
    table.SetColCount(1);
    table.SetSize(3, 3);
    ExpectLabelsWithin(table, 1, 1);
}

TEST(TextTable, GrowsOneRowAtATime)
{
    TextTable table;
    table.SetColCount(250);
    for (int row = 0; row < 2000; ++row) {
        table.SetRowCount(row + 1);
        table.Cell(row % 250, row) = Label(row % 250, row);
    }
    ASSERT_EQ(table.RowCount(), 2000);
    for (int row = 0; row < 2000; ++row) {
        EXPECT_EQ(table.Cell(row % 250, row), Label(row % 250, row));
        EXPECT_EQ(table.Cell((row + 1) % 250, row), "");
    }
}

}  // namespace
