/*
 * Moves a value that falls outside its cell's stored class just inside it, in a copy of the
 * raster's values, then traces the bands between the same bounds.
 */
#include "model/PotentialBands.h"

#include <cmath>
#include <limits>

std::vector<Isoband> PotentialBands(const CellGrid& grid, const PotentialRaster& raster)
{
    const std::vector<double>& bounds = raster.Bounds;
    if (bounds.size() < 2)
        return {};
    std::vector<double> values = raster.Values;
    for (std::size_t cell = 0; cell < values.size(); ++cell) {
        const int exact = raster.Classes[cell];
        const int fast = ClassOfValue(values[cell], bounds);
        if (exact == 0 || fast == exact)
            continue;
        // Onto the bound on the exact class's side: class k holds (b(k-1), bk].
        values[cell] = fast > exact ? bounds[exact]
                                    : std::nextafter(bounds[exact - 1], std::numeric_limits<double>::infinity());
    }
    return TraceIsobands(grid.Columns, grid.Rows, values, bounds);
}
