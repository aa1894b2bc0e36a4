#include "model/Attachment.h"

#include "model/util_vorla.h"

namespace {

/** The literal loop of unit i over units unitAt(0) .. unitAt(count - 1), in that order. */
template <typename UnitAt>
int LiteralDominantOver(int i, int count, UnitAt unitAt, const UnitArray<double>& XCoord,
                        const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                        double Friction, double MinAttraction)
{
    int best = i;
    long double bestAttraction = 0.0L;
    for (int k = 0; k < count; ++k) {
        const int j = unitAt(k);
        if (Mass[j] > Mass[i]) {
            const long double attraction =
                Attraction(Mass[j], Friction, Dist(XCoord[i], YCoord[i], XCoord[j], YCoord[j]));
            if (attraction > bestAttraction) {
                best = j;
                bestAttraction = attraction;
            }
        }
    }
    return bestAttraction > MinAttraction ? best : i;
}

}  // namespace

int LiteralDominant(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    int unitCount)
{
    return LiteralDominantOver(
        i, unitCount, [](int k) { return k + 1; }, XCoord, YCoord, Mass, Friction, MinAttraction);
}

int LiteralDominantAmong(int i, std::span<const int> candidates, const UnitArray<double>& XCoord,
                         const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                         double Friction, double MinAttraction)
{
    return LiteralDominantOver(
        i, static_cast<int>(candidates.size()), [&](int k) { return candidates[k]; }, XCoord,
        YCoord, Mass, Friction, MinAttraction);
}

void AttachUnitsReference(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, double Friction, double MinAttraction,
                          UnitArray<int>& Dominant)
{
    AttachUnitsReferenceUpTo(TheStudy().UnitCount, XCoord, YCoord, Mass, Friction, MinAttraction,
                             Dominant);
}

void AttachUnitsReferenceUpTo(int unitCount, const UnitArray<double>& XCoord,
                              const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                              double Friction, double MinAttraction, UnitArray<int>& Dominant)
{
    for (int i = 1; i <= unitCount; ++i)
        Dominant[i] = LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
}
