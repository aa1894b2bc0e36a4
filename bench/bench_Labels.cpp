// The code labels of a map: 2000 and 50,000 units spread over the default
// 400 x 400 frame, each label sized by its mass, drawn on a new map, with
// their layouts cached by an earlier map or not.

#include "carto/CentreSymbols.h"
#include "carto/util_carto.h"
#include "model/Study.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

namespace {

void SetUpLabels(int units)
{
    ResetStudy();
    InitCartoModule();
    Study& study = TheStudy();
    std::mt19937_64 random(units);
    std::uniform_real_distribution<double> place(0.0, 400.0), logMass(std::log(100.0), std::log(1e6));
    SetUnitCount(study, units);
    for (int i = 1; i <= units; ++i) {
        study.XCoord[i] = place(random);
        study.YCoord[i] = place(random);
        study.Mass[i] = std::round(std::exp(logMass(random)));
        study.Codes[i] = "U" + std::to_string(i);
    }
    TheMapFrame().Pmax = 1e6;
}

/** Labels already laid out by an earlier map (warm), or codes never drawn before (cold). */
void BM_CodeLabels(benchmark::State& state)
{
    const int units = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    SetUpLabels(units);
    Study& study = TheStudy();
    static int round = 0;  // across runs too, so that cold codes never come back
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MapSurface> surface;
        NewMap(surface);
        ++round;
        if (cold)
            for (int i = 1; i <= units; ++i)
                study.Codes[i] = "U" + std::to_string(i) + "-" + std::to_string(round);
        state.ResumeTiming();
        DrawCodes(study.XCoord, study.YCoord, study.Mass, TheMapFrame().Pmax, study.Codes, surface);
        benchmark::DoNotOptimize(surface->Image().constBits());
    }
    state.counters["labels/s"] = benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CodeLabels)->ArgNames({"units", "cold"})->ArgsProduct({{2000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
