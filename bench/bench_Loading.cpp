// Loading a delimited table: its time, and its peak memory against the
// size of its file.

#include "PeakMemory.h"

#include "import/TableReading.h"
#include "import/TextFileReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

/** A file of the given rows of tab-separated fields under a line of names, written once in the temporary folder. */
std::string TableFile(const std::string& name, int rows, int fields, const std::string& field)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream file(path, std::ios::binary);
    std::string line;
    for (int col = 1; col <= fields; ++col)
        line += (col > 1 ? "\tV" : "V") + std::to_string(col);
    file << line << "\r\n";
    line.clear();
    for (int col = 1; col <= fields; ++col)
        line += (col > 1 ? "\t" : "") + field;
    for (int row = 1; row <= rows; ++row)
        file << line << "\r\n";
    return path;
}

/**
 * Reads the table as "Charge !" does, with the tab and a header line, and
 * reports the peak resident memory above the memory before it, in
 * megabytes and as a multiple of the file's size. The loading window's grid
 * is this table itself, and a confirmation hands it on to the study.
 */
void LoadTableBenchmark(benchmark::State& state, const std::string& path)
{
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    double peak = 0.0;
    for (auto _ : state) {
        ResetPeakResident();
        const double idle = StatusBytes("VmRSS");
        {
            TextFileReader reader;
            reader.Open(path);
            const ReadTable table = ReadDelimitedTable(reader, U'\t', true);
            benchmark::DoNotOptimize(table.Grid.RowCount());
            peak = std::max(peak, StatusBytes("VmHWM") - idle);
        }
    }
    state.counters["file MB"] = fileBytes / 1e6;
    state.counters["peak MB above idle"] = peak / 1e6;
    state.counters["peak / file size"] = peak / fileBytes;
}

// 40,000 rows of 250 one-digit fields: 20 MB, ten million cells.
void BM_LoadTable20MB(benchmark::State& state)
{
    static const std::string path = TableFile("gravicarte-bench-20MB.txt", 40000, 250, "7");
    LoadTableBenchmark(state, path);
}
BENCHMARK(BM_LoadTable20MB)->Unit(benchmark::kMillisecond);

// The largest table the study takes: a million units of code, X, Y and P.
void BM_LoadTableMillionUnits(benchmark::State& state)
{
    static const std::string path =
        TableFile("gravicarte-bench-1M.txt", 1000000, 4, "123456.5");
    LoadTableBenchmark(state, path);
}
BENCHMARK(BM_LoadTableMillionUnits)->Unit(benchmark::kMillisecond);

}  // namespace
