// Exploring the hierarchy. BM_LiveStep is what one move of a slider costs
// apart from the widgets: the model button's hierarchy at a new friction,
// the slider's largest attraction, the tree, and the active map drawn again
// (Reilly's areas at resolution 2, the links and the codes) on the 2000-unit
// fixture. BM_FrictionSweep is the chart's 200 frictions on a copy of the
// study. On 50,000 clustered units, each step the window's thread takes
// when the model is computed, and the unit under a pixel.

#include "BenchStudies.h"

#include "carto/MapDrawing.h"
#include "explore/FrictionSweep.h"
#include "explore/HierarchyTree.h"
#include "explore/MapHitTest.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

const MapLayers LiveLayers{.ReillyAreas = true, .Links = true, .Codes = true};

void BM_LiveStep(benchmark::State& state)
{
    SetUpStudy(2.0);
    Study& study = TheStudy();
    int step = 0;
    for (auto _ : state) {
        // Each move a new friction, as a slider dragged over the range.
        study.Friction = 1.5 + 0.01 * (step++ % 100);
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, study.MinAttraction,
                       study.Dominant, study.Level, study.IsPole, study.MaxLevel);
        benchmark::DoNotOptimize(LargestAttraction(CopyHierarchyInput(study), study.Friction));
        benchmark::DoNotOptimize(HierarchyTree(study.Dominant, study.UnitCount));
        benchmark::DoNotOptimize(DrawMap(LiveLayers)->Image().copy());
    }
}
BENCHMARK(BM_LiveStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrictionSweep(benchmark::State& state)
{
    SetUpStudy(2.0);
    const HierarchyInput input = CopyHierarchyInput(TheStudy());
    const std::vector<double> frictions = SweptFrictions(200);
    const std::atomic<bool> stop = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(SweepFrictions(input, frictions, stop));
}
BENCHMARK(BM_FrictionSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int ManyUnits = 50000;

void BM_ModelStepClustered(benchmark::State& state)
{
    SetUpClusteredStudy(ManyUnits, 2.0);
    Study& study = TheStudy();
    const DrawnMap map = CurrentDrawnMap(study, {.Levels = true, .Codes = true});
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, study.MinAttraction,
                           study.Dominant, study.Level, study.IsPole, study.MaxLevel);
            break;
        case 1:
            benchmark::DoNotOptimize(LargestAttraction(CopyHierarchyInput(study), study.Friction));
            break;
        case 2:
            benchmark::DoNotOptimize(HierarchyTree(study.Dominant, study.UnitCount));
            break;
        default:
            benchmark::DoNotOptimize(UnitAtPixel(map, QPoint(200, 200)));
        }
    }
}
BENCHMARK(BM_ModelStepClustered)
    ->ArgName("step")  // 0 hierarchy, 1 largest attraction, 2 tree, 3 unit under a pixel (levels and codes)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
