// The study's results as GIS files, read back with GDAL: layers, counts,
// attributes, the coordinate system, links between the right points,
// polygons that cover exactly the squares the map paints, and the raster.

#include "CaseNames.h"
#include "ErrorTesting.h"
#include "GisTesting.h"

#include "carto/InfluenceAreas.h"
#include "carto/util_carto.h"
#include "gis/CoordinateSystem.h"
#include "gis/GisExport.h"
#include "model/util_vorla.h"
#include "platform/NumberText.h"

#include <gdal_alg.h>
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

namespace {

using ::testing::HasSubstr;

// A projected system in metres, so the coordinates below can be drawn directly as distances.
const char* const Lambert93 = "EPSG:2154";

/** A study of random places in metres of Lambert-93, its hierarchy computed, the frame fitted to it. */
class GisExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        InitCartoModule();
        Study& study = TheStudy();
        // The sequence of mt19937 for a given seed is fixed by the C++ standard, and the
        // remainders taken below keep it so; a standard distribution could differ from one library
        // to another.
        std::mt19937 random(7);
        SetUnitCount(study, 40);
        for (int unit = 1; unit <= study.UnitCount; ++unit) {
            // Coordinates are whole metres, from 600,000 to 799,999 and from 6,700,000 to
            // 6,849,999, all inside the frame set further down. Doubles hold them exactly, so the
            // tests may compare them for equality.
            study.XCoord[unit] = 600'000 + random() % 200'000;
            study.YCoord[unit] = 6'700'000 + random() % 150'000;
            study.Mass[unit] = 1'000 + random() % 100'000;
            // One code has an accent, to show that text keeps its encoding in the files. The codes
            // differ from one another, which ByCode relies on.
            study.Codes[unit] = unit == 3 ? "Saint-Étienne" : "U" + std::to_string(unit);
        }
        study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = true;
        study.Friction = 2;
        study.AreaPixels = 5;  // odd: squares with edges rounded from half pixels
        // Comes after the friction is set, because InteractionOf reads it from the study, and
        // before ModelDone declares the result valid.
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, InteractionOf(study), study.MinAttraction,
                       study.Dominant, study.Level, study.IsPole, study.MaxLevel);
        study.ModelDone = true;
        DrawColors(study);
        MapFrame& frame = TheMapFrame();
        frame.Xmin = 600'000;
        frame.Ymin = 6'700'000;
        frame.Xmax = 800'000;
        frame.Ymax = 6'850'000;
        FitMap(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame);
        crs = CrsFromText(Lambert93);
    }

    // Builds the grid from the same frame and square size as the drawing functions use, so that
    // exported areas can be compared with the painted picture pixel by pixel. It needs the frame
    // that SetUp fitted.
    MapAreas Areas(MapAreas::Kind shown, const ClassChoice& classes = {}) const
    {
        const MapFrame& frame = TheMapFrame();
        const Study& study = TheStudy();
        const CellGrid grid = MakeCellGrid(frame.MapWidth, frame.MapHeight, study.AreaPixels, frame.Xmin,
                                           frame.Ymin, frame.InvScale);
        return ComputeMapAreas(shown, study, grid, frame.MapWidth, InteractionOf(study), study.MinAttraction,
                               classes);
    }

    std::string crs;
    ScratchFolder folder;
};

OGRLayer& LayerOf(GDALDataset& dataset, const char* name)
{
    // GetLayerByName gives null for an unknown name. Throwing names the missing layer in the
    // failure. The layer belongs to the dataset, so the reference is good while the dataset stays
    // open.
    OGRLayer* layer = dataset.GetLayerByName(name);
    if (!layer)
        throw std::runtime_error(std::string("no layer ") + name);
    return *layer;
}

/** The features of a layer by their CODE. */
std::map<std::string, OGRFeatureUniquePtr> ByCode(OGRLayer& layer)
{
    // The map takes ownership of the features, which therefore outlive the loop over the layer.
    // Two features with the same code would leave the last one alone in the map.
    std::map<std::string, OGRFeatureUniquePtr> features;
    for (auto& feature : layer)
        features[feature->GetFieldAsString("CODE")] = std::move(feature);
    return features;
}

