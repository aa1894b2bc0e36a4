// The base map on the real main window: "Carte" > "Fond de carte..."
// chooses a layer of lines or polygons, the box "Fond de carte" draws its
// outlines over the influence areas and under the symbols, clipped to the
// map, reprojected to the study's system; hostile files change nothing.

#include "CaseNames.h"
#include "GisTesting.h"
#include "MainWindowTesting.h"

#include "carto/BaseMapLayer.h"
#include "carto/MapPainting.h"
#include "gis/CoordinateSystem.h"
#include "main/mdimap.h"

#include <QCheckBox>
#include <QXmlStreamReader>
#include <gmock/gmock.h>

#include <cmath>
#include <map>

namespace {

using ::testing::HasSubstr;

class BaseMapWindow : public LoadingThroughTheWindow {
protected:
    /** Writes a GeoPackage of one layer of these geometries, in the system ("" for none). */
    std::string Layer(const std::string& name, const std::string& crs, const std::vector<std::string>& wkts,
                      OGRwkbGeometryType type = wkbUnknown)
    {
        FixtureLayer layer{"fond", crs, {}, {}, type};
        for (const std::string& wkt : wkts)
            layer.features.push_back({wkt, {}});
        const std::filesystem::path path = files / name;
        WriteFixture(path, "GPKG", {layer});
        return path.string();
    }

    /** The map "Tracer" draws, the same random tint each time. */
    QImage Traced()
    {
        Study& study = TheStudy();
        if (!study.ColorsMade)
            DrawColors(study);
        const RandomSource before = study.Random;
        Trigger(Menu::Tracer);
        study.Random = before;
        return driver.MapWindows().back()->Picture().convertToFormat(QImage::Format_RGB32);
    }

    /** The map with the base map's box checked, and the same map without it. */
    std::pair<QImage, QImage> WithAndWithout()
    {
        QCheckBox& box = driver.Find(Panel::Cart_fond);
        box.setChecked(true);
        QImage with = Traced();
        box.setChecked(false);
        QImage without = Traced();
        return {with, without};
    }

    static QPoint PixelOf(double x, double y) { return *WorldToPixel(TheMapFrame(), x, y); }

    /** Whether a pixel of the base map's colour lies within one pixel of the point. */
    static bool OutlineNear(const QImage& image, QPoint at)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixelColor(at + QPoint(dx, dy)).rgb() == BaseMapColor)
                    return true;
        return false;
    }

    ScratchFolder files;
};

std::filesystem::path SourceFile(const char* path)
{
    return std::filesystem::path(GRAVICARTE_SOURCE_DIR) / path;
}

TEST_F(BaseMapWindow, OutlinesLieOnTheEdgesOverTheAreasUnderTheSymbolsAndWithinTheMap)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::Cart_aires1);
    // A square inside the map; a line through unit B (10, 5) that runs out
    // of the map at both ends, across the legend strip below it.
    driver.ChooseBaseMap(Layer("planar.gpkg", "", {"POLYGON((2 2, 18 2, 18 18, 2 18, 2 2))",
                                                   "LINESTRING(10 -40, 10 40)"}));
    ASSERT_TRUE(messages.empty()) << messages.front();
    const auto [with, without] = WithAndWithout();

    for (const auto& [x, y] : {std::pair{10.0, 2.0}, {18.0, 10.0}, {12.0, 18.0}, {2.0, 7.0}, {10.0, 14.0}})
        EXPECT_EQ(with.pixel(PixelOf(x, y)), BaseMapColor) << x << " " << y;
    // Inside the square the Reilly cells are untouched; unit B's circle covers the line.
    for (const auto& [x, y] : {std::pair{6.0, 12.0}, {14.0, 15.0}, {10.0, 5.0}})
        EXPECT_EQ(with.pixel(PixelOf(x, y)), without.pixel(PixelOf(x, y))) << x << " " << y;
    EXPECT_EQ(with.pixel(PixelOf(10, 5)), MapColor::Red);

    // Every changed pixel is an outline's, inside the map rectangle.
    const QRect map = MapRect(TheMapFrame());
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ASSERT_EQ(with.pixel(x, y), BaseMapColor) << x << " " << y;
                ASSERT_TRUE(map.contains(x, y)) << x << " " << y;
            }
}

