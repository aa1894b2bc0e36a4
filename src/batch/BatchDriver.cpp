/*
 * Turns one command line into a run of the program's own windows, kept off the screen: a table or
 * layer is loaded, the panel set, one map drawn and the files asked for written. ParseOptions
 * settles what the command line alone can tell and fills a BatchOptions; BatchSession then works
 * the controls in a fixed order and reads them back to learn whether a value was held. The study,
 * the map frame and the number format are globals that the windows change, so the dump reads them
 * after the map is drawn. A step that cannot go on throws a BatchStop, which RunBatch turns into a
 * message and a status.
 */
#include "batch/BatchDriver.h"

#include "carto/util_carto.h"
#include "driver/WindowDriver.h"
#include "gis/CoordinateSystem.h"
#include "main/GisCommands.h"
#include "main/MapPicture.h"
#include "main/mdimap.h"
#include "model/Study.h"
#include "platform/Errors.h"
#include "platform/FileWriting.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"
#include "platform/TextDecoding.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed to the output for --help and to the error stream after a usage error. Names, defaults
// and limits are plain text here, so a change to the option tables or to a check in ParseOptions
// has to be repeated by hand.
const char* const UsageText = R"(Usage: gravicarte-batch [options] FILE

Loads the table FILE as "Données" > "Charger" does, sets the panel, draws one
map as "Carte" > "Tracer" does and saves it. Every text T is typed into its
edit on the panel as it stands, with the decimal separator of the run; a
value the panel refuses or changes (out of its range, for instance) ends the
run with the value in force, and nothing is written. A FILE ending in .gpkg,
.shp, .geojson, .json, .fgb, .kml or .gml, or any FILE with --layer, is a GIS
layer, loaded as "Données" > "Ouvrir une couche..." does: its attributes,
then X and Y of each feature's point.

Loading:
  --sep C                field separator: tab (the default) or one character
  --no-header            the first line is a data row, not the column names
  --layer NAME           the layer of a GIS file of several
  --crs TEXT             the system of a text table's X and Y: lonlat (or
                         EPSG:4326) for degrees, a code such as EPSG:2154, or
                         any definition GDAL accepts (default: planar, taken
                         as they are); a layer has its own
  --project TEXT         the planar system to compute in (default: for
                         degrees, an azimuthal equidistant projection centred
                         on the data)
Columns, each the first column of that name:
  --code NAME  --x NAME  --y NAME  --p NAME
Map frame, applied by "Modifier ?" after the layers are checked, when any
of them is given (each edit needs its option or its column, --x, --y or --p):
  --xmin T  --ymin T  --xmax T  --ymax T
  --pmax T               value of the largest symbol
  --pmaxs T              diameter of the largest symbol, in pixels
  --pixels T             cell side of the influence areas, in pixels
Model, applied by the model button, which is pressed when any of them is given:
  --friction T           friction of distance
  --min-attraction T     minimum attraction
  --decay NAME           the interaction function: power (the default),
                         exponential or pareto
  --span T  --beta T     the span (in map units) and beta of the exponential
                         and Pareto functions
  --model                compute the hierarchy, which needs --p (the levels
                         and links layers compute it too)
Map:
  --layers LIST          the layers checked, a comma-separated subset of
                         codes,masses,levels,links,reilly,huff,potential
                         (default: masses; '' for none)
  --classes T            the number of the potential's classes (default 8)
  --class-method NAME    equal (equal intervals, the default) or quantile
  --breaks B1,B2,...     the user's breaks of the potential's classes, rising,
                         each typed with the decimal separator of the run
                         (so a comma separator allows whole numbers only)
  --basemap FILE         a base map of lines or polygons, chosen as "Carte" >
                         "Fond de carte..." does, its box checked
Output:
  --out FILE             the map, by the file's extension: .svg or .pdf, any
                         other a PNG picture
  --scale N              the map N times larger (1 to 8) in a PNG or PDF
  --dump FILE.json       the study and the map frame, as JSON
  --export FILE.txt      the units, as "Données" > "Exporter les unités..."
                         writes them
  --export-gis FILE      the units, links and the map's areas as GIS layers,
                         as "Carte" > "Exporter en couches SIG..." writes
                         them: .gpkg, .geojson or .shp (a folder of files)
  --export-raster FILE.tif  the map's influence raster as GeoTIFF (with the
                         reilly, huff or potential layer)
                         Each file is written whole or not at all: one that
                         cannot be written keeps its old content. No
                         output may name the table, the base map or the
                         file of another output.
  --decimal-separator C  the decimal separator instead of the locale's
  --help                 this text

Exit status: 0 when every step ran, 1 when a step failed or a value was
refused, 2 for a usage error.
)";

/** A step that cannot go on: the run ends with this status and message. */
struct BatchStop {
    // Becomes the return value of RunBatch; BatchUsageError also makes it print the usage text
    // after the message.
    BatchStatus status;
    std::string message;
};

// Builds the stop and leaves the throw to the caller, so the place where a path ends stays visible
// there.
BatchStop Failure(const std::string& message)
{
    return {BatchFailed, message};
}

// Not limited to parsing: ChooseColumns raises it too, for a column name that can be checked once
// the table is loaded.
BatchStop UsageError(const std::string& message)
{
    return {BatchUsageError, message};
}

std::string Quoted(const QString& text)
{
    return "\"" + text.toStdString() + "\"";
}

