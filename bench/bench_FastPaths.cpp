// The fast paths against the literal computation, on one study: 2000 units
// of positive mass spread over the default 400 x 400 frame, friction 2 and
// 1.7, cells of 2 pixels (201 x 201 cells). The literal variants run once:
// each takes seconds. The rasters also run on clustered studies of 50,000
// units (ClusteredStudy.h), whose literal raster would take minutes: it is
// timed on its first columns and the counter "full s" extrapolates it to the
// whole raster, every cell costing the same there. The hierarchy runs on
// clustered studies of 50,000 and 1,000,000 units, and the map command on
// 50,000, fast only (the literal attachment would take minutes and days),
// with their peak memory.

#include "BenchStudies.h"
#include "ClusteredStudy.h"
#include "PeakMemory.h"

#include "carto/MapDrawing.h"
#include "carto/util_carto.h"
#include "model/Attachment.h"
#include "model/InfluenceRaster.h"
#include "model/Study.h"
#include "model/util_vorla.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

const double Frictions[] = {2.0, 1.7, 0.001};

// The exponential and Pareto functions of the rasters' benchmarks: spans
// of a tenth and a quarter of the frame, and of a twentieth with a steep
// Pareto tail.
const Interaction DecayFunctions[] = {{DecayKind::Exponential, 2.0, 40, 2},
                                      {DecayKind::Exponential, 2.0, 100, 1},
                                      {DecayKind::Pareto, 2.0, 20, 3}};

/** "exponential,span:40,beta:2". */
std::string DecayName(const Interaction& f)
{
    std::ostringstream name;
    name << (f.Kind == DecayKind::Pareto ? "Pareto" : "exponential") << ",span:" << f.Span
         << ",beta:" << f.Beta;
    return name.str();
}

/** A raster of the given function, as the benchmarks call the power law's. */
template <typename RasterUnder>
auto UnderFunction(const Interaction& f, RasterUnder raster)
{
    return [f, raster](const CellGrid& grid, const AttractingUnits& units, double, double minAttraction) {
        return raster(grid, units, f, minAttraction);
    };
}

CellGrid FrameGrid()
{
    const MapFrame& frame = TheMapFrame();
    return MakeCellGrid(frame.MapWidth, frame.MapHeight, TheStudy().AreaPixels, frame.Xmin,
                        frame.Ymin, frame.InvScale);
}

AttractingUnits StudyUnits()
{
    const Study& study = TheStudy();
    return {study.XCoord, study.YCoord, study.Mass, study.UnitCount};
}

template <typename Raster>
void RasterBenchmark(benchmark::State& state, double friction, Raster raster)
{
    SetUpStudy(friction);
    const CellGrid grid = FrameGrid();
    for (auto _ : state)
        benchmark::DoNotOptimize(raster(grid, StudyUnits(), friction, 0.0));
    state.counters["attractions/s"] = benchmark::Counter(
        static_cast<double>(grid.Columns) * grid.Rows * FixtureUnits, benchmark::Counter::kIsIterationInvariantRate);
}

/** The rasters on a clustered study in the default frame at resolution 2. */
template <typename Raster>
void ClusteredRasterBenchmark(benchmark::State& state, int unitCount, double friction, bool literal,
                              Raster raster)
{
    const ClusteredStudy study = MakeClusteredStudy(unitCount, 50000);
    const AttractingUnits units(study.X.data(), study.Y.data(), study.Mass.data(), unitCount);
    const CellGrid grid = MakeCellGrid(400, 400, FixtureAreaPixels, 0, 0, 1);
    CellGrid timed = grid;
    if (literal)
        timed.Columns = 2;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(raster(timed, units, friction, 0.0));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["full s"] = elapsed.count() / static_cast<double>(state.iterations()) *
                               grid.Columns / timed.Columns;
}

/** BuildHierarchy with the literal attachment: its level passes, after AttachUnitsReference. */
void LiteralBuildHierarchy(Study& s)
{
    AttachUnitsReference(s.XCoord, s.YCoord, s.Mass, s.Friction, s.MinAttraction, s.Dominant);
    RaiseLevels(s.Dominant, s.Level, s.IsPole, s.MaxLevel);
}

void BuildHierarchyBenchmark(benchmark::State& state, double friction, bool literal)
{
    SetUpStudy(friction);
    Study& s = TheStudy();
    for (auto _ : state) {
        if (literal)
            LiteralBuildHierarchy(s);
        else
            BuildHierarchy(s.XCoord, s.YCoord, s.Mass, s.Friction, s.MinAttraction, s.Dominant,
                           s.Level, s.IsPole, s.MaxLevel);
        benchmark::DoNotOptimize(s.MaxLevel);
    }
}

