/*
 * Samples a map at the centres of square cells and gives each cell either the number of the unit
 * that attracts it most (Reilly) or a class for the share the strongest unit holds of the total
 * attraction (Huff). Both rest on UnitAttraction, evaluated per unit at the sample point. The
 * reference functions walk the cells with the plain per-point rule. The others hand power laws to
 * dedicated functions, then try a fast path, and otherwise compute the cells in parallel. Units
 * are numbered from 1, and 0 in a result means that nothing exceeded the minimum attraction.
 */
#include "model/InfluenceRaster.h"

#include "model/CellLoops.h"
#include "model/FastPaths.h"
#include "model/FastRasterParts.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// Subtracting 0.5 puts the sample in the middle of a 1-based column: with 10-pixel cells, column 1
// samples 5 pixels from the left edge and column 2 samples 15.
double CellGrid::SampleX(int column) const
{
    return Xmin + AreaPixels * (column - 0.5) * InvScale;
}

// Rows count down from the top while y grows upward, so the pixel offset is taken from MapHeight
// before scaling; row 1 has the greatest y when InvScale is positive.
double CellGrid::SampleY(int row) const
{
    return Ymin + (MapHeight - AreaPixels * (row - 0.5)) * InvScale;
}

CellGrid MakeCellGrid(int mapWidth, int mapHeight, int areaPixels, double xmin, double ymin,
                      double invScale)
{
    CellGrid grid;
    // The cast keeps the fraction for the rounding: 97 pixels in 10-pixel cells give 9.7, hence 10
    // + 1 = 11 columns, where integer division would give 10. The last column can sample beyond
    // the map, here at pixel 105.
    grid.Columns = RoundEven(mapWidth / static_cast<double>(areaPixels)) + 1;
    grid.Rows = RoundEven(mapHeight / static_cast<double>(areaPixels)) + 1;
    grid.AreaPixels = areaPixels;
    grid.Xmin = xmin;
    grid.Ymin = ymin;
    grid.InvScale = invScale;
    grid.MapHeight = mapHeight;
    return grid;
}

double UnitAttraction(const AttractingUnits& units, int k, const Interaction& interaction,
                      double x, double y)
{
    const double distance = Dist(units.X[k - 1], units.Y[k - 1], x, y);
    // A power law has no finite value at distance 0, so a unit lying on the sample point gets a
    // fixed huge attraction, whatever its mass. Other functions are evaluated at 0 as usual.
    if (distance == 0.0 && interaction.IsPower())
        return 1e16;
    return CheckedToDouble(interaction.Attraction(units.Mass[k - 1], distance));
}

namespace {

/**
 * The same decision under an exponential or Pareto function over the units
 * in decreasing mass (byMass, 1-based, equal masses in increasing number):
 * no unit attracts more than its mass, so the loop stops at the first unit
 * too light to beat the greatest attraction so far or the threshold.
 */
int DecayReillyCell(const AttractingUnits& units, const std::vector<int>& byMass,
                    const Interaction& interaction, double minAttraction, double x, double y)
{
    double greatest = 0.0;
    int best = 0;
    for (const int k : byMass) {
        const double mass = units.Mass[k - 1];
        // The first comparison is strict because a unit whose mass equals the greatest attraction
        // can still tie and win on its lower number. If unit 5 attracts with 8 and unit 2 has mass
        // 8 at distance 0, unit 2 must take the cell.
        if (mass < greatest || mass <= minAttraction)
            break;
        const double a = UnitAttraction(units, k, interaction, x, y);
        // Visiting by mass loses the numeric order, so ties go explicitly to the lower number,
        // matching ReillyUnitAtUnder.
        if (a > greatest || (a == greatest && best != 0 && k < best)) {
            greatest = a;
            best = k;
        }
    }
    return greatest > minAttraction ? best : 0;
}

}  // namespace

int ReillyUnitAtUnder(const AttractingUnits& units, const Interaction& interaction,
                      double minAttraction, double x, double y)
{
    double greatest = 0.0;
    int best = 0;
    for (int k = 1; k <= units.Count; ++k) {
        const double a = UnitAttraction(units, k, interaction, x, y);
        // Strict comparison in ascending order leaves a tie with the lowest number, and a unit
        // with attraction 0 is never chosen.
        if (a > greatest) {
            greatest = a;
            best = k;
        }
    }
    return greatest > minAttraction ? best : 0;
}

