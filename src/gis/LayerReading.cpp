/*
 * Turns vector files that GDAL opens into layer names, a text table with one point per feature, or
 * the outlines of a base map. The three public functions start with OpenVector, and the dataset
 * they hold must outlive the layers and features taken from it. ReadLayer picks a layer, finds its
 * system, reduces the features to points, checks them and only then fills the grid. ReadBaseMap
 * walks the layers until one yields lines. GDAL's last error is shared state, so it is cleared
 * before an open or a read and looked at afterwards.
 */
#include "gis/LayerReading.h"

#include "gis/CoordinateSystem.h"
#include "gis/Gdal.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

// A CSV file gives its points from a WKT column or from longitude and
// latitude columns, which are degrees of WGS 84.
const char* const CsvOpenOptions[] = {
    "X_POSSIBLE_NAMES=longitude,lon,long,lng", "Y_POSSIBLE_NAMES=latitude,lat",
    "GEOM_POSSIBLE_NAMES=wkt,geom,geometry,the_geom", "KEEP_GEOM_COLUMNS=YES", nullptr};
// The same names as in GEOM_POSSIBLE_NAMES above; the two lists must change together.
// KEEP_GEOM_COLUMNS leaves such a column among the fields, which is how CrsOf can find it.
const char* const CsvGeometryNames[] = {"wkt", "geom", "geometry", "the_geom"};

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can take in UTF-8 text.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool HasExtension(const std::string& path, const char* extension)
{
    // The extension keeps its dot and is lowered before the comparison, so "A.CSV" matches ".csv";
    // the argument itself must be in lower case.
    return Lower(std::filesystem::path(path).extension().string()) == extension;
}

bool IsCsv(const std::string& path)
{
    return HasExtension(path, ".csv");
}

/** A Shapefile's attributes are in the .dbf beside it; without it GDAL would give bare geometries. */
void CheckShapefileComplete(const std::string& path)
{
    if (!HasExtension(path, ".shp"))
        return;
    std::filesystem::path dbf(path);
    // replace_extension changes dbf in place: "a.shp" becomes "a.dbf", then "a.DBF". Both are
    // tried because file names may be case-sensitive.
    for (const char* extension : {".dbf", ".DBF"}) {
        std::error_code ignored;
        if (std::filesystem::exists(dbf.replace_extension(extension), ignored))
            return;
    }
    throw UserError("Il manque le fichier '" + dbf.replace_extension(".dbf").filename().string()
                    + "' des attributs de la couche '" + path + "'.");
}

DatasetHandle OpenVector(const std::string& path)
{
    StartGdal();
    // Without this, a message left by an earlier call could be given as the reason for this
    // failure.
    ClearGdalMessage();
    DatasetHandle dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                            IsCsv(path) ? CsvOpenOptions : nullptr, nullptr));
    if (!dataset) {
        const std::string reason = GdalMessage();
        throw UserError("Le fichier '" + path + "' n'est pas une couche SIG lisible"
                        + (reason.empty() ? "" : " (" + reason + ")") + ".");
    }
    // Comes after the open, so a file GDAL cannot read is reported as unreadable before any
    // missing .dbf is mentioned.
    CheckShapefileComplete(path);
    return dataset;
}

