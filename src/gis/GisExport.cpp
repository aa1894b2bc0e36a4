/*
 * Turns the units, hierarchy and areas of a drawn map into vector layers or a one-band raster. The
 * vector path first describes each layer as a LayerSpec, with fields and features held in plain
 * values and OGR geometries, then hands the specs to one writer shared by the three formats. GDAL
 * works inside a MemoryFolder, and each dataset must be closed before its bytes are copied to the
 * target, because closing completes the file. Failures leave as UserError, carrying GDAL's message
 * when there is one.
 */
#include "gis/GisExport.h"

#include "gis/CellPolygons.h"
#include "gis/Gdal.h"
#include "gis/GeoPackageIndex.h"
#include "platform/Errors.h"
#include "platform/FileWriting.h"
#include "platform/NumberText.h"
#include "platform/Rounding.h"
#include "platform/TextDecoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <variant>

namespace fs = std::filesystem;

namespace {

enum class Format { GeoPackage, Shapefile, GeoJson };

// What differs between formats outside the writing itself: GDAL's driver name and the extensions
// of the files a layer leaves on disk. WriteLayerFolder also uses the sidecars to know which old
// files belong to a layer.
struct FormatInfo {
    const char* driver;
    const char* extension;
    std::vector<const char*> sidecars;  // the files a layer's own file comes with
};

const FormatInfo& InfoOf(Format format)
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. A format added to the enum needs an entry here, or at() throws std::out_of_range.
    static const std::map<Format, FormatInfo> infos = {
        {Format::GeoPackage, {"GPKG", ".gpkg", {}}},
        {Format::Shapefile, {"ESRI Shapefile", ".shp", {".shx", ".dbf", ".prj", ".cpg"}}},
        {Format::GeoJson, {"GeoJSON", ".geojson", {}}},
    };
    return infos.at(format);
}

std::string LowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

Format FormatOf(const fs::path& path)
{
    const std::string extension = LowerExtension(path);
    if (extension == ".gpkg")
        return Format::GeoPackage;
    if (extension == ".shp")
        return Format::Shapefile;
    // Both spellings choose the same format, but the files written take the extension of InfoOf: a
    // path ending in .json still gives .geojson files in its folder.
    if (extension == ".geojson" || extension == ".json")
        return Format::GeoJson;
    throw UserError("Le fichier '" + path.string()
                    + "' n'a pas une extension de couches SIG connue (.gpkg, .shp ou .geojson).");
}

/** Raises GDAL's failure to make the target's content. */
[[noreturn]] void RaiseGdalFailure(const fs::path& target)
{
    const std::string reason = GdalMessage();
    throw UserError("Impossible d'écrire le fichier '" + target.string() + "'"
                    + (reason.empty() ? "" : " (" + reason + ")") + ".");
}

/**
 * A folder in GDAL's memory where GDAL makes the files; each is then handed
 * whole to the program's one atomic write, so that a target is replaced
 * whole or left as it was.
 */
class MemoryFolder {
public:
    // The atomic counter gives each folder of the process its own name, ending in 1, then 2, so
    // that two exports running together do not share files.
    MemoryFolder() : path("/vsimem/gravicarte-export-" + std::to_string(++created)) { VSIMkdir(path.c_str(), 0755); }
    // Frees the files with the folder, so a view returned by Bytes must not be used after this
    // object is gone.
    ~MemoryFolder() { VSIRmdirRecursive(path.c_str()); }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    /** The names of the files GDAL made. */
    std::vector<std::string> Files() const
    {
        // CPLStringList takes ownership of the list VSIReadDir allocates and frees it. A null list
        // counts as empty, which gives no names.
        const CPLStringList names(VSIReadDir(path.c_str()));
        std::vector<std::string> files;
        for (int i = 0; i < names.size(); ++i)
            files.emplace_back(names[i]);
        return files;
    }

    /** Writes the file GDAL made to the target. */
    void WriteOut(const std::string& name, const fs::path& target) const
    {
        WriteFileAtomically(target.string(), Bytes(name, target));
    }