TEST_F(GisExportTest, UnitsAndLinksJoinTheRightPointsWithTheirCodesLevelsAndTheStudysSystem)
{
    const auto path = folder / "resultats.gpkg";
    // The default MapAreas stands for a map without influence areas: the file gets the units and
    // the links and no third layer.
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs, MapAreas());
    const DatasetHandle dataset = OpenWritten(path);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->GetLayerCount(), 2);  // no influence layer on the map
    const Study& study = TheStudy();

    OGRLayer& units = LayerOf(*dataset, "unites");
    EXPECT_EQ(units.GetFeatureCount(), study.UnitCount);
    EXPECT_TRUE(units.GetSpatialRef()->IsSame(ReferenceOfText(Lambert93).get()));
    // Features are found by their code, so the test does not depend on their order in the layer.
    const auto unitsByCode = ByCode(units);
    for (int unit = 1; unit <= study.UnitCount; ++unit) {
        const OGRFeature& feature = *unitsByCode.at(study.Codes[unit]);
        EXPECT_EQ(feature.GetFieldAsInteger("NUM"), unit);
        EXPECT_EQ(feature.GetFieldAsDouble("P"), study.Mass[unit]);
        // A pole dominates itself, so its DOMINANT is its own code.
        EXPECT_EQ(feature.GetFieldAsString("DOMINANT"), study.Codes[study.Dominant[unit]]);
        EXPECT_EQ(feature.GetFieldAsInteger("NIVEAU"), study.Level[unit]);
        EXPECT_EQ(feature.GetFieldAsInteger("POLE"), study.IsPole[unit] ? 1 : 0);
        const OGRPoint* point = feature.GetGeometryRef()->toPoint();
        EXPECT_EQ(point->getX(), study.XCoord[unit]);
        EXPECT_EQ(point->getY(), study.YCoord[unit]);
    }

    OGRLayer& links = LayerOf(*dataset, "liens");
    int attached = 0;
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        attached += study.Dominant[unit] != unit;
    // Without this check, a study where no unit is attached would pass with an empty layer of
    // links.
    ASSERT_GT(attached, 0);
    EXPECT_EQ(links.GetFeatureCount(), attached);
    for (const auto& link : links) {
        const OGRLineString* line = link->GetGeometryRef()->toLineString();
        ASSERT_EQ(line->getNumPoints(), 2);
        // The ends of the line are looked up through the link's own attributes, so geometry and
        // codes must agree: point 0 is the attached unit and point 1 its dominant.
        const OGRPoint* from = unitsByCode.at(link->GetFieldAsString("CODE"))->GetGeometryRef()->toPoint();
        const OGRPoint* to = unitsByCode.at(link->GetFieldAsString("DOMINANT"))->GetGeometryRef()->toPoint();
        EXPECT_EQ(line->getX(0), from->getX());
        EXPECT_EQ(line->getY(0), from->getY());
        EXPECT_EQ(line->getX(1), to->getX());
        EXPECT_EQ(line->getY(1), to->getY());
        EXPECT_EQ(link->GetFieldAsInteger("NIVEAU"),
                  unitsByCode.at(link->GetFieldAsString("CODE"))->GetFieldAsInteger("NIVEAU"));
    }
}

/** The one value of a query of one row and column. */
std::string QueryValue(GDALDataset& dataset, const std::string& sql)
{
    OGRLayer* result = dataset.ExecuteSQL(sql.c_str(), nullptr, nullptr);
    // An error comes back as text, so the caller's comparison fails and shows GDAL's message.
    if (!result)
        return "no result: " + GdalMessage();
    const OGRFeatureUniquePtr row(result->GetNextFeature());
    // The value is copied into a string before the result set is given back to the dataset, to
    // which it belongs.
    const std::string value = row ? row->GetFieldAsString(0) : "no row";
    dataset.ReleaseResultSet(result);
    return value;
}

