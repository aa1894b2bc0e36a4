// Reading GIS layers into the loading windows' table: every format GDAL
// writes here, the points of lines and polygons, several layers, and files
// that cannot give units.

#include "CaseNames.h"
#include "ErrorTesting.h"
#include "GisTesting.h"

#include "gis/CoordinateSystem.h"
#include "gis/LayerReading.h"
#include "platform/NumberText.h"

#include <gmock/gmock.h>

#include <fstream>

namespace {

using ::testing::HasSubstr;

// The tests write small layers with GDAL into a scratch folder, read them back with ReadLayer, and
// check the resulting LayerTable. Its grid is addressed as Cell(column, row): row 0 holds the
// headers, column 0 the unit numbers, then come the attributes and, in the last two columns, the
// point's coordinates. Beside the grid the tests check the coordinate system, the counts of
// special geometries and the notes for the user. Files that cannot be read must give an error
// whose text is compared through ErrorOf. This layer of three cities is the fixture shared by
// several of the tests.
const FixtureLayer Cities = {
    "villes", "EPSG:4326", {"CODE", "POP"},
    {{"POINT (2.35 48.85)", {"Paris", "2100000"}},
     {"POINT (4.83 45.76)", {"Lyon", "520000"}},
     {"POINT (4.39 45.43)", {"Saint-Étienne", "170000"}}},
    wkbPoint};

/** One format: the driver that writes the fixture, and the file's extension. */
struct FormatCase {
    const char* name;
    const char* driver;
    const char* extension;
    const char* codeField;  // KML keeps a first text attribute as the placemark's name
};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, GivesAttributesAsUtf8ThenTheExactPointsAndTheLayersSystem)
{
    const FormatCase& format = GetParam();
    const ScratchFolder folder;
    const auto path = folder / (std::string("villes") + format.extension);
    WriteFixture(path, format.driver, {Cities});

    const LayerTable table = ReadLayer(path.string(), "");
    ASSERT_EQ(table.NbRows, 3);
    const TextTable& grid = table.Grid;
    // GML and KML add attributes of their own: ours are found by name.
    const auto columnOf = [&grid](const std::string& name) {
        // Starts at 1 because column 0 is the unit number; a missing name gives -1, which the
        // ASSERT_GT on the result catches before it is used as a column.
        for (int c = 1; c < grid.ColCount(); ++c)
            if (grid.Cell(c, 0) == name)
                return c;
        return -1;
    };
    EXPECT_EQ(grid.Cell(0, 0), "NUM");
    EXPECT_EQ(grid.Cell(0, 3), "3");
    EXPECT_EQ(grid.ColCount(), table.NbCols + 1);
    // The coordinates are counted from the end, as the number of attributes before them depends on
    // the driver.
    EXPECT_EQ(grid.Cell(table.NbCols - 1, 0), "X");
    EXPECT_EQ(grid.Cell(table.NbCols, 0), "Y");
    const int code = columnOf(format.codeField);
    ASSERT_GT(code, 0);
    // The accented name shows that the text comes through as UTF-8 whatever encoding the format
    // stores.
    EXPECT_EQ(grid.Cell(code, 3), "Saint-Étienne");
    // Compared as text, so a coordinate that came back with stray digits, such as
    // 4.8300000000000001, would fail.
    EXPECT_EQ(grid.Cell(table.NbCols - 1, 2), "4.83");
    EXPECT_EQ(grid.Cell(table.NbCols, 2), "45.76");
    EXPECT_TRUE(IsGeographic(table.CrsWkt));
    EXPECT_THAT(table.Notes(), HasSubstr("WGS 84"));
    EXPECT_EQ(table.SurfacePoints, 0);
}

TEST_P(EveryFormat, ALayerWrittenWithoutSystemHasNone)
{
    const FormatCase& format = GetParam();
    // Both drivers are left out because their formats define coordinates as WGS 84, so an empty
    // system cannot be expected of them.
    if (std::string(format.driver) == "KML" || std::string(format.driver) == "GeoJSON")
        GTEST_SKIP() << "without a system said, its points are longitudes and latitudes by definition";
    const ScratchFolder folder;
    const auto path = folder / (std::string("planar") + format.extension);
    // A GeoPackage records such a layer under its "undefined geographic" system.
    WriteFixture(path, format.driver, {{"planar", "", {"CODE"}, {{"POINT (650000 6860000)", {"A"}}}}});
    const LayerTable table = ReadLayer(path.string(), "");
    ASSERT_EQ(table.NbRows, 1);
    EXPECT_EQ(table.CrsWkt, "");
    EXPECT_THAT(table.Notes(), HasSubstr("pris comme des coordonnées planes"));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(FormatCase{"GeoPackage", "GPKG", ".gpkg", "CODE"},
                                           FormatCase{"GeoJSON", "GeoJSON", ".geojson", "CODE"},
                                           FormatCase{"Shapefile", "ESRI Shapefile", ".shp", "CODE"},
                                           FormatCase{"FlatGeobuf", "FlatGeobuf", ".fgb", "CODE"},
                                           FormatCase{"KML", "KML", ".kml", "Name"},
                                           FormatCase{"GML", "GML", ".gml", "CODE"}),
                         CaseName());