    /** Writes every file GDAL made into the folder together, so that no layer mixes old and new files. */
    void WriteAllOut(const std::vector<std::string>& names, const fs::path& folder) const
    {
        std::vector<FileToWrite> files;
        for (const std::string& name : names) {
            // All the bytes are looked up before anything is written, so a file GDAL cannot give
            // back stops the export with the disk untouched. The lambda captures the view, not a
            // copy of the content: the folder must outlive the write.
            const std::string_view bytes = Bytes(name, folder / name);
            files.push_back(
                {(folder / name).string(), [bytes](FileSink& sink) { sink.Write(bytes); }});
        }
        WriteFilesAtomically(files);
    }

private:
    /** The bytes of the file GDAL made; a failure is reported as the target's. */
    std::string_view Bytes(const std::string& name, const fs::path& target) const
    {
        vsi_l_offset length = 0;
        // FALSE leaves the buffer with GDAL: nothing is copied or freed here, and the pointer
        // holds as long as the memory file is neither changed nor removed.
        const GByte* bytes = VSIGetMemFileBuffer((*this / name).c_str(), &length, FALSE);
        if (!bytes)
            RaiseGdalFailure(target);
        return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)};
    }

    static inline std::atomic<int> created = 0;
    std::string path;
};

/** A new dataset at the path; a failure is reported as the target's. */
DatasetHandle CreateDataset(const char* driverName, const std::string& path, const fs::path& target,
                            int columns = 0, int rows = 0, int bands = 0, GDALDataType type = GDT_Unknown,
                            CSLConstList options = nullptr)
{
    // Drivers can be looked up only once they are registered, so GDAL is started first. The
    // message is then cleared so that a reason reported below comes from this creation.
    StartGdal();
    ClearGdalMessage();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    // Vector formats keep the default zero sizes and the unknown type, as only a raster has
    // columns, rows and bands. An unknown driver gives a null dataset, reported like a failed
    // creation.
    DatasetHandle dataset(driver ? driver->Create(path.c_str(), columns, rows, bands, type, options) : nullptr);
    if (!dataset)
        RaiseGdalFailure(target);
    return dataset;
}

/** Closes the dataset, which makes what it still holds; a failure is the target's. */
void CloseDataset(DatasetHandle dataset, const fs::path& target)
{
    // Destroying the handle returns no status, so GDAL's error state is the one sign of a failed
    // flush. It is cleared first, or an error left by an earlier call would be taken for this one.
    // Warnings rank below CE_Failure and let the export go on.
    ClearGdalMessage();
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure)
        RaiseGdalFailure(target);
}

// ---- the layers' contents ----

using FieldValue = std::variant<int, double, std::string>;

// One column of a layer. Its type must agree with the variant held at the same position in each
// feature: OFTInteger with int, OFTReal with double, OFTString with std::string. TextWidth and
// NumberWidth read the variant by that type and throw on a mismatch.
struct FieldSpec {
    const char* name;
    OGRFieldType type;
};

// The values follow the order of the layer's fields. WriteLayer takes the geometry away as it
// writes, so a feature can be written once.
struct FeatureSpec {
    std::unique_ptr<OGRGeometry> geometry;
    std::vector<FieldValue> values;
};

// A layer's name is also its file name in a folder export, where WriteLayerFolder lists the names
// again to remove old files. A new or renamed layer must be changed in both places.
struct LayerSpec {
    const char* name;
    OGRwkbGeometryType type;
    std::vector<FieldSpec> fields;
    std::vector<FeatureSpec> features;
};

/** Each unit's code as the files give it, made once: the units, their dominants and the links all name them. */
std::vector<std::string> CodesOf(const DrawnUnits& units)
{
    // Units are numbered from 1, so slot 0 stays empty and codes[unit] needs no shift.
    std::vector<std::string> codes(static_cast<std::size_t>(units.UnitCount) + 1);
    for (int unit = 1; unit <= units.UnitCount; ++unit)
        codes[unit] = DisplayText(UnitCode(units, unit));
    return codes;
}

// The result must be a double even without a mass column: it fills the P field, an OFTReal that
// NumberWidth reads with std::get<double>.
double MassOf(const DrawnUnits& units, int unit)
{
    return units.MassChosen ? units.Mass[unit] : 1.0;
}