TEST(GeoPackageIndex, HoldsEveryFeaturesBoxFindsWhatFallsInARectangleAndTakesNewFeatures)
{
    // Enough units for a tree of three levels; each its own pole, so that the links' layer is empty.
    DrawnUnits units;
    DrawnHierarchy hierarchy;
    // The test fills the two structures by hand and leaves the study alone. The arrays are grown
    // to the count before units 1 to 3000 are written into them.
    units.UnitCount = hierarchy.UnitCount = 3000;
    units.Placed = hierarchy.ModelDone = true;
    units.XCoord.Grow(units.UnitCount);
    units.YCoord.Grow(units.UnitCount);
    units.Codes.Grow(units.UnitCount);
    hierarchy.Dominant.Grow(units.UnitCount);
    hierarchy.Level.Grow(units.UnitCount);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(-1000.0, 1000.0);
    for (int unit = 1; unit <= units.UnitCount; ++unit) {
        // SQLite's R-tree stores its bounds as 32-bit floats, the lower ones rounded down and the
        // upper ones up. The box is then slightly larger than the point, which is why the query
        // below compares with <= and >= and not with equality.
        units.XCoord[unit] = place(random) + 0.1;  // not a float: the boxes are rounded outwards
        units.YCoord[unit] = place(random) * 3.7;
        hierarchy.Dominant[unit] = unit;
        hierarchy.Level[unit] = 1;
    }
    const ScratchFolder folder;
    const auto path = folder / "index.gpkg";
    ExportGisLayers(path.string(), units, hierarchy, "", MapAreas());
    // Opened for update, since a feature is added at the end to see whether the index follows.
    const DatasetHandle dataset = OpenWritten(path, GDAL_OF_VECTOR | GDAL_OF_UPDATE);
    ASSERT_TRUE(dataset);

    // The links' layer is empty here, but it must have its index all the same, with no rows.
    for (const auto& [name, count] : {std::pair{"unites", units.UnitCount}, std::pair{"liens", 0}}) {
        SCOPED_TRACE(name);
        const std::string index = std::string("rtree_") + name + "_geom";
        EXPECT_EQ(QueryValue(*dataset, "SELECT rtreecheck('" + index + "')"), "ok");
        EXPECT_EQ(QueryValue(*dataset, "SELECT count(*) FROM " + index), std::to_string(count));
        // Joins each box to its feature by fid and counts those that enclose their geometry. The
        // total reaches the number of features when none is missing, misplaced or tied to another
        // fid.
        EXPECT_EQ(QueryValue(*dataset, "SELECT count(*) FROM " + index + " r JOIN " + name
                                           + " f ON r.id = f.fid WHERE r.minx <= ST_MinX(f.geom)"
                                             " AND r.maxx >= ST_MaxX(f.geom) AND r.miny <= ST_MinY(f.geom)"
                                             " AND r.maxy >= ST_MaxY(f.geom)"),
                  std::to_string(count));
    }

    OGRLayer& layer = LayerOf(*dataset, "unites");
    const auto inside = [](double x, double y) { return x > -200 && x < 300 && y > -900 && y < 1500; };
    std::set<GIntBig> expected;
    // The expected set comes from a reading without a filter, before one is set, so it does not
    // depend on the index.
    for (const auto& feature : layer) {
        const OGRPoint* point = feature->GetGeometryRef()->toPoint();
        if (inside(point->getX(), point->getY()))
            expected.insert(feature->GetFID());
    }
    ASSERT_FALSE(expected.empty());
    // The same rectangle as in the lambda, given as xmin, ymin, xmax, ymax.
    layer.SetSpatialFilterRect(-200, -900, 300, 1500);
    std::set<GIntBig> found;
    for (const auto& feature : layer) {
        const OGRPoint* point = feature->GetGeometryRef()->toPoint();
        // Tested again because the filter keeps points lying on the rectangle's edge, while the
        // lambda leaves them out.
        if (inside(point->getX(), point->getY()))
            found.insert(feature->GetFID());
    }
    EXPECT_EQ(found, expected);

    // The filter is lifted before the layer is used to add a feature.
    layer.SetSpatialFilter(nullptr);
    OGRFeature added(layer.GetLayerDefn());
    // 5000 lies outside the range of the other points, at most about 1000 in x and 3700 in y, so
    // the query below can match no other box. A float holds it exactly, which makes the equality
    // in that query valid.
    OGRPoint point(5000, 5000);
    added.SetGeometry(&point);
    ASSERT_EQ(layer.CreateFeature(&added), OGRERR_NONE);
    EXPECT_EQ(QueryValue(*dataset, "SELECT count(*) FROM rtree_unites_geom WHERE minx = 5000 AND maxy = 5000"),
              "1");
    EXPECT_EQ(QueryValue(*dataset, "SELECT rtreecheck('rtree_unites_geom')"), "ok");
}

TEST_F(GisExportTest, UnitsAndLinksFollowTheHierarchyTheMapWasDrawnWithWhateverTheStudysHasBecome)
{
    Study& study = TheStudy();
    // Taken before the study's hierarchy is computed anew, it keeps the dominants and levels that
    // the export must follow.
    const DrawnHierarchy drawn = HierarchyOf(study);
    // Computed again with a threshold above every attraction: every unit its own pole.
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, InteractionOf(study), 1e300, study.Dominant, study.Level,
                   study.IsPole, study.MaxLevel);
    const auto path = folder / "drawn.gpkg";
    ExportGisLayers(path.string(), UnitsOf(study), drawn, crs, MapAreas());
    DatasetHandle dataset = OpenWritten(path);
    ASSERT_TRUE(dataset);
    int attached = 0;
    // The codes still come from the study, but the dominant, level and pole expected are those of
    // the earlier hierarchy.
    for (const auto& feature : LayerOf(*dataset, "unites")) {
        const int unit = feature->GetFieldAsInteger("NUM");
        EXPECT_EQ(feature->GetFieldAsString("DOMINANT"), study.Codes[drawn.Dominant[unit]]);
        EXPECT_EQ(feature->GetFieldAsInteger("NIVEAU"), drawn.Level[unit]);
        EXPECT_EQ(feature->GetFieldAsInteger("POLE"), drawn.Dominant[unit] == unit ? 1 : 0);
        attached += drawn.Dominant[unit] != unit;
    }
    // The study itself now has no attached unit, so links in the file can come from nothing but
    // the hierarchy passed in.
    ASSERT_GT(attached, 0);
    EXPECT_EQ(LayerOf(*dataset, "liens").GetFeatureCount(), attached);

    // A map drawn before the model was computed, from a table of fewer units: no hierarchy, only its units.
    DrawnHierarchy earlier = HierarchyOf(study);
    // Two changes to the hierarchy: no model, and 30 units where the study has 40. The export must
    // write the first 30 alone, with no layer of links and no DOMINANT column.
    earlier.ModelDone = false;
    earlier.UnitCount = 30;
    // Closes the file before the export replaces it under the same name.
    dataset.reset();
    ExportGisLayers(path.string(), UnitsOf(study), earlier, crs, MapAreas());
    dataset = OpenWritten(path);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->GetLayerCount(), 1);
    OGRLayer& units = LayerOf(*dataset, "unites");
    EXPECT_EQ(units.GetFeatureCount(), 30);
    EXPECT_EQ(units.GetLayerDefn()->GetFieldIndex("DOMINANT"), -1);
}

