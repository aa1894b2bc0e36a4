// Coordinate systems: what the user types, the valid range of a system, and
// the planar system the computations use.

#include "CaseNames.h"
#include "ErrorTesting.h"

#include "gis/CoordinateSystem.h"
#include "gis/Gdal.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using ::testing::HasSubstr;

struct TypedCase {
    const char* name;
    const char* text;
    const char* systemName;  // nullptr: refused
    bool geographic;
};

class TypedSystem : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedSystem, IsKnownByItsNameOrRefused)
{
    const TypedCase& typed = GetParam();
    if (!typed.systemName) {
        EXPECT_EQ(ErrorOf([&] { CrsFromText(typed.text); }),
                  "'" + std::string(typed.text) + "' n'est pas un système de coordonnées connu.");
        return;
    }
    const std::string wkt = CrsFromText(typed.text);
    EXPECT_EQ(CrsName(wkt), typed.systemName);
    EXPECT_EQ(IsGeographic(wkt), typed.geographic);
    EXPECT_EQ(CrsWktForDump(wkt).find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedSystem,
    ::testing::Values(TypedCase{"LonLat", "lonlat", "WGS 84", true},
                      TypedCase{"Epsg4326", "EPSG:4326", "WGS 84", true},
                      TypedCase{"Lambert93", "EPSG:2154", "RGF93 v1 / Lambert-93", false},
                      TypedCase{"ProjString", "+proj=utm +zone=31 +datum=WGS84 +units=m", "projection Transverse Mercator", false},
                      TypedCase{"ProjStringOfFrance200", "+proj=eqc +lat_ts=46.13205 +ellps=WGS84 +to_meter=1.006742",
                                "projection Equirectangular", false},
                      TypedCase{"UnknownCode", "EPSG:99999", nullptr, false},
                      TypedCase{"Words", "n'importe quoi", nullptr, false},
                      TypedCase{"Empty", "", nullptr, false}),
    CaseName());

/** The points transformed by GDAL directly, for comparison. */
void TransformWithGdal(const std::string& fromWkt, const std::string& toWkt, std::vector<double>& x,
                       std::vector<double>& y)
{
    OGRSpatialReference from, to;
    for (OGRSpatialReference* reference : {&from, &to})
        reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    from.importFromWkt(fromWkt.c_str());
    to.importFromWkt(toWkt.c_str());
    TransformationHandle transformation(OGRCreateCoordinateTransformation(&from, &to));
    ASSERT_TRUE(transformation);
    ASSERT_TRUE(transformation->Transform(x.size(), x.data(), y.data()));
}

const std::vector<double> Lon = {2.35, 4.83, -1.55, 7.75};
const std::vector<double> Lat = {48.85, 45.76, 47.22, 48.58};

TEST(Projection, LonLatGoesToAnEquidistantProjectionCentredOnTheExtentWithTrueDistancesFromItsCentre)
{
    const std::string lonLat = CrsFromText(LonLatText);
    const ProjectedPoints points = ProjectForComputation(lonLat, "", Lon, Lat);
    EXPECT_THAT(CrsName(points.Wkt), HasSubstr("Azimutale equidistante centree en 47.305 N, 3.1 E"));
    EXPECT_FALSE(IsGeographic(points.Wkt));

    // The centre itself is the origin; a degree of latitude north of it is
    // the meridian's arc, about 111.2 km at this latitude.
    std::vector<double> x = {3.1, 3.1}, y = {47.305, 48.305};
    TransformWithGdal(lonLat, points.Wkt, x, y);
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(y[0], 0, 1e-6);
    EXPECT_NEAR(y[1], 111'200, 100);

    std::vector<double> gx = Lon, gy = Lat;
    TransformWithGdal(lonLat, points.Wkt, gx, gy);
    EXPECT_EQ(points.X, gx);
    EXPECT_EQ(points.Y, gy);
}

TEST(Projection, LonLatAcrossTheAntimeridianIsCentredOnTheShortestArcOfLongitudesThatHoldsThePlaces)
{
    const struct {
        const char* name;
        std::vector<double> lon, lat;
        const char* centre;
        double farthest;  // metres from the centre, at most
    } cases[] = {
        // Suva, Adak and Auckland: 4.9 degrees apart across the antimeridian, 351 the other way.
        {"Fiji, the Aleutians and New Zealand", {178.44, -176.66, 174.76}, {-18.14, 51.88, -36.85},
         "centree en 7.515 N, 179.05 E", 5'500'000},
        {"170 E to 170 W", {170, 175, -175, -170}, {0, 10, -10, 5}, "centree en 0 N, 180 E", 1'300'000},
        // The shortest arc runs from 170 E eastwards to 10 W, across the antimeridian.
        {"half the globe across the antimeridian", {-170, -10, 170}, {0, 0, 0}, "centree en 0 N, -100 E", 10'100'000},
        // The widest gap is the one across the antimeridian: the middle of the extent, as for any other data.
        {"more than half the globe, not across it", {-100, 0, 100}, {0, 0, 0}, "centree en 0 N, 0 E", 11'200'000},
        // Places all round: the middle of the extent lies among them, not in the widest gap (120 W to 60 W).
        {"round the globe", {-170, -120, -60, 0, 60, 120, 175}, {0, 0, 0, 0, 0, 0, 0}, "centree en 0 N, 2.5 E",
         19'300'000},
    };
    const std::string lonLat = CrsFromText(LonLatText);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectedPoints points = ProjectForComputation(lonLat, "", c.lon, c.lat);
        EXPECT_THAT(CrsName(points.Wkt), HasSubstr(c.centre));
        for (std::size_t i = 0; i < points.X.size(); ++i)
            EXPECT_LT(std::hypot(points.X[i], points.Y[i]), c.farthest) << i;
    }
}

TEST(Projection, TheUsersSystemIsUsedAndPlanarPointsWithoutASystemStayAsTheyAre)
{
    const std::string lonLat = CrsFromText(LonLatText);
    const ProjectedPoints lambert = ProjectForComputation(lonLat, "EPSG:2154", Lon, Lat);
    std::vector<double> x = Lon, y = Lat;
    TransformWithGdal(lonLat, CrsFromText("EPSG:2154"), x, y);
    EXPECT_EQ(lambert.X, x);
    EXPECT_EQ(lambert.Y, y);
    EXPECT_EQ(CrsName(lambert.Wkt), "RGF93 v1 / Lambert-93");

    const std::vector<double> planarX = {1, 2}, planarY = {3, 4};
    const ProjectedPoints planar = ProjectForComputation("", "", planarX, planarY);
    EXPECT_EQ(planar.X, planarX);
    EXPECT_EQ(planar.Wkt, "");

    const std::string lambertWkt = CrsFromText("EPSG:2154");
    const std::vector<double> metresX = {650000}, metresY = {6860000};
    const ProjectedPoints kept = ProjectForComputation(lambertWkt, "", metresX, metresY);
    EXPECT_EQ(kept.X, metresX);
    EXPECT_EQ(kept.Wkt, lambertWkt);
}

struct RefusedCase {
    const char* name;
    const char* source;  // "" none, else typed
    const char* target;
    std::vector<double> x, y;
    const char* message;
};

class RefusedProjection : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedProjection, SaysWhy)
{
    const RefusedCase& refused = GetParam();
    const std::string source = *refused.source ? CrsFromText(refused.source) : "";
    EXPECT_EQ(ErrorOf([&] { ProjectForComputation(source, refused.target, refused.x, refused.y); }),
              refused.message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedProjection,
    ::testing::Values(
        RefusedCase{"LongitudeBeyond180", "lonlat", "", {2, 200}, {45, 45},
                    "L'unité 2 (200 ; 45) est hors du domaine de validité du système 'WGS 84'."},
        RefusedCase{"LatitudeBeyond90", "lonlat", "", {2}, {-91}, "L'unité 1 (2 ; -91) est hors du domaine de validité du système 'WGS 84'."},
        RefusedCase{"NotANumber", "", "", {1, std::nan("")}, {1, 1}, "L'unité 2 a une coordonnée qui n'est pas un nombre fini."},
        RefusedCase{"TargetWithoutSource", "", "EPSG:2154", {1}, {1},
                    "Les coordonnées n'ont pas de système de coordonnées : elles ne peuvent pas être projetées en 'EPSG:2154'."},
        RefusedCase{"GeographicTarget", "lonlat", "EPSG:4326", {1}, {1},
                    "'EPSG:4326' n'est pas un système plan : les distances y seraient mesurées en degrés."},
        // Earth-centred X, Y, Z in metres: not planar, yet not in degrees either.
        RefusedCase{"GeocentricTarget", "lonlat", "EPSG:4978", {1}, {1},
                    "'EPSG:4978' n'est pas un système plan : c'est un repère géocentrique en trois dimensions."},
        RefusedCase{"VerticalTarget", "lonlat", "EPSG:5703", {1}, {1},
                    "'EPSG:5703' n'est pas un système plan : il ne donne pas X et Y sur un plan."},
        RefusedCase{"UnknownTarget", "lonlat", "EPSG:99999", {1}, {1}, "'EPSG:99999' n'est pas un système de coordonnées connu."},
        // A sphere PROJ takes for another body than the Earth: the systems by their names, not their WKT.
        RefusedCase{"NoTransformation", "lonlat", "+proj=eqc +R=3000000 +units=m", {1}, {1},
                    "Pas de transformation de 'WGS 84' vers 'projection Equirectangular' : aucune opération connue ne "
                    "relie ces deux systèmes."},
        // Longitudes and latitudes typed as a PROJ definition have no name either: they say what they are.
        RefusedCase{"NoTransformationFromUnnamedLongitudes", "+proj=longlat +R=3000000", "EPSG:2154", {1}, {1},
                    "Pas de transformation de 'longitude / latitude' vers 'RGF93 v1 / Lambert-93' : aucune opération "
                    "connue ne relie ces deux systèmes."}),
    CaseName());

}  // namespace
