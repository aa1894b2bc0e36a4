#pragma once

#include "model/Study.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/**
 * The raster of the influence-area maps. Cell (c, r), c in 1..Columns and r
 * in 1..Rows, samples the map at
 *   x = Xmin + A * (c - 0.5) * InvScale,  y = Ymin + (MapHeight - A * (r - 0.5)) * InvScale
 * with A = AreaPixels. Results are stored column by column: index
 * (c - 1) * Rows + (r - 1).
 */
struct CellGrid {
    int Columns = 0;  // Round(MapWidth / A) + 1
    int Rows = 0;     // Round(MapHeight / A) + 1
    int AreaPixels = 0;
    double Xmin = 0.0;
    double Ymin = 0.0;
    double InvScale = 1.0;
    int MapHeight = 0;

    double SampleX(int column) const;
    double SampleY(int row) const;
};

/** The grid of the current map frame at the given resolution. */
CellGrid MakeCellGrid(int mapWidth, int mapHeight, int areaPixels, double xmin, double ymin,
                      double invScale);

/** The units that attract: units 1..Count, unit k's values at index k - 1. */
struct AttractingUnits {
    AttractingUnits(const double* x, const double* y, const double* mass, int count)
        : X(x), Y(y), Mass(mass), Count(count)
    {
    }
    AttractingUnits(const UnitArray<double>& x, const UnitArray<double>& y,
                    const UnitArray<double>& mass, int count)
        : AttractingUnits(x.Data(), y.Data(), mass.Data(), count)
    {
    }

    const double* X;
    const double* Y;
    const double* Mass;
    int Count;
};

/**
 * The attraction of unit k (1-based) at (x, y) as every raster computes it:
 * Mass x f(Dist(...)) rounded to a double; under the power law 1e16 when
 * the point lies exactly on the unit, else Mass / PosPower(Friction, Dist(...)).
 */
double UnitAttraction(const AttractingUnits& units, int k, const Interaction& interaction, double x,
                      double y);

/** The index of each cell whose sample point lies exactly on a unit, whatever its mass, sorted. */
std::vector<std::size_t> CellsOnUnits(const CellGrid& grid, const AttractingUnits& units);

/** Huff class of a cell: 0 unpainted, 1 share > 0.75, 2 > 0.5, 3 > 0.25, 4 the rest. */
using HuffClass = std::uint8_t;

/** The class of a share; a share on a boundary falls to the class of the lower shares. */
HuffClass ClassOfShare(double share);

// Per cell, the attraction of unit k is Mass[k] x f(Dist(...)), rounded to
// a double before it is compared or summed; under the power law it is 1e16
// when the sample point lies exactly on the unit, else
// Mass[k] / PosPower(Friction, Dist(...)). The functions named ...Under take
// any interaction function, the others a friction of the power law. Under
// the exponential and Pareto functions Reilly's areas are pruned by bounds
// on keys in log2 (DecayKeys.h) and Huff's shares by bounds over a k-d
// tree of the units (FastRasterParts.h), or where those do not hold
// computed literally on all cores, Reilly's stopping at the first unit in
// decreasing mass too light to matter.

/** Reilly at one sample point, literally: the unit of greatest attraction, 0 when it does not exceed minAttraction. */
int ReillyUnitAtUnder(const AttractingUnits& units, const Interaction& interaction,
                      double minAttraction, double x, double y);
/** Huff at one sample point, literally: greatest / sum, nothing when the greatest does not exceed minAttraction. */
std::optional<double> HuffShareAtUnder(const AttractingUnits& units, const Interaction& interaction,
                                       double minAttraction, double x, double y);
std::vector<int> ReillyCellsReferenceUnder(const CellGrid& grid, const AttractingUnits& units,
                                      const Interaction& interaction, double minAttraction);
std::vector<int> ReillyCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                             const Interaction& interaction, double minAttraction);
std::vector<HuffClass> HuffCellsReferenceUnder(const CellGrid& grid, const AttractingUnits& units,
                                          const Interaction& interaction, double minAttraction);
std::vector<HuffClass> HuffCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                                 const Interaction& interaction, double minAttraction);

/** Reilly: the unit (1-based) of greatest attraction, lowest number on ties, 0 when it does not exceed minAttraction. The literal computation. */
std::vector<int> ReillyCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                      double friction, double minAttraction);
/** Reilly, as the program computes it: identical results. */
std::vector<int> ReillyCells(const CellGrid& grid, const AttractingUnits& units, double friction,
                             double minAttraction);

/** Huff: the class of greatest / sum; a sum of exactly 0 raises the division by zero. The literal computation. */
std::vector<HuffClass> HuffCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                          double friction, double minAttraction);
/** Huff, as the program computes it: identical results and errors. */
std::vector<HuffClass> HuffCells(const CellGrid& grid, const AttractingUnits& units,
                                 double friction, double minAttraction);
