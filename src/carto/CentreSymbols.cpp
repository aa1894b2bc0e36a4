// placeholder bodies until the layer is written
#include "carto/CentreSymbols.h"

void DrawMasses(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<double>&,
                std::unique_ptr<MapSurface>&)
{
}

void DrawCodes(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<double>&, double,
               const UnitArray<std::string>&, std::unique_ptr<MapSurface>&)
{
}
