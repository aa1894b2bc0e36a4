/*
 * Computes the potential literally and sorts the results into classes. PotentialCellsReference
 * fills in the values first, then the bounds, then the classes, as each step needs the one before.
 * ClassBounds reduces a list to sorted finite values and lets ClassBoundsByRank fetch them by
 * rank, which also serves callers that hold no sorted list. ClassOfValue then finds a value's
 * place by binary search among those bounds.
 */
#include "model/Potential.h"

#include "model/CellLoops.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

double PotentialAt(const AttractingUnits& units, const Interaction& interaction, double x, double y)
{
    double sum = 0.0;
    for (int k = 1; k <= units.Count; ++k) {
        sum += UnitAttraction(units, k, interaction, x, y);
        if (std::isinf(sum))  // the add leaves the double range: an overflow, as in the arithmetic
            RaiseOverflow();
    }
    return sum;
}

std::vector<double> ClassBoundsByRank(std::int64_t count, const ClassChoice& choice,
                                      const std::function<double(std::int64_t)>& valueOfRank)
{
    if (choice.Method == ClassMethod::UserBreaks) {
        const std::vector<double>& breaks = choice.UserBreaks;
        // k breaks make k + 1 classes, so at most 254 breaks pass, and an empty list gives a
        // single class.
        if (static_cast<int>(breaks.size()) + 1 > MaxClassCount)
            throw UserError("Le nombre de classes doit être compris entre 1 et 255.");
        for (std::size_t i = 0; i < breaks.size(); ++i)
            if (!std::isfinite(breaks[i]) || (i > 0 && !(breaks[i - 1] < breaks[i])))
                throw UserError("Les bornes des classes doivent être des nombres croissants.");
        // Tested after the checks above, so that a bad choice raises its error even when there is
        // no value.
        if (count == 0)
            return {};
        std::vector<double> bounds{valueOfRank(1)};
        bounds.insert(bounds.end(), breaks.begin(), breaks.end());
        bounds.push_back(valueOfRank(count));
        // Breaks may lie outside the values: values from 3 to 20 with breaks 5 and 30 give 3, 5,
        // 30, 30, still in order, the last class being empty.
        if (!breaks.empty()) {
            bounds.front() = std::min(bounds.front(), breaks.front());
            bounds.back() = std::max(bounds.back(), breaks.back());
        }
        return bounds;
    }

    const int n = choice.Count;
    if (n < 1 || n > MaxClassCount)
        throw UserError("Le nombre de classes doit être compris entre 1 et 255.");
    if (count == 0)
        return {};
    const double lowest = valueOfRank(1), highest = valueOfRank(count);
    std::vector<double> bounds{lowest};
    for (int i = 1; i < n; ++i) {
        if (choice.Method == ClassMethod::Quantiles) {
            // With 10 values in 4 classes the ranks are 13/4 = 3, 23/4 = 5 and 33/4 = 8. As 0 < i
            // < n, the rank stays within 1..count.
            bounds.push_back(valueOfRank((i * count + n - 1) / n));  // ceil(i count / n)
        } else {
            // The step from the quotients, which never overflow; held below the highest value.
            const double step = highest / n - lowest / n;
            bounds.push_back(std::min(lowest + step * i, highest));
        }
    }
    // The highest value itself rather than a computed one, so that rounding cannot leave it above
    // the last bound.
    bounds.push_back(highest);
    return bounds;
}

std::vector<double> ClassBounds(const std::vector<double>& values, const ClassChoice& choice)
{
    std::vector<double> sorted;
    // A NaN would break the ordering std::sort relies on, and an infinity would become a bound.
    for (const double value : values)
        if (std::isfinite(value))
            sorted.push_back(value);
    std::sort(sorted.begin(), sorted.end());
    return ClassBoundsByRank(static_cast<std::int64_t>(sorted.size()), choice,
                             [&](std::int64_t rank) { return sorted[rank - 1]; });
}

PotentialClass ClassOfValue(double value, const std::vector<double>& bounds)
{
    if (!std::isfinite(value) || bounds.size() < 2)
        return 0;
    const int n = static_cast<int>(bounds.size()) - 1;
    // The first of b1..b(N-1) at or above the value, else class N.
    const auto above = std::lower_bound(bounds.begin() + 1, bounds.end() - 1, value);
    // b0 and bN are outside the search: with bounds 0, 10, 20, 30, the value 10 gives class 1,
    // 10.5 class 2, 35 class 3 and -5 class 1. Among equal bounds the first wins.
    return static_cast<PotentialClass>(std::min<long>(above - bounds.begin(), n));
}

std::vector<PotentialClass> ClassesOfValues(const std::vector<double>& values,
                                            const std::vector<double>& bounds)
{
    std::vector<PotentialClass> classes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        classes[i] = ClassOfValue(values[i], bounds);
    return classes;
}

namespace {

/** The values of the cells, those exactly on a unit under the power law left out. */
std::vector<double> ValuesForBounds(const CellGrid& grid, const AttractingUnits& units,
                                    const Interaction& interaction,
                                    const std::vector<double>& values)
{
    if (!interaction.IsPower())
        return values;
    // One flag per cell, indexed like the values, so the filter below is a single pass.
    std::vector<char> onUnit(values.size());
    for (const std::size_t index : CellsOnUnits(grid, units))
        onUnit[index] = 1;
    std::vector<double> kept;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!onUnit[i])
            kept.push_back(values[i]);
    return kept;
}

}  // namespace

PotentialRaster PotentialCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                        const Interaction& interaction, const ClassChoice& choice)
{
    PotentialRaster raster;
    raster.Values = MapCellsInParallel<double>(grid, LiteralAttractionCost * units.Count,
                                               [&](double x, double y) {
                                                   return PotentialAt(units, interaction, x, y);
                                               });
    // Only the bounds see the filtered copy; the cells on a unit keep their value and still get a
    // class below.
    raster.Bounds = ClassBounds(ValuesForBounds(grid, units, interaction, raster.Values), choice);
    raster.Classes = ClassesOfValues(raster.Values, raster.Bounds);
    return raster;
}
