// Fuzz target: the GIS loader.
//
// The first byte chooses the format by the file's extension (its value
// modulo 7: .geojson, .csv, .gpkg, .kml, .gml, .fgb, .shp with the same
// bytes as its .dbf); the other bytes are the file. Every layer GDAL finds
// is read as the loading window reads it and its points are projected for
// the computations. Every failure must be a message for the user, and a
// layer that reads must give a table of one row per unit with its X and Y.

#include "gis/CoordinateSystem.h"
#include "gis/LayerReading.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path folder;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void Write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void CheckTable(const LayerTable& table)
{
    const TextTable& grid = table.Grid;
    if (table.NbRows < 1 || grid.RowCount() != table.NbRows + 1 || grid.ColCount() != table.NbCols + 1)
        Fail("the table's sizes disagree", std::to_string(table.NbRows));
    if (grid.Cell(table.NbCols - 1, 0) != table.XName || grid.Cell(table.NbCols, 0) != table.YName)
        Fail("the geometry's columns are not the last two", std::string(grid.Cell(table.NbCols, 0)));
    std::vector<double> x, y;
    for (int row = 1; row <= table.NbRows; ++row) {
        x.push_back(StrToFloat(grid.Cell(table.NbCols - 1, row)));
        y.push_back(StrToFloat(grid.Cell(table.NbCols, row)));
    }
    try {
        ProjectForComputation(table.CrsWkt, "", x, y);
    } catch (const UserError&) {
        // a point beyond the automatic projection's range: said
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = std::filesystem::temp_directory_path() / ("gravicarte-fuzz-gis-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char* const extensions[] = {".geojson", ".csv", ".gpkg", ".kml", ".gml", ".fgb", ".shp"};
    const std::string extension = extensions[data[0] % 7];
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / ("input" + extension);
    Write(path, data + 1, size - 1);
    if (extension == ".shp")
        Write(folder / "input.dbf", data + 1, size - 1);

    std::vector<std::string> names;
    try {
        names = LayerNames(path.string());
    } catch (const UserError&) {
        return 0;
    }
    for (const std::string& name : names) {
        try {
            CheckTable(ReadLayer(path.string(), name));
        } catch (const UserError&) {
            // an empty layer, a point outside its system, a file GDAL cannot read: said
        }
    }
    return 0;
}
