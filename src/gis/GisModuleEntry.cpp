// The GIS module's table of its functions, the only symbol it exports.

#include "gis/GisModule.h"

extern "C" __attribute__((visibility("default"))) const GisFunctions* GravicarteGisFunctions()
{
    static const GisFunctions functions = {
        sizeof(GisFunctions), &CrsFromText,  &CrsName,    &IsGeographic, &CrsWktForDump,   &CheckInValidRange,
        &ProjectForComputation, &ProjectBaseMap, &LayerNames, &ReadLayer, &ReadBaseMap, &ExportGisLayers,
        &ExportAreaRaster};
    return &functions;
}