/** An option whose text goes to one control of the panel. */
template <typename Widget>
struct ControlOption {
    // The name without its dashes. In LayerBoxes it is a word of the --layers list instead, not an
    // option of its own.
    const char* option;
    Control<Widget> control;
    // SameValue reads both texts with StrToInt when this is set and with StrToFloat otherwise.
    bool integer = false;  // an edit the panel reads as an integer, else as a float
};

// Columns are picked in the order of this table, whatever their order on the command line, because
// GivenTexts walks the table.
constexpr ControlOption<QComboBox> PickerOptions[] = {{"code", Panel::Selectcode},
                                                      {"x", Panel::SelectX},
                                                      {"y", Panel::SelectY},
                                                      {"p", Panel::SelectP}};
constexpr ControlOption<QLineEdit> FrameOptions[] = {
    {"xmin", Panel::EditXmin}, {"ymin", Panel::EditYmin}, {"xmax", Panel::EditXmax},
    {"ymax", Panel::EditYmax}, {"pmax", Panel::EditPmax}, {"pmaxs", Panel::EditPmaxs, true}};
// These edits take effect through the model button, so SetModel checks what they hold after the
// click and not after the typing.
constexpr ControlOption<QLineEdit> ModelOptions[] = {{"friction", Panel::EditReilly},
                                                     {"min-attraction", Panel::EditReilly2},
                                                     {"span", Panel::EditPortee},
                                                     {"beta", Panel::EditBeta}};
// The items of "Fonction d'interaction", in the picker's order.
constexpr const char* DecayNames[] = {"power", "exponential", "pareto"};
// Kept apart from FrameOptions, so --pixels alone neither requires the other frame edits nor
// presses the ModifCarto button.
constexpr ControlOption<QLineEdit> PixelsOption = {"pixels", Panel::EditPix, true};
// The map command applies this edit, so its value is checked after the map is traced, in
// ExpectClassesHeld.
constexpr ControlOption<QLineEdit> ClassesOption = {"classes", Panel::EditClasses, true};
// The items of the classes' method that --class-method names, and the dump's names of all three.
constexpr std::pair<const char*, int> ClassMethodNames[] = {{"equal", Panel::EqualIntervalsItem},
                                                            {"quantile", Panel::QuantilesItem}};
// Indexed by the numeric value of the class method in StudyJson: the order has to follow that
// enumeration.
constexpr const char* ClassMethodDumpNames[] = {"equal", "quantile", "breaks"};

// "Modifier ?" reads every frame edit; those that a column does not fill need
// their own option, else the rule stops on the "???" they show.
struct FrameSource {
    const char* option;
    const char* column;  // the option of the column that fills the edit
};
// With any frame option given, each row needs one of its two options. For example "--xmin 0 --x
// LON --y LAT" is refused: x covers xmin and xmax, y covers ymin and ymax, but pmax has neither
// --pmax nor --p. The edit of --pmaxs is not in the table, so it is not required.
constexpr FrameSource FrameSources[] = {
    {"xmin", "x"}, {"ymin", "y"}, {"xmax", "x"}, {"ymax", "y"}, {"pmax", "p"}};

// The layer boxes, in the order they are checked. Only unchecking happens
// as a side effect of a box's rule, so once the unwanted boxes are off,
// checking the wanted ones ends with exactly them unless two exclude each other.
constexpr ControlOption<QCheckBox> LayerBoxes[] = {
    {"codes", Panel::Cart_Codes},   {"masses", Panel::Cart_Centres}, {"links", Panel::Cart_Liens},
    {"reilly", Panel::Cart_aires1}, {"huff", Panel::Cart_aires2},    {"potential", Panel::Cart_potentiel},
    {"levels", Panel::Cart_niv}};

/** The text given on the command line for one control. */
template <typename Widget>
struct GivenText {
    ControlOption<Widget> option;
    // Kept as typed and not turned into a number, so that the panel's own reading decides what is
    // accepted.
    QString text;
};

/** What the command line asks for, the paths made absolute. */
struct BatchOptions {
    // Absolute, like the output and base map paths below; an empty output or base map path means
    // that the option was not given.
    QString file;
    LoadOptions load;
    std::vector<GivenText<QComboBox>> columns;  // picker, column name
    std::vector<GivenText<QLineEdit>> frameTexts;
    // An empty optional means the option was absent, which differs from an option given with an
    // empty text: the latter is typed and checked.
    std::optional<GivenText<QLineEdit>> pixels;
    std::vector<GivenText<QLineEdit>> modelTexts;
    // Also the index of the name in DecayNames, so 1 stands for exponential.
    std::optional<int> decay;  // the item of "Fonction d'interaction"
    std::optional<GivenText<QLineEdit>> classes;
    std::optional<int> classMethod;  // the item of the classes' method
    QString breaks;                  // as given, commas between the breaks
    // An explicit request for the hierarchy; SetModel also wants it when the levels or links layer
    // is listed.
    bool model = false;
    // Each name is known to LayerBoxes. The run tests membership alone, so the order and any
    // repeats have no effect.
    QStringList layers;
    QString out;
    int scale = 1;
    QString dump;
    QString exportPath;
    QString exportGis;
    QString exportRaster;
    QString basemap;
    bool isLayer = false;  // loaded as a GIS layer
    std::string layer;
    std::optional<char> decimalSeparator;
};

