// The windows of the GIS world on the real main window: the layer's loading
// window, the coordinate systems of a text table, the projection once X and
// Y are chosen, the system on the panel, and the exports of a map.

#include "GisTesting.h"
#include "MainWindowTesting.h"

#include "gis/CoordinateSystem.h"
#include "import/child_ouvrecouche.h"
#include "main/mdimap.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

// One row of test data: the code as it is written in the table, then longitude and latitude in
// degrees, then the population that serves as the mass.
struct Place {
    const char* code;
    double lon, lat;
    int population;
};

// Ten French cities, for a hierarchy with several levels.
const Place Cities[] = {
    {"Paris", 2.3522, 48.8566, 2100000}, {"Lyon", 4.8357, 45.7640, 520000},
    {"Marseille", 5.3698, 43.2965, 870000}, {"Toulouse", 1.4442, 43.6047, 490000},
    {"Nice", 7.2620, 43.7102, 340000},   {"Nantes", -1.5536, 47.2184, 320000},
    {"Dijon", 5.0415, 47.3220, 160000},  {"Grenoble", 5.7245, 45.1885, 160000},
    {"Orléans", 1.9093, 47.9030, 116000}, {"Avignon", 4.8055, 43.9493, 91000},
};

// Shared steps of the tests below: Table builds the text, LoadWithSystem writes it to disk and
// passes it through the loading window, and Hierarchy chooses the columns on the panel, runs the
// model and reads the result back from the study.
class GisWindows : public LoadingThroughTheWindow {
protected:
    /** The places as a tab-separated table, with their coordinates as given. */
    std::string Table(const std::vector<double>& x, const std::vector<double>& y) const
    {
        // The column order matters: Hierarchy picks CODE, X, Y and POP by their indexes 0, 1, 2
        // and 3.
        std::string text = "CODE\tX\tY\tPOP\r\n";
        // x and y are read by the index of the city, so both need one value for each entry of
        // Cities, in the same order. The coordinates are written as exact text because a test
        // later compares a loaded value with its source by strict equality.
        for (std::size_t i = 0; i < std::size(Cities); ++i)
            text += std::string(Cities[i].code) + "\t" + FloatToExactStr(x[i]) + "\t" + FloatToExactStr(y[i]) + "\t"
                    + std::to_string(Cities[i].population) + "\r\n";
        return text;
    }