TEST(LayerReading, CsvGivesItsPointsFromLongitudeAndLatitudeInWgs84OrFromWktWithoutSystem)
{
    const ScratchFolder folder;
    // The stream is a temporary: it is destroyed at the end of the statement, which flushes and
    // closes the file before ReadLayer opens it.
    std::ofstream(folder / "lonlat.csv") << "code,pop,longitude,latitude\nParis,2100000,2.35,48.85\n"
                                            "Lyon,520000,4.83,45.76\n";
    const LayerTable lonLat = ReadLayer((folder / "lonlat.csv").string(), "");
    ASSERT_EQ(lonLat.NbRows, 2);
    // X is in column 5 because the four CSV columns, longitude and latitude included, stay as
    // attributes in columns 1 to 4.
    EXPECT_EQ(lonLat.Grid.Cell(5, 0), "X");
    EXPECT_EQ(lonLat.Grid.Cell(5, 2), "4.83");
    EXPECT_EQ(lonLat.Grid.Cell(1, 2), "Lyon");
    EXPECT_TRUE(IsGeographic(lonLat.CrsWkt));

    std::ofstream(folder / "wkt.csv") << "WKT,code\n\"POINT (650000 6860000)\",A\n\"POINT (700000 6500000)\",B\n";
    const LayerTable wkt = ReadLayer((folder / "wkt.csv").string(), "");
    ASSERT_EQ(wkt.NbRows, 2);
    // WKT and code fill columns 1 and 2, X column 3, so Y is column 4.
    EXPECT_EQ(wkt.Grid.Cell(4, 1), "6860000");
    EXPECT_EQ(wkt.CrsWkt, "");
    EXPECT_THAT(wkt.Notes(), HasSubstr("pris comme des coordonnées planes"));

    std::ofstream(folder / "plain.csv") << "code,pop\nA,1\n";
    // ErrorOf gives an empty optional when nothing is thrown; the empty string put in its place
    // fails the match.
    EXPECT_THAT(ErrorOf([&] { ReadLayer((folder / "plain.csv").string(), ""); }).value_or(""),
                HasSubstr("il faut une colonne WKT, ou des colonnes longitude et latitude"));
}

TEST(LayerReading, LinesAndPolygonsArePlacedOnTheirSurfaceAndFeaturesWithoutGeometryLeftOut)
{
    const ScratchFolder folder;
    const auto path = folder / "mixed.geojson";
    // A U-shaped polygon, whose centroid lies outside it, and a bent line.
    WriteFixture(path, "GeoJSON",
                 {{"mixed", "", {"CODE"},
                   {{"POINT (1 2)", {"point"}},
                    {"POLYGON ((0 0,30 0,30 30,20 30,20 10,10 10,10 30,0 30,0 0))", {"u"}},
                    {"LINESTRING (0 0,10 0,10 10)", {"line"}},
                    {"MULTIPOINT ((5 5))", {"one point"}},
                    {"", {"nothing"}}}}});
    const LayerTable table = ReadLayer(path.string(), "");
    // Five features give four rows, as the one without geometry becomes no unit.
    ASSERT_EQ(table.NbRows, 4);
    // The polygon and the line only: a MULTIPOINT of a single point counts as an ordinary point.
    EXPECT_EQ(table.SurfacePoints, 2);
    EXPECT_EQ(table.WithoutGeometry, 1);
    EXPECT_EQ(table.Grid.Cell(2, 1), "1");
    // Row 4 is the MULTIPOINT, here by its Y.
    EXPECT_EQ(table.Grid.Cell(3, 4), "5");

    // createFromWkt allocates the geometry and leaves it to the caller, hence the unique_ptr that
    // takes it over.
    OGRGeometry* u = nullptr;
    OGRGeometryFactory::createFromWkt("POLYGON ((0 0,30 0,30 30,20 30,20 10,10 10,10 30,0 30,0 0))", nullptr, &u);
    const std::unique_ptr<OGRGeometry> shape(u);
    OGRPoint placed(StrToFloat(table.Grid.Cell(2, 2)), StrToFloat(table.Grid.Cell(3, 2)));
    // Contains is false for a point on the boundary, so the unit must lie strictly inside. The
    // centroid would fail: it is at (15, 13.57), in the notch between x 10 and 20 above y 10.
    EXPECT_TRUE(shape->Contains(&placed)) << placed.getX() << " " << placed.getY();
    EXPECT_THAT(table.Notes(), HasSubstr("2 lignes, polygones ou groupes de points placés"));
    EXPECT_THAT(table.Notes(), HasSubstr("1 entités sans géométrie"));
}