/** An influence layer and the colour the map paints each of its values in. */
struct AreaCase {
    const char* name;
    MapAreas::Kind shown;
    const char* layer;
    // The attribute burned into the raster: the unit's number for Reilly, the class for Huff. Both
    // start at 1, which leaves 0 to mean that no polygon covers the pixel.
    const char* valueField;
};

class AreaPolygons : public GisExportTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(AreaPolygons, CoverExactlyTheSquaresTheMapPaintsInTheirColour)
{
    const AreaCase& area = GetParam();
    const MapAreas areas = Areas(area.shown);
    const auto path = folder / "aires.gpkg";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs, areas);

    const Study& study = TheStudy();
    std::unique_ptr<MapSurface> surface;
    // The picture is painted by the map's own drawing functions from the same study, not from the
    // exported areas, so the two sides are computed apart from each other.
    if (area.shown == MapAreas::Kind::Reilly)
        DrawReillyAreas(study.XCoord, study.YCoord, study.Mass, study.Codes, study.ColorR, study.ColorG,
                        study.ColorB, InteractionOf(study), study.MinAttraction, study.AreaPixels, surface);
    else
        DrawHuffAreas(study.XCoord, study.YCoord, study.Mass, InteractionOf(study), study.MinAttraction,
                      study.AreaPixels, surface);
    const QImage& picture = surface->Image();

    // GDAL burns each polygon's value into the pixels whose centre it covers.
    const MapFrame& frame = TheMapFrame();
    const DatasetHandle written = OpenWritten(path);
    ASSERT_TRUE(written);
    OGRLayer& layer = LayerOf(*written, area.layer);
    for (const auto& feature : layer)
        ASSERT_TRUE(feature->GetGeometryRef()->IsValid());
    // A raster in memory with one pixel for each pixel of the map. It starts at 0, the value left
    // where no polygon is burned.
    DatasetHandle burned(GetGDALDriverManager()->GetDriverByName("MEM")->Create(
        "", frame.MapWidth, frame.MapHeight, 1, GDT_Int32, nullptr));
    // The origin is the upper left corner and rows go down, hence the negative step in y. The top
    // edge is Ymin plus the height in pixels times InvScale, the ground distance of one pixel.
    double transform[6] = {frame.Xmin, frame.InvScale, 0, frame.Ymin + frame.MapHeight * frame.InvScale, 0,
                           -frame.InvScale};
    burned->SetGeoTransform(transform);
    int band = 1;
    OGRLayerH layers[] = {OGRLayer::ToHandle(&layer)};
    // Tells GDAL to burn each feature's own field instead of one fixed value, so the list of fixed
    // values in the call stays null.
    const std::string attribute = std::string("ATTRIBUTE=") + area.valueField;
    const char* const options[] = {attribute.c_str(), nullptr};
    ASSERT_EQ(GDALRasterizeLayers(burned.get(), 1, &band, 1, layers, nullptr, nullptr, nullptr,
                                  const_cast<char**>(options), nullptr, nullptr),
              CE_None);
    std::vector<int> values(static_cast<std::size_t>(frame.MapWidth) * frame.MapHeight);
    ASSERT_EQ(burned->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, frame.MapWidth, frame.MapHeight, values.data(),
                                                 frame.MapWidth, frame.MapHeight, GDT_Int32, 0, 0),
              CE_None);

    // Indexed by class minus 1: class 1, the largest share, is the first colour.
    const std::array<QRgb, 4> huffColors = {qRgb(255, 128, 0), qRgb(255, 191, 128), qRgb(255, 255, 204),
                                            qRgb(204, 255, 204)};
    std::set<int> valuesSeen;
    int mismatches = 0;
    for (int y = 0; y < frame.MapHeight; ++y)
        for (int x = 0; x < frame.MapWidth; ++x) {
            const int value = values[static_cast<std::size_t>(y) * frame.MapWidth + x];
            // qRgb sets the alpha byte to 255; the mask removes it here and in the expected
            // colours, so red, green and blue alone are compared.
            const QRgb pixel = picture.pixel(x, y) & 0xFFFFFF;
            QRgb expected;
            // Where no polygon lies, the map shows grey 128, or black, which is accepted as it is.
            if (value == 0)
                expected = pixel == (qRgb(0, 0, 0) & 0xFFFFFF) ? pixel : qRgb(128, 128, 128) & 0xFFFFFF;
            else if (area.shown == MapAreas::Kind::Reilly)
                expected = qRgb(study.ColorR[value], study.ColorG[value], study.ColorB[value]) & 0xFFFFFF;
            else
                expected = huffColors.at(value - 1) & 0xFFFFFF;
            valuesSeen.insert(value);
            // Mismatches are counted and checked once after the loops, rather than reported for
            // each pixel.
            mismatches += pixel != expected;
        }
    EXPECT_EQ(mismatches, 0);
    // More than three values must occur, or a picture of almost one colour would prove little.
    EXPECT_GT(valuesSeen.size(), 3u);
    // The squares of one value form a single feature, however many separate pieces they make. 0 is
    // taken off the count because it stands for no polygon.
    EXPECT_EQ(static_cast<std::size_t>(layer.GetFeatureCount()), valuesSeen.size() - valuesSeen.count(0));
}

