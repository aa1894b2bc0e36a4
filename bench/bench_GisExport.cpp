// The GIS exports of one map: Reilly's and Huff's cells as exact polygons in
// a GeoPackage, and Huff's shares for the GeoTIFF, on the clustered study of
// 2000 units and the default 400 x 400 map at resolution 2 (40,401 cells);
// and the layers that grow with the units, their points and links, for
// clustered studies of 100,000 and 1,000,000 units in each format.

#include "BenchStudies.h"
#include "ClusteredStudy.h"

#include "gis/GisExport.h"
#include "model/Study.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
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

/** The units and links of a clustered study, its hierarchy computed, without areas. */
void BM_ExportUnitsAndLinks(benchmark::State& state)
{
    static const std::array<const char*, 3> extensions = {".gpkg", ".shp", ".geojson"};
    SetUpClusteredStudy(static_cast<int>(state.range(0)), 2.0);
    const DrawnUnits units = UnitsOf(TheStudy());
    const DrawnHierarchy hierarchy = HierarchyOf(TheStudy());
    const std::string stem = "gravicarte-bench-units-" + std::to_string(getpid());
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path path = folder / (stem + extensions.at(state.range(1)));
    for (auto _ : state)
        ExportGisLayers(path.string(), units, hierarchy, "", MapAreas{});
    state.SetLabel(extensions.at(state.range(1)));
    std::filesystem::remove(path);
    std::filesystem::remove_all(folder / stem);  // the folder of a .shp or .geojson export
}
BENCHMARK(BM_ExportUnitsAndLinks)->ArgsProduct({{100'000, 1'000'000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
