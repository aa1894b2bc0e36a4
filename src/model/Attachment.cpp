#include "model/Attachment.h"

#include "model/util_vorla.h"

void AttachUnitsReference(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, double Friction, double MinAttraction,
                          UnitArray<int>& Dominant)
{
    const int unitCount = TheStudy().UnitCount;
    for (int i = 1; i <= unitCount; ++i) {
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
        Dominant[i] = bestAttraction > MinAttraction ? best : i;
    }
}
