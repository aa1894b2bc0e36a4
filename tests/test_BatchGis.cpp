// gravicarte-batch in the GIS world: a layer or a table of longitudes and
// latitudes in, the system in force in the dump, GIS layers and GeoTIFF out.

#include "GisTesting.h"

#include "batch/BatchDriver.h"
#include "carto/BaseMapLayer.h"
#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include <QImage>
#include <QStringList>
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace {

using ::testing::HasSubstr;

// Tab-separated rows with Windows line ends, longitude before latitude. The five towns give the
// four links that the first test expects.
const char* const LonLatTable = "CODE\tLON\tLAT\tPOP\r\nParis\t2.3522\t48.8566\t2100000\r\nLyon\t4.8357\t45.764\t520000\r\n"
                                "Marseille\t5.3698\t43.2965\t870000\r\nToulouse\t1.4442\t43.6047\t490000\r\n"
                                "Dijon\t5.0415\t47.322\t160000\r\n";

// Each test gets a fresh fixture object, so a folder and an error text of its own. Files made by
// one Run stay in the folder for the next Run of the same test.
class BatchGis : public ::testing::Test {
protected:
    // Gives back the status of RunBatch: in these tests 0 for a completed run, 1 for one that
    // fails on its data and 2 for options that do not go together. The normal output is dropped,
    // and err holds the messages of the latest run only, so check it before calling Run again.
    int Run(const QStringList& arguments)
    {
        // Several tests call Run more than once in one process. These resets keep a run from
        // starting with the study or the import choices of the one before.
        ResetStudy();
        InitCartoModule();
        ResetImportState();
        // The table writes its numbers with a point, as in 48.8566, and the expected messages and
        // dumps follow the same format.
        TheNumberFormat().DecimalSeparator = '.';
        std::ostringstream out, errors;
        // The program name comes first, as in argv, so the test's own arguments start at index 1.
        const int status = RunBatch(QStringList{"gravicarte-batch"} + arguments, out, errors);
        err = errors.str();
        return status;
    }
    QString In(const std::string& name) const { return QString::fromStdString((folder / name).string()); }
    // A file that cannot be opened reads as an empty string, so a missing dump shows up as a
    // failed HasSubstr.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(folder / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    ScratchFolder folder;
    std::string err;
};

TEST_F(BatchGis, ALonLatTableIsProjectedAndItsResultsWrittenInTheSystemInForce)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before Run
    // opens the file.
    std::ofstream(folder / "lonlat.txt") << LonLatTable;
    // ASSERT rather than EXPECT, because everything below reads the files this run writes.
    ASSERT_EQ(Run({"--crs", "lonlat", "--project", "EPSG:2154", "--code", "CODE", "--x", "LON", "--y", "LAT", "--p",
                   "POP", "--model", "--layers", "reilly,links", "--dump", In("d.json"), "--export-gis",
                   In("r.gpkg"), "--export-raster", In("r.tif"), In("lonlat.txt")}),
              0)
        << err;
    const std::string dump = Read("d.json");
    // The dump is JSON, so the quotes inside the WKT are escaped. In the raw string the
    // backslashes are literal characters to be found.
    EXPECT_THAT(dump, HasSubstr(R"("CRS": "PROJCRS[\"RGF93 v1 / Lambert-93\")"));
    // Paris in Lambert-93, about 652 km east.
    EXPECT_THAT(dump, HasSubstr(R"("code": "Paris", "x": 6524)"));

    const DatasetHandle layers = OpenWritten(folder / "r.gpkg");
    ASSERT_TRUE(layers);
    // One layer more than the two named in --layers; the potential test likewise finds two for
    // one.
    EXPECT_EQ(layers->GetLayerCount(), 3);
    EXPECT_EQ(layers->GetLayerByName("liens")->GetFeatureCount(), 4);
    const DatasetHandle raster = OpenWritten(folder / "r.tif", GDAL_OF_RASTER);
    ASSERT_TRUE(raster);
    // IsSame compares the systems themselves. Comparing WKT texts would be brittle, since a
    // GeoTIFF stores the system as keys and GDAL rebuilds the text on reading.
    EXPECT_TRUE(raster->GetSpatialRef()->IsSame(ReferenceOfText("EPSG:2154").get()));
}

TEST_F(BatchGis, ThePotentialGoesOutAsItsBandsAndItsValues)
{
    std::ofstream(folder / "lonlat.txt") << LonLatTable;
    ASSERT_EQ(Run({"--crs", "lonlat", "--x", "LON", "--y", "LAT", "--p", "POP", "--layers", "potential",
                   "--classes", "4", "--class-method", "quantile", "--export-gis", In("p.gpkg"), "--export-raster",
                   In("p.tif"), In("lonlat.txt")}),
              0)
        << err;
    const DatasetHandle layers = OpenWritten(folder / "p.gpkg");
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->GetLayerCount(), 2);
    // The dataset owns the layer, so this pointer is valid only while the handle lives.
    OGRLayer* bands = layers->GetLayerByName("potentiel");
    ASSERT_NE(bands, nullptr);
    // One feature per class: --classes 4 gives four bands.
    EXPECT_EQ(bands->GetFeatureCount(), 4);
    const DatasetHandle raster = OpenWritten(folder / "p.tif", GDAL_OF_RASTER);
    ASSERT_TRUE(raster);
    // The raster holds the potential as doubles, not class numbers or colours.
    EXPECT_EQ(raster->GetRasterBand(1)->GetRasterDataType(), GDT_Float64);
}