    /** The bytes loaded as a text table with the loading window's coordinate systems, then "OK ?". */
    bool LoadWithSystem(const char* name, const std::string& bytes, const std::string& crs,
                        const std::string& projection)
    {
        const QString path = InFolder(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the driver opens it. Binary mode keeps the "\r\n" line ends as they
        // are on every platform. An existing file of that name is replaced.
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
        driver.Load(QFile::encodeName(path).toStdString(), {.crs = crs, .projection = projection});
        // The result is that of the confirmation, so a test can expect a refusal as well as a
        // success.
        return driver.Confirm();
    }

    /** The hierarchy of the loaded table, its columns chosen in their order. */
    std::vector<int> Hierarchy()
    {
        Pick(Panel::Selectcode, 0);
        Pick(Panel::SelectX, 1);
        Pick(Panel::SelectY, 2);
        Pick(Panel::SelectP, 3);
        Type(Panel::EditReilly2, "1E-7");
        // The columns and the parameter have to be set before this click, since the numbers read
        // below are those of the model it runs.
        Click(Panel::ModifModele);
        std::vector<int> result;
        const Study& study = TheStudy();
        // Units are numbered from 1, so unit 1 is Cities[0]. Each unit adds three numbers
        // (dominant, level, pole flag), which makes 30 for the ten cities, and two hierarchies can
        // then be compared as plain vectors.
        for (int unit = 1; unit <= study.UnitCount; ++unit)
            result.insert(result.end(), {study.Dominant[unit], study.Level[unit], study.IsPole[unit] ? 1 : 0});
        return result;
    }

    // isVisibleTo asks whether the label would show if the main window did, so the answer does not
    // depend on the window really being on the screen.
    bool Shown(Control<QLabel> label) const { return Find(label)->isVisibleTo(window); }
};

// The longitudes in the order of Cities, as a new vector that the caller is free to overwrite, as
// ProjectWithGdal does.
std::vector<double> Lons()
{
    std::vector<double> values;
    for (const Place& place : Cities)
        values.push_back(place.lon);
    return values;
}

std::vector<double> Lats()
{
    std::vector<double> values;
    for (const Place& place : Cities)
        values.push_back(place.lat);
    return values;
}

/** The places projected beforehand by GDAL to the system. */
void ProjectWithGdal(const std::string& wkt, std::vector<double>& x, std::vector<double>& y)
{
    const auto lonLat = ReferenceOfText("EPSG:4326");
    OGRSpatialReference target;
    // Puts easting before northing whatever axis order the system itself declares, so that x
    // receives eastings and y northings.
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // A fatal assertion can only be used in a function returning void, hence the results passed
    // back through x and y. On failure it leaves this helper alone: the calling test goes on, with
    // its coordinates still in degrees.
    ASSERT_EQ(target.importFromWkt(wkt.c_str()), OGRERR_NONE);
    // The transformation works in place: the degrees in x and y are replaced by the projected
    // coordinates.
    TransformationHandle(OGRCreateCoordinateTransformation(lonLat.get(), &target))->Transform(x.size(), x.data(), y.data());
}

// The same places are loaded twice, first in degrees with a projection made by the program, then
// already projected by GDAL and without any system. Both ways must give the same hierarchy.
TEST_F(GisWindows, LonLatTablesGiveTheHierarchyOfThePlacesProjectedBeforehandByGdal)
{
    // With no projection named, the program picks one centred on the places; with a code, it uses
    // that system.
    for (const std::string projection : {"", "EPSG:2154"}) {
        ASSERT_TRUE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "lonlat", projection)) << messages.front();
        const std::vector<int> fromDegrees = Hierarchy();
        // Several levels are required, as two nearly flat hierarchies could agree without proving
        // much.
        EXPECT_GE(TheStudy().MaxLevel, 3);
        // Copied, because loading the second table empties the system in force while its
        // definition is still needed for GDAL.
        const std::string inForce = TheStudy().CrsInForce;
        // The centre is the middle of the extent: (43.2965 + 48.8566) / 2 = 46.07655 for the
        // latitudes of Marseille and Paris, and (-1.5536 + 7.2620) / 2 = 2.8542 for the longitudes
        // of Nantes and Nice.
        EXPECT_EQ(CrsName(inForce), projection.empty() ? "Azimutale equidistante centree en 46.07655 N, 2.8542 E"
                                                         : "RGF93 v1 / Lambert-93");
        EXPECT_TRUE(Shown(Panel::LabelCRS));
        EXPECT_EQ(Find(Panel::LabelCRS)->text().toStdString(), "Calcul en : " + CrsName(inForce));
        // The extent and the frame are in metres.
        EXPECT_GT(StrToFloat(Text(Panel::EditXmax)) - StrToFloat(Text(Panel::EditXmin)), 500'000);

        std::vector<double> x = Lons(), y = Lats();
        ProjectWithGdal(inForce, x, y);
        LoadAndConfirm("projected.txt", Table(x, y));
        EXPECT_EQ(Hierarchy(), fromDegrees);
        EXPECT_FALSE(Shown(Panel::LabelCRS));
        EXPECT_EQ(TheStudy().CrsInForce, "");
        // Strict equality holds because a table without a system is not projected, and its numbers
        // were written exactly.
        EXPECT_EQ(TheStudy().XCoord[1], x[0]);
    }
}

TEST_F(GisWindows, AnUnknownCodeIsSaidAndTheTableIsNotConfirmed)
{
    EXPECT_FALSE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "EPSG:99999", ""));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "'EPSG:99999' n'est pas un système de coordonnées connu.");
    // Nothing of the refused table may have reached the study.
    EXPECT_EQ(TheStudy().UnitCount, 0);
    EXPECT_EQ(window->findChild<QMdiArea*>()->subWindowList().size(), 1);
}

