#pragma once

// The functions of CoordinateSystem.h, LayerReading.h and GisExport.h need
// GDAL and PROJ, whose hundred libraries took most of the start of a run
// that never used them. Their code is a module of its own,
// libgravicarte-gis.so, which the programs load the first time they call one
// of them (a system, a layer, a GIS export): the calls go through this table.

#include "gis/CoordinateSystem.h"
#include "gis/GisExport.h"
#include "gis/LayerReading.h"

#include <cstddef>

struct GisFunctions {
    std::size_t Size;  // sizeof(GisFunctions) where the module was built: a stale module is refused
    decltype(&::CrsFromText) CrsFromText;
    decltype(&::CrsName) CrsName;
    decltype(&::IsGeographic) IsGeographic;
    decltype(&::CrsWktForDump) CrsWktForDump;
    decltype(&::CheckInValidRange) CheckInValidRange;
    decltype(&::ProjectForComputation) ProjectForComputation;
    decltype(&::ProjectBaseMap) ProjectBaseMap;
    decltype(&::LayerNames) LayerNames;
    decltype(&::ReadLayer) ReadLayer;
    decltype(&::ReadBaseMap) ReadBaseMap;
    decltype(&::ExportGisLayers) ExportGisLayers;
    decltype(&::ExportAreaRaster) ExportAreaRaster;
};

/** The module's one exported function, by this name: its table. */
extern "C" const GisFunctions* GravicarteGisFunctions();
inline constexpr const char* GisEntryName = "GravicarteGisFunctions";