TEST_F(BatchGis, ALayerOfAFileOfSeveralIsNamedWithLayer)
{
    FixtureLayer points{"villes", "EPSG:2154", {"CODE", "POP"},
                        {{"POINT (652000 6862000)", {"Paris", "2100000"}}, {"POINT (842000 6519000)", {"Lyon", "520000"}}},
                        wkbPoint};
    // A second layer is all it takes to make the choice ambiguous; its content is never imported.
    FixtureLayer other{"autre", "", {"CODE"}, {{"POINT (0 0)", {"x"}}}, wkbPoint};
    WriteFixture(folder / "deux.gpkg", "GPKG", {points, other});
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", In("deux.gpkg")}), 1);
    EXPECT_THAT(err, HasSubstr("contient plusieurs couches ('villes', 'autre') : il faut en choisir une."));
    EXPECT_EQ(Run({"--layer", "rien", In("deux.gpkg")}), 1);
    EXPECT_THAT(err, HasSubstr("has no layer named \"rien\""));
    // The layer has no X or Y field: these names stand for the coordinates of its points. Without
    // --code the units are numbered, so Lyon, the second feature, has code "2". Neither --crs nor
    // --project is given, so Lambert-93 comes from the layer itself.
    ASSERT_EQ(Run({"--layer", "villes", "--x", "X", "--y", "Y", "--p", "POP", "--dump", In("d.json"), In("deux.gpkg")}), 0)
        << err;
    EXPECT_THAT(Read("d.json"), HasSubstr(R"("code": "2", "x": 842000, "y": 6519000)"));
    EXPECT_THAT(Read("d.json"), HasSubstr("Lambert-93"));
}

TEST_F(BatchGis, RefusesWhatCannotBeDone)
{
    std::ofstream(folder / "lonlat.txt") << LonLatTable;
    WriteFixture(folder / "one.geojson", "GeoJSON", {{"one", "", {"CODE"}, {{"POINT (1 2)", {"A"}}}, wkbPoint}});
    // A conflict between options gives 2, whereas the failures below, found while carrying out the
    // run, give 1.
    EXPECT_EQ(Run({"--crs", "lonlat", In("one.geojson")}), 2);
    EXPECT_THAT(err, HasSubstr("--crs is for text tables"));
    EXPECT_EQ(Run({"--crs", "EPSG:99999", "--x", "LON", "--y", "LAT", In("lonlat.txt")}), 1);
    EXPECT_THAT(err, HasSubstr("'EPSG:99999' n'est pas un système de coordonnées connu."));
    EXPECT_EQ(Run({"--x", "LON", "--y", "LAT", "--export-raster", In("r.tif"), In("lonlat.txt")}), 1);
    EXPECT_THAT(err, HasSubstr("no influence areas"));
    // The refusal must come before the output is created, so that no empty or partial raster is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "r.tif"));
}

}  // namespace

namespace {

TEST_F(BatchGis, ABaseMapIsChosenAndItsBoxCheckedOrTheRunFails)
{
    std::ofstream(folder / "lonlat.txt") << LonLatTable;
    // The line follows latitude 46 from 1 W to 8 E. The towns lie between 1.4 and 5.4 E and
    // between 43.3 and 48.9 N, so it crosses the whole map.
    FixtureLayer coast{"cote", "EPSG:4326", {}, {{"LINESTRING(-1 46, 8 46)", {}}}};
    WriteFixture(folder / "fond.gpkg", "GPKG", {coast});
    // Shared by all the runs, so that the first two pictures can differ only through --basemap.
    const QStringList map = {"--crs", "lonlat", "--x", "LON", "--y", "LAT", "--layers", ""};

    ASSERT_EQ(Run(map + QStringList{"--out", In("plain.png"), In("lonlat.txt")}), 0) << err;
    ASSERT_EQ(Run(map + QStringList{"--basemap", In("fond.gpkg"), "--out", In("base.png"), In("lonlat.txt")}), 0)
        << err;
    const QImage plain(In("plain.png")), base(In("base.png"));
    // Equal sizes are needed before comparing, because the loops read both pictures at the same
    // coordinates.
    ASSERT_EQ(plain.size(), base.size());
    int outline = 0;
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            if (base.pixel(x, y) != plain.pixel(x, y)) {
                // Any pixel that changed must have exactly the base map's colour: the outline may
                // not move, blend with or recolour anything else.
                ASSERT_EQ(base.pixel(x, y), BaseMapColor);
                ++outline;
            }
    EXPECT_GT(outline, 100);  // the parallel across the map

    std::ofstream(folder / "points.geojson")
        << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[2,46]}}]})";
    EXPECT_EQ(Run(map + QStringList{"--basemap", In("points.geojson"), "--out", In("no.png"), In("lonlat.txt")}), 1);
    EXPECT_THAT(err, HasSubstr("ni ligne ni polygone"));
    EXPECT_FALSE(std::filesystem::exists(folder / "no.png"));

    // A base map of the other side of the world draws nothing on the map: the run says so.
    FixtureLayer elsewhere{"ailleurs", "EPSG:4326", {}, {{"LINESTRING(150 -30, 160 -30)", {}}}};
    WriteFixture(folder / "ailleurs.gpkg", "GPKG", {elsewhere});
    EXPECT_EQ(Run(map + QStringList{"--basemap", In("ailleurs.gpkg"), "--out", In("off.png"), In("lonlat.txt")}), 1);
    EXPECT_THAT(err, HasSubstr("ne rencontre pas la carte : son étendue ne rencontre pas celle des unités."));
    EXPECT_FALSE(std::filesystem::exists(folder / "off.png"));
}

}  // namespace
