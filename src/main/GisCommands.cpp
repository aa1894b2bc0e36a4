/*
 * Projects a study's chosen X and Y and its base map into one coordinate system, and exports a
 * drawn map. ProjectChosenCoordinates sets CrsInForce, which the caption and the base map
 * functions read, so FitBaseMapToStudy belongs after it and CheckBaseMapMeetsMap after that. The
 * exports take units and cells from the DrawnMap, not from the study.
 */
#include "main/GisCommands.h"

#include "carto/BaseMapLayer.h"
#include "carto/InfluenceAreas.h"
#include "carto/util_carto.h"
#include "gis/CoordinateSystem.h"
#include "gis/GisExport.h"
#include "gis/LayerReading.h"
#include "main/FileSaving.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<double> ColumnValues(const Study& study, int column)
{
    std::vector<double> values(study.UnitCount);
    // Units count from 1 and the vector from 0, so unit 1 lands in values[0];
    // ProjectChosenCoordinates shifts back the same way.
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        values[unit - 1] = StrToFloat(study.Data.Cell(column, unit));
    return values;
}

std::string PathOf(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

bool NeedsProjection(const Study& study)
{
    return !study.CrsOfTable.empty() || !study.CrsForComputation.empty();
}

void ProjectChosenCoordinates(Study& study, int xColumn, int yColumn, MapFrame& frame)
{
    // Both columns are read and projected into separate vectors before the study is touched.
    // Writing while reading would leave units 1 to 4 changed if the text of unit 5 were not a
    // number.
    const std::vector<double> x = ColumnValues(study, xColumn);
    const std::vector<double> y = ColumnValues(study, yColumn);
    const ProjectedPoints points = ProjectForComputation(study.CrsOfTable, study.CrsForComputation, x, y);
    for (int unit = 1; unit <= study.UnitCount; ++unit) {
        study.XCoord[unit] = points.X[unit - 1];
        study.YCoord[unit] = points.Y[unit - 1];
    }
    // minmax needs at least one element, so a study without units keeps the frame it had.
    if (study.UnitCount > 0) {
        const auto [xmin, xmax] = std::ranges::minmax(points.X);
        const auto [ymin, ymax] = std::ranges::minmax(points.Y);
        frame.Xmin = xmin;
        frame.Xmax = xmax;
        frame.Ymin = ymin;
        frame.Ymax = ymax;
    }
    study.CrsInForce = points.Wkt;
}

std::string CrsCaption(const Study& study)
{
    if (!study.CrsInForce.empty())
        return "Calcul en : " + CrsName(study.CrsInForce);
    if (!study.CrsOfTable.empty())
        return "X et Y en : " + CrsName(study.CrsOfTable);
    return "";
}

void ChooseBaseMap(Study& study, const std::string& path)
{
    // The work is done on a local map, moved into the study last, so an exception from either call
    // leaves the old one in place.
    BaseMap base = ReadBaseMap(path);
    ProjectBaseMap(base, study.CrsInForce);
    study.Base = std::move(base);
}

void FitBaseMapToStudy(Study& study)
{
    BaseMap& base = study.Base;
    // The two WKT texts are compared, so a base map already in the system in force is not
    // projected again.
    if (base.Chosen() && base.MapCrsWkt != study.CrsInForce)
        ProjectBaseMap(base, study.CrsInForce);
}

void CheckBaseMapMeetsMap(const Study& study, const MapFrame& frame)
{
    const BaseMap& base = study.Base;
    if (!base.Chosen() || BaseMapMeetsMap(base, frame))
        return;
    std::string why = "son étendue ne rencontre pas celle des unités";
    // The first reason that fits is given. This one leads because without a finite X there is no
    // extent to compare. If some X is finite and both systems are known, or both are empty, the
    // general reason above stays.
    if (std::ranges::none_of(base.MapX, [](double x) { return std::isfinite(x); }))
        why = "aucun de ses points ne se projette en '" + CrsName(study.CrsInForce) + "'";
    else if (study.CrsInForce.empty() && !base.CrsWkt.empty())
        why = "il est en '" + CrsName(base.CrsWkt)
              + "' mais les X et Y du tableau n'ont pas de système de coordonnées ; ses points sont pris tels quels, "
                "dans les unités du tableau";
    else if (base.CrsWkt.empty() && !study.CrsInForce.empty())
        why = "il n'a pas de système de coordonnées ; ses points sont pris tels quels, dans le système '"
              + CrsName(study.CrsInForce) + "'";
    throw UserError("Le fond de carte '" + base.Path + "' ne rencontre pas la carte : " + why + ".");
}

MapAreas AreasOf(const DrawnMap& map)
{
    // The panel lets at most one of the three be chosen.
    const MapLayers& layers = map.Layers;
    // Earlier tests win: with several layers set, Reilly's would be the one shown.
    const MapAreas::Kind shown = layers.ReillyAreas ? MapAreas::Kind::Reilly
                                 : layers.HuffAreas ? MapAreas::Kind::Huff
                                 : layers.Potential ? MapAreas::Kind::Potential
                                                    : MapAreas::Kind::None;
    // The cells the map painted and its units, whatever the study has become since.
    static const AreaCells none;
    const DrawnUnits& units = *map.Units;
    // map.Areas is dereferenced only when a layer is shown; otherwise the empty cells take its
    // place.
    return MapAreasOf(shown,
                      AttractingUnits{units.XCoord, units.YCoord, units.Mass, units.UnitCount},
                      GridOfFrame(map.Frame, map.AreaPixels), map.Frame.MapWidth, map.Model,
                      shown == MapAreas::Kind::None ? none : *map.Areas);
}

void ExportGisLayersAs(const DrawnMap& map)
{
    // The name is proposed in the process's working directory, which Touvrefic::Button2Click moves
    // to the folder of the file picked.
    const std::optional<QString> path =
        ChooseSavePath(QDir::current().filePath(QStringLiteral("resultats.gpkg")),
                       QStringLiteral("GeoPackage (*.gpkg);;GeoJSON (*.geojson);;Shapefile (*.shp)"));
    // Only the path goes on, not the filter picked, so its extension is what tells the export
    // which format was chosen.
    if (path)
        ExportGisLayers(PathOf(*path), *map.Units, *map.Hierarchy, map.Units->CrsInForce,
                        AreasOf(map));
}

void ExportRasterAs(const DrawnMap& map)
{
    const std::optional<QString> path =
        ChooseSavePath(QDir::current().filePath(QStringLiteral("aires.tif")), QStringLiteral("GeoTIFF (*.tif)"));
    // The system comes from the map's own units, so projecting the study anew after the drawing
    // does not change what the raster is labelled with.
    if (path)
        ExportAreaRaster(PathOf(*path), AreasOf(map), map.Units->CrsInForce);
}