TEST_F(BaseMapWindow, InSvgTheBaseMapIsAGroupOfItsOwnBetweenTheAreasAndTheSymbols)
{
    ChooseCoordinatesAndMasses();
    Click(Panel::Cart_aires1);
    driver.ChooseBaseMap(Layer("lines.gpkg", "", {"LINESTRING(2 2, 18 2, 18 18)", "LINESTRING(2 5, 5 2)"}));
    driver.Find(Panel::Cart_fond).setChecked(true);
    Traced();
    const MapRecording& recording = *driver.MapWindows().back()->Recording();

    QXmlStreamReader reader(SvgDocument(recording));
    std::vector<std::string> groups;
    std::vector<std::string> drawn;  // the elements of the base map's group
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == u"g" && reader.attributes().hasAttribute("id"))
            groups.push_back(reader.attributes().value("id").toString().toStdString());
        else if (!groups.empty() && groups.back() == "fond" && reader.name() != u"g")
            drawn.push_back(reader.name().toString().toStdString());
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(groups, (std::vector<std::string>{"aires-reilly", "fond", "taille-des-centres"}));
    EXPECT_EQ(std::ranges::count(drawn, "polyline") + std::ranges::count(drawn, "path"), 2)
        << ::testing::PrintToString(drawn);  // one element per line, its segments chained
}

TEST_F(BaseMapWindow, ALonLatLayerIsProjectedToTheStudysSystem)
{
    // Places in longitude and latitude, which the program projects to an
    // azimuthal equidistant system centred on them.
    std::string table = "CODE\tX\tY\tP\r\n";
    for (const auto& [code, lon, lat] : {std::tuple{"Paris", 2.35, 48.86}, {"Lyon", 4.84, 45.76},
                                          {"Marseille", 5.37, 43.30}, {"Nantes", -1.55, 47.22}})
        table += std::string(code) + "\t" + FloatToStr(lon) + "\t" + FloatToStr(lat) + "\t100\r\n";
    const QString path = InFolder("lonlat.txt");
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << table;
    driver.Load(QFile::encodeName(path).toStdString(), {.crs = "lonlat"});
    ASSERT_TRUE(driver.Confirm());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    ASSERT_TRUE(IsGeographic(TheStudy().CrsOfTable) && !IsGeographic(TheStudy().CrsInForce));

    const char* const square = "POLYGON((0 44, 4 44, 4 47.5, 0 47.5, 0 44))";
    driver.ChooseBaseMap(Layer("lonlat.gpkg", "EPSG:4326", {square}));
    ASSERT_TRUE(messages.empty()) << messages.front();
    const QImage with = WithAndWithout().first;

    // Where GDAL itself puts the corners and the middles of the edges.
    const auto lonLat = ReferenceOfText("EPSG:4326");
    OGRSpatialReference inForce;
    inForce.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    inForce.importFromWkt(TheStudy().CrsInForce.c_str());
    const TransformationHandle toStudy(OGRCreateCoordinateTransformation(lonLat.get(), &inForce));
    ASSERT_TRUE(toStudy);
    const double corners[][2] = {{0, 44}, {4, 44}, {4, 47.5}, {0, 47.5}};
    for (int c = 0; c < 4; ++c) {
        double x[] = {corners[c][0], (corners[c][0] + corners[(c + 1) % 4][0]) / 2};
        double y[] = {corners[c][1], (corners[c][1] + corners[(c + 1) % 4][1]) / 2};
        ASSERT_TRUE(toStudy->Transform(2, x, y));
        EXPECT_EQ(with.pixel(PixelOf(x[0], y[0])), BaseMapColor) << "corner " << c;
        // An edge is drawn straight between its projected corners: near the projected middle.
        double cornerX[] = {corners[(c + 1) % 4][0]}, cornerY[] = {corners[(c + 1) % 4][1]};
        ASSERT_TRUE(toStudy->Transform(1, cornerX, cornerY));
        const QPoint middle = (PixelOf(x[0], y[0]) + PixelOf(cornerX[0], cornerY[0])) / 2;
        EXPECT_TRUE(OutlineNear(with, middle)) << "edge " << c;
    }
    // Degrees taken as metres would have drawn the square on the map's centre.
    const QPoint centre = PixelOf(2, 45.75);
    EXPECT_NE(with.pixel(centre), BaseMapColor);
}