std::vector<std::string> NamesOf(GDALDataset& dataset)
{
    std::vector<std::string> names;
    for (OGRLayer* layer : dataset.GetLayers())
        names.emplace_back(layer->GetName());
    return names;
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

// The returned layer belongs to the dataset and is valid only while that stays open. An empty name
// is accepted for a single layer; with several, the error lists them so that the user can choose.
OGRLayer& ChosenLayer(GDALDataset& dataset, const std::string& path, const std::string& layerName)
{
    const std::vector<std::string> names = NamesOf(dataset);
    if (names.empty())
        throw UserError("Le fichier '" + path + "' ne contient aucune couche.");
    if (layerName.empty()) {
        if (names.size() > 1)
            throw UserError("Le fichier '" + path + "' contient plusieurs couches (" + Listed(names)
                            + ") : il faut en choisir une.");
        return *dataset.GetLayer(0);
    }
    if (OGRLayer* layer = dataset.GetLayerByName(layerName.c_str()))
        return *layer;
    throw UserError("Le fichier '" + path + "' n'a pas de couche '" + layerName + "' (ses couches : "
                    + Listed(names) + ").");
}

/** The layer's system; a CSV's longitudes and latitudes are WGS 84. */
/**
 * Whether the system says nothing of where the points lie: a local one, or
 * the "undefined" system a GeoPackage gives a layer written without one
 * (GDAL reads it as a geographic system of no datum).
 */
bool SaysNothing(const OGRSpatialReference& reference)
{
    // GetName may return null for a system without a name, hence the test before Lower.
    const char* const name = reference.GetName();
    return reference.IsLocal()
           || (name && (Lower(name) == "undefined geographic srs" || Lower(name) == "undefined cartesian srs"));
}

// A system declared by the layer comes first, and one that says nothing counts as none. Only a CSV
// without a declared system goes further: a geometry column leaves it without a system, otherwise
// its points are taken as longitudes and latitudes.
std::string CrsOf(OGRLayer& layer, const std::string& path)
{
    if (const OGRSpatialReference* reference = layer.GetSpatialRef())
        return SaysNothing(*reference) ? "" : WktOf(*reference);
    if (!IsCsv(path))
        return "";
    OGRFeatureDefn& definition = *layer.GetLayerDefn();
    for (int field = 0; field < definition.GetFieldCount(); ++field)
        if (std::ranges::find(CsvGeometryNames, Lower(definition.GetFieldDefn(field)->GetNameRef()))
            != std::end(CsvGeometryNames))
            return "";  // a WKT column: of no known system
    return CrsFromText(LonLatText);
}

struct PlacedPoint {
    double x = 0;
    double y = 0;
    bool onSurface = false;  // a line, a polygon or several points, placed at a point on its surface
};

// Gives the one point that stands for a feature, or nothing for a null or empty geometry. Only
// single points keep their exact coordinates without being marked as placed on a surface.
std::optional<PlacedPoint> PointOf(const OGRGeometry* geometry)
{
    if (!geometry || geometry->IsEmpty())
        return std::nullopt;
    // wkbFlatten drops the Z and M variants, so a point with an altitude is still seen as
    // wkbPoint.
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPoint) {
        const auto* point = geometry->toPoint();
        return PlacedPoint{point->getX(), point->getY(), false};
    }
    if (type == wkbMultiPoint && geometry->toMultiPoint()->getNumGeometries() == 1) {
        const auto* point = geometry->toMultiPoint()->getGeometryRef(0);
        return PlacedPoint{point->getX(), point->getY(), false};
    }
    // An invalid polygon may have no point on its surface that GEOS can find:
    // its centroid stands in for it.
    const std::unique_ptr<OGRGeometry> onSurface(OGRGeometry::FromHandle(
        OGR_G_PointOnSurface(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(geometry)))));
    // When both the surface point and the centroid fail, the feature has no place and ReadLayer
    // counts it as without geometry.
    OGRPoint point;
    if (onSurface && !onSurface->IsEmpty() && wkbFlatten(onSurface->getGeometryType()) == wkbPoint)
        point = *onSurface->toPoint();
    else if (geometry->Centroid(&point) != OGRERR_NONE || point.IsEmpty())
        return std::nullopt;
    return PlacedPoint{point.getX(), point.getY(), true};
}

std::string FieldText(const OGRFeature& feature, int field)
{
    // An unset or null field still gives a text, so each row keeps as many cells as the layer has
    // fields.
    if (!feature.IsFieldSetAndNotNull(field))
        return "";
    if (feature.GetFieldDefnRef(field)->GetType() == OFTReal)
        return FloatToExactStr(feature.GetFieldAsDouble(field));
    return feature.GetFieldAsString(field);
}

bool HasField(const OGRFeatureDefn& definition, const std::string& name)
{
    // The comparison is exact: an attribute named "x" does not clash with "X".
    for (int field = 0; field < definition.GetFieldCount(); ++field)
        if (name == definition.GetFieldDefn(field)->GetNameRef())
            return true;
    return false;
}

/** Adds the lines of the geometry to the base map: curves by their linear form, polygons by their rings. */
void AddLines(const OGRGeometry& geometry, BaseMap& base)
{
    if (geometry.IsEmpty())
        return;
    if (geometry.hasCurveGeometry()) {
        const std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        // A linear form that still held a curve would come back to this branch and recurse without
        // end, so it is dropped.
        if (linear && !linear->hasCurveGeometry())
            AddLines(*linear, base);
        return;
    }
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbLineString:
    case wkbLinearRing: {
        const OGRLineString& line = *geometry.toLineString();
        // A single vertex draws nothing. Returning before LineStarts is touched keeps every
        // recorded line at two points or more.
        if (line.getNumPoints() < 2)
            return;
        // The line starts at the index its first vertex is about to take, so this must come before
        // the vertices are added.
        base.LineStarts.push_back(base.X.size());
        for (int i = 0; i < line.getNumPoints(); ++i) {
            base.X.push_back(line.getX(i));
            base.Y.push_back(line.getY(i));
        }
        return;
    }
    case wkbPolygon:
        for (const OGRLinearRing* ring : *geometry.toPolygon())
            AddLines(*ring, base);
        return;
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            AddLines(*part, base);
        return;
    default:
        return;  // points have no outline to draw
    }
}

}  // namespace

std::vector<std::string> LayerNames(const std::string& path)
{
    const DatasetHandle dataset = OpenVector(path);
    return NamesOf(*dataset);
}