/** A file the batch opens as a GIS layer by its extension. */
bool IsLayerFile(const QString& path)
{
    // Compared with the last suffix in lower case: "Towns.GPKG" is a layer, while "towns.shp.zip"
    // has the suffix zip and is read as a text table.
    static const QStringList extensions = {"gpkg", "shp", "geojson", "json", "fgb", "kml", "gml"};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// The result follows the order of the table and holds one entry at most for each option; when an
// option is repeated, the parser's value is the last one given. Callers name the Widget type
// because it cannot be deduced from a plain array passed as a span.
template <typename Widget>
std::vector<GivenText<Widget>> GivenTexts(const QCommandLineParser& parser,
                                          std::span<const ControlOption<Widget>> options)
{
    std::vector<GivenText<Widget>> given;
    for (const ControlOption<Widget>& option : options)
        if (parser.isSet(option.option))
            given.push_back({option, parser.value(option.option)});
    return given;
}

QChar OneCharacter(const QCommandLineParser& parser, const char* option)
{
    const QString text = parser.value(option);
    // The size counts UTF-16 units, so an empty value is refused and so is a character that needs
    // a surrogate pair, whose size is 2.
    if (text.size() != 1)
        throw UsageError(std::string("--") + option + " takes one character, not " + Quoted(text) + ".");
    return text.front();
}

/** The file an option names, made absolute; empty when the option is not given. */
QString GivenPath(const QCommandLineParser& parser, const char* option)
{
    // The empty path returned here is what later steps test to skip an output or the base map.
    if (!parser.isSet(option))
        return {};
    if (parser.values(option).size() > 1)  // the parser would keep the last one alone
        throw UsageError(std::string("--") + option +
                         " takes one file: it is given more than once.");
    const QString name = parser.value(option);
    // An empty name has to stop here: passed on as an empty path, it would look like an option not
    // given, and the run would end well without the file.
    if (name.isEmpty())
        throw UsageError(std::string("--") + option + " takes a file name.");
    // The windows change the current directory when a file is chosen.
    return QFileInfo(name).absoluteFilePath();
}

/** Whether two absolute paths name one file, through links too. */
bool SameFile(const QString& one, const QString& other)
{
    // The canonical path is empty for a file that does not exist. Without the test for emptiness,
    // two new outputs would both give an empty path and count as the same file; as it is, new
    // files are compared by their absolute paths alone.
    const QString real = QFileInfo(one).canonicalFilePath();
    return one == other || (!real.isEmpty() && real == QFileInfo(other).canonicalFilePath());
}

/** Refuses an output that would replace a file the run reads, or another output of the run. */
void CheckOutputsApart(const BatchOptions& options)
{
    // The pairs hold references into the options, so no path is copied; they are valid for the
    // length of this call.
    const std::pair<const char*, const QString&> outputs[] = {{"out", options.out},
                                                              {"dump", options.dump},
                                                              {"export", options.exportPath},
                                                              {"export-gis", options.exportGis},
                                                              {"export-raster",
                                                               options.exportRaster}};
    const std::pair<const char*, const QString&> inputs[] = {{"the table", options.file},
                                                             {"the base map", options.basemap}};
    // Each output is compared with the inputs and then with the outputs before it in the array, so
    // a pair of outputs is met once and the message names them in the array's order.
    for (auto output = std::begin(outputs); output != std::end(outputs); ++output) {
        if (output->second.isEmpty())
            continue;
        for (const auto& [input, path] : inputs)
            if (!path.isEmpty() && SameFile(output->second, path))
                throw UsageError(std::string("--") + output->first + " would replace " + input +
                                 " " + Quoted(path) + ", which the run reads.");
        for (auto earlier = std::begin(outputs); earlier != output; ++earlier)
            if (!earlier->second.isEmpty() && SameFile(output->second, earlier->second))
                throw UsageError(std::string("--") + earlier->first + " and --" + output->first +
                                 " name the same file.");
    }
}

/** Parses the command line; returns nothing for --help. */
std::optional<BatchOptions> ParseOptions(const QStringList& args)
{
    QCommandLineParser parser;
    // Flags take no value, unlike the options declared next.
    for (const char* flag : {"no-header", "model", "help"})
        parser.addOption(QCommandLineOption(flag));
    // Every option read below or named in the option tables has to be declared in one of these two
    // lists, else the parser refuses it as unknown. The names in LayerBoxes are not options and do
    // not belong here.
    for (const char* option : {"sep", "code", "x", "y", "p", "xmin", "ymin", "xmax", "ymax", "pmax",
                               "pmaxs", "pixels", "friction", "min-attraction", "decay", "span", "beta",
                               "layers", "out", "scale", "dump", "export", "decimal-separator", "layer",
                               "crs", "project", "classes", "class-method", "breaks",
                               "export-gis", "export-raster", "basemap"})
        parser.addOption(QCommandLineOption(option, QString(), QStringLiteral("value")));
    // parse reports an error through its result, where process would print it and end the program;
    // the message can thus reach the stream given to RunBatch. The first argument is taken as the
    // program's name.
    if (!parser.parse(args))
        throw UsageError(parser.errorText().toStdString());
    // Tested before the file count, so --help works without a table. An unknown option beside it
    // is still an error, since parsing comes first.
    if (parser.isSet("help"))
        return std::nullopt;

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        throw UsageError(files.empty() ? "No table file given." : "Only one table file can be given.");

    BatchOptions options;
    options.file = QFileInfo(files.front()).absoluteFilePath();
    // The word "tab" leaves the separator of LoadOptions as it is; passed to OneCharacter, its
    // three letters would be refused.
    if (parser.isSet("sep") && parser.value("sep") != QStringLiteral("tab"))
        options.load.separator = OneCharacter(parser, "sep");
    options.load.hasHeader = !parser.isSet("no-header");
    options.layer = parser.value("layer").toStdString();
    // Giving --layer is enough whatever the extension, so a GIS file with an unlisted suffix can
    // still be opened as a layer.
    options.isLayer = parser.isSet("layer") || IsLayerFile(options.file);
    // Refused rather than ignored: Load passes a layer's name and projection to the driver, but
    // not this text.
    if (options.isLayer && parser.isSet("crs"))
        throw UsageError("--crs is for text tables: a GIS layer has its own coordinate system.");
    options.load.crs = parser.value("crs").toStdString();
    options.load.projection = parser.value("project").toStdString();
    options.columns = GivenTexts<QComboBox>(parser, PickerOptions);
    options.frameTexts = GivenTexts<QLineEdit>(parser, FrameOptions);
    // The test concerns the options typed into frame edits; with columns alone, nothing is typed
    // there and the button is not pressed. The message names the first frame option in the table's
    // order.
    if (!options.frameTexts.empty()) {
        for (const auto& [option, column] : FrameSources)
            if (!parser.isSet(option) && !parser.isSet(column))
                throw UsageError(std::string("--") + options.frameTexts.front().option.option +
                                 " needs --" + option + " or --" + column +
                                 ": \"Modifier ?\" reads every frame edit.");
    }
    if (parser.isSet(PixelsOption.option))
        options.pixels = {PixelsOption, parser.value(PixelsOption.option)};
    options.modelTexts = GivenTexts<QLineEdit>(parser, ModelOptions);
    options.model = parser.isSet("model");
    if (parser.isSet("decay")) {
        // The value sought is a std::string, so the comparison is between texts and not between
        // pointers.
        const auto name = std::find(std::begin(DecayNames), std::end(DecayNames),
                                    parser.value("decay").toStdString());
        if (name == std::end(DecayNames))
            throw UsageError("--decay takes power, exponential or pareto.");
        options.decay = static_cast<int>(name - std::begin(DecayNames));
    }

    if (parser.isSet(ClassesOption.option))
        options.classes = {ClassesOption, parser.value(ClassesOption.option)};
    if (parser.isSet("class-method")) {
        const std::string name = parser.value("class-method").toStdString();
        // As name is a std::string, this too compares characters. The user's breaks are not among
        // these names: they are chosen through --breaks.
        const auto known = std::ranges::find_if(ClassMethodNames, [&](const auto& m) { return name == m.first; });
        if (known == std::end(ClassMethodNames))
            throw UsageError("--class-method takes equal or quantile.");
        options.classMethod = known->second;
    }
    if (parser.isSet("breaks")) {
        // At this point the method can have been set by --class-method alone, which is why this
        // block has to stay after that one.
        if (options.classMethod)
            throw UsageError("--breaks chooses the user's breaks: it cannot go with --class-method.");
        options.breaks = parser.value("breaks");
        if (options.breaks.isEmpty())
            throw UsageError("--breaks takes one break or more.");
        // Giving breaks implies the method that uses them, so SetClasses needs no case of its own
        // to pick it.
        options.classMethod = Panel::UserBreaksItem;
    }

    // Without the option the masses are drawn; with an empty list nothing is, as empty parts are
    // dropped. For the same reason "codes,,links" gives two layers.
    options.layers = parser.isSet("layers")
                         ? parser.value("layers").split(',', Qt::SkipEmptyParts)
                         : QStringList{QStringLiteral("masses")};
    // A misspelt name has to be caught here: ChooseLayers looks up the known names in this list
    // and would pass over any other without a word.
    for (const QString& layer : options.layers) {
        const auto known = [&layer](const ControlOption<QCheckBox>& box) { return layer == box.option; };
        if (std::ranges::none_of(LayerBoxes, known))
            throw UsageError("Unknown layer " + Quoted(layer) + ".");
    }

    options.out = GivenPath(parser, "out");
    if (parser.isSet("scale")) {
        // Set by toInt: a text such as "2.5" or "big" leaves it false, which tells a failed
        // reading from a number out of range.
        bool number = false;
        options.scale = parser.value("scale").toInt(&number);
        if (!number || options.scale < 1 || options.scale > LargestPictureScale)
            throw UsageError("--scale takes a whole number from 1 to 8, not " + Quoted(parser.value("scale")) + ".");
    }
    options.dump = GivenPath(parser, "dump");
    options.exportPath = GivenPath(parser, "export");
    options.exportGis = GivenPath(parser, "export-gis");
    options.exportRaster = GivenPath(parser, "export-raster");
    options.basemap = GivenPath(parser, "basemap");
    // Needs the table, the base map and all five outputs already made absolute, so it comes after
    // the last GivenPath.
    CheckOutputsApart(options);

    if (parser.isSet("decimal-separator")) {
        const QChar separator = OneCharacter(parser, "decimal-separator");
        // Gives 0 for a character outside Latin-1, hence the test on the Unicode value first. The
        // cast to unsigned char is what ispunct needs for a byte above 0x7F, and plus and minus
        // are excluded by name because ispunct accepts them.
        const char byte = separator.toLatin1();
        // A digit, a sign, a letter or a blank would make numbers unreadable.
        if (separator.unicode() > 0x7F || !std::ispunct(static_cast<unsigned char>(byte)) ||
            byte == '+' || byte == '-')
            throw UsageError("--decimal-separator takes a punctuation character such as . or ,");
        options.decimalSeparator = byte;
    }
    return options;
}

// ---- the dump ----

std::string JsonNumber(double value)
{
    // JSON has no notation for infinities or NaN, so a reader of the dump has to expect null in
    // any of these members.
    if (!std::isfinite(value))
        return "null";
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 is enough and the error code is not looked at. to_chars writes a point whatever the
    // locale or the run's decimal separator, as JSON requires.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;  // shortest round trip
    return std::string(text, end);
}

std::string JsonInteger(int value)
{
    return std::to_string(value);
}

std::string JsonBoolean(bool value)
{
    return value ? "true" : "false";
}

/** The text as a JSON string: the bytes decoded for display, quotes and control characters escaped. */
std::string JsonString(const std::string& bytes)
{
    std::string json = "\"";
    // Works byte by byte: the bytes of a multi-byte character are 0x80 or above and are copied as
    // they are. The cast to unsigned char below matters, since with a signed char they would be
    // negative and be taken for control characters.
    for (const char c : DisplayText(bytes)) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

using JsonMembers = std::vector<std::pair<const char*, std::string>>;

/** The members as a JSON object, on one line or one member per line. */
std::string JsonObject(const JsonMembers& members, bool oneLine)
{
    // The separator goes before each member, with a comma from the second on: members a and b on
    // one line give { "a": 1, "b": 2 }. Values are pasted as they stand, so they have to be JSON
    // already, and names are not escaped.
    const std::string indent = oneLine ? " " : "\n  ";
    std::string json = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
        json += (i == 0 ? "" : ",") + indent + "\"" + members[i].first + "\": " + members[i].second;
    return json + (oneLine ? " }" : "\n}");
}

// Units are numbered from 1 to UnitCount, as the loop in StudyJson does; a zero-based index would
// give the wrong row.
std::string UnitJson(const Study& study, int unit)
{
    return JsonObject({{"code", JsonString(study.Codes[unit])},
                       {"x", JsonNumber(study.XCoord[unit])},
                       {"y", JsonNumber(study.YCoord[unit])},
                       {"mass", JsonNumber(study.Mass[unit])},
                       {"dominant", JsonInteger(study.Dominant[unit])},
                       {"level", JsonInteger(study.Level[unit])},
                       {"pole", JsonBoolean(study.IsPole[unit])},
                       {"color", "[" + JsonInteger(study.ColorR[unit]) + ", " +
                                     JsonInteger(study.ColorG[unit]) + ", " +
                                     JsonInteger(study.ColorB[unit]) + "]"}},
                      true);
}

// An empty list gives [], which is what ClassBounds shows when the potential is not drawn.
std::string JsonNumbers(const std::vector<double>& values)
{
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        json += (i == 0 ? "" : ", ") + JsonNumber(values[i]);
    return json + "]";
}

/** The study and the map frame as they stand, one unit per line, with the classes of the potential the map drew. */
std::string StudyJson(const DrawnMap& map)
{
    const Study& study = TheStudy();
    const ClassChoice& classes = map.Layers.Classes;
    const MapFrame& frame = TheMapFrame();
    // Built by hand rather than with JsonObject to put each unit on its own line, four spaces in.
    // With no unit the array closes at once, as [].
    std::string units = "[";
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        units += (unit == 1 ? "\n    " : ",\n    ") + UnitJson(study, unit);
    units += study.UnitCount > 0 ? "\n  ]" : "]";
    // The interaction and the class method are enumeration values used as indexes into the name
    // tables, so a new value needs its name there. AreasOf is called for a map with the potential
    // layer alone. Members come out in the order written here.
    return JsonObject({{"UnitCount", JsonInteger(study.UnitCount)},
                       {"CRS", JsonString(CrsWktForDump(study.CrsInForce))},
                       {"MaxLevel", JsonInteger(study.MaxLevel)},
                       {"ModelDone", JsonBoolean(study.ModelDone)},
                       {"Friction", JsonNumber(study.Friction)},
                       {"MinAttraction", JsonNumber(study.MinAttraction)},
                       {"Interaction", JsonString(DecayNames[static_cast<int>(study.Decay)])},
                       {"Span", JsonNumber(study.Span)},
                       {"Beta", JsonNumber(study.Beta)},
                       {"AreaPixels", JsonInteger(study.AreaPixels)},
                       {"ClassMethod",
                        JsonString(ClassMethodDumpNames[static_cast<int>(classes.Method)])},
                       {"Classes", JsonInteger(classes.Count)},
                       {"Breaks", JsonNumbers(classes.UserBreaks)},
                       {"ClassBounds", JsonNumbers(map.Layers.Potential ? AreasOf(map).Bounds
                                                                        : std::vector<double>{})},
                       {"Xmin", JsonNumber(frame.Xmin)},
                       {"Ymin", JsonNumber(frame.Ymin)},
                       {"Xmax", JsonNumber(frame.Xmax)},
                       {"Ymax", JsonNumber(frame.Ymax)},
                       {"Scale", JsonNumber(frame.Scale)},
                       {"MapWidth", JsonInteger(frame.MapWidth)},
                       {"MapHeight", JsonInteger(frame.MapHeight)},
                       {"LegendRight", JsonBoolean(frame.LegendRight)},
                       {"Pmax", JsonNumber(frame.Pmax)},
                       {"Pmaxs", JsonInteger(frame.Pmaxs)},
                       {"units", units}},
                      false) +
           "\n";
}

// ---- the run ----

/** The run's decimal separator for the length of a run. */
class ScopedDecimalSeparator {
public:
    // The whole format is copied in the initializer, before the body changes the separator.
    // Without a separator given, the format in force stays, and it is still put back at the end.
    explicit ScopedDecimalSeparator(std::optional<char> separator) : saved(TheNumberFormat())
    {
        if (separator)
            TheNumberFormat().DecimalSeparator = *separator;
    }
    // Runs when an exception unwinds the session too, so a failed run leaves the global format as
    // it found it. A process ended by Finish does not come here.
    ~ScopedDecimalSeparator() { TheNumberFormat() = saved; }
    // A copy would put the saved format back a second time, at another moment. This also keeps
    // BatchSession from being copied.
    ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
    ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

private:
    NumberFormat saved;
};

/**
 * The steps a person takes in the program's windows for one run. The
 * choosers answer the table file and the export file; the run stops at the
 * first error a rule reports.
 */
class BatchSession {
public:
    // Keeps a reference to the options, which have to outlive the session. The chooser's function
    // reads savePath when it is asked, not now, so one chooser serves every export.
    explicit BatchSession(const BatchOptions& batchOptions)
        : options(batchOptions),
          decimalSeparator(batchOptions.decimalSeparator),
          driver(WindowDriver::Showing::NeverOnScreen),
          exportChooser([this](const QString&, const QString&) { return std::optional<QString>(savePath); })
    {
        // Building the windows can already report an error; it stops the run before any step.
        ThrowReportedError();
    }

    void Run()
    {
        // The order of the steps carries the result. Columns are looked up in the pickers of the
        // loaded table; picking them fills frame edits, so the frame is typed later or its values
        // would be overwritten; and the model needs the mass column.
        Load();
        ChooseColumns();
        // Checked at once, since no button follows for this edit. It comes before the map is
        // traced, which uses the cell side for the influence areas.
        if (options.pixels) {
            Type(options.pixels->option.control, options.pixels->text);
            ExpectHeld(*options.pixels);
        }
        // Before the layer boxes, so that a missing mass column stops the run with SetModel's
        // message, which names --p, before a levels or links box is clicked.
        SetModel();
        ChooseLayers();
        ChooseBaseMap();
        // After the layer boxes, which set the symbol scale of their layer.
        SetFrame();
        SetClasses();
        const Tmap& map = TraceMap();
        // Has to follow TraceMap: until the map command has run, the edits still show what was
        // typed and a refusal could not be seen.
        ExpectClassesHeld();
        // The files are written from here on, the picture and the dump first. An error in a later
        // export ends the run but leaves the files already written in place.
        Save(map);
        // Each export's save chooser answers its file.
        Export(Menu::Exporter, options.exportPath);
        Export(Menu::ExporterSIG, options.exportGis);
        // Tested here so that the message can name the layers to ask for. The other outputs are
        // written by then.
        if (!options.exportRaster.isEmpty() && !driver.Find(Menu::ExporterRaster).isEnabled())
            throw Failure("The map shows no influence areas to export as a raster (--layers reilly, huff or potential).");
        Export(Menu::ExporterRaster, options.exportRaster);
    }

private:
    /** Stops the run at the first error a rule reported. */
    void ThrowReportedError() const
    {
        // The driver gathers messages instead of showing them, so each action has to be followed
        // by this call. The first message is the one reported; later ones are dropped.
        if (!driver.messages.empty())
            throw Failure(DisplayText(driver.messages.front()));
    }

    void Type(Control<QLineEdit> edit, const QString& text) const
    {
        driver.Type(edit, text.toStdString());
        ThrowReportedError();
    }

    /** Stops the run when the edit does not hold the value given: the panel refused or changed it. */
    void ExpectHeld(const GivenText<QLineEdit>& given) const
    {
        // Texts are compared first, then numbers, because the panel may rewrite a value it
        // accepts: 0.50 typed and 0.5 shown is held, while 12 typed and 10 shown stops the run.
        const std::string shown = driver.Text(given.option.control);
        const std::string typed = given.text.toStdString();
        if (shown == typed || SameValue(shown, typed, given.option.integer))
            return;
        throw Failure("The panel refused --" + std::string(given.option.option) + " " + Quoted(given.text) +
                      ": the value in force is " + shown + ".");
    }

    /** Whether the two texts read as the same number, as the panel reads them. */
    static bool SameValue(const std::string& a, const std::string& b, bool integer)
    {
        const auto value = [integer](const std::string& text) {
            return integer ? StrToInt(text) : StrToFloat(text);
        };
        try {
            return value(a) == value(b);
        } catch (const UserError&) {
            return false;
        }
    }

    template <typename Button>
    void Click(Control<Button> button) const
    {
        driver.Click(button);
        ThrowReportedError();
    }

    void Trigger(Control<QAction> action) const
    {
        driver.Trigger(action);
        ThrowReportedError();
    }

    void Export(Control<QAction> action, const QString& path)
    {
        if (path.isEmpty())
            return;
        // Set before the trigger, because the action asks the chooser for the name while it runs.
        savePath = path;
        Trigger(action);
    }

    void Load()
    {
        // The driver takes the file name as bytes in the system's encoding; the messages below
        // quote the QString, which is fit for display.
        const std::string path = QFile::encodeName(options.file).toStdString();
        if (options.isLayer) {
            if (!driver.LoadLayer(path, options.layer, options.load.projection))
                throw Failure("The file " + Quoted(options.file) + " has no layer named \"" + options.layer + "\".");
        } else {
            driver.Load(path, options.load);
        }
        // A reported message goes before the two general tests below, as it says more about what
        // went wrong.
        ThrowReportedError();
        // This text in the loader's edit is its sign that the file could not be opened; it comes
        // without a message, so it has to be looked for.
        if (driver.LoaderText(Loader::Edit3) == "Pbm")
            throw Failure("Cannot read the file " + Quoted(options.file) + ".");
        if (!driver.CanConfirm())
            throw Failure("The file " + Quoted(options.file) + " holds no data row.");
        driver.Confirm();
        ThrowReportedError();
    }

    void ChooseColumns() const
    {
        for (const auto& [option, column] : options.columns) {
            // findText matches the whole name and its case by default and gives the first match,
            // so of two columns with one name the left one is picked. It returns -1 when there is
            // none.
            const int item = driver.Find(option.control).findText(column);
            if (item < 0)
                throw UsageError("The table has no column named " + Quoted(column) + ".");
            driver.Pick(option.control, item);
            ThrowReportedError();
        }
    }

    void SetFrame() const
    {
        if (options.frameTexts.empty())
            return;
        // All the edits are typed before the one click, as the button reads them together; a click
        // after each would apply a frame half old and half new.
        for (const auto& [option, text] : options.frameTexts)
            Type(option.control, text);
        Click(Panel::ModifCarto);
        // Checked after the click: before it, the edits would show the typed text whether or not
        // the panel accepts it.
        for (const GivenText<QLineEdit>& given : options.frameTexts)
            ExpectHeld(given);
    }

    /** The model button, which alone applies the friction and the minimum attraction. */
    void SetModel() const
    {
        for (const auto& [option, text] : options.modelTexts)
            Type(option.control, text);
        // An error reported by this pick is caught in the Click below, which is reached whenever a
        // decay is given.
        if (options.decay)
            driver.Pick(Panel::SelectInteraction, *options.decay);
        // Holds the option that asks for the hierarchy, for the message, or null when none does.
        // The first match counts: --model with --layers links is reported as --model.
        const char* wantsHierarchy = options.model ? "--model"
                                     : options.layers.contains(QStringLiteral("levels")) ? "--layers levels"
                                     : options.layers.contains(QStringLiteral("links"))  ? "--layers links"
                                                                                         : nullptr;
        // Without a model option and without a layer that needs the hierarchy, the button is left
        // alone and the model keeps its state.
        if (!wantsHierarchy && options.modelTexts.empty() && !options.decay)
            return;
        Click(Panel::ModifModele);
        for (const GivenText<QLineEdit>& given : options.modelTexts)
            ExpectHeld(given);
        // With --friction or --decay alone, a model not computed is no error: the click still
        // applied the values.
        if (wantsHierarchy && !TheStudy().ModelDone)
            throw Failure(std::string(wantsHierarchy) +
                          " needs --p: the model button computes the hierarchy from a mass column.");
    }

    /** The potential's classes, which the map command applies. */
    void SetClasses() const
    {
        if (options.classes)
            Type(options.classes->option.control, options.classes->text);
        if (!options.breaks.isEmpty())
            Type(Panel::EditSeuils, BreaksTyped());
        // Picked after the texts are typed. Nothing is checked here; the Trigger in TraceMap, the
        // next step, throws whatever this reported.
        if (options.classMethod)
            driver.Pick(Panel::SelectClasses, *options.classMethod);
    }

    /** The breaks as the panel takes them: semicolons between them. */
    QString BreaksTyped() const
    {
        // Copied because replace changes the string in place. "1,5,10" becomes "1;5;10"; every
        // comma is taken as a separator between breaks, even when the comma is the decimal
        // separator.
        QString typed = options.breaks;
        return typed.replace(',', ';');
    }

    /** Stops the run when the map command refused a class option, naming it and the value in force. */
    void ExpectClassesHeld() const
    {
        if (options.classes)
            ExpectHeld(*options.classes);
        // Compared as text, not through SameValue, because the edit holds a list and not one
        // number.
        const std::string shown = driver.Text(Panel::EditSeuils);
        if (!options.breaks.isEmpty() && shown != BreaksTyped().toStdString())
            throw Failure("The panel refused --breaks " + Quoted(options.breaks) + ": the breaks in force are " +
                          (shown.empty() ? std::string("none") : shown) + ".");
    }

    void ChooseLayers() const
    {
        std::vector<std::pair<QCheckBox*, bool>> boxes;  // box, wanted
        for (const ControlOption<QCheckBox>& layer : LayerBoxes)
            boxes.emplace_back(&driver.Find(layer.control),
                               options.layers.contains(QLatin1StringView(layer.option)));

        // Every unwanted box goes off before any wanted one goes on, so that a box left checked
        // cannot disturb those to come. The state is read at each turn, since an earlier click may
        // have changed it.
        for (const auto& [box, wanted] : boxes)
            if (!wanted && box->isChecked())
                ClickBox(*box);
        for (const auto& [box, wanted] : boxes) {
            if (!wanted || box->isChecked())
                continue;
            ClickBox(*box);
            // A rule can turn its box back off without a message, and a click on a disabled box
            // does nothing; both show here.
            if (!box->isChecked())
                throw Failure("The box " + Quoted(box->text()) + " refused to be checked.");
        }
        // When two wanted boxes exclude each other, each click succeeds and the later one turns
        // the earlier off, so the conflict appears in this last pass and not in the one before.
        for (const auto& [box, wanted] : boxes)
            if (box->isChecked() != wanted)
                throw Failure("The box " + Quoted(box->text()) +
                              " cannot stay checked with the other layers asked for.");
    }

    /** "Fond de carte..." answered with the file, then its box checked. */
    void ChooseBaseMap()
    {
        if (options.basemap.isEmpty())
            return;
        driver.ChooseBaseMap(QFile::encodeName(options.basemap).toStdString());
        ThrowReportedError();
        QCheckBox& box = driver.Find(Panel::Cart_fond);
        // A click toggles the box, so it is made only when choosing the file has not already
        // checked it.
        if (!box.isChecked())
            ClickBox(box);
    }

    void ClickBox(QCheckBox& box) const
    {
        // The slots tied to the box run inside click, so any error is already reported on the next
        // line.
        box.click();
        ThrowReportedError();
    }

    const Tmap& TraceMap() const
    {
        Trigger(Menu::Tracer);
        const QList<Tmap*> maps = driver.MapWindows();
        if (maps.isEmpty())
            throw Failure("The map window did not open.");
        const Tmap& map = *maps.back();
        // A window can open with nothing drawn in it. Stopping here comes before any output is
        // written.
        if (map.Picture().isNull())
            throw Failure("The map is empty: the X and Y columns must both be chosen (--x, --y).");
        return map;
    }

    /**
     * Saves the picture and the dump as the windows save their files; an
     * error stops the run as a rule's does. A script reads the picture for
     * its pixels, so it is compressed for speed.
     */
    void Save(const Tmap& map) const
    {
        if (!options.out.isEmpty())
            RunRule([&] { SavePicture(map.Picture(), map.Recording(), options.out, options.scale, PngCompression::Fast); });
        // Between the two files, so that a picture that could not be written stops the run before
        // the dump is begun.
        ThrowReportedError();
        if (!options.dump.isEmpty())
            RunRule([&] {
                // The JSON text is complete before the writing starts, as arguments are evaluated
                // before the call.
                WriteFileAtomically(QFile::encodeName(options.dump).toStdString(), StudyJson(*map.Drawn()));
            });
        ThrowReportedError();
    }

    // Members are built in this order and destroyed in reverse: the separator is in force before
    // the driver builds its windows and is put back after they are gone, and savePath exists
    // before the chooser that reads it.
    const BatchOptions& options;
    ScopedDecimalSeparator decimalSeparator;
    WindowDriver driver;
    // Changed by Export before each action; the chooser's function holds a pointer to this session
    // and reads the value in force.
    QString savePath;  // what the save chooser answers
    ScopedSaveFileChooser exportChooser;
};

/** Ends a run that went through its steps as asked: returns the status, or ends the process with it. */
int Finish(int status, BatchEnd end, std::ostream& out, std::ostream& err)
{
    // With TearDown the caller gets the status back and the session is destroyed in the usual way.
    if (end == BatchEnd::TearDown)
        return status;
    // _Exit runs no destructors and flushes no buffers, so both streams and all the C output
    // streams are flushed first, or text still held in them would be lost.
    out.flush();
    err.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int RunBatch(const QStringList& args, std::ostream& out, std::ostream& err, BatchEnd end)
{
    try {
        // Declared outside the session and before it, because the session keeps a reference to it.
        const std::optional<BatchOptions> options = ParseOptions(args);
        if (!options) {
            out << UsageText << std::flush;
            // The flush just made brings a write error to light; without this test a lost help
            // text would still end with the status of success.
            if (!out) {  // a full disk or a closed output
                err << "The help could not be written.\n";
                return BatchFailed;
            }
            return BatchDone;
        }
        BatchSession session(*options);
        session.Run();
        // Called while the session is still alive, so ending the process here skips the
        // destruction of its windows. Runs that fail leave through the handlers below and return
        // their status whatever the end asked for.
        return Finish(BatchDone, end, out, err);
    } catch (const BatchStop& stop) {
        err << stop.message << '\n';
        if (stop.status == BatchUsageError)
            err << '\n' << UsageText;
        return stop.status;
    } catch (const MissingControl& missing) {
        // A control that the driver cannot find ends the run as a failure, without the usage text,
        // since the command line is not at fault.
        err << missing.what() << '\n';
        return BatchFailed;
    } catch (const std::bad_alloc&) {
        // Outside the rules too: the dump, the picture.
        err << OutOfMemoryMessage << '\n';
        return BatchFailed;
    }
}