TEST_F(GisWindows, ALayerOfAFileOfSeveralIsChosenLoadedWithItsSystemAndProjectedOnceXAndYAreChosen)
{
    FixtureLayer layer{"villes", "EPSG:4326", {"CODE", "POP"}, {}, wkbPoint};
    // Well-known text takes the longitude first. std::to_string writes six decimals, enough for
    // these four-decimal degrees: 2.3522 becomes "2.352200" and reads back as the same number.
    for (const Place& place : Cities)
        layer.features.push_back({"POINT (" + std::to_string(place.lon) + " " + std::to_string(place.lat) + ")",
                                   {place.code, std::to_string(place.population)}});
    FixtureLayer other{"autre", "EPSG:4326", {"CODE"}, {{"POINT (0 0)", {"rien"}}}, wkbPoint};
    const std::string path = QFile::encodeName(InFolder("deux.gpkg")).toStdString();
    // The wanted layer is written second, so a loader that silently took the first one would be
    // noticed.
    WriteFixture(path, "GPKG", {other, layer});
    ASSERT_TRUE(driver.LoadLayer(path, "", ""));
    QWidget& loader = driver.LoadingWindow();
    QComboBox* layers = &FindControl(loader, LayerLoader::SelectCouche);
    ASSERT_EQ(layers->count(), 2);
    EXPECT_TRUE(layers->isEnabled());
    EXPECT_FALSE(driver.CanConfirm());  // "Charge !" asked which layer
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], HasSubstr("contient plusieurs couches ('autre', 'villes') : il faut en choisir une."));
    // "rien" is the code of a feature in the other layer, not the name of a layer.
    EXPECT_FALSE(driver.LoadLayer(path, "rien", ""));

    ASSERT_TRUE(driver.LoadLayer(path, "villes", ""));
    EXPECT_EQ(driver.LoaderText(LayerLoader::Edit5), "10");
    EXPECT_THAT(FindControl(driver.LoadingWindow(), LayerLoader::LabelNotes).text().toStdString(), HasSubstr("WGS 84"));
    ASSERT_TRUE(driver.Confirm());
    ASSERT_EQ(messages.size(), 1u);
    // The coordinates of the points come after the layer's own fields: CODE is 0, POP 1, X 2 and Y
    // 3. The indexes therefore differ from those Hierarchy uses for text tables.
    EXPECT_EQ(Find(Panel::SelectX)->itemText(2), "X");
    EXPECT_EQ(Find(Panel::LabelCRS)->text(), "X et Y en : WGS 84");

    Pick(Panel::SelectX, 2);
    EXPECT_EQ(TheStudy().XCoord[1], Cities[0].lon);  // Y is not chosen yet
    Pick(Panel::SelectY, 3);
    EXPECT_THAT(Find(Panel::LabelCRS)->text().toStdString(), HasSubstr("Azimutale equidistante"));
    // Paris lies about half a degree west of the centre, so its X is now some 37 km below zero,
    // hence the absolute value. A value left in degrees would be 2.3522 and fail.
    EXPECT_GT(std::abs(TheStudy().XCoord[1]), 1000);
}

