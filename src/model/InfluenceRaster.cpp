#include "model/InfluenceRaster.h"

#include "model/util_vorla.h"
#include "platform/Errors.h"
#include "platform/Rounding.h"

#include <cmath>

double CellGrid::SampleX(int column) const
{
    return Xmin + AreaPixels * (column - 0.5) * InvScale;
}

double CellGrid::SampleY(int row) const
{
    return Ymin + (MapHeight - AreaPixels * (row - 0.5)) * InvScale;
}

CellGrid MakeCellGrid(int mapWidth, int mapHeight, int areaPixels, double xmin, double ymin,
                      double invScale)
{
    CellGrid grid;
    grid.Columns = RoundEven(mapWidth / static_cast<double>(areaPixels)) + 1;
    grid.Rows = RoundEven(mapHeight / static_cast<double>(areaPixels)) + 1;
    grid.AreaPixels = areaPixels;
    grid.Xmin = xmin;
    grid.Ymin = ymin;
    grid.InvScale = invScale;
    grid.MapHeight = mapHeight;
    return grid;
}

namespace {

/** The attraction of unit k at (x, y), as a double; a unit on the point attracts 1e16. */
double UnitAttraction(const AttractingUnits& units, int k, double friction, double x, double y)
{
    const double distance = Dist(units.X[k - 1], units.Y[k - 1], x, y);
    if (distance == 0.0)
        return 1e16;
    return CheckedToDouble(Attraction(units.Mass[k - 1], friction, distance));
}

/** Calls decide(x, y) for every cell, column by column, and stores what it returns. */
template <typename Result, typename Decide>
std::vector<Result> MapCells(const CellGrid& grid, Decide decide)
{
    std::vector<Result> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    std::size_t index = 0;
    for (int c = 1; c <= grid.Columns; ++c) {
        const double x = grid.SampleX(c);
        for (int r = 1; r <= grid.Rows; ++r)
            cells[index++] = decide(x, grid.SampleY(r));
    }
    return cells;
}

}  // namespace

int ReillyUnitAt(const AttractingUnits& units, double friction, double minAttraction, double x,
                 double y)
{
    double greatest = 0.0;
    int best = 0;
    for (int k = 1; k <= units.Count; ++k) {
        const double a = UnitAttraction(units, k, friction, x, y);
        if (a > greatest) {
            greatest = a;
            best = k;
        }
    }
    return greatest > minAttraction ? best : 0;
}

std::optional<double> HuffShareAt(const AttractingUnits& units, double friction,
                                  double minAttraction, double x, double y)
{
    double greatest = 0.0;
    double sum = 0.0;
    for (int k = 1; k <= units.Count; ++k) {
        const double a = UnitAttraction(units, k, friction, x, y);
        sum += a;
        if (std::isinf(sum))  // the add leaves the double range: an overflow, as in the arithmetic
            RaiseOverflow();
        if (a > greatest)
            greatest = a;
    }
    if (!(greatest > minAttraction))
        return std::nullopt;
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

std::vector<int> ReillyCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                      double friction, double minAttraction)
{
    return MapCells<int>(grid, [&](double x, double y) {
        return ReillyUnitAt(units, friction, minAttraction, x, y);
    });
}

std::vector<HuffClass> HuffCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                          double friction, double minAttraction)
{
    return MapCells<HuffClass>(grid, [&](double x, double y) -> HuffClass {
        const std::optional<double> share = HuffShareAt(units, friction, minAttraction, x, y);
        return share ? ClassOfShare(*share) : 0;
    });
}