/** The unit's dominant as the hierarchy has it, 0 for none the map drew. */
int DominantOf(const DrawnUnits& units, const DrawnHierarchy& hierarchy, int unit)
{
    // With 10 units drawn, a dominant of 7 is kept, while 0, a negative number or 12 gives 0. The
    // callers can then use any result but 0 as an index into codes and coordinates.
    const int dominant = hierarchy.Dominant[unit];
    return dominant >= 1 && dominant <= DrawnUnitCount(units, hierarchy) ? dominant : 0;
}

// One point per drawn unit. The three hierarchy fields and their values are added under the same
// condition, ModelDone, and in the same order, which keeps values and fields aligned.
LayerSpec UnitsLayer(const DrawnUnits& units, const DrawnHierarchy& hierarchy, const std::vector<std::string>& codes)
{
    LayerSpec layer{"unites", wkbPoint, {{"NUM", OFTInteger}, {"CODE", OFTString}, {"P", OFTReal}}, {}};
    if (hierarchy.ModelDone)
        layer.fields.insert(layer.fields.end(),
                            {{"DOMINANT", OFTString}, {"NIVEAU", OFTInteger}, {"POLE", OFTInteger}});
    layer.features.reserve(DrawnUnitCount(units, hierarchy));
    for (int unit = 1; unit <= DrawnUnitCount(units, hierarchy); ++unit) {
        FeatureSpec& feature = layer.features.emplace_back();
        feature.geometry = std::make_unique<OGRPoint>(units.XCoord[unit], units.YCoord[unit]);
        feature.values.reserve(layer.fields.size());
        feature.values = {unit, codes[unit], MassOf(units, unit)};
        if (hierarchy.ModelDone) {
            const int dominant = DominantOf(units, hierarchy, unit);
            // A pole is its own dominant: it gets its own code and POLE 1. A unit without a drawn
            // dominant gets an empty text and POLE 0, since 0 never equals a unit number.
            feature.values.insert(feature.values.end(),
                                  {dominant ? codes[dominant] : std::string(),
                                   hierarchy.Level[unit], dominant == unit ? 1 : 0});
        }
    }
    return layer;
}

LayerSpec LinksLayer(const DrawnUnits& units, const DrawnHierarchy& hierarchy, const std::vector<std::string>& codes)
{
    LayerSpec layer{"liens", wkbLineString,
                    {{"CODE", OFTString}, {"DOMINANT", OFTString}, {"NIVEAU", OFTInteger}}, {}};
    // An upper bound: poles and units without a dominant take no place.
    layer.features.reserve(DrawnUnitCount(units, hierarchy));
    for (int unit = 1; unit <= DrawnUnitCount(units, hierarchy); ++unit) {
        const int dominant = DominantOf(units, hierarchy, unit);
        if (dominant == unit || dominant == 0)
            continue;  // a pole, or no unit: no link, as on the map
        auto line = std::make_unique<OGRLineString>();
        // FALSE skips zeroing the two new points, as both are set just below.
        line->setNumPoints(2, FALSE);
        line->setPoint(0, units.XCoord[unit], units.YCoord[unit]);
        line->setPoint(1, units.XCoord[dominant], units.YCoord[dominant]);
        layer.features.push_back(
            {std::move(line),
             {codes[unit], codes[dominant], hierarchy.Level[unit]}});
    }
    return layer;
}

/** The pixel edges of the map's squares along one side, clipped to the map as the picture is. */
std::vector<int> SquareEdges(int count, int areaPixels, int mapSide)
{
    // A row of count squares has count + 1 edges, and square k lies between edges k and k + 1.
    // With 3 squares of 4 pixels on a side of 9, the edges are 2, 6, then 10 and 14 both clipped
    // to 9: the last square has no width, which is how AreaPolygons recognises a square off the
    // map.
    std::vector<int> edges(count + 1);
    for (int k = 0; k <= count; ++k)
        edges[k] = std::clamp(RoundEven(areaPixels * (k + 0.5)), 0, mapSide);
    return edges;
}