LayerTable ReadLayer(const std::string& path, const std::string& layerName)
{
    const DatasetHandle dataset = OpenVector(path);
    OGRLayer& layer = ChosenLayer(*dataset, path, layerName);
    OGRFeatureDefn& definition = *layer.GetLayerDefn();
    const int fieldCount = definition.GetFieldCount();

    LayerTable table;
    // Found before the rows are read, since the range check below needs it along with the points.
    table.CrsWkt = CrsOf(layer, path);
    // The geometry's columns must not share a name with an attribute, which the pickers would find first.
    for (int tries = 1; HasField(definition, table.XName) || HasField(definition, table.YName); ++tries) {
        // Both names change together even if one alone clashes. With attributes "X" and "X_GEOM",
        // the first try gives X_GEOM and Y_GEOM, X_GEOM is taken too, and the second gives X_GEOM2
        // and Y_GEOM2.
        const std::string suffix = tries == 1 ? "_GEOM" : "_GEOM" + std::to_string(tries);
        table.XName = "X" + suffix;
        table.YName = "Y" + suffix;
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<double> xs, ys;
    layer.ResetReading();
    ClearGdalMessage();
    for (const auto& feature : layer) {
        const std::optional<PlacedPoint> point = PointOf(feature->GetGeometryRef());
        if (!point) {
            ++table.WithoutGeometry;
            continue;
        }
        // The flag counts as 0 or 1.
        table.SurfacePoints += point->onSurface;
        // A row is added only once its point is known, so rows, xs and ys keep the same length and
        // order.
        std::vector<std::string>& row = rows.emplace_back();
        row.reserve(fieldCount + 2);
        for (int field = 0; field < fieldCount; ++field)
            row.push_back(FieldText(*feature, field));
        xs.push_back(point->x);
        ys.push_back(point->y);
    }
    // The loop ends the same way on a read error as at the end of the layer; only GDAL's error
    // state tells a partial reading from a complete one.
    if (CPLGetLastErrorType() >= CE_Failure)
        throw UserError("La lecture de la couche '" + std::string(layer.GetName())
                        + "' a échoué : " + GdalMessage() + ".");
    if (rows.empty())
        throw UserError("La couche '" + std::string(layer.GetName())
                        + "' ne contient aucune géométrie : aucune unité ne peut y être placée"
                        + (IsCsv(path) ? " (il faut une colonne WKT, ou des colonnes longitude et latitude)"
                                       : "")
                        + ".");
    CheckInValidRange(table.CrsWkt, xs, ys);

    // The NUM column is not counted: 3 attributes give NbCols 5 and a grid 6 columns wide.
    table.NbCols = fieldCount + 2;
    table.NbRows = static_cast<int>(rows.size());
    TextTable& grid = table.Grid;
    grid.AppendRow();
    grid.AppendCell("NUM");
    for (int field = 0; field < fieldCount; ++field)
        grid.AppendCell(definition.GetFieldDefn(field)->GetNameRef());
    grid.AppendCell(table.XName);
    grid.AppendCell(table.YName);
    // Grid rows count from 1 below the headings, while rows, xs and ys count from 0, hence r - 1.
    for (int r = 1; r <= table.NbRows; ++r) {
        grid.AppendRow();
        grid.AppendCell(IntToStr(r));
        for (const std::string& field : rows[r - 1])
            grid.AppendCell(field);
        grid.AppendCell(FloatToExactStr(xs[r - 1]));
        grid.AppendCell(FloatToExactStr(ys[r - 1]));
    }
    return table;
}

BaseMap ReadBaseMap(const std::string& path)
{
    const DatasetHandle dataset = OpenVector(path);
    for (OGRLayer* layer : dataset->GetLayers()) {
        // A new map for each layer, so nothing from a layer passed over gets into the next.
        BaseMap base;
        layer->ResetReading();
        ClearGdalMessage();
        for (const auto& feature : *layer)
            if (const OGRGeometry* geometry = feature->GetGeometryRef())
                AddLines(*geometry, base);
        if (CPLGetLastErrorType() >= CE_Failure)
            throw UserError("La lecture de la couche '" + std::string(layer->GetName())
                            + "' a échoué : " + GdalMessage() + ".");
        // A layer of points alone adds no vertex and is passed over.
        if (base.X.empty())
            continue;
        // Closes the last line with the total number of vertices, so line i runs from
        // LineStarts[i] up to LineStarts[i + 1]. Lines of 3 and 2 points give 0, 3, 5.
        base.LineStarts.push_back(base.X.size());
        base.Path = path;
        base.CrsWkt = CrsOf(*layer, path);
        return base;
    }
    throw UserError("Le fichier '" + path
                    + "' ne contient ni ligne ni polygone : il ne peut pas servir de fond de carte.");
}
