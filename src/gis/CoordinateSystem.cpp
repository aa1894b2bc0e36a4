#include "gis/CoordinateSystem.h"

#include "gis/Gdal.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

namespace {

/** A reference whose axes are x then y (east, north), whatever its authority says. */
OGRSpatialReference ReferenceOf(const std::string& wkt)
{
    StartGdal();
    OGRSpatialReference reference;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (reference.importFromWkt(wkt.c_str()) != OGRERR_NONE)
        throw UserError("Système de coordonnées illisible : '" + wkt + "'.");
    return reference;
}

/**
 * The system's name; a system typed as a PROJ definition has none, and its
 * projection, or for longitudes and latitudes its ellipsoid, says what it is.
 */
std::string NameOf(const OGRSpatialReference& reference)
{
    const auto named = [](const char* text) { return text && std::string_view(text) != "unknown"; };
    const char* name = reference.GetName();
    if (named(name))
        return name;
    std::string text;
    if (const char* method = reference.GetAttrValue("PROJECTION")) {
        text = std::string("projection ") + method;
    } else if (reference.IsGeographic()) {
        const char* ellipsoid = reference.GetAttrValue("SPHEROID");
        text = named(ellipsoid) ? std::string("longitude / latitude (") + ellipsoid + ")" : "longitude / latitude";
    } else {
        return name ? name : "";
    }
    std::ranges::replace(text, '_', ' ');
    return text;
}

TransformationHandle Transformation(const OGRSpatialReference& from, const OGRSpatialReference& to)
{
    // GDAL's own message gives both systems as WKT, pages of it: their names say which they are.
    TransformationHandle transformation(OGRCreateCoordinateTransformation(&from, &to));
    if (!transformation)
        throw UserError("Pas de transformation de '" + NameOf(from) + "' vers '" + NameOf(to)
                        + "' : aucune opération connue ne relie ces deux systèmes.");
    return transformation;
}

[[noreturn]] void RaiseOutOfRange(std::size_t point, double x, double y, const OGRSpatialReference& reference)
{
    throw UserError("L'unité " + IntToStr(static_cast<int>(point + 1)) + " (" + FloatToStr(x) + " ; "
                    + FloatToStr(y) + ") est hors du domaine de validité du système '"
                    + NameOf(reference) + "'.");
}

bool IsLonLatInRange(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && std::abs(lon) <= 180.0 && std::abs(lat) <= 90.0;
}

/**
 * Transforms the points in place; throws the range error of the domain's
 * system, naming the source point, at the first one that fails.
 */
void TransformPoints(const OGRSpatialReference& from, const OGRSpatialReference& to,
                     std::vector<double>& x, std::vector<double>& y, std::span<const double> sourceX,
                     std::span<const double> sourceY, const OGRSpatialReference& domain)
{
    const TransformationHandle transformation = Transformation(from, to);
    std::vector<int> success(x.size());
    transformation->Transform(x.size(), x.data(), y.data(), nullptr, success.data());
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!success[i] || !std::isfinite(x[i]) || !std::isfinite(y[i]))
            RaiseOutOfRange(i, sourceX[i], sourceY[i], domain);
}

/** The longitudes and latitudes in degrees of points of the system. */
void ToLonLat(const OGRSpatialReference& reference, std::span<const double> x, std::span<const double> y,
              std::vector<double>& lon, std::vector<double>& lat)
{
    lon.assign(x.begin(), x.end());
    lat.assign(y.begin(), y.end());
    if (reference.IsGeographic()) {
        const double toDegrees = reference.GetAngularUnits() * 180.0 / std::numbers::pi;
        for (double& value : lon)
            value *= toDegrees;
        for (double& value : lat)
            value *= toDegrees;
        return;
    }
    OGRSpatialReference degrees;
    degrees.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    degrees.CopyGeogCSFrom(&reference);
    degrees.SetAngularUnits(SRS_UA_DEGREE, std::stod(SRS_UA_DEGREE_CONV));
    TransformPoints(reference, degrees, lon, lat, x, y, reference);
    // Far outside its domain a projection's inverse still gives some
    // longitude and latitude: the point must also project back to itself.
    std::vector<double> backX = lon, backY = lat;
    TransformPoints(degrees, reference, backX, backY, x, y, reference);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(backX[i] - x[i]) > 1e-3 + 1e-9 * std::abs(x[i])
            || std::abs(backY[i] - y[i]) > 1e-3 + 1e-9 * std::abs(y[i]))
            RaiseOutOfRange(i, x[i], y[i], reference);
}

/**
 * The longitude (in degrees) that the points are centred on: the middle of
 * their extent, unless it falls in the widest gap between neighbouring
 * longitudes, off every place, as it does for points across the
 * antimeridian; then the middle of the shortest arc that holds them all,
 * the one that gap leaves.
 */