/** Each painted value's squares, merged, as one multipolygon in map coordinates. */
std::map<int, std::unique_ptr<OGRMultiPolygon>> AreaPolygons(const MapAreas& areas)
{
    const CellGrid& grid = areas.Grid;
    const std::vector<int> columnEdges = SquareEdges(grid.Columns, grid.AreaPixels, areas.MapWidth);
    const std::vector<int> rowEdges = SquareEdges(grid.Rows, grid.AreaPixels, grid.MapHeight);
    // Squares cut off by the map's edge are not on the map.
    std::vector<int> shown = areas.Cells;
    // Their value is set to 0, the unpainted value, in a copy, so areas.Cells keeps its content
    // for other uses. Left painted, such squares would add outlines of no width or height.
    for (int c = 0; c < grid.Columns; ++c)
        for (int r = 0; r < grid.Rows; ++r)
            if (columnEdges[c] == columnEdges[c + 1] || rowEdges[r] == rowEdges[r + 1])
                shown[static_cast<std::size_t>(c) * grid.Rows + r] = 0;

    // Keyed by value, so the features come out in rising unit or class number, and separate pieces
    // of one value share a multipolygon.
    std::map<int, std::unique_ptr<OGRMultiPolygon>> polygons;
    for (const CellPolygon& piece : TraceCellPolygons(grid.Columns, grid.Rows, shown)) {
        auto polygon = std::make_unique<OGRPolygon>();
        // OGR takes the first ring added as the outline and later ones as holes, so the order of
        // the rings must be kept.
        for (const auto& corners : piece.Rings) {
            auto ring = std::make_unique<OGRLinearRing>();
            // Corners are indexes into the edge arrays, so neighbouring areas use the very same
            // coordinates and meet without gaps. Pixel rows run down while Y runs up, hence the
            // subtraction: with MapHeight 100, a row edge of 30, InvScale 2 and Ymin 500, Y is 500
            // + 70 * 2 = 640.
            for (const auto& [c, r] : corners)
                ring->addPoint(grid.Xmin + columnEdges[c] * grid.InvScale,
                               grid.Ymin + (grid.MapHeight - rowEdges[r]) * grid.InvScale);
            ring->closeRings();
            polygon->addRingDirectly(ring.release());
        }
        // A value met for the first time gets a null entry here, filled just below.
        auto& multi = polygons[piece.Value];
        if (!multi)
            multi = std::make_unique<OGRMultiPolygon>();
        multi->addGeometryDirectly(polygon.release());
    }
    return polygons;
}

// The painted value is the number of the winning unit, so it serves both as NUM and as the index
// of its code.
LayerSpec ReillyLayer(const std::vector<std::string>& codes, const MapAreas& areas)
{
    LayerSpec layer{"aires_reilly", wkbMultiPolygon, {{"NUM", OFTInteger}, {"CODE", OFTString}}, {}};
    for (auto& [unit, polygon] : AreaPolygons(areas))
        layer.features.push_back({std::move(polygon), {unit, codes[unit]}});
    return layer;
}

LayerSpec HuffLayer(const MapAreas& areas)
{
    // Class 1 takes the first label, hence the index huffClass - 1. A class outside 1 to 4 makes
    // at() throw instead of reading past the array.
    static const std::array<const char*, 4> labels = {"Att. > 75%", "75%>Att.>50%", "50%>Att.>25%",
                                                      "Att.<25%"};
    LayerSpec layer{"attraction_huff", wkbMultiPolygon, {{"CLASSE", OFTInteger}, {"LIBELLE", OFTString}}, {}};
    for (auto& [huffClass, polygon] : AreaPolygons(areas))
        layer.features.push_back({std::move(polygon), {huffClass, std::string(labels.at(huffClass - 1))}});
    return layer;
}

/** A lattice point of the grid in map coordinates: (i, j) is the sample point of cell (i + 1, j + 1). */
std::pair<double, double> MapPointOf(const CellGrid& grid, const LatticePoint& point)
{
    // Unlike the edges of the squares, these points are not rounded to pixels. With Xmin 100,
    // AreaPixels 4 and InvScale 2, column 0 lies at 100 + 4 * 0.5 * 2 = 104 and column 1 at 112.
    return {grid.Xmin + grid.AreaPixels * (point.Column + 0.5) * grid.InvScale,
            grid.Ymin + (grid.MapHeight - grid.AreaPixels * (point.Row + 0.5)) * grid.InvScale};
}

