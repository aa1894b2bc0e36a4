/*
 * Gathers one map's influence layer into a MapAreas. ComputeMapAreas first computes the cells of
 * the kind shown, then hands them to MapAreasOf, which can also be called directly with cells
 * already painted. MapAreasOf copies the grid's description and fills the members that belong to
 * that kind. For Huff it also calls HuffShares, which goes over the units again for each painted
 * cell.
 */
#include "gis/MapAreas.h"

#include "model/FastPaths.h"
#include "model/PotentialBands.h"

#include <cmath>

namespace {

/**
 * Huff's share per cell in double arithmetic, for the raster: the painted
 * cells and their classes come from the map's own computation, the share
 * only adds the value within the class.
 */
std::vector<float> HuffShares(const CellGrid& grid, const AttractingUnits& units,
                              const Interaction& interaction, const std::vector<int>& classes)
{
    std::vector<float> shares(classes.size(), 0.0f);
    // Distances stay squared, so the exponent is halved: with a friction of 3 and d2 = 16, pow(16,
    // 1.5) = 64, which is 4 cubed, with no square root taken.
    const double halfFriction = interaction.Friction / 2;
    const bool squareLaw = interaction.IsPower() && interaction.Friction == 2.0;  // no power to take
    // Each call writes only the cells of its own column, so the columns can run in parallel
    // without a lock.
    ParallelFor(grid.Columns, 12.0 * grid.Rows * units.Count, [&](int column) {
        const double x = grid.SampleX(column + 1);
        for (int row = 0; row < grid.Rows; ++row) {
            // Cells are stored column by column: with 100 rows, column 2 and row 5 counted from 0
            // give cell 205. The sample points count from 1, hence the + 1.
            const std::size_t cell = static_cast<std::size_t>(column) * grid.Rows + row;
            if (classes[cell] == 0)
                continue;
            const double y = grid.SampleY(row + 1);
            double greatest = 0.0, sum = 0.0;
            for (int k = 0; k < units.Count; ++k) {
                const double dx = units.X[k] - x, dy = units.Y[k] - y;
                const double d2 = dx * dx + dy * dy;
                // A unit on the sample point attracts 1e16, as on the map.
                const double attraction =
                    !interaction.IsPower() ? units.Mass[k] * static_cast<double>(interaction.Decay(std::sqrt(d2)))
                    : d2 == 0.0            ? 1e16
                    : squareLaw            ? units.Mass[k] / d2
                                           : units.Mass[k] / std::pow(d2, halfFriction);
                sum += attraction;
                greatest = std::max(greatest, attraction);
            }
            // Attractions of 6, 3 and 1 give a share of 0.6.
            shares[cell] = static_cast<float>(greatest / sum);
        }
    });
    return shares;
}

}  // namespace

MapAreas ComputeMapAreas(MapAreas::Kind shown, const Study& study, const CellGrid& grid, int mapWidth,
                         const Interaction& interaction, double minAttraction, const ClassChoice& classes)
{
    const AttractingUnits units{study.XCoord, study.YCoord, study.Mass, study.UnitCount};
    // Only the member for the kind shown is filled; MapAreasOf reads that same one. Kind::None
    // leaves them all empty.
    AreaCells cells;
    if (shown == MapAreas::Kind::Reilly)
        cells.Reilly = ReillyCellsUnder(grid, units, interaction, minAttraction);
    else if (shown == MapAreas::Kind::Huff)
        cells.Huff = HuffCellsUnder(grid, units, interaction, minAttraction);
    else if (shown == MapAreas::Kind::Potential)
        cells.Potential = PotentialCells(grid, units, interaction, classes);
    return MapAreasOf(shown, units, grid, mapWidth, interaction, cells);
}

MapAreas MapAreasOf(MapAreas::Kind shown, const AttractingUnits& units, const CellGrid& grid,
                    int mapWidth, const Interaction& interaction, const AreaCells& cells)
{
    MapAreas areas;
    areas.Shown = shown;
    areas.Grid = grid;
    areas.MapWidth = mapWidth;
    areas.FirstSampleX = grid.SampleX(1);
    areas.FirstSampleY = grid.SampleY(1);
    if (shown == MapAreas::Kind::Reilly) {
        areas.Cells = cells.Reilly;
    } else if (shown == MapAreas::Kind::Huff) {
        areas.Cells.assign(cells.Huff.begin(), cells.Huff.end());
        // Needs areas.Cells filled just above: its zeros tell which cells to skip, and its size
        // sets that of the shares.
        areas.Shares = HuffShares(grid, units, interaction, areas.Cells);
    } else if (shown == MapAreas::Kind::Potential) {
        const PotentialRaster& raster = cells.Potential;
        areas.Cells.assign(raster.Classes.begin(), raster.Classes.end());
        areas.Bands = PotentialBands(grid, raster);
        areas.Bounds = raster.Bounds;
        areas.Potentials = raster.Values;
    }
    return areas;
}
