/*
 * Every public function here goes through Gis(), whose first call opens the shared library, asks
 * its entry function for a table of pointers and checks the table's size. Later calls reuse that
 * table, so a successful load happens once. Three of the functions answer for an empty system text
 * themselves and load nothing. A failed load reaches the caller as a UserError, from whichever
 * call needed the module.
 */
#include "gis/GisModule.h"

#include "platform/Errors.h"
#include "platform/ProgramModules.h"

#include <dlfcn.h>

#include <string>

namespace {

const GisFunctions& LoadModule()
{
    const std::string path = ProgramModulePath(GRAVICARTE_GIS_MODULE);
    // Never closed: its functions serve until the program ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the symbols during dlopen, so an unresolved function shows up here as a
    // message rather than in the middle of a later call.
    if (!module)
        throw UserError("Les fonctions SIG ne sont pas disponibles : " + std::string(dlerror()));
    const auto entry = reinterpret_cast<decltype(&GravicarteGisFunctions)>(dlsym(module, GisEntryName));
    const GisFunctions* functions = entry ? entry() : nullptr;
    // Size is the first member, so it can be read whatever the rest of the table looks like. No
    // pointer may be used before this test.
    if (!functions || functions->Size != sizeof(GisFunctions))
        throw UserError("Les fonctions SIG ne sont pas disponibles : " + path +
                        " n'est pas le module de ce programme.");
    return *functions;
}

/** The module's table, loaded on first use; a failure is tried again at the next call. */
const GisFunctions& Gis()
{
    static const GisFunctions& functions = LoadModule();
    return functions;
}

}  // namespace

std::string CrsFromText(const std::string& text)
{
    return Gis().CrsFromText(text);
}

// The empty text stands for no system: planar coordinates, which need no GDAL.

std::string CrsName(const std::string& wkt)
{
    return wkt.empty() ? "" : Gis().CrsName(wkt);
}

bool IsGeographic(const std::string& wkt)
{
    return !wkt.empty() && Gis().IsGeographic(wkt);
}

std::string CrsWktForDump(const std::string& wkt)
{
    return wkt.empty() ? "" : Gis().CrsWktForDump(wkt);
}

void CheckInValidRange(const std::string& wkt, std::span<const double> x, std::span<const double> y)
{
    // Unlike the three functions above, this one loads the module even for an empty system.
    Gis().CheckInValidRange(wkt, x, y);
}

ProjectedPoints ProjectForComputation(const std::string& sourceWkt, const std::string& targetText,
                                      std::span<const double> x, std::span<const double> y)
{
    return Gis().ProjectForComputation(sourceWkt, targetText, x, y);
}

void ProjectBaseMap(BaseMap& base, const std::string& targetWkt)
{
    Gis().ProjectBaseMap(base, targetWkt);
}

std::vector<std::string> LayerNames(const std::string& path)
{
    return Gis().LayerNames(path);
}

LayerTable ReadLayer(const std::string& path, const std::string& layerName)
{
    return Gis().ReadLayer(path, layerName);
}

BaseMap ReadBaseMap(const std::string& path)
{
    return Gis().ReadBaseMap(path);
}

void ExportGisLayers(const std::string& path, const DrawnUnits& units,
                     const DrawnHierarchy& hierarchy, const std::string& crsWkt,
                     const MapAreas& areas)
{
    Gis().ExportGisLayers(path, units, hierarchy, crsWkt, areas);
}

void ExportAreaRaster(const std::string& path, const MapAreas& areas, const std::string& crsWkt)
{
    Gis().ExportAreaRaster(path, areas, crsWkt);
}