LayerSpec PotentialLayer(const MapAreas& areas)
{
    LayerSpec layer{"potentiel", wkbMultiPolygon,
                    {{"CLASSE", OFTInteger}, {"BORNE_INF", OFTReal}, {"BORNE_SUP", OFTReal}}, {}};
    for (const Isoband& band : areas.Bands) {
        // A band without polygons gives no feature. The others keep their own class number, so
        // CLASSE may have gaps.
        if (band.Polygons.empty())
            continue;
        auto multi = std::make_unique<OGRMultiPolygon>();
        for (const BandPolygon& piece : band.Polygons) {
            auto polygon = std::make_unique<OGRPolygon>();
            for (const LatticeRing& corners : piece.Rings) {
                auto ring = std::make_unique<OGRLinearRing>();
                for (const LatticePoint& corner : corners) {
                    const auto [x, y] = MapPointOf(areas.Grid, corner);
                    ring->addPoint(x, y);
                }
                ring->closeRings();
                polygon->addRingDirectly(ring.release());
            }
            multi->addGeometryDirectly(polygon.release());
        }
        layer.features.push_back({std::move(multi), {band.Class, band.Lower, band.Upper}});
    }
    return layer;
}

// Units come first, links follow when the hierarchy was computed, and at most one area layer ends
// the list, as the map shows one kind at a time. The layers copy the codes they need, so the local
// list may go at the end.
std::vector<LayerSpec> LayersOf(const DrawnUnits& units, const DrawnHierarchy& hierarchy,
                                const MapAreas& areas)
{
    const std::vector<std::string> codes = CodesOf(units);
    std::vector<LayerSpec> layers;
    layers.push_back(UnitsLayer(units, hierarchy, codes));
    if (hierarchy.ModelDone)
        layers.push_back(LinksLayer(units, hierarchy, codes));
    if (areas.Shown == MapAreas::Kind::Reilly)
        layers.push_back(ReillyLayer(codes, areas));
    else if (areas.Shown == MapAreas::Kind::Huff)
        layers.push_back(HuffLayer(areas));
    else if (areas.Shown == MapAreas::Kind::Potential)
        layers.push_back(PotentialLayer(areas));
    return layers;
}

// ---- writing ----

/** A Shapefile's text field is as wide as its longest text, at most the format's 254 bytes. */
int TextWidth(const LayerSpec& layer, std::size_t field)
{
    // Counts bytes, not letters: "É" in UTF-8 takes 2. Starting at 1 keeps a valid width for a
    // layer with no features or with empty texts alone.
    std::size_t width = 1;
    for (const FeatureSpec& feature : layer.features)
        width = std::max(width, std::get<std::string>(feature.values[field]).size());
    return static_cast<int>(std::min<std::size_t>(width, 254));
}

/**
 * A Shapefile's number field holds fixed-point texts, GDAL's 24 characters
 * with 15 decimals at first: widened here to the decimals and the width with
 * which every value reads back exactly. Values that need more than the
 * format's 255 characters are refused, named by the one of longest text.
 */
std::pair<int, int> NumberWidth(const LayerSpec& layer, std::size_t field)
{
    // Two passes are needed because the number of decimals is shared by the whole column. The
    // first finds the most decimals used by the shortest text that reads back exactly; the second
    // measures each value at that number. With 1e-20 and 12345.5, the first gives 20 decimals and
    // the second 5 + 1 + 20 = 26 characters, so the field is 26 wide.
    std::array<char, 1024> buffer;  // a double's fixed text at any of its decimals is shorter
    char* const text = buffer.data();
    char* const last = text + buffer.size();
    int decimals = 15;
    long longest = 0;
    double widest = 0;
    for (const FeatureSpec& feature : layer.features) {
        const double value = std::get<double>(feature.values[field]);
        const char* end = std::to_chars(text, last, value, std::chars_format::fixed).ptr;
        const char* point = std::find(static_cast<const char*>(text), end, '.');
        // A whole number has no point in its shortest text and asks for no decimals.
        if (point != end)
            decimals = std::max(decimals, static_cast<int>(end - point - 1));
        if (end - text > longest) {
            longest = end - text;
            widest = value;
        }
    }
    int width = 24;
    for (const FeatureSpec& feature : layer.features) {
        const double value = std::get<double>(feature.values[field]);
        const char* end = std::to_chars(text, last, value, std::chars_format::fixed, decimals).ptr;
        width = std::max(width, static_cast<int>(end - text));
    }
    // A tiny value is enough to get here: 1e-300 takes "0." and 300 decimals, 302 characters. The
    // refusal comes before the field is created, and the folder export has written nothing to disk
    // yet.
    if (width > 255)
        throw UserError(
            std::string("Le champ ") + layer.fields[field].name + " de la couche '" + layer.name +
            "' a une valeur (" + FloatToStr(widest) +
            ") qu'un fichier Shapefile ne peut pas écrire : exportez en GeoPackage (.gpkg) ou en"
            " GeoJSON (.geojson).");
    return {width, decimals};
}

