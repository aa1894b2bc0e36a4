#pragma once

// Loops over the cells of a raster that the literal computations share.

#include "model/FastPaths.h"
#include "model/InfluenceRaster.h"

#include <cstddef>
#include <vector>

// A literal attraction (a root, a logarithm and an exponential in extended
// precision) costs about as much as 400 Reilly keys.
inline constexpr double LiteralAttractionCost = 400;

/** Calls decide(x, y) for every cell of columns first..last, column by column, and stores what it returns. */
template <typename Result, typename Decide>
void MapColumns(const CellGrid& grid, int first, int last, Decide decide,
                std::vector<Result>& cells)
{
    std::size_t index = static_cast<std::size_t>(first - 1) * grid.Rows;
    for (int c = first; c <= last; ++c) {
        const double x = grid.SampleX(c);
        for (int r = 1; r <= grid.Rows; ++r)
            cells[index++] = decide(x, grid.SampleY(r));
    }
}

/** Calls decide(x, y) for every cell, column by column, and stores what it returns. */
template <typename Result, typename Decide>
std::vector<Result> MapCells(const CellGrid& grid, Decide decide)
{
    std::vector<Result> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    MapColumns(grid, 1, grid.Columns, decide, cells);
    return cells;
}

/**
 * MapCells on all cores, a column a task; unitCost is the work of one
 * attraction in Reilly keys. An error is that of the first failing cell
 * in the raster's order, as in MapCells.
 */
template <typename Result, typename Decide>
std::vector<Result> MapCellsInParallel(const CellGrid& grid, double unitCost, Decide decide)
{
    std::vector<Result> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    ParallelFor(grid.Columns, unitCost * grid.Rows,
                [&](int column) { MapColumns(grid, column + 1, column + 1, decide, cells); });
    return cells;
}