TEST_F(BaseMapWindow, TheBoxWaitsForALayerWhichIsKeptUntilAnotherIsChosen)
{
    ChooseCoordinatesAndMasses();
    QCheckBox& box = driver.Find(Panel::Cart_fond);
    EXPECT_FALSE(box.isEnabled());
    EXPECT_FALSE(window->ChosenLayers().Base);

    const std::string first = Layer("first.gpkg", "", {"LINESTRING(0 0, 20 20)"});
    driver.ChooseBaseMap(first);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_FALSE(box.isChecked());
    box.setChecked(true);
    EXPECT_TRUE(window->ChosenLayers().Base);

    // A new table keeps the base map.
    ConfirmTable(Places());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    EXPECT_EQ(TheStudy().Base.Path, first);
    EXPECT_EQ(Traced().pixel(PixelOf(10, 10)), BaseMapColor);

    const std::string second = Layer("second.gpkg", "", {"MULTILINESTRING((0 20, 20 0))"});
    driver.ChooseBaseMap(second);
    EXPECT_EQ(TheStudy().Base.Path, second);
    const QImage drawn = Traced();
    EXPECT_EQ(drawn.pixel(PixelOf(15, 5)), BaseMapColor);
    EXPECT_NE(drawn.pixel(PixelOf(15, 15)), BaseMapColor);
}

TEST_F(BaseMapWindow, AFileThatCannotServeIsRefusedWithAMessageAndChangesNothing)
{
    ChooseCoordinatesAndMasses();
    const std::string good = Layer("good.gpkg", "", {"POLYGON((2 2, 18 2, 18 18, 2 2))"});
    driver.ChooseBaseMap(good);
    ASSERT_TRUE(messages.empty()) << messages.front();
    const BaseMap kept = TheStudy().Base;

    const std::filesystem::path text = files / "notes.gpkg";
    std::ofstream(text) << "not a GIS layer\n";
    const struct {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"not a layer", text.string(), "n'est pas une couche SIG lisible"},
        {"points only", Layer("points.gpkg", "", {"POINT(1 1)", "MULTIPOINT((2 2),(3 3))"}), "ni ligne ni polygone"},
        {"no geometry", Layer("none.gpkg", "", {"", ""}, wkbNone), "ni ligne ni polygone"},
        {"missing", (files / "absent.geojson").string(), "absent.geojson"},
    };
    for (const auto& c : cases) {
        messages.clear();
        driver.ChooseBaseMap(c.path);
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_THAT(messages.front(), HasSubstr(c.says)) << c.name;
        EXPECT_EQ(TheStudy().Base.Path, good) << c.name;
        EXPECT_EQ(TheStudy().Base.X, kept.X) << c.name;
        EXPECT_TRUE(driver.Find(Panel::Cart_fond).isEnabled()) << c.name;
    }
}

