#include "model/Attachment.h"

#include "model/util_vorla.h"

int LiteralDominant(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    int unitCount)
{
    int best = i;
    long double bestAttraction = 0.0L;
    for (int j = 1; j <= unitCount; ++j) {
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

void AttachUnitsReference(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, double Friction, double MinAttraction,
                          UnitArray<int>& Dominant)
{
    const int unitCount = TheStudy().UnitCount;
    for (int i = 1; i <= unitCount; ++i)
        Dominant[i] = LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
}