TEST(LayerReading, RealAttributesAreWrittenWithTheUsersDecimalSeparatorAndReadBackExactly)
{
    const ScratchFolder folder;
    const auto path = folder / "reals.gpkg";
    // Needed before the driver is looked up, as nothing earlier in this test has started GDAL.
    StartGdal();
    {
        // The handle lives in a block of its own so that the dataset is closed, and the file
        // complete, before ReadLayer opens it.
        DatasetHandle dataset(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset->CreateLayer("reals", nullptr, wkbPoint, nullptr);
        OGRFieldDefn field("P", OFTReal);
        layer->CreateField(&field);
        OGRFeature feature(layer->GetLayerDefn());
        // The sum is 0.30000000000000004 as a double and not 0.3, so text cut to fewer than 17
        // significant digits would read back as another number.
        feature.SetField(0, 0.1 + 0.2);
        OGRPoint point(1.5, -2.25);
        feature.SetGeometry(&point);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    // A copy of the global format, put back at the end so that later tests see the original
    // separator. The checks between are EXPECT, so a failed comparison still reaches that line.
    const NumberFormat saved = TheNumberFormat();
    TheNumberFormat().DecimalSeparator = ',';
    const LayerTable table = ReadLayer(path.string(), "");
    // Must run while the comma is in force, because StrToFloat has to read the text in the format
    // it was written in.
    EXPECT_EQ(StrToFloat(table.Grid.Cell(1, 1)), 0.1 + 0.2);
    EXPECT_EQ(table.Grid.Cell(2, 1), "1,5");
    EXPECT_EQ(table.Grid.Cell(3, 1), "-2,25");
    TheNumberFormat() = saved;
}

TEST(LayerReading, AFileOfSeveralLayersListsThemAndReadsTheOneNamed)
{
    const ScratchFolder folder;
    const auto path = folder / "two.gpkg";
    FixtureLayer other = Cities;
    other.name = "autres";
    // One feature instead of three, so the row count tells which layer was read.
    other.features.resize(1);
    WriteFixture(path, "GPKG", {Cities, other});
    EXPECT_EQ(LayerNames(path.string()), (std::vector<std::string>{"villes", "autres"}));
    EXPECT_EQ(ReadLayer(path.string(), "autres").NbRows, 1);
    // An empty layer name is enough for a file of one layer, as in the other tests; with two it is
    // refused and the message lists the choices.
    EXPECT_EQ(ErrorOf([&] { ReadLayer(path.string(), ""); }),
              "Le fichier '" + path.string()
                  + "' contient plusieurs couches ('villes', 'autres') : il faut en choisir une.");
    EXPECT_EQ(ErrorOf([&] { ReadLayer(path.string(), "rien"); }),
              "Le fichier '" + path.string() + "' n'a pas de couche 'rien' (ses couches : 'villes', 'autres').");
}

TEST(LayerReading, AnAttributeNamedXKeepsItsNameAndTheGeometryGivesXGeomAndYGeom)
{
    const ScratchFolder folder;
    const auto path = folder / "x.geojson";
    WriteFixture(path, "GeoJSON", {{"x", "", {"X"}, {{"POINT (1 2)", {"own"}}}}});
    const LayerTable table = ReadLayer(path.string(), "");
    EXPECT_EQ(table.Grid.Cell(1, 0), "X");
    // Both names change although only X is taken, so the pair stays recognisable.
    EXPECT_EQ(table.Grid.Cell(2, 0), "X_GEOM");
    EXPECT_EQ(table.Grid.Cell(3, 0), "Y_GEOM");
    EXPECT_THAT(table.Notes(), HasSubstr("X_GEOM et Y_GEOM"));
}

TEST(LayerReading, TheGeometrysColumnsTakeANameNoAttributeHas)
{
    const ScratchFolder folder;
    const auto path = folder / "xgeom.geojson";
    WriteFixture(path, "GeoJSON", {{"x", "", {"X", "Y_GEOM", "X_GEOM2"}, {{"POINT (1 2)", {"own", "7", "8"}}}}});
    const LayerTable table = ReadLayer(path.string(), "");
    // The two names share one suffix and must both be free: X is taken, then Y_GEOM, then X_GEOM2,
    // which leaves 3 as the first number that suits both.
    EXPECT_EQ(table.Grid.Cell(4, 0), "X_GEOM3");
    EXPECT_EQ(table.Grid.Cell(5, 0), "Y_GEOM3");
    EXPECT_EQ(table.Grid.Cell(4, 1), "1");
    EXPECT_THAT(table.Notes(), HasSubstr("X_GEOM3 et Y_GEOM3"));
}

/** A file that cannot give units, and the message that says why. */
struct HostileCase {
    const char* name;
    // Called inside the test, once the scratch folder exists, so each case makes its own file
    // there.
    std::function<std::string(const ScratchFolder&)> write;  // returns the path to read
    std::string message;                                     // a part of it
};

// Keeps the first third of a valid GeoPackage, so the file starts as the format should but lacks
// most of its content. Bytes are copied in binary mode to avoid any newline translation.
std::string Truncated(const ScratchFolder& folder)
{
    const auto whole = folder / "whole.gpkg";
    WriteFixture(whole, "GPKG", {Cities});
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto path = folder / "truncated.gpkg";
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    return path.string();
}

/** A GeoJSON file of one point, written as the text gives its coordinates (WGS 84 by the format). */
std::string OnePoint(const ScratchFolder& folder, const std::string& coordinates)
{
    // The coordinates go into the JSON unquoted and unchecked, so a case can give a number no
    // double holds. 1e300 is still finite and is refused for its range, while 1e999 overflows the
    // limit of about 1.8e308 and is refused as not finite.
    const auto path = folder / "point.geojson";
    std::ofstream(path) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"CODE":"A"},)"
                        << R"("geometry":{"type":"Point","coordinates":[)" << coordinates << "]}}]}";
    return path.string();
}

