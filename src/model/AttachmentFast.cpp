#include "model/Attachment.h"

void AttachUnits(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, double Friction, double MinAttraction,
                 UnitArray<int>& Dominant)
{
    AttachUnitsReference(XCoord, YCoord, Mass, Friction, MinAttraction, Dominant);
}