// Creates the layer and its fields, then writes the features, in that order since the fields make
// up the definition each feature is built on. The definition is not const because its geometries
// are handed over, so it cannot be written twice.
void WriteLayer(GDALDataset& dataset, LayerSpec& definition, Format format, const OGRSpatialReference* reference,
                const fs::path& file)
{
    std::vector<const char*> options;
    if (format == Format::Shapefile)
        options.push_back("ENCODING=UTF-8");
    // Without a reference there is nothing to project from, so the option is left out and the
    // coordinates are written as they are.
    if (format == Format::GeoJson && reference)
        options.push_back("RFC7946=YES");
    if (format == Format::GeoPackage)
        options.push_back("SPATIAL_INDEX=NO");  // made below, and packed once
    // GDAL reads the options up to a null pointer, so this entry must stay last.
    options.push_back(nullptr);

    ClearGdalMessage();
    // GDAL 3.6 takes the reference and the options as modifiable, and modifies neither.
    OGRLayer* layer = dataset.CreateLayer(definition.name, const_cast<OGRSpatialReference*>(reference), definition.type,
                                          const_cast<char**>(options.data()));
    if (!layer)
        RaiseGdalFailure(file);
    for (std::size_t f = 0; f < definition.fields.size(); ++f) {
        OGRFieldDefn field(definition.fields[f].name, definition.fields[f].type);
        // Widths are set for Shapefiles only, whose table has columns of fixed width; they must be
        // known before CreateField, which is why the features are scanned beforehand.
        if (format == Format::Shapefile && definition.fields[f].type == OFTString)
            field.SetWidth(TextWidth(definition, f));
        if (format == Format::Shapefile && definition.fields[f].type == OFTReal) {
            const auto [width, decimals] = NumberWidth(definition, f);
            field.SetWidth(width);
            field.SetPrecision(decimals);
        }
        if (layer->CreateField(&field) != OGRERR_NONE)
            RaiseGdalFailure(file);
    }
    GeoPackageIndex index;
    // Must come after the layer exists and before its first feature, as the index is made empty
    // and its insert trigger held back while features are written.
    if (format == Format::GeoPackage && !index.Create(dataset, definition.name, layer->GetGeometryColumn()))
        RaiseGdalFailure(file);
    // A driver without transactions refuses here and the features are written without one. Where
    // it is accepted, as by GeoPackage, one commit serves the whole layer instead of one per
    // insertion.
    const bool inTransaction = dataset.StartTransaction() == OGRERR_NONE;
    OGRFeature feature(layer->GetLayerDefn());
    for (FeatureSpec& featureSpec : definition.features) {
        // The same OGRFeature serves every row. CreateFeature leaves the id it gave in it, so
        // without this reset the next feature would ask for the id of the previous one.
        feature.SetFID(OGRNullFID);
        for (std::size_t f = 0; f < featureSpec.values.size(); ++f) {
            // Inside this loop the name hides the spatial index declared above, which is reached
            // again after the loop.
            const int index = static_cast<int>(f);
            std::visit([&](const auto& value) {
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                    feature.SetField(index, value.c_str());
                else
                    feature.SetField(index, value);
            }, featureSpec.values[f]);
        }
        feature.SetGeometryDirectly(featureSpec.geometry.release());  // written once: moved, not copied
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            RaiseGdalFailure(file);
        // The id is read after CreateFeature, which assigns it. The feature still owns the
        // geometry at this point, so its box can be taken here.
        if (format == Format::GeoPackage) {
            OGREnvelope box;
            feature.GetGeometryRef()->getEnvelope(&box);
            index.Add(feature.GetFID(), box);
        }
    }
    // Finished before the commit, once each feature's box has been added. Finish also restores the
    // insert trigger, so it must not be skipped for a layer without features.
    if (format == Format::GeoPackage && !index.Finish())
        RaiseGdalFailure(file);
    if (inTransaction && dataset.CommitTransaction() != OGRERR_NONE)
        RaiseGdalFailure(file);
}

