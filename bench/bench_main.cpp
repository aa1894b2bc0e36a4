// The benchmarks' main: Qt's offscreen platform, for the map surfaces, their
// fonts and the windows, then Google Benchmark.

#include "model/FastPaths.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // GRAVICARTE_SIMD=sse2|avx2|avx512 chooses the fast folds' level.
    benchmark::AddCustomContext("simd level", SimdLevelName(ActiveSimdLevel()));
    benchmark::AddCustomContext("usable cores", std::to_string(UsableCores()));
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