double MiddleLongitude(std::span<const double> lon)
{
    const auto [lonMin, lonMax] = std::ranges::minmax(lon);
    const double middle = (lonMin + lonMax) / 2;
    const double gapAcross = lonMin + 360 - lonMax;
    // The gaps between the extent's ends add up to its width: none can be
    // wider than the gap across the antimeridian when that is half the globe.
    if (gapAcross >= 180)
        return middle;
    std::vector<double> sorted(lon.begin(), lon.end());
    std::ranges::sort(sorted);
    double widest = gapAcross;
    std::size_t east = 0;  // the first longitude east of the widest gap
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] - sorted[i - 1] > widest) {
            widest = sorted[i] - sorted[i - 1];
            east = i;
        }
    if (east == 0 || middle <= sorted[east - 1] || middle >= sorted[east])
        return middle;
    // From sorted[east] eastwards across the antimeridian to sorted[east - 1].
    const double arcMiddle = (sorted[east] + sorted[east - 1] + 360) / 2;
    return arcMiddle > 180 ? arcMiddle - 360 : arcMiddle;
}

/**
 * The azimuthal equidistant projection centred on the middle of the points'
 * extent in latitude and on MiddleLongitude, on the datum of their system.
 */
OGRSpatialReference CentredEquidistant(const OGRSpatialReference& source, std::span<const double> lon,
                                       std::span<const double> lat)
{
    const auto [latMin, latMax] = std::ranges::minmax(lat);
    const double lon0 = MiddleLongitude(lon);
    const double lat0 = (latMin + latMax) / 2;
    OGRSpatialReference projection;
    projection.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // In ASCII: a Shapefile's .prj keeps nothing else of a name.
    const std::string name = "Azimutale equidistante centree en " + FloatToStr(lat0) + " N, "
                             + FloatToStr(lon0) + " E";
    projection.SetProjCS(name.c_str());
    projection.CopyGeogCSFrom(&source);
    projection.SetAE(lat0, lon0, 0, 0);
    projection.SetLinearUnits(SRS_UL_METER, 1.0);
    return projection;
}

}  // namespace

std::string CrsFromText(const std::string& text)
{
    StartGdal();
    OGRSpatialReference reference;
    const std::string definition = text == LonLatText ? "EPSG:4326" : text;
    ClearGdalMessage();
    if (definition.empty() || reference.SetFromUserInput(definition.c_str()) != OGRERR_NONE)
        throw UserError("'" + text + "' n'est pas un système de coordonnées connu.");
    return WktOf(reference);
}

std::string CrsName(const std::string& wkt)
{
    return wkt.empty() ? "" : NameOf(ReferenceOf(wkt));
}

bool IsGeographic(const std::string& wkt)
{
    return !wkt.empty() && ReferenceOf(wkt).IsGeographic();
}

std::string CrsWktForDump(const std::string& wkt)
{
    return wkt.empty() ? "" : WktOf(ReferenceOf(wkt));
}

void CheckInValidRange(const std::string& wkt, std::span<const double> x, std::span<const double> y)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw UserError("L'unité " + IntToStr(static_cast<int>(i + 1))
                            + " a une coordonnée qui n'est pas un nombre fini.");
    if (wkt.empty())
        return;
    const OGRSpatialReference reference = ReferenceOf(wkt);
    std::vector<double> lon, lat;
    ToLonLat(reference, x, y, lon, lat);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!IsLonLatInRange(lon[i], lat[i]))
            RaiseOutOfRange(i, x[i], y[i], reference);
}

ProjectedPoints ProjectForComputation(const std::string& sourceWkt, const std::string& targetText,
                                      std::span<const double> x, std::span<const double> y)
{
    ProjectedPoints points{{x.begin(), x.end()}, {y.begin(), y.end()}, sourceWkt};
    if (sourceWkt.empty()) {
        if (!targetText.empty())
            throw UserError("Les coordonnées n'ont pas de système de coordonnées : elles ne peuvent pas "
                            "être projetées en '" + targetText + "'.");
        CheckInValidRange(sourceWkt, x, y);
        return points;
    }
    const OGRSpatialReference source = ReferenceOf(sourceWkt);
    CheckInValidRange(sourceWkt, x, y);
    OGRSpatialReference target;
    if (!targetText.empty()) {
        target = ReferenceOf(CrsFromText(targetText));
        if (!target.IsProjected())
            throw UserError("'" + targetText + "' n'est pas un système plan : " +
                            (target.IsGeographic()   ? "les distances y seraient mesurées en degrés."
                             : target.IsGeocentric() ? "c'est un repère géocentrique en trois dimensions."
                                                     : "il ne donne pas X et Y sur un plan."));
    } else if (source.IsGeographic()) {
        std::vector<double> lon, lat;
        ToLonLat(source, x, y, lon, lat);
        target = CentredEquidistant(source, lon, lat);
    } else {
        return points;  // planar already: computed as they are
    }
    TransformPoints(source, target, points.X, points.Y, x, y, target);
    points.Wkt = WktOf(target);
    return points;
}

void ProjectBaseMap(BaseMap& base, const std::string& targetWkt)
{
    std::vector<double> x = base.X, y = base.Y;
    if (!base.CrsWkt.empty() && !targetWkt.empty() && base.CrsWkt != targetWkt) {
        const TransformationHandle transformation = Transformation(ReferenceOf(base.CrsWkt), ReferenceOf(targetWkt));
        std::vector<int> success(x.size());
        transformation->Transform(x.size(), x.data(), y.data(), nullptr, success.data());
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!success[i])
                x[i] = y[i] = std::numeric_limits<double>::quiet_NaN();
    }
    base.MapX = std::move(x);
    base.MapY = std::move(y);
    base.MapCrsWkt = targetWkt;
}