/**
 * BuildHierarchy on a clustered study, or on uniform places with few
 * distinct masses, with the peak resident memory of the hierarchy above the
 * resident size of the loaded study, and the whole program's peak.
 */
void ClusteredHierarchyBenchmark(benchmark::State& state, int unitCount, const Interaction& f,
                                 bool fewMasses = false)
{
    if (fewMasses) {
        // Uniform places and masses 1, 2, 4 or 8: no mass stops a loop over the heavier units.
        std::mt19937_64 random(unitCount);
        std::uniform_real_distribution<double> place(0.0, 400.0);
        std::vector<double> x, y, mass;
        for (int i = 0; i < unitCount; ++i) {
            x.push_back(place(random));
            y.push_back(place(random));
            mass.push_back(1 << random() % 4);
        }
        LoadStudy(x, y, mass, f.Friction);
    } else {
        SetUpClusteredStudy(unitCount, f.Friction);
    }
    Study& s = TheStudy();
    malloc_trim(0);  // the generator's memory goes back to the system, out of the idle size
    ResetPeakResident();
    const double idle = StatusBytes("VmRSS");
    for (auto _ : state) {
        BuildHierarchy(s.XCoord, s.YCoord, s.Mass, f, s.MinAttraction, s.Dominant, s.Level,
                       s.IsPole, s.MaxLevel);
        benchmark::DoNotOptimize(s.MaxLevel);
    }
    state.counters["peak MB above idle"] = (StatusBytes("VmHWM") - idle) / 1e6;
    state.counters["peak MB"] = StatusBytes("VmHWM") / 1e6;
}

/**
 * The map command's drawing with Reilly's areas, the links, the masses and
 * the codes. The literal variant adds the literal raster to the same map:
 * the layer paints the fast raster, identical cell for cell, so the map
 * costs what it would with the literal raster, plus the fast raster's
 * milliseconds. It also reports the peak resident memory of the map
 * command above the resident size before it.
 */
void MapCommandBenchmark(benchmark::State& state, double friction, bool literal)
{
    const MapLayers layers{.ReillyAreas = true, .Links = true, .Masses = true, .Codes = true};
    ResetPeakResident();
    const double idle = StatusBytes("VmRSS");
    for (auto _ : state) {
        if (literal)
            benchmark::DoNotOptimize(ReillyCellsReference(FrameGrid(), StudyUnits(), friction, 0.0));
        benchmark::DoNotOptimize(DrawMap(layers));
    }
    state.counters["peak MB above idle"] = (StatusBytes("VmHWM") - idle) / 1e6;
}

/** "2", "1.7", "0.001". */
std::string FrictionName(double friction)
{
    std::ostringstream name;
    name << friction;
    return name.str();
}

void Register(const std::string& name, double friction, bool literal,
              const std::function<void(benchmark::State&)>& run)
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
        (name + (literal ? "/reference" : "/fast") + "/friction:" + FrictionName(friction)).c_str(),
        run);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (literal)
        b->Iterations(1);
}