TEST_F(GisWindows, TheActiveMapsLayersAndRasterAreExported)
{
    ASSERT_TRUE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "lonlat", "EPSG:2154"));
    Hierarchy();
    Click(Panel::Cart_aires1);
    Trigger(Menu::Tracer);
    ASSERT_TRUE(Find(Menu::ExporterSIG)->isEnabled());
    ASSERT_TRUE(Find(Menu::ExporterRaster)->isEnabled());
    std::optional<QString> savePath;
    // The chooser stands in for the save dialog and reads savePath through a reference at each
    // export. The path must therefore be set before the action is triggered, and savePath must be
    // declared first so that it outlives the chooser.
    const ScopedSaveFileChooser chooser([&savePath](const QString&, const QString&) { return savePath; });
    savePath = InFolder("resultats.gpkg");
    Trigger(Menu::ExporterSIG);
    savePath = InFolder("aires.tif");
    Trigger(Menu::ExporterRaster);
    ASSERT_TRUE(messages.empty()) << messages.front();

    const DatasetHandle layers = OpenWritten(QFile::encodeName(InFolder("resultats.gpkg")).toStdString());
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->GetLayerCount(), 3);
    EXPECT_EQ(layers->GetLayerByName("unites")->GetFeatureCount(), 10);
    EXPECT_GT(layers->GetLayerByName("aires_reilly")->GetFeatureCount(), 1);
    // The file must carry the system of the projection, not the longitudes and latitudes the table
    // was given in.
    EXPECT_TRUE(layers->GetLayerByName("unites")->GetSpatialRef()->IsSame(ReferenceOfText("EPSG:2154").get()));
    const DatasetHandle raster = OpenWritten(QFile::encodeName(InFolder("aires.tif")).toStdString(), GDAL_OF_RASTER);
    ASSERT_TRUE(raster);
    EXPECT_TRUE(raster->GetSpatialRef()->IsSame(ReferenceOfText("EPSG:2154").get()));

    // A map without areas has no raster to export.
    Click(Panel::Cart_aires1);
    // The second click has unticked the areas, so this draws a map without them.
    Trigger(Menu::Tracer);
    EXPECT_FALSE(Find(Menu::ExporterRaster)->isEnabled());
}

/** What a GeoPackage says of the hierarchy: each unit's DOMINANT, NIVEAU and POLE, and each link with its NIVEAU. */
std::vector<std::string> HierarchyWritten(const QString& path)
{
    const DatasetHandle dataset = OpenWritten(QFile::encodeName(path).toStdString());
    std::vector<std::string> lines;
    // A file that cannot be opened or lacks a layer gives an empty list, which a caller must rule
    // out before comparing two lists.
    if (!dataset || !dataset->GetLayerByName("unites") || !dataset->GetLayerByName("liens"))
        return lines;
    const auto field = [](const OGRFeature& feature, const char* name) {
        return std::string(feature.GetFieldAsString(name));  // GDAL reuses the text's buffer
    };
    for (const auto& unit : *dataset->GetLayerByName("unites"))
        lines.push_back(field(*unit, "CODE") + " -> " + field(*unit, "DOMINANT") + " level "
                        + field(*unit, "NIVEAU") + " pole " + field(*unit, "POLE"));
    for (const auto& link : *dataset->GetLayerByName("liens"))
        lines.push_back("link " + field(*link, "CODE") + " -> " + field(*link, "DOMINANT") + " level "
                        + field(*link, "NIVEAU"));
    return lines;
}

// Two maps are drawn with different frictions, then the first is exported again. It must give its
// own hierarchy, not the one the study holds by then.
TEST_F(GisWindows, AnOlderMapExportsTheHierarchyItWasDrawnWith)
{
    ASSERT_TRUE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "lonlat", "EPSG:2154"));
    std::optional<QString> savePath;
    const ScopedSaveFileChooser chooser([&savePath](const QString&, const QString&) { return savePath; });
    // The export acts on the active map window, so the caller chooses the map by activating it.
    // Distinct names keep the three files apart.
    const auto exported = [&](const char* name) {
        savePath = InFolder(name);
        Trigger(Menu::ExporterSIG);
        return HierarchyWritten(*savePath);
    };
    // Typed before Hierarchy, which runs the model and leaves this field alone.
    Type(Panel::EditReilly, "2");
    Hierarchy();
    Click(Panel::Cart_Liens);
    Trigger(Menu::Tracer);
    QMdiArea& area = *window->findChild<QMdiArea*>();
    QMdiSubWindow* const older = area.activeSubWindow();
    const std::vector<std::string> drawn = exported("drawn.gpkg");
    ASSERT_FALSE(drawn.empty());

    Type(Panel::EditReilly, "0.7");
    Click(Panel::ModifModele);
    Trigger(Menu::Tracer);
    ASSERT_NE(area.activeSubWindow(), older);
    const std::vector<std::string> newer = exported("newer.gpkg");
    // If both frictions gave the same hierarchy, the comparison at the end would pass whichever
    // one was exported.
    ASSERT_NE(newer, drawn) << "the friction changed no link";

    area.setActiveSubWindow(older);
    EXPECT_EQ(exported("older.gpkg"), drawn);
    ASSERT_TRUE(messages.empty()) << messages.front();
}