std::unique_ptr<OGRSpatialReference> ReferenceOf(const std::string& crsWkt)
{
    // A null reference stands for planar coordinates of no known system, and the writers accept
    // it.
    if (crsWkt.empty())
        return nullptr;
    auto reference = std::make_unique<OGRSpatialReference>();
    // Keeps X first, then Y. Otherwise a geographic system that defines latitude first, such as
    // EPSG:4326, would have the two swapped when GDAL projects or writes the coordinates.
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (reference->importFromWkt(crsWkt.c_str()) != OGRERR_NONE)
        throw UserError("Système de coordonnées illisible : '" + crsWkt + "'.");
    return reference;
}

/** One GeoPackage holding every layer. */
void WriteGeoPackage(const fs::path& target, std::vector<LayerSpec> layers,
                     const OGRSpatialReference* reference)
{
    // Declared before the dataset so that it is destroyed after it: when a layer throws, the
    // dataset is closed while its folder still exists.
    const MemoryFolder memory;
    const std::string name = "export.gpkg";
    DatasetHandle dataset = CreateDataset("GPKG", memory / name, target);
    for (LayerSpec& layer : layers)
        WriteLayer(*dataset, layer, Format::GeoPackage, reference, target);
    CloseDataset(std::move(dataset), target);
    memory.WriteOut(name, target);
}

/**
 * A folder of one file per layer. Layers of an earlier export that this one
 * does not write are removed, so that the folder holds this export only;
 * nothing else in it is touched.
 */
void WriteLayerFolder(const fs::path& target, Format format, std::vector<LayerSpec> layers,
                      const OGRSpatialReference* reference)
{
    const FormatInfo& info = InfoOf(format);
    // A target of out/etude.shp gives the folder out/etude, holding unites.shp and the others; no
    // file is written at the path itself.
    const fs::path folder = target.parent_path() / target.stem();
    const MemoryFolder memory;
    for (LayerSpec& layer : layers) {
        const std::string file = std::string(layer.name) + info.extension;
        DatasetHandle dataset = CreateDataset(info.driver, memory / file, folder / file);
        WriteLayer(*dataset, layer, format, reference, folder / file);
        CloseDataset(std::move(dataset), folder / file);
    }

    std::error_code error;
    // Left until every layer has been made in memory, so a GDAL failure creates no folder. A
    // folder that already exists is not an error.
    fs::create_directories(folder, error);
    if (error)
        throw UserError("Impossible d'écrire le dossier '" + folder.string() + "' (" + error.message() + ").");
    // The list comes from what GDAL made, sidecars included, not from the layer names.
    const std::vector<std::string> written = memory.Files();
    memory.WriteAllOut(written, folder);
    std::vector<std::string> extensions = {info.extension};
    extensions.insert(extensions.end(), info.sidecars.begin(), info.sidecars.end());
    // Runs after the new files are in place, so a failed write removes nothing. If an earlier
    // Shapefile export showed Huff's areas and this one shows Reilly's, the attraction_huff files
    // go. Sidecars are checked one by one, so an old .prj goes too when this export made none.
    // Only this format's extensions are tried: a GeoJSON export leaves .shp files alone. A name
    // that is not there is no error for fs::remove.
    for (const char* name : {"unites", "liens", "aires_reilly", "attraction_huff", "potentiel"})
        for (const std::string& extension : extensions)
            if (std::ranges::find(written, name + extension) == written.end())
                fs::remove(folder / (name + extension), error);
}

}  // namespace