TEST_F(BaseMapWindow, WhereOneSideHasNoSystemThePointsAreTakenAsTheyAre)
{
    const struct {
        const char* name;
        const char* tableSystem;  // "" projetées
        const char* layerSystem;  // "" none
    } cases[] = {
        // A layer without a system is in the study's own units, as a layer loaded as a table is.
        {"layer without a system over a projected study", "lonlat", ""},
        // Longitudes and latitudes over a table of planar X and Y: degrees taken as the table's units.
        {"lon/lat layer over a study without a system", "", "EPSG:4326"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.CloseMapWindows();
        const QString path = InFolder("places.txt");
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary)
            << "CODE\tX\tY\tP\r\nA\t0\t40\t10\r\nB\t4\t48\t20\r\nC\t8\t44\t30\r\n";
        driver.Load(QFile::encodeName(path).toStdString(), {.crs = c.tableSystem});
        ASSERT_TRUE(driver.Confirm());
        Pick(Panel::SelectX, X);
        Pick(Panel::SelectY, Y);
        const MapFrame& frame = TheMapFrame();
        const double middleX = (frame.Xmin + frame.Xmax) / 2, middleY = (frame.Ymin + frame.Ymax) / 2;
        const double spanX = frame.Xmax - frame.Xmin;
        const std::string line = "LINESTRING(" + FloatToStr(middleX - spanX / 4) + " " + FloatToStr(middleY) + ", "
                                 + FloatToStr(middleX + spanX / 4) + " " + FloatToStr(middleY) + ")";
        driver.ChooseBaseMap(Layer(std::string(c.layerSystem).empty() ? "none.gpkg" : "lonlat.gpkg", c.layerSystem, {line}));
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(TheStudy().Base.MapX, TheStudy().Base.X);
        EXPECT_EQ(TheStudy().Base.MapY, TheStudy().Base.Y);
        const QImage with = WithAndWithout().first;
        for (const double x : {middleX - spanX / 5, middleX + spanX / 5})
            EXPECT_EQ(with.pixel(PixelOf(x, middleY)), BaseMapColor) << x;
    }
}

TEST_F(BaseMapWindow, AMapWhoseBaseMapLiesWhollyOffItSaysWhy)
{
    const struct {
        const char* name;
        const char* tableSystem;  // "" projetées
        const char* layerSystem;  // "" none
        const char* line;
        const char* says;  // after the file's name
    } cases[] = {
        // Lambert-93 metres loaded as "projetées": the degrees of France lie 6,000 km off, in their units.
        {"lon/lat layer over a table without a system", "", "EPSG:4326", "LINESTRING(-1.5 43.3, 2.35 48.86, 7.75 48.58)",
         "ne rencontre pas la carte : il est en 'WGS 84' mais les X et Y du tableau n'ont pas de système de "
         "coordonnées ; ses points sont pris tels quels, dans les unités du tableau."},
        {"layer without a system over a projected study", "EPSG:2154", "", "LINESTRING(0 0, 1 1)",
         "ne rencontre pas la carte : il n'a pas de système de coordonnées ; ses points sont pris tels quels, dans "
         "le système 'RGF93 v1 / Lambert-93'."},
        {"planar layer beside the units", "", "", "LINESTRING(0 0, 1000 1000)",
         "ne rencontre pas la carte : son étendue ne rencontre pas celle des unités."},
        {"layer of points that no projection places", "EPSG:2154", "EPSG:4326", "LINESTRING(2 95, 3 95)",
         "ne rencontre pas la carte : aucun de ses points ne se projette en 'RGF93 v1 / Lambert-93'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.CloseMapWindows();
        const QString path = InFolder("lambert.txt");
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary)
            << "CODE\tX\tY\tP\r\nPARIS\t652000\t6862000\t10\r\nLYON\t842000\t6519000\t20\r\n"
               "NANTES\t355000\t6689000\t30\r\n";
        driver.Load(QFile::encodeName(path).toStdString(), {.crs = c.tableSystem});
        ASSERT_TRUE(driver.Confirm());
        Pick(Panel::SelectX, X);
        Pick(Panel::SelectY, Y);
        ASSERT_TRUE(messages.empty()) << messages.front();

        const std::string layer = Layer(std::string(c.layerSystem).empty() ? "none.gpkg" : "lonlat.gpkg",
                                        c.layerSystem, {c.line});
        // Chosen, as the frame may still change before a map is drawn.
        driver.ChooseBaseMap(layer);
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(driver.Find(Panel::Cart_fond).isEnabled());

        // The map is drawn, without a line of the base map, and says why.
        const auto [with, without] = WithAndWithout();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front(), "Le fond de carte '" + layer + "' " + c.says);
        EXPECT_FALSE(with.isNull());
        EXPECT_EQ(with, without);
        messages.clear();
    }
}

