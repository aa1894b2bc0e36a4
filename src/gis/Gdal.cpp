/*
 * Sets up GDAL once per process, the quiet handler before the drivers so that registering prints
 * nothing, and turns its last error and its reference systems into strings the caller owns.
 */
#include "gis/Gdal.h"

#include <cpl_error.h>

#include <mutex>

void StartGdal()
{
    static std::once_flag started;
    std::call_once(started, [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
    });
}

std::string GdalMessage()
{
    return CPLGetLastErrorMsg();
}

void ClearGdalMessage()
{
    CPLErrorReset();
}

std::string WktOf(const OGRSpatialReference& reference)
{
    const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
    char* text = nullptr;
    reference.exportToWkt(&text, options);
    std::string wkt = text ? text : "";
    CPLFree(text);
    return wkt;
}