INSTANTIATE_TEST_SUITE_P(Layers, AreaPolygons,
                         ::testing::Values(AreaCase{"Reilly", MapAreas::Kind::Reilly, "aires_reilly", "NUM"},
                                           AreaCase{"Huff", MapAreas::Kind::Huff, "attraction_huff", "CLASSE"}),
                         CaseName());

TEST_F(GisExportTest, TheRasterHoldsEachCellsUnitOrShareOnTheMapFrame)
{
    for (const MapAreas::Kind shown : {MapAreas::Kind::Reilly, MapAreas::Kind::Huff}) {
        const MapAreas areas = Areas(shown);
        // Both kinds go to the same path, so the second export also replaces an existing raster.
        // The dataset of the first turn is closed by then, at the end of the loop's body.
        const auto path = folder / "aires.tif";
        ExportAreaRaster(path.string(), areas, crs);
        const DatasetHandle raster = OpenWritten(path, GDAL_OF_RASTER);
        ASSERT_TRUE(raster);
        const CellGrid& grid = areas.Grid;
        ASSERT_EQ(raster->GetRasterXSize(), grid.Columns);
        ASSERT_EQ(raster->GetRasterYSize(), grid.Rows);
        EXPECT_TRUE(raster->GetSpatialRef()->IsSame(ReferenceOfText(Lambert93).get()));
        double transform[6];
        raster->GetGeoTransform(transform);
        // The centre of pixel (c, r) is the centre of the cell's square on the map.
        EXPECT_DOUBLE_EQ(transform[0] + 0.5 * transform[1], grid.SampleX(1) + 0.5 * grid.AreaPixels * grid.InvScale);
        EXPECT_DOUBLE_EQ(transform[3] + 0.5 * transform[5], grid.SampleY(1) - 0.5 * grid.AreaPixels * grid.InvScale);
        EXPECT_DOUBLE_EQ(transform[1], grid.AreaPixels * grid.InvScale);
        GDALRasterBand* band = raster->GetRasterBand(1);
        EXPECT_EQ(band->GetRasterDataType(), GDT_Float32);
        // 0 is declared as the value for no data, matching cells that no unit holds.
        int hasNoData = 0;
        EXPECT_EQ(band->GetNoDataValue(&hasNoData), 0.0);
        EXPECT_TRUE(hasNoData);
        std::vector<float> pixels(static_cast<std::size_t>(grid.Columns) * grid.Rows);
        ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, grid.Columns, grid.Rows, pixels.data(), grid.Columns, grid.Rows,
                                 GDT_Float32, 0, 0),
                  CE_None);
        // Bounds of the share for each Huff class: class 1 from 0.75 to 1, class 2 from 0.5 to
        // 0.75, down to class 4 from 0 to 0.25. Entry 0 fills the place of the cells without a
        // class, which are checked separately.
        const std::array<float, 5> lowest = {0, 0.75f, 0.5f, 0.25f, 0}, highest = {0, 1, 0.75f, 0.5f, 0.25f};
        for (int c = 0; c < grid.Columns; ++c)
            for (int r = 0; r < grid.Rows; ++r) {
                // The raster is stored row by row and the areas column by column, so the two
                // indexes differ. On a grid of 10 columns and 8 rows, c = 2 and r = 3 give pixel 3
                // × 10 + 2 = 32 and cell 2 × 8 + 3 = 19.
                const float pixel = pixels[static_cast<std::size_t>(r) * grid.Columns + c];
                const int cell = areas.Cells[static_cast<std::size_t>(c) * grid.Rows + r];
                if (shown == MapAreas::Kind::Reilly) {
                    // For Reilly the pixel is the unit's number, which a 32-bit float holds
                    // exactly, so equality is right. A Huff pixel is the share itself, while the
                    // cell holds its class, so it is checked against the bounds of that class.
                    ASSERT_EQ(pixel, static_cast<float>(cell));
                } else if (cell == 0) {
                    ASSERT_EQ(pixel, 0.0f);
                } else {
                    ASSERT_GE(pixel, lowest[cell]) << c << " " << r;
                    ASSERT_LE(pixel, highest[cell]) << c << " " << r;
                }
            }
    }
}