void ExportGisLayers(const std::string& path, const DrawnUnits& units,
                     const DrawnHierarchy& hierarchy, const std::string& crsWkt,
                     const MapAreas& areas)
{
    if (!units.Placed)
        throw UserError("Les colonnes X et Y doivent être choisies pour exporter les couches SIG.");
    const fs::path target(path);
    // The extension and the coordinate system are checked before the layers are built, so a bad
    // path or reference fails early.
    const Format format = FormatOf(target);
    const std::unique_ptr<OGRSpatialReference> reference = ReferenceOf(crsWkt);
    std::vector<LayerSpec> layers = LayersOf(units, hierarchy, areas);
    if (format == Format::GeoPackage)
        WriteGeoPackage(target, std::move(layers), reference.get());
    else
        WriteLayerFolder(target, format, std::move(layers), reference.get());
}

void ExportAreaRaster(const std::string& path, const MapAreas& areas, const std::string& crsWkt)
{
    if (areas.Shown == MapAreas::Kind::None)
        throw UserError("La carte ne montre pas d'aires d'influence : il n'y a pas de raster à exporter.");
    const fs::path target(path);
    const CellGrid& grid = areas.Grid;
    const bool reilly = areas.Shown == MapAreas::Kind::Reilly;
    const bool potential = areas.Shown == MapAreas::Kind::Potential;

    // GDAL's rows run from the top; the cells are stored column by column.
    std::vector<double> pixels(areas.Cells.size());
    for (int c = 0; c < grid.Columns; ++c)
        for (int r = 0; r < grid.Rows; ++r) {
            // With 2 columns and 3 rows, the cell of column 1, row 0 is number 3 in the column
            // order and becomes pixel 0 * 2 + 1 = 1 in the row order.
            const std::size_t cell = static_cast<std::size_t>(c) * grid.Rows + r;
            pixels[static_cast<std::size_t>(r) * grid.Columns + c] =
                potential ? areas.Potentials[cell] : reilly ? areas.Cells[cell] : areas.Shares[cell];
        }

    const MemoryFolder memory;
    const std::string name = "raster.tif";
    // DEFLATE loses nothing, so the values read back as they were written.
    const char* const options[] = {"COMPRESS=DEFLATE", nullptr};
    // The areas' numbers and shares fit 32 bits exactly; the potential needs all of a double.
    DatasetHandle dataset = CreateDataset("GTiff", memory / name, target, grid.Columns, grid.Rows, 1,
                                          potential ? GDT_Float64 : GDT_Float32, options);
    // A cell's square starts at its sample point, half a cell from the map's corner.
    const double side = grid.AreaPixels * grid.InvScale;
    // GDAL's order is left X, pixel width, a rotation term, top Y, another rotation term, pixel
    // height. The height is negative because rows go down as Y falls: with a side of 8 and a first
    // Y of 640, the second row starts at 632.
    double transform[6] = {areas.FirstSampleX, side, 0, areas.FirstSampleY, 0, -side};
    const std::unique_ptr<OGRSpatialReference> reference = ReferenceOf(crsWkt);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    // The calls below are chained and stop at the first failure, so the message reported is that
    // call's. RasterIO takes the doubles and converts them to the band's own type.
    ClearGdalMessage();
    // Every cell has a potential: only the areas have cells without a value.
    if (dataset->SetGeoTransform(transform) != CE_None || (reference && dataset->SetSpatialRef(reference.get()) != CE_None)
        || (!potential && band->SetNoDataValue(0) != CE_None)
        || band->RasterIO(GF_Write, 0, 0, grid.Columns, grid.Rows, pixels.data(), grid.Columns, grid.Rows,
                          GDT_Float64, 0, 0)
               != CE_None)
        RaiseGdalFailure(target);
    band->SetDescription(potential ? "potentiel" : reilly ? "unite_reilly" : "part_huff");
    // Compressed blocks may still be waiting in GDAL's cache; closing writes them to the memory
    // file, which is complete only then.
    CloseDataset(std::move(dataset), target);
    memory.WriteOut(name, target);
}