// Returns the strongest unit's part of the summed attraction, or no value if that unit does not
// exceed the threshold. Attractions 6, 3 and 1 give 6 / 10 = 0.6, which ClassOfShare puts in class
// 2.
std::optional<double> HuffShareAtUnder(const AttractingUnits& units, const Interaction& interaction,
                                       double minAttraction, double x, double y)
{
    double greatest = 0.0;
    double sum = 0.0;
    for (int k = 1; k <= units.Count; ++k) {
        const double a = UnitAttraction(units, k, interaction, x, y);
        sum += a;
        if (std::isinf(sum))  // the add leaves the double range: an overflow, as in the arithmetic
            RaiseOverflow();
        if (a > greatest)
            greatest = a;
    }
    if (!(greatest > minAttraction))
        return std::nullopt;
    // A negative threshold lets a point with no attraction at all pass the test above, so the sum
    // can be 0 here.
    if (sum == 0.0)
        RaiseDivisionByZero();
    return greatest / sum;
}

HuffClass ClassOfShare(double share)
{
    if (share > 0.75)
        return 1;
    if (share > 0.5)
        return 2;
    if (share > 0.25)
        return 3;
    return 4;
}

std::vector<int> ReillyCellsReferenceUnder(const CellGrid& grid, const AttractingUnits& units,
                                      const Interaction& interaction, double minAttraction)
{
    return MapCells<int>(grid, [&](double x, double y) {
        return ReillyUnitAtUnder(units, interaction, minAttraction, x, y);
    });
}

std::vector<int> ReillyCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                      double friction, double minAttraction)
{
    return ReillyCellsReferenceUnder(grid, units, PowerLaw(friction), minAttraction);
}

std::vector<int> ReillyCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                             const Interaction& interaction, double minAttraction)
{
    if (interaction.IsPower())
        return ReillyCells(grid, units, interaction.Friction, minAttraction);
    // An empty optional means the fast path gave no result, and the general computation below
    // takes over.
    if (std::optional<std::vector<int>> cells = FastReillyCellsUnder(grid, units, interaction, minAttraction))
        return std::move(*cells);
    std::vector<int> byMass(static_cast<std::size_t>(units.Count));
    std::iota(byMass.begin(), byMass.end(), 1);
    // Stability keeps equal masses in the ascending order set by iota, as DecayReillyCell expects.
    std::stable_sort(byMass.begin(), byMass.end(),
                     [&](int a, int b) { return units.Mass[a - 1] > units.Mass[b - 1]; });
    // The parallel calls share byMass read-only, so it must be fully sorted before this point. The
    // cost estimate grows with the number of units.
    return MapCellsInParallel<int>(grid, LiteralAttractionCost * units.Count, [&](double x, double y) {
        return DecayReillyCell(units, byMass, interaction, minAttraction, x, y);
    });
}

std::vector<HuffClass> HuffCellsReferenceUnder(const CellGrid& grid, const AttractingUnits& units,
                                          const Interaction& interaction, double minAttraction)
{
    return MapCells<HuffClass>(grid, [&](double x, double y) {
        const std::optional<double> share = HuffShareAtUnder(units, interaction, minAttraction, x, y);
        return share ? ClassOfShare(*share) : HuffClass{0};
    });
}

std::vector<HuffClass> HuffCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                          double friction, double minAttraction)
{
    return HuffCellsReferenceUnder(grid, units, PowerLaw(friction), minAttraction);
}

std::vector<HuffClass> HuffCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                                 const Interaction& interaction, double minAttraction)
{
    if (interaction.IsPower())
        return HuffCells(grid, units, interaction.Friction, minAttraction);
    if (std::optional<std::vector<HuffClass>> cells = FastHuffCellsUnder(grid, units, interaction, minAttraction))
        return std::move(*cells);
    // Unlike the Reilly case there is no early stop by mass, since the share needs the attraction
    // of every unit in its sum.
    return MapCellsInParallel<HuffClass>(grid, LiteralAttractionCost * units.Count,
                                         [&](double x, double y) {
                                             const std::optional<double> share = HuffShareAtUnder(
                                                 units, interaction, minAttraction, x, y);
                                             return share ? ClassOfShare(*share) : HuffClass{0};
                                         });
}
