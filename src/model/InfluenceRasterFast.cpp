#include "model/InfluenceRaster.h"

std::vector<int> ReillyCells(const CellGrid& grid, const AttractingUnits& units, double friction,
                             double minAttraction)
{
    return ReillyCellsReference(grid, units, friction, minAttraction);
}

std::vector<HuffClass> HuffCells(const CellGrid& grid, const AttractingUnits& units,
                                 double friction, double minAttraction)
{
    return HuffCellsReference(grid, units, friction, minAttraction);
}