TEST_F(GisExportTest, ThePotentialsBandsHoldEverySamplePointOfTheirClassWithTheirBounds)
{
    // IsValid and Distance need GDAL to be built with GEOS; without it the checks below would fail
    // for a reason unrelated to the export.
    ASSERT_TRUE(OGRGeometryFactory::haveGEOS());
    const MapAreas areas = Areas(MapAreas::Kind::Potential, ClassChoice{ClassMethod::Quantiles, 6, {}});
    ASSERT_EQ(areas.Bands.size(), 6u);
    const auto path = folder / "potentiel.gpkg";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs, areas);
    const DatasetHandle dataset = OpenWritten(path);
    ASSERT_TRUE(dataset);
    OGRLayer& layer = LayerOf(*dataset, "potentiel");
    EXPECT_TRUE(layer.GetSpatialRef()->IsSame(ReferenceOfText(Lambert93).get()));

    const CellGrid& grid = areas.Grid;
    const double side = grid.AreaPixels * grid.InvScale;
    std::map<int, std::unique_ptr<OGRGeometry>> byClass;
    double area = 0.0;
    for (auto& feature : layer) {
        const int k = feature->GetFieldAsInteger("CLASSE");
        ASSERT_GE(k, 1);
        ASSERT_LE(k, 6);
        // Class k lies between Bounds[k - 1] and Bounds[k], so six classes use seven bounds and
        // neighbours share one.
        EXPECT_EQ(feature->GetFieldAsDouble("BORNE_INF"), areas.Bounds[k - 1]) << k;
        EXPECT_EQ(feature->GetFieldAsDouble("BORNE_SUP"), areas.Bounds[k]) << k;
        EXPECT_TRUE(feature->GetGeometryRef()->IsValid()) << k;
        area += feature->GetGeometryRef()->toMultiPolygon()->get_Area();
        // The geometry dies with its feature at the end of the turn, so a clone is kept for the
        // distance checks.
        byClass[k].reset(feature->GetGeometryRef()->clone());
    }
    // With one band for each class and the area below equal to that of the whole rectangle, no
    // class is missing and the bands leave no gap that an overlap does not make up for.
    EXPECT_EQ(byClass.size(), 6u);
    // The bands tile the sample points' rectangle.
    EXPECT_NEAR(area, (grid.Columns - 1) * (grid.Rows - 1) * side * side, 1e-6 * area);
    for (int c = 1; c <= grid.Columns; c += 7)
        for (int r = 1; r <= grid.Rows; r += 5) {
            // Columns and rows count from 1 here, as SampleX and SampleY expect, and the cells are
            // stored from 0 column by column: c = 1, r = 1 is cell 0.
            const int k = areas.Cells[static_cast<std::size_t>(c - 1) * grid.Rows + r - 1];
            const OGRPoint sample(grid.SampleX(c), grid.SampleY(r));
            // The distance is 0 inside a band. The tolerance of a millionth of a side accepts
            // points that rounding puts just beyond an edge.
            ASSERT_TRUE(byClass.at(k)->Distance(&sample) < 1e-6 * side) << c << ", " << r << " in class " << k;
        }
}

TEST_F(GisExportTest, ThePotentialsRasterHoldsEveryCellsValueInDoubles)
{
    const MapAreas areas = Areas(MapAreas::Kind::Potential);
    const auto path = folder / "potentiel.tif";
    ExportAreaRaster(path.string(), areas, crs);
    const DatasetHandle raster = OpenWritten(path, GDAL_OF_RASTER);
    ASSERT_TRUE(raster);
    const CellGrid& grid = areas.Grid;
    GDALRasterBand* band = raster->GetRasterBand(1);
    // Potentials are written in 64 bits, so the equality below can ask for the very same numbers;
    // the unit and share rasters use 32.
    EXPECT_EQ(band->GetRasterDataType(), GDT_Float64);
    int hasNoData = 0;
    band->GetNoDataValue(&hasNoData);
    EXPECT_FALSE(hasNoData) << "every cell has its potential";
    std::vector<double> pixels(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, grid.Columns, grid.Rows, pixels.data(), grid.Columns, grid.Rows,
                             GDT_Float64, 0, 0),
              CE_None);
    for (int c = 0; c < grid.Columns; ++c)
        for (int r = 0; r < grid.Rows; ++r)
            ASSERT_EQ(pixels[static_cast<std::size_t>(r) * grid.Columns + c],
                      areas.Potentials[static_cast<std::size_t>(c) * grid.Rows + r]);
}

