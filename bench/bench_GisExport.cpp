// The GIS exports of one map: Reilly's and Huff's cells as exact polygons in
// a GeoPackage, and Huff's shares for the GeoTIFF, on the clustered study of
// 2000 units and the default 400 x 400 map at resolution 2 (40,401 cells).

#include "ClusteredStudy.h"

#include "gis/GisExport.h"
#include "model/Study.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace {

/** The study of 2000 clustered units with its columns chosen, as the export reads it. */
Study& ClusteredUnits()
{
    static Study study = [] {
        const ClusteredStudy places = MakeClusteredStudy(2000, 1);
        Study made;
        SetUnitCount(made, static_cast<int>(places.X.size()));
        for (int unit = 1; unit <= made.UnitCount; ++unit) {
            made.XCoord[unit] = places.X[unit - 1];
            made.YCoord[unit] = places.Y[unit - 1];
            made.Mass[unit] = places.Mass[unit - 1];
            made.Codes[unit] = "U" + std::to_string(unit);
        }
        made.XChosen = made.YChosen = made.MassChosen = made.CodesChosen = true;
        return made;
    }();
    return study;
}

const CellGrid Grid = MakeCellGrid(400, 400, 2, 0.0, 0.0, 1.0);

void BM_ComputeMapAreas(benchmark::State& state)
{
    const auto shown = static_cast<MapAreas::Kind>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeMapAreas(shown, ClusteredUnits(), Grid, 400, PowerLaw(2.0), 0.0));
}
BENCHMARK(BM_ComputeMapAreas)->Arg(static_cast<int>(MapAreas::Kind::Reilly))->Arg(static_cast<int>(MapAreas::Kind::Huff))
    ->Unit(benchmark::kMillisecond);

void BM_ExportGisLayers(benchmark::State& state)
{
    const MapAreas areas = ComputeMapAreas(static_cast<MapAreas::Kind>(state.range(0)), ClusteredUnits(), Grid, 400,
                                           PowerLaw(2.0), 0.0);
    const DrawnUnits units = UnitsOf(ClusteredUnits());
    const DrawnHierarchy hierarchy = HierarchyOf(ClusteredUnits());
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gravicarte-bench-" + std::to_string(getpid()) + ".gpkg");
    for (auto _ : state)
        ExportGisLayers(path.string(), units, hierarchy, "", areas);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportGisLayers)->Arg(static_cast<int>(MapAreas::Kind::Reilly))->Arg(static_cast<int>(MapAreas::Kind::Huff))
    ->Unit(benchmark::kMillisecond);

}  // namespace