TEST_F(GisWindows, TheExportsWriteTheCellsTheMapPaintedWhateverTheMassesHaveBecomeSince)
{
    ASSERT_TRUE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "lonlat", "EPSG:2154"));
    Hierarchy();
    std::optional<QString> savePath;
    const ScopedSaveFileChooser chooser([&savePath](const QString&, const QString&) { return savePath; });
    const auto exported = [&](const char* name) {
        savePath = InFolder(name);
        Trigger(Menu::ExporterRaster);
        std::ifstream file(QFile::encodeName(*savePath).toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    for (const Control<QCheckBox> layer : {Panel::Cart_aires1, Panel::Cart_potentiel}) {
        SCOPED_TRACE(layer.name);
        // Puts the population back as the mass, since the previous pass ends with the X column
        // chosen.
        Pick(Panel::SelectP, 3);
        Click(layer);
        Trigger(Menu::Tracer);
        const std::string drawn = exported("drawn.tif");
        Pick(Panel::SelectP, 1);  // the masses are now the eastings, the map not drawn again
        const std::string later = exported("later.tif");
        ASSERT_TRUE(messages.empty()) << messages.front();
        // Two exports that both failed would give equal empty strings, so equality alone is not
        // enough.
        EXPECT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == later);
        // Unticks the layer, so that the next pass draws its own layer without this one.
        Click(layer);
    }
}

/** Every feature of every layer of a written file: its layer, fields and geometry, as text. */
std::vector<std::string> FeaturesWritten(const QString& path)
{
    std::vector<std::string> lines;
    const DatasetHandle dataset = OpenWritten(QFile::encodeName(path).toStdString());
    if (!dataset)
        return lines;
    for (OGRLayer* layer : dataset->GetLayers()) {
        const OGRSpatialReference* reference = layer->GetSpatialRef();
        // Each layer gets a line of its own before its features, so an empty layer or a changed
        // system also shows up in a comparison.
        lines.push_back(std::string(layer->GetName()) + " in " +
                        (reference ? reference->GetName() : "no system"));
        for (const auto& feature : *layer) {
            std::string line = layer->GetName();
            for (int field = 0; field < feature->GetFieldCount(); ++field)
                line += std::string(" ") + feature->GetFieldAsString(field);
            char* wkt = nullptr;
            feature->GetGeometryRef()->exportToWkt(&wkt);
            lines.push_back(line + " " + wkt);
            // exportToWkt allocates the text and leaves it to the caller, who must release it with
            // GDAL's own function once it is copied.
            CPLFree(wkt);
        }
    }
    return lines;
}