TEST_F(GisExportTest, ShapefilesGoToAFolderOfOneFilePerLayerWithUtf8TextsAndTheSystem)
{
    // The path names no file of its own: "resultats.shp" becomes the folder "resultats" with one
    // Shapefile for each layer.
    const auto path = folder / "resultats.shp";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs,
                    Areas(MapAreas::Kind::Reilly));
    for (const char* layer : {"unites", "liens", "aires_reilly"}) {
        const DatasetHandle dataset = OpenWritten(folder / "resultats" / (std::string(layer) + ".shp"));
        ASSERT_TRUE(dataset) << layer;
        EXPECT_EQ(dataset->GetLayer(0)->GetName(), std::string(layer));
        // A Shapefile keeps its system in a .prj file in ESRI's form, where names can differ from
        // those of EPSG. The looser criterion compares what the system does and not how it is
        // written.
        EXPECT_TRUE(dataset->GetLayer(0)->GetSpatialRef()->IsSame(ReferenceOfText(Lambert93).get(),
                                                                  (const char* const[]){"CRITERION=EQUIVALENT", nullptr}));
    }
    const DatasetHandle units = OpenWritten(folder / "resultats" / "unites.shp");
    // The code is found with its accent when the text went out and came back as UTF-8.
    EXPECT_EQ(ByCode(*units->GetLayer(0)).count("Saint-Étienne"), 1u);

    // A later export without areas leaves no areas of the earlier one.
    std::ofstream(folder / "resultats" / "mine.txt") << "kept";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs, MapAreas());
    EXPECT_FALSE(std::filesystem::exists(folder / "resultats" / "aires_reilly.shp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "resultats" / "aires_reilly.dbf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "resultats" / "mine.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "resultats" / "unites.shp"));
}

TEST_F(GisExportTest, ShapefilesHoldEveryMassAndBoundAsTheMapHasThem)
{
    // Masses from a density's to a country's product; at friction 4 over metres the potential's
    // bounds lie far below the 15 decimals a Shapefile's numbers are given at first.
    Study& study = TheStudy();
    study.Friction = 4;
    const MapAreas areas = Areas(MapAreas::Kind::Potential);
    // Makes sure the study really gives bounds small enough to test the precision, before relying
    // on it.
    ASSERT_LT(areas.Bounds.front(), 1e-12);
    const std::vector<double> masses = {
        8.381918564497218e-17, 0.17538995804153004, 2141839, 123456789012.5, 2.5e23, -7.25};
    // The masses are changed after the areas were computed, so the bounds remain those of the
    // first masses. Units 1 to 6 get the new ones, hence the + 1.
    for (std::size_t k = 0; k < masses.size(); ++k)
        study.Mass[static_cast<int>(k) + 1] = masses[k];
    const auto path = folder / "resultats.shp";
    ExportGisLayers(path.string(), UnitsOf(study), HierarchyOf(study), crs, areas);

    const DatasetHandle units = OpenWritten(folder / "resultats" / "unites.shp");
    ASSERT_TRUE(units);
    for (const auto& [code, feature] : ByCode(*units->GetLayer(0))) {
        const int unit = feature->GetFieldAsInteger("NUM");
        // Exact equality: a .dbf stores numbers as text, so enough digits must be written for the
        // same double to be read back, from 8.4e-17 to 2.5e23.
        EXPECT_EQ(feature->GetFieldAsDouble("P"), study.Mass[unit]) << code;
    }
    const DatasetHandle bands = OpenWritten(folder / "resultats" / "potentiel.shp");
    ASSERT_TRUE(bands);
    for (const auto& feature : *bands->GetLayer(0)) {
        const int k = feature->GetFieldAsInteger("CLASSE");
        EXPECT_EQ(feature->GetFieldAsDouble("BORNE_INF"), areas.Bounds[k - 1]) << k;
        EXPECT_EQ(feature->GetFieldAsDouble("BORNE_SUP"), areas.Bounds[k]) << k;
    }

    // A number no Shapefile's field can write is refused, the earlier export left as it was.
    const auto before = std::filesystem::last_write_time(folder / "resultats" / "unites.dbf");
    // One value is too large and the other too small for the field. The message names the field,
    // the layer and the value, and points to formats that can hold it.
    for (const double mass : {1e300, 1.5e-300}) {
        study.Mass[2] = mass;
        EXPECT_EQ(ErrorOf([&] {
                      ExportGisLayers(path.string(), UnitsOf(study), HierarchyOf(study), crs,
                                      areas);
                  }),
                  "Le champ P de la couche 'unites' a une valeur (" + FloatToStr(mass) +
                      ") qu'un fichier Shapefile ne peut pas écrire : exportez en GeoPackage "
                      "(.gpkg) ou en GeoJSON (.geojson).");
        EXPECT_EQ(std::filesystem::last_write_time(folder / "resultats" / "unites.dbf"), before)
            << mass;
    }
}

TEST_F(GisExportTest, GeoJsonHoldsLongitudesAndLatitudesOfTheUnits)
{
    const auto path = folder / "resultats.geojson";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs, MapAreas());
    const DatasetHandle dataset = OpenWritten(folder / "resultats" / "unites.geojson");
    ASSERT_TRUE(dataset);
    OGRLayer& units = *dataset->GetLayer(0);
    EXPECT_EQ(std::string(units.GetName()), "unites");
    const auto byCode = ByCode(units);
    // The expected position is computed by converting the first unit's Lambert-93 coordinates,
    // with x taken as the longitude and y as the latitude.
    double lon = TheStudy().XCoord[1], lat = TheStudy().YCoord[1];
    const auto lambert = ReferenceOfText(Lambert93), wgs84 = ReferenceOfText("EPSG:4326");
    TransformationHandle(OGRCreateCoordinateTransformation(lambert.get(), wgs84.get()))->Transform(1, &lon, &lat);
    const OGRPoint* point = byCode.at("U1")->GetGeometryRef()->toPoint();
    // A tolerance of 1e-6 degree, about 0.11 metre in latitude, leaves room for the decimals that
    // GeoJSON text cuts off.
    EXPECT_NEAR(point->getX(), lon, 1e-6);
    EXPECT_NEAR(point->getY(), lat, 1e-6);
}

