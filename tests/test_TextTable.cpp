/*
 * Checks TextTable, a table of strings addressed by column first and then row. TableOf fills one
 * with AppendRow and AppendCell, and CellsOf reads it back as nested vectors, so that whole tables
 * can be compared at once. The tests cover rows of uneven length, arbitrary bytes, cells replaced
 * by SetCell, emptying by SetSize and copying the first columns.
 */
#include "platform/TextTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

/** A table built row by row from the given cells. */
TextTable TableOf(const Rows& rows)
{
    TextTable table;
    for (const auto& row : rows) {
        // AppendCell adds to the row opened last, so the row must come first. An empty row in the
        // input still counts as a row.
        table.AppendRow();
        for (const std::string& cell : row)
            table.AppendCell(cell);
    }
    return table;
}

/** Every cell of the table, row by row. */
Rows CellsOf(const TextTable& table)
{
    Rows rows(table.RowCount());
    for (int row = 0; row < table.RowCount(); ++row)
        for (int col = 0; col < table.ColCount(); ++col)
            rows[row].emplace_back(table.Cell(col, row));
    // Each row is read up to the table's width, so {"3"} in a table of four columns comes back as
    // {"3", "", "", ""}.
    return rows;
}

TEST(TextTable, StartsEmpty)
{
    const TextTable table;
    EXPECT_EQ(table.ColCount(), 0);
    EXPECT_EQ(table.RowCount(), 0);
}

TEST(TextTable, IsAsWideAsItsWidestRowAndShorterRowsEndInEmptyCells)
{
    const TextTable table = TableOf({{"NUM", "A"}, {"1", "x", "", "z"}, {}, {"3"}});

    EXPECT_EQ(table.ColCount(), 4);
    EXPECT_EQ(CellsOf(table), (Rows{{"NUM", "A", "", ""}, {"1", "x", "", "z"}, {"", "", "", ""},
                                    {"3", "", "", ""}}));
}

TEST(TextTable, KeepsEveryByte)
{
    // The length of 6 is needed because the text would otherwise end at the NUL after its first
    // byte.
    const std::string bytes("a\0b\xe9\r\n", 6);
    const TextTable table = TableOf({{bytes, ""}, {"", bytes}});
    EXPECT_EQ(table.Cell(0, 0), bytes);
    EXPECT_EQ(table.Cell(1, 1), bytes);
    EXPECT_EQ(table.Cell(1, 0), "");
}

TEST(TextTable, SetSizeEmptiesTheTable)
{
    TextTable table = TableOf({{"a", "b"}});
    table.SetCell(1, 0, "c");

    table.SetSize(3, 2);

    EXPECT_EQ(CellsOf(table), (Rows{{"", "", ""}, {"", "", ""}}));
}

TEST(TextTable, ASetCellReplacesOnlyItsOwnText)
{
    TextTable table = TableOf({{"NUM", "A", "B"}, {"1", "x"}});

    table.SetCell(1, 1, "changed");
    // Row 1 has two cells of its own; column 2 exists there only because row 0 is wider.
    table.SetCell(2, 1, "beyond the row's own cells");
    table.SetCell(1, 1, "changed again");

    EXPECT_EQ(CellsOf(table),
              (Rows{{"NUM", "A", "B"}, {"1", "changed again", "beyond the row's own cells"}}));
}

TEST(TextTable, FirstColumnsCopyKeepsSetCellsAndItsCount)
{
    TextTable table = TableOf({{"NUM", "A", "B"}, {"1", "x", "y", "wider"}, {"2"}});
    table.SetCell(2, 2, "set");
    // Row 2 was appended with one cell. The copy takes columns 0 to 2, so the text set in column 2
    // stays and the one in column 3 goes.
    table.SetCell(3, 2, "dropped");

    const TextTable copy = table.FirstColumns(3);

    EXPECT_EQ(copy.ColCount(), 3);
    EXPECT_EQ(CellsOf(copy), (Rows{{"NUM", "A", "B"}, {"1", "x", "y"}, {"2", "", "set"}}));
    EXPECT_EQ(TableOf({{"a"}}).FirstColumns(1).ColCount(), 1);
}

TEST(TextTable, HoldsManyRowsOfUnevenWidth)
{
    TextTable table;
    table.Reserve(100000, 300000, 600000);
    // Even rows get three cells and odd rows two, so the last row, 99999, must read as empty in
    // column 2.
    for (int row = 0; row < 100000; ++row) {
        table.AppendRow();
        table.AppendCell(std::to_string(row));
        table.AppendCell("x");
        if (row % 2 == 0)
            table.AppendCell("yy");
    }
    EXPECT_EQ(table.RowCount(), 100000);
    EXPECT_EQ(table.Cell(0, 99999), "99999");
    EXPECT_EQ(table.Cell(2, 99998), "yy");
    EXPECT_EQ(table.Cell(2, 99999), "");
}

}  // namespace
