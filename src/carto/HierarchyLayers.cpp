// placeholder bodies until the layer is written
#include "carto/HierarchyLayers.h"

void DrawLevels(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<int>&,
                const UnitArray<bool>&, std::unique_ptr<MapSurface>&)
{
}

void DrawLinks(const UnitArray<double>&, const UnitArray<double>&, const UnitArray<int>&,
               const UnitArray<int>&, std::unique_ptr<MapSurface>&)
{
}