TEST_F(BaseMapWindow, ABaseMapThatCannotBeProjectedStopsOnlyTheMapsThatDrawIt)
{
    driver.ChooseBaseMap(Layer("lonlat.gpkg", "EPSG:4326", {"LINESTRING(0 0, 20 20)"}));
    ASSERT_TRUE(messages.empty()) << messages.front();
    // A sphere PROJ takes for another body than the Earth: no transformation from WGS 84.
    const QString path = InFolder("elsewhere.txt");
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary)
        << "CODE\tX\tY\tP\r\nA\t0\t0\t10\r\nB\t1000\t500\t20\r\nC\t2000\t2000\t30\r\n";
    driver.Load(QFile::encodeName(path).toStdString(), {.crs = "+proj=eqc +R=3000000 +units=m"});
    ASSERT_TRUE(driver.Confirm());
    Pick(Panel::SelectX, X);
    Pick(Panel::SelectY, Y);
    ASSERT_TRUE(messages.empty()) << messages.front();

    QCheckBox& box = driver.Find(Panel::Cart_fond);
    box.setChecked(false);
    Trigger(Menu::Tracer);
    EXPECT_TRUE(messages.empty()) << messages.front();
    Tmap* const drawn = driver.MapWindows().back();
    EXPECT_FALSE(drawn->Picture().isNull());
    drawn->Redraw();  // as the dock's sliders do

    box.setChecked(true);
    Trigger(Menu::Tracer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "Pas de transformation de 'WGS 84' vers 'projection Equirectangular' : aucune "
                                "opération connue ne relie ces deux systèmes.");
    EXPECT_TRUE(driver.MapWindows().back()->Picture().isNull());
}

// The cities of data/france-200.txt have X and Y that are their longitudes
// and latitudes to the hundredth of a degree times 76,627.6 m and 110,574 m:
// an equirectangular grid, which this definition reproduces to the metre.
const char* const France200System = "+proj=eqc +lat_ts=46.13205 +ellps=WGS84 +to_meter=1.006742";

struct DepartementsCase {
    const char* name;
    const char* projection;  // "Calcul en"
};

class DepartementsOfFrance : public BaseMapWindow, public testing::WithParamInterface<DepartementsCase> {
protected:
    /** A département's code and the range of the base map's lines its rings are, in the order of the file. */
    struct Departement {
        std::string code;
        std::size_t firstLine = 0, endLine = 0;
    };

    static std::vector<Departement> Departements(const std::filesystem::path& path)
    {
        std::vector<Departement> departements;
        const DatasetHandle dataset = OpenWritten(path);
        EXPECT_TRUE(dataset) << path;
        if (!dataset)
            return departements;
        std::size_t line = 0;
        for (const auto& feature : *dataset->GetLayer(0)) {
            const OGRGeometry& geometry = *feature->GetGeometryRef();
            std::size_t rings = 0;
            const auto addRings = [&](const OGRPolygon& polygon) { rings += 1 + polygon.getNumInteriorRings(); };
            if (wkbFlatten(geometry.getGeometryType()) == wkbPolygon)
                addRings(*geometry.toPolygon());
            else
                for (const OGRPolygon* part : *geometry.toMultiPolygon())
                    addRings(*part);
            departements.push_back({feature->GetFieldAsString("code"), line, line + rings});
            line += rings;
        }
        return departements;
    }

