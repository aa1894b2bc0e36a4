#include "model/Attachment.h"

#include "model/FastPaths.h"
#include "model/util_vorla.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

// The attachment compares the heavier units of a unit on Reilly's keys
// (FastPaths.h), all units at once on all cores, and computes literally
// every unit whose choice or threshold lies within the keys' margin. A
// literal attraction is an error only where a heavier unit lies at the same
// place: the units from the first such one on are computed literally, in
// order, so that the same unit raises the same error.

namespace {

/** The smallest nonzero difference between the values; +inf when they are all equal. */
double SmallestGap(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double gap = INFINITY;
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k] != values[k - 1])
            gap = std::min(gap, values[k] - values[k - 1]);
    return gap;
}

/** The first unit that has a heavier unit at the same place, or unitCount + 1. */
int FirstFailingUnit(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                     const UnitArray<double>& Mass, int unitCount)
{
    std::vector<int> byPlace(unitCount);
    std::iota(byPlace.begin(), byPlace.end(), 1);
    // Adding 0 makes -0 and +0 one place, as the distance between them is 0.
    const auto place = [&](int unit) {
        return std::pair(XCoord[unit] + 0.0, YCoord[unit] + 0.0);
    };
    std::sort(byPlace.begin(), byPlace.end(),
              [&](int a, int b) { return place(a) < place(b); });
    int first = unitCount + 1;
    for (auto group = byPlace.begin(); group != byPlace.end();) {
        const auto end = std::find_if(group, byPlace.end(),
                                      [&](int unit) { return place(unit) != place(*group); });
        double heaviest = -INFINITY;
        for (auto it = group; it != end; ++it)
            heaviest = std::max(heaviest, Mass[*it]);
        for (auto it = group; it != end; ++it)
            if (Mass[*it] < heaviest)
                first = std::min(first, *it);
        group = end;
    }
    return first;
}

/**
 * Whether the keys' bounds hold for these units: finite values, frictions
 * in the fast range, squared distances in range and keys below 2^1000.
 * Sets the largest |log2 d^2| over the nonzero squared distances.
 */
bool FastAttachmentApplies(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                           const UnitArray<double>& Mass, double Friction, double MinAttraction,
                           int unitCount, double& maxAbsLog2Dist2)
{
    if (!(Friction >= LowestFastFriction && Friction <= HighestFastFriction && MinAttraction >= 0))
        return false;
    std::vector<double> xs, ys;
    double maxMass = 0.0, minPositiveMass = INFINITY;
    for (int i = 1; i <= unitCount; ++i) {
        if (!std::isfinite(XCoord[i]) || !std::isfinite(YCoord[i]) || !std::isfinite(Mass[i]))
            return false;
        xs.push_back(XCoord[i]);
        ys.push_back(YCoord[i]);
        if (Mass[i] > 0) {
            maxMass = std::max(maxMass, Mass[i]);
            minPositiveMass = std::min(minPositiveMass, Mass[i]);
        }
    }
    if (unitCount < 2)
        return false;
    const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
    const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.end());
    // Bounds with a factor 2 to spare: d^2 <= spanX^2 + spanY^2, and a
    // nonzero d is at least the smallest nonzero gap in X or in Y.
    const long double spanX = static_cast<long double>(*maxX) - *minX;
    const long double spanY = static_cast<long double>(*maxY) - *minY;
    const double log2MaxDist2 = static_cast<double>(log2l(2 * (spanX * spanX + spanY * spanY)));
    const long double gap = std::min(SmallestGap(xs), SmallestGap(ys));
    const double log2MinDist2 = static_cast<double>(log2l(gap * gap / 2));
    if (!(std::fabs(log2MaxDist2) <= SquaredDistanceLog2Limit &&
          std::fabs(log2MinDist2) <= SquaredDistanceLog2Limit))
        return false;
    maxAbsLog2Dist2 = std::max(std::fabs(log2MaxDist2), std::fabs(log2MinDist2));
    if (maxMass == 0.0)
        return true;
    const ReillyKeys keys(Friction, maxMass, 0.0);
    return log2MaxDist2 + keys.Log2Weight(minPositiveMass) < 1000.0;
}

}  // namespace

void AttachUnits(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, double Friction, double MinAttraction,
                 UnitArray<int>& Dominant)
{
    const int unitCount = TheStudy().UnitCount;
    double maxAbsLog2Dist2 = 0.0;
    if (!FastAttachmentApplies(XCoord, YCoord, Mass, Friction, MinAttraction, unitCount,
                               maxAbsLog2Dist2)) {
        AttachUnitsReference(XCoord, YCoord, Mass, Friction, MinAttraction, Dominant);
        return;
    }

    // By decreasing mass, the lower number first: the candidates of a unit,
    // the heavier ones, come before it, and the positive masses first.
    std::vector<int> order(unitCount);
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Mass[a] > Mass[b]; });
    const int positiveCount = static_cast<int>(std::count_if(
        order.begin(), order.end(), [&](int unit) { return Mass[unit] > 0; }));
    std::vector<double> sortedX(unitCount), sortedY(unitCount), weight(positiveCount);
    std::vector<int> lighterFrom(positiveCount);
    const ReillyKeys keys(Friction, positiveCount > 0 ? Mass[order[0]] : 1.0,
                          LiteralAttractionError(Friction, maxAbsLog2Dist2, false));
    for (int p = 0; p < unitCount; ++p) {
        sortedX[p] = XCoord[order[p]];
        sortedY[p] = YCoord[order[p]];
    }
    for (int p = 0, lighter = 0; p < positiveCount; ++p) {
        weight[p] = keys.Weight(Mass[order[p]]);
        while (lighter < unitCount && Mass[order[lighter]] >= Mass[order[p]])
            ++lighter;
        lighterFrom[p] = lighter;
    }
    const double thresholdKey = keys.ThresholdKey(MinAttraction);
    const int firstFailing = FirstFailingUnit(XCoord, YCoord, Mass, unitCount);

    // A positive unit attracts the units from the first lighter one on.
    const KeyedUnits heavier{sortedX.data(), sortedY.data(), weight.data(), order.data(),
                             lighterFrom.data(), positiveCount};
    std::vector<int> chosen(unitCount + 1);
    constexpr int ChunkSize = 64;
    ParallelFor((unitCount + ChunkSize - 1) / ChunkSize, ChunkSize * positiveCount / 2.0,
                [&](int chunk) {
        const int from = chunk * ChunkSize;
        const int to = std::min(unitCount, from + ChunkSize);
        std::vector<double> smallest(to - from), second(to - from);
        std::vector<int> best(to - from);
        FoldReillyKeys(heavier, &sortedX[from], &sortedY[from], from, to - from, smallest.data(),
                       second.data(), best.data());
        for (int p = from; p < to; ++p) {
            const int i = order[p];
            if (i >= firstFailing)
                continue;
            switch (keys.Decide(smallest[p - from], second[p - from], thresholdKey)) {
            case ReillyKeys::Decision::Keep:
                chosen[i] = best[p - from];
                break;
            case ReillyKeys::Decision::KeepNone:
                chosen[i] = i;
                break;
            case ReillyKeys::Decision::Undecided:
                chosen[i] =
                    LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
                break;
            }
        }
    });

    for (int i = 1; i < firstFailing; ++i)
        Dominant[i] = chosen[i];
    // From the first unit with a heavier one at its place: literally, unit by
    // unit, so that the error comes from the same unit with the same Dominant.
    for (int i = firstFailing; i <= unitCount; ++i)
        Dominant[i] = LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
}
