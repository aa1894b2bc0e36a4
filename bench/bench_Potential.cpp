// Stewart's potential, fast against literal, on the clustered study of
// 50,000 units (ClusteredStudy.h), and of 2000 under the exponential and
// Pareto functions, in the default 400 x 400 frame at
// resolution 2 (201 x 201 cells), in 8 classes of equal intervals (2
// literal values define their bounds) or quantiles (9 do). The literal
// variant runs once on the first 2 columns; its counter "full s"
// extrapolates it to the whole raster, every cell costing the same. Both
// state the largest relative bound their values are within ("relative
// bound": 0 for the literal ones, at most 2^-12 for the fast ones). The
// power law at four frictions, and the exponential and Pareto functions
// at a span of a tenth of the frame, beta 2, and of a twentieth, beta 3.
// BM_PotentialCells times are wall-clock, with the CPU time of the whole
// process, all its threads, beside them: steadier on a shared machine.
// BM_PotentialBands then times what the map does with those values: the
// isobands of N quantile classes, and their drawing on a map surface.

#include "ClusteredStudy.h"

#include "carto/PotentialLayer.h"
#include "carto/util_carto.h"
#include "model/Potential.h"
#include "model/PotentialBands.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

constexpr int ClusteredUnits = 50000;

void PotentialBenchmark(benchmark::State& state, int unitCount, const Interaction& interaction,
                        ClassMethod method, bool literal)
{
    const ClusteredStudy study = MakeClusteredStudy(unitCount, 50000);
    const AttractingUnits units(study.X.data(), study.Y.data(), study.Mass.data(), unitCount);
    const CellGrid grid = MakeCellGrid(400, 400, 2, 0, 0, 1);
    CellGrid timed = grid;
    if (literal)
        timed.Columns = 2;
    const ClassChoice choice{method, DefaultClassCount, {}};
    PotentialRaster raster;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        raster = literal ? PotentialCellsReference(timed, units, interaction, choice)
                         : PotentialCells(timed, units, interaction, choice);
        benchmark::DoNotOptimize(raster.Values.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["full s"] =
        elapsed.count() / static_cast<double>(state.iterations()) * grid.Columns / timed.Columns;
    state.counters["relative bound"] = raster.RelativeBound;
}

std::string Name(const Interaction& interaction)
{
    std::ostringstream name;
    if (interaction.IsPower())
        name << "power/friction:" << interaction.Friction;
    else
        name << (interaction.Kind == DecayKind::Pareto ? "Pareto" : "exponential")
             << "/span:" << interaction.Span << ",beta:" << interaction.Beta;
    return name.str();
}

const bool Registered = [] {
    const Interaction interactions[] = {PowerLaw(2.0),
                                        PowerLaw(1.7),
                                        PowerLaw(0.5),
                                        PowerLaw(3.0),
                                        {DecayKind::Exponential, 2.0, 40, 2},
                                        {DecayKind::Pareto, 2.0, 20, 3}};
    for (const Interaction& interaction : interactions) {
        for (const int unitCount : {ClusteredUnits, 2000}) {
            if (unitCount != ClusteredUnits && interaction.IsPower())
                continue;
            for (const ClassMethod method : {ClassMethod::EqualIntervals, ClassMethod::Quantiles}) {
                for (const bool literal : {true, false}) {
                    if (literal && method == ClassMethod::Quantiles)
                        continue;  // the same sums
                    const std::string name =
                        "BM_PotentialCells/units:" + std::to_string(unitCount) +
                        (literal ? "/reference/" : "/fast/") + Name(interaction) +
                        (method == ClassMethod::Quantiles ? "/quantiles" : "/equal");
                    benchmark::internal::Benchmark* b =
                        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                            PotentialBenchmark(state, unitCount, interaction, method, literal);
                        });
                    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
                    if (literal)
                        b->Iterations(1);
                }
            }
        }
    }
    return true;
}();

void BandsBenchmark(benchmark::State& state, int classes, bool draw)
{
    const ClusteredStudy study = MakeClusteredStudy(ClusteredUnits, 50000);
    const AttractingUnits units(study.X.data(), study.Y.data(), study.Mass.data(), ClusteredUnits);
    const CellGrid grid = MakeCellGrid(400, 400, 2, 0, 0, 1);
    const PotentialRaster raster = PotentialCells(grid, units, PowerLaw(2.0),
                                                  ClassChoice{ClassMethod::Quantiles, classes, {}});
    InitCartoModule();  // the default 400 x 400 frame
    std::size_t rings = 0;
    for (auto _ : state) {
        const std::vector<Isoband> bands = PotentialBands(grid, raster);
        rings = 0;
        for (const Isoband& band : bands)
            for (const BandPolygon& polygon : band.Polygons)
                rings += polygon.Rings.size();
        if (draw) {
            std::unique_ptr<MapSurface> surface;
            DrawPotentialBands(grid, bands, surface);
            benchmark::DoNotOptimize(surface->Image().constBits());
        }
    }
    state.counters["rings"] = static_cast<double>(rings);
}

const bool BandsRegistered = [] {
    for (const int classes : {8, 64, 255})
        for (const bool draw : {false, true})
            benchmark::RegisterBenchmark(("BM_PotentialBands/classes:" + std::to_string(classes) +
                                          (draw ? "/traced-and-drawn" : "/traced"))
                                             .c_str(),
                                         [=](benchmark::State& state) {
                                             BandsBenchmark(state, classes, draw);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();

}  // namespace