const bool Registered = [] {
    for (double friction : Frictions) {
        for (bool literal : {true, false}) {
            Register("BM_ReillyCells", friction, literal, [=](benchmark::State& state) {
                RasterBenchmark(state, friction, literal ? ReillyCellsReference : ReillyCells);
            });
            Register("BM_HuffCells", friction, literal, [=](benchmark::State& state) {
                RasterBenchmark(state, friction, literal ? HuffCellsReference : HuffCells);
            });
            Register("BM_BuildHierarchy", friction, literal, [=](benchmark::State& state) {
                BuildHierarchyBenchmark(state, friction, literal);
            });
            Register("BM_MapCommand", friction, literal, [=](benchmark::State& state) {
                SetUpStudy(friction);
                MapCommandBenchmark(state, friction, literal);
            });
        }
    }
    for (const int units : {50000, 1000000}) {
        for (double friction : Frictions) {
            benchmark::RegisterBenchmark(
                ("BM_BuildHierarchyClustered/units:" + std::to_string(units) + "/friction:" +
                 FrictionName(friction)).c_str(),
                [=](benchmark::State& state) { ClusteredHierarchyBenchmark(state, units, PowerLaw(friction)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const Interaction& f : DecayFunctions)
            for (const bool fewMasses : {false, true})
                benchmark::RegisterBenchmark(
                    ((fewMasses ? "BM_BuildHierarchyDecayFewMasses/units:" : "BM_BuildHierarchyDecayClustered/units:") +
                     std::to_string(units) + "/" + DecayName(f)).c_str(),
                    [=](benchmark::State& state) { ClusteredHierarchyBenchmark(state, units, f, fewMasses); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    }
    for (double friction : Frictions) {
        benchmark::RegisterBenchmark(
            ("BM_MapCommandClustered/units:50000/friction:" + FrictionName(friction)).c_str(),
            [=](benchmark::State& state) {
                SetUpClusteredStudy(50000, friction);
                MapCommandBenchmark(state, friction, false);
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Frictions beyond Reilly's keys' range, whose attractions fall below
    // the doubles' range away from the units, and a negative threshold.
    for (const auto& [friction, minAttraction] : {std::pair{20.0, 0.0}, std::pair{100.0, 0.0}, std::pair{2.0, -1.0}}) {
        for (bool literal : {true, false}) {
            const std::string name = "BM_ReillyCellsOutsideKeys" + std::string(literal ? "/reference" : "/fast") +
                                     "/friction:" + FrictionName(friction) + "/min:" + FrictionName(minAttraction);
            const auto raster = literal ? ReillyCellsReference : ReillyCells;
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                SetUpStudy(2.0);
                const CellGrid grid = FrameGrid();
                for (auto _ : state)
                    benchmark::DoNotOptimize(raster(grid, StudyUnits(), friction, minAttraction));
            })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(literal ? 1 : 20);
        }
    }
    // The hierarchy there too, on the fixture and fast on 50,000 clustered units.
    for (const auto& [friction, minAttraction] : {std::pair{20.0, 0.0}, std::pair{100.0, 0.0}, std::pair{2.0, -1.0}}) {
        const std::string parameters = "/friction:" + FrictionName(friction) + "/min:" + FrictionName(minAttraction);
        for (bool literal : {true, false})
            benchmark::RegisterBenchmark(
                ("BM_BuildHierarchyOutsideKeys" + std::string(literal ? "/reference" : "/fast") + parameters).c_str(),
                [=](benchmark::State& state) {
                    SetUpStudy(2.0);
                    Study& s = TheStudy();
                    for (auto _ : state) {
                        if (literal)
                            AttachUnitsReference(s.XCoord, s.YCoord, s.Mass, friction, minAttraction, s.Dominant);
                        else
                            AttachUnits(s.XCoord, s.YCoord, s.Mass, friction, minAttraction, s.Dominant);
                        benchmark::DoNotOptimize(s.Dominant[1]);
                    }
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(literal ? 1 : 50);
        benchmark::RegisterBenchmark(("BM_BuildHierarchyOutsideKeysClustered/units:50000" + parameters).c_str(),
                                     [=](benchmark::State& state) {
                                         SetUpClusteredStudy(50000, 2.0);
                                         Study& s = TheStudy();
                                         for (auto _ : state) {
                                             AttachUnits(s.XCoord, s.YCoord, s.Mass, friction, minAttraction, s.Dominant);
                                             benchmark::DoNotOptimize(s.Dominant[1]);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Reilly's areas and Huff's shares under the other functions, on the
    // fixture's 2000 units and on 50,000 clustered ones.
    const auto registerDecay = [](const std::string& name, const std::string& variant, bool literal,
                                  auto raster) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
            ("BM_" + name + "Decay" + variant).c_str(),
            [=](benchmark::State& state) { RasterBenchmark(state, 2.0, raster); });
        benchmark::internal::Benchmark* clustered = benchmark::RegisterBenchmark(
            ("BM_" + name + "DecayClustered/units:50000" + variant).c_str(),
            [=](benchmark::State& state) { ClusteredRasterBenchmark(state, 50000, 2.0, literal, raster); });
        for (benchmark::internal::Benchmark* each : {b, clustered}) {
            each->Unit(benchmark::kMillisecond)->UseRealTime();
            if (literal)
                each->Iterations(1);
        }
    };
    for (const Interaction& f : DecayFunctions) {
        for (bool literal : {true, false}) {
            const std::string variant = (literal ? "/reference/" : "/fast/") + DecayName(f);
            registerDecay("ReillyCells", variant, literal,
                          UnderFunction(f, literal ? ReillyCellsReferenceUnder : ReillyCellsUnder));
            registerDecay("HuffCells", variant, literal,
                          UnderFunction(f, literal ? HuffCellsReferenceUnder : HuffCellsUnder));
        }
    }
    constexpr int ClusteredUnits = 50000;
    for (double friction : Frictions) {
        for (bool literal : {true, false}) {
            const std::string units = "/units:" + std::to_string(ClusteredUnits);
            Register("BM_ReillyCellsClustered" + units, friction, literal, [=](benchmark::State& state) {
                ClusteredRasterBenchmark(state, ClusteredUnits, friction, literal,
                                         literal ? ReillyCellsReference : ReillyCells);
            });
            Register("BM_HuffCellsClustered" + units, friction, literal, [=](benchmark::State& state) {
                ClusteredRasterBenchmark(state, ClusteredUnits, friction, literal,
                                         literal ? HuffCellsReference : HuffCells);
            });
        }
    }
    return true;
}();

}  // namespace