    /** 0 when the point lies inside the département's rings (even-odd), else its distance to their outline. */
    static double DistanceOutside(const BaseMap& base, const Departement& departement, double x, double y)
    {
        bool inside = false;
        double nearest = INFINITY;
        for (std::size_t line = departement.firstLine; line < departement.endLine; ++line)
            for (std::size_t i = base.LineStarts[line] + 1; i < base.LineStarts[line + 1]; ++i) {
                const double x1 = base.MapX[i - 1], y1 = base.MapY[i - 1], x2 = base.MapX[i], y2 = base.MapY[i];
                if ((y1 > y) != (y2 > y) && x < x1 + (y - y1) * (x2 - x1) / (y2 - y1))
                    inside = !inside;
                const double dx = x2 - x1, dy = y2 - y1, length = dx * dx + dy * dy;
                const double t = length > 0 ? std::clamp(((x - x1) * dx + (y - y1) * dy) / length, 0.0, 1.0) : 0.0;
                nearest = std::min(nearest, std::hypot(x1 + t * dx - x, y1 + t * dy - y));
            }
        return inside ? 0.0 : nearest;
    }
};

TEST_P(DepartementsOfFrance, EachCityLiesInItsDepartement)
{
    driver.Load(SourceFile("data/france-200.txt").string(),
                {.crs = France200System, .projection = GetParam().projection});
    ASSERT_TRUE(driver.Confirm());
    const int code = 0, x = 2, y = 3;  // CODE, NOM, X, Y, POP
    Pick(Panel::Selectcode, code);
    Pick(Panel::SelectX, x);
    Pick(Panel::SelectY, y);
    const std::filesystem::path layer = SourceFile("tests/data/departements.geojson");
    driver.ChooseBaseMap(layer.string());
    ASSERT_TRUE(messages.empty()) << messages.front();

    const Study& study = TheStudy();
    const BaseMap& base = study.Base;
    ASSERT_FALSE(study.CrsInForce.empty());
    ASSERT_EQ(base.MapCrsWkt, study.CrsInForce);
    std::map<std::string, Departement> departements;
    std::size_t lines = 0;
    for (const Departement& departement : Departements(layer)) {
        departements[departement.code] = departement;
        lines = departement.endLine;
    }
    ASSERT_EQ(departements.size(), 96u);
    ASSERT_EQ(lines, base.LineCount());

    // Each city's département; the table rounds places to about 600 m and
    // the outlines, drawn for a scale of 1:10,000,000 and simplified to 0.01
    // degree, stray from the true borders by up to 2 km around Paris.
    constexpr double Tolerance = 2500;
    std::ifstream cities(SourceFile("tests/data/france-200-departements.txt"));
    std::string unitCode, departement;
    std::getline(cities, unitCode);  // the header
    int unit = 0, inside = 0;
    while (cities >> unitCode >> departement) {
        ++unit;
        ASSERT_LE(unit, study.UnitCount);
        ASSERT_EQ(study.Codes[unit], unitCode);
        ASSERT_EQ(departements.count(departement), 1u) << departement;
        const double distance = DistanceOutside(base, departements[departement], study.XCoord[unit], study.YCoord[unit]);
        EXPECT_LE(distance, Tolerance) << unitCode << " in " << departement;
        inside += distance == 0;
    }
    EXPECT_EQ(unit, 200);
    EXPECT_GE(inside, 180) << "most cities lie well inside their département";
}

const DepartementsCase DepartementsCases[] = {
    {"InTheTablesSystem", ""},
    {"InLambert93", "EPSG:2154"},
};
INSTANTIATE_TEST_SUITE_P(France200, DepartementsOfFrance, testing::ValuesIn(DepartementsCases), CaseName());

}  // namespace