const HostileCase HostileCases[] = {
    {"EmptyLayer",
     [](const ScratchFolder& folder) {
         WriteFixture(folder / "empty.gpkg", "GPKG", {{"vide", "EPSG:4326", {"CODE"}, {}, wkbPoint}});
         return (folder / "empty.gpkg").string();
     },
     "La couche 'vide' ne contient aucune géométrie : aucune unité ne peut y être placée."},
    {"TruncatedGeoPackage", Truncated, "' n'est pas une couche SIG lisible"},
    {"ShapefileWithoutDbf",
     [](const ScratchFolder& folder) {
         WriteFixture(folder / "villes.shp", "ESRI Shapefile", {Cities});
         // A shapefile is a set of files side by side; removing the .dbf leaves the geometry
         // without its attributes.
         std::filesystem::remove(folder / "villes.dbf");
         return (folder / "villes.shp").string();
     },
     "Il manque le fichier 'villes.dbf' des attributs de la couche '"},
    {"HugeLongitude", [](const ScratchFolder& folder) { return OnePoint(folder, "1e300,45"); },
     "L'unité 1 (1E300 ; 45) est hors du domaine de validité du système 'WGS 84'."},
    {"InfiniteCoordinate", [](const ScratchFolder& folder) { return OnePoint(folder, "1e999,45"); },
     "L'unité 1 a une coordonnée qui n'est pas un nombre fini."},
    {"ProjectedOutOfRange",
     [](const ScratchFolder& folder) {
         // The first point is valid and the second is not, so the message has to name unit 2 and
         // show that units are numbered from 1.
         WriteFixture(folder / "far.gpkg", "GPKG",
                      {{"far", "EPSG:2154", {"CODE"}, {{"POINT (650000 6860000)", {"A"}}, {"POINT (1e30 0)", {"B"}}},
                        wkbPoint}});
         return (folder / "far.gpkg").string();
     },
     "L'unité 2 (1E30 ; 0) est hors du domaine de validité du système 'RGF93 v1 / Lambert-93'."},
    {"NotGis",
     [](const ScratchFolder& folder) {
         // The length counts the three control bytes and the nine characters after them; the space
         // ends the last hexadecimal escape.
         std::ofstream(folder / "text.bin", std::ios::binary) << std::string("\x01\x02\x03 no layer", 12);
         return (folder / "text.bin").string();
     },
     "' n'est pas une couche SIG lisible"},
};

class HostileLayer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileLayer, IsRefusedWithAClearMessage)
{
    const ScratchFolder folder;
    const std::string path = GetParam().write(folder);
    // The substitute text makes a file read without error fail the match with a readable reason.
    // Only a part of the message is compared, as some messages contain the scratch folder's path.
    EXPECT_THAT(ErrorOf([&] { ReadLayer(path, ""); }).value_or("(no error)"), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Files, HostileLayer, ::testing::ValuesIn(HostileCases), CaseName());

}  // namespace