TEST_F(GisWindows, AnOlderMapDescribesTheTableItWasDrawnFromWhenAnotherOfFewerUnitsIsConfirmed)
{
    // Four other places in planar metres of no known system.
    const std::string other =
        "CODE\tX\tY\tPOP\r\nW1\t0\t0\t10\r\nW2\t900\t100\t20\r\nW3\t300\t800\t30\r\nW4\t700\t600\t5"
        "\r\n";
    std::optional<QString> savePath;
    const ScopedSaveFileChooser chooser(
        [&savePath](const QString&, const QString&) { return savePath; });
    // What one map tells of itself: the tooltip at each pixel asked, in the order of the pixels,
    // the exported layers as text, and the bytes of the exported raster.
    struct Described {
        std::vector<std::string> tips;
        std::vector<std::string> layers;
        std::string raster;
    };
    const auto describe = [&](Tmap& map, const std::vector<QPoint>& pixels) {
        Described described;
        for (const QPoint pixel : pixels)
            described.tips.push_back(WindowDriver::ToolTipAt(map, pixel).toStdString());
        // The exports follow the active window, and loading another table may have changed which
        // one that is. The map widget's parent is its sub-window.
        window->findChild<QMdiArea*>()->setActiveSubWindow(
            qobject_cast<QMdiSubWindow*>(map.parentWidget()));
        savePath = InFolder("layers.gpkg");
        Trigger(Menu::ExporterSIG);
        described.layers = FeaturesWritten(*savePath);
        savePath = InFolder("raster.tif");
        Trigger(Menu::ExporterRaster);
        std::ifstream file(QFile::encodeName(*savePath).toStdString(), std::ios::binary);
        described.raster.assign(std::istreambuf_iterator<char>(file), {});
        return described;
    };
    for (const Control<QCheckBox> layer :
         {Panel::Cart_aires1, Panel::Cart_aires2, Panel::Cart_potentiel}) {
        SCOPED_TRACE(layer.name);
        // Loaded again at each pass, because the previous one ends with the table of four units in
        // the study.
        ASSERT_TRUE(LoadWithSystem("lonlat.txt", Table(Lons(), Lats()), "lonlat", "EPSG:2154"));
        Hierarchy();
        Click(layer);
        Trigger(Menu::Tracer);
        // The map just drawn is the last of the list. The reference is used until the end of the
        // pass, so the map windows are closed only then.
        Tmap& map = *driver.MapWindows().back();
        const Study& study = TheStudy();
        // Each unit's place, then the map all over.
        std::vector<QPoint> pixels;
        // The units' pixels come first, so pixels[unit - 1] is the place of that unit. They are
        // worked out once from the frame as drawn, and the same points are asked again after the
        // other table is loaded.
        for (int unit = 1; unit <= study.UnitCount; ++unit)
            pixels.push_back(
                *WorldToPixel(map.Drawn()->Frame, study.XCoord[unit], study.YCoord[unit]));
        const QRect area = MapRect(map.Drawn()->Frame);
        // A sparse grid, starting 3 pixels inside the map and stepping by 29 and 31, also covers
        // the places between the symbols.
        for (int x = area.left() + 3; x < area.right(); x += 29)
            for (int y = area.top() + 3; y < area.bottom(); y += 31)
                pixels.emplace_back(x, y);
        const Described drawn = describe(map, pixels);
        ASSERT_TRUE(messages.empty()) << messages.front();
        // The southernmost and easternmost places lie one pixel past the map, where no symbol is
        // drawn: their symbols show, and are found, only inside the map.
        for (std::size_t unit = 1; unit <= std::size(Cities); ++unit)
            if (area.contains(pixels[unit - 1])) {
                // For unit 1 the expected text is "Paris (n° 1)".
                ASSERT_EQ(drawn.tips[unit - 1],
                          Cities[unit - 1].code + (" (n° " + std::to_string(unit)) + ")");
            }
        ASSERT_THAT(drawn.layers, ::testing::Contains(HasSubstr("Orléans")));
        ASSERT_THAT(drawn.layers,
                    ::testing::Contains(HasSubstr("unites in RGF93 v1 / Lambert-93")));
        ASSERT_FALSE(drawn.raster.empty());

        // With four units left, numbers 5 to 10 of the older map no longer exist in the study, so
        // its tooltips and exports have to come from what the map kept when it was drawn.
        ASSERT_TRUE(LoadWithSystem("other.txt", other, "", ""));
        Hierarchy();
        ASSERT_EQ(TheStudy().UnitCount, 4);
        const Described later = describe(map, pixels);
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(later.tips, drawn.tips);
        EXPECT_EQ(later.layers, drawn.layers);
        // Compared as a plain condition, so a failure does not print two whole binary files.
        EXPECT_TRUE(later.raster == drawn.raster);
        Click(layer);
        driver.CloseMapWindows();
    }
}

}  // namespace