/** Each entry of the folder and the bytes of those that are files. */
std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            // Entries that are not files keep a marker, so that their presence is compared though
            // their content is not read.
            files[entry.path().filename().string()] = "(not a file)";
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

// The files of one layer only make sense together: an export that cannot
// write one of them writes none.
TEST_F(GisExportTest, AShapefileExportThatFailsLeavesEveryFileOfTheEarlierOne)
{
    const auto path = folder / "resultats.shp";
    ExportGisLayers(path.string(), UnitsOf(TheStudy()), HierarchyOf(TheStudy()), crs,
                    Areas(MapAreas::Kind::Reilly));
    const auto layers = folder / "resultats";
    // A folder in the file's place makes the replacement fail for root as well, which removing a
    // permission would not do.
    std::filesystem::remove(layers / "unites.shx");
    std::filesystem::create_directory(layers / "unites.shx");  // its last file cannot be replaced
    // Taken once the folder is in place, so the obstacle itself does not count as a change.
    const std::map<std::string, std::string> before = FilesOf(layers);

    Study& study = TheStudy();
    // Without new codes, a file that was rewritten could hold the same bytes as before and go
    // unnoticed.
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        study.Codes[unit] = "V" + std::to_string(unit);  // every layer's attributes change
    // ErrorOf gives an optional; when no error was raised, the empty text lacks the file's name
    // and the check fails.
    EXPECT_THAT(ErrorOf([&] {
                    ExportGisLayers(path.string(), UnitsOf(study), HierarchyOf(study), crs,
                                    Areas(MapAreas::Kind::Reilly));
                }).value_or(""),
                HasSubstr("unites.shx"));
    const std::map<std::string, std::string> after = FilesOf(layers);
    std::vector<std::string> changed;  // new, or with other bytes
    for (const auto& [name, bytes] : after)
        if (!before.contains(name) || before.at(name) != bytes)
            changed.push_back(name);
    EXPECT_THAT(changed, ::testing::IsEmpty());
    // The loop finds new and altered entries but not vanished ones. As no name is new, equal
    // counts mean that none has gone.
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(GisExportTest, RefusesWhatItCannotWrite)
{
    EXPECT_EQ(ErrorOf([&] {
                  ExportGisLayers((folder / "x.txt").string(), UnitsOf(TheStudy()),
                                  HierarchyOf(TheStudy()), crs, MapAreas());
              }),
              "Le fichier '" + (folder / "x.txt").string() +
                  "' n'a pas une extension de couches SIG connue (.gpkg, .shp ou .geojson).");
    EXPECT_EQ(ErrorOf([&] { ExportAreaRaster((folder / "x.tif").string(), MapAreas(), crs); }),
              "La carte ne montre pas d'aires d'influence : il n'y a pas de raster à exporter.");
    EXPECT_THAT(ErrorOf([&] {
                    ExportGisLayers((folder / "absent" / "x.gpkg").string(), UnitsOf(TheStudy()),
                                    HierarchyOf(TheStudy()), crs, MapAreas());
                }).value_or(""),
                HasSubstr("Impossible d'écrire le fichier '" +
                          (folder / "absent" / "x.gpkg").string() + "'"));
    // From here on the study has no usable coordinates, so this case comes last.
    TheStudy().YChosen = false;
    EXPECT_EQ(ErrorOf([&] {
                  ExportGisLayers((folder / "x.gpkg").string(), UnitsOf(TheStudy()),
                                  HierarchyOf(TheStudy()), crs, MapAreas());
              }),
              "Les colonnes X et Y doivent être choisies pour exporter les couches SIG.");
    // None of the four refusals may leave anything behind, neither a partial file nor the folder
    // "absent".
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
