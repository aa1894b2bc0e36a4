// placeholder bodies until the layer is written
#include "carto/InfluenceAreas.h"

void DrawReillyAreas(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<double>&,
                     const UnitArray<std::string>&, const UnitArray<int>&, const UnitArray<int>&,
                     const UnitArray<int>&, double, double, int, std::unique_ptr<MapSurface>&)
{
}

void DrawHuffAreas(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<double>&,
                   double, double, int, std::unique_ptr<MapSurface>&)
{
}
