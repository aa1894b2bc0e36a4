/*
 * Checks the batch program from its command line to the files, messages and exit status it
 * produces. Most tests go through one fixture: it writes small tables into a temporary folder,
 * hands an argument list to RunBatch inside the test process, then compares the status, the two
 * captured streams, the JSON dump and the pictures with what the arguments should give. The study,
 * the import state and the number format are process-wide, so the fixture resets them before a
 * test, and a test making several runs chooses between keeping that state and starting afresh.
 * Tables of cases drive the typed values, the failures and the usage errors. Two tests launch the
 * built executable instead, because they need a process to kill or an environment of its own.
 */
#include "batch/BatchDriver.h"

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include "CaseNames.h"
#include "FullFolder.h"
#include "PictureTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

/**
 * A small tab-separated table: codes with a quote, a backslash and accents
 * (in UTF-8 and in Windows-1252), decimals to read back exactly.
 */
const char* const SmallTable =
    "CODE\tX\tY\tP\tWORD\n"
    "A\"1\t0.1\t-2.5\t100\tzz\n"
    "Bé\t10.25\t5\t50\tzz\n"
    "C\\3\t20\t1e-7\t25\tzz\n"
    "D\xe9\t5\t20.125\t10\tzz\n";

// Shared ground of the tests. GoogleTest builds a new fixture for each test, so the folder and the
// captured texts start empty, while the program's own state lives outside the object and has to be
// reset by hand.
class BatchDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest leave out the test body, so no test goes on to
        // write its files with an invalid folder path.
        ASSERT_TRUE(folder.isValid());
        ResetRun();
    }

    /** The program's state at start-up, as for a new process. */
    static void ResetRun()
    {
        ResetStudy();
        InitCartoModule();
        ResetImportState();
        // A run may read numbers with a comma, so the point is put back here; the tables and the
        // expected numbers of most tests are written with it.
        TheNumberFormat().DecimalSeparator = '.';
    }

    /** Runs the batch on these arguments; out and err keep what it wrote. */
    int Run(const QStringList& arguments)
    {
        // The streams are new for each call, so out and err hold the last run alone. The study is
        // not reset: a second Run in the same test starts from what the first one left, which some
        // tests rely on.
        std::ostringstream outStream;
        std::ostringstream errStream;
        // The program's name takes the first place, as in argv, and the arguments under test
        // follow it.
        const int status = RunBatch(QStringList{"gravicarte-batch"} + arguments, outStream, errStream);
        out = outStream.str();
        err = errStream.str();
        return status;
    }

    /** Runs the batch as a new process would, from the start-up state. */
    int RunFresh(const QStringList& arguments)
    {
        ResetRun();
        return Run(arguments);
    }

    QString PathOf(const QString& name) const { return folder.filePath(name); }

    // Replaces any file of that name and returns its full path, ready to be used as an argument.
    // The bytes reach the disk when the QFile closes at the end of the function, before the caller
    // starts a run. A file that cannot be opened is recorded as a failure without stopping the
    // test.
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Writes the table again at each call, so it can stand directly in an argument list and the
    // run finds a complete file.
    QString SmallFile() const { return WriteFile("small.txt", SmallTable); }

    /** The sample table: in GRAVICARTE_DATA, or beside the tests folder ctest runs them in. */
    static QString France()
    {
        // The default is a relative path: it holds only while the current directory is the one the
        // tests were started in. A test that changes the directory must therefore put it back.
        return qEnvironmentVariable("GRAVICARTE_DATA", QStringLiteral("../data")) + "/france-200.txt";
    }

    // Reads back a dump from the test's folder. A missing file or a parse error is recorded as a
    // failure and the result is then an empty object, whose lookups give zero, false or an empty
    // text rather than stopping the test.
    QJsonObject ReadDump(const QString& name = "dump.json") const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    // Gives an empty array when the file cannot be opened and records no failure itself; the
    // caller's comparison decides.
    QByteArray ReadBytes(const QString& name) const
    {
        QFile file(PathOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /** The options that read the small table's columns and dump the result. */
    QStringList SmallRun(const QStringList& more = {}) const
    {
        // The extra options go after the column choices and before the file name, so a case lists
        // only what it changes.
        return QStringList{"--code", "CODE", "--x", "X", "--y", "Y", "--p", "P",
                           "--dump", PathOf("dump.json")} +
               more + QStringList{SmallFile()};
    }

    // The folder and what was written in it are removed when the fixture is destroyed, at the end
    // of the test.
    QTemporaryDir folder;
    std::string out;
    std::string err;
};

/** The X, Y and POP columns of the sample file, read independently of the program. */
struct SampleExtent {
    // The bounds start far beyond any coordinate and the wrong way round, so the first row read
    // replaces all four. The largest mass starts at 0.
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300, pmax = 0;
    int rows = 0;
};

// Finds the extent with plain Qt calls, so that an error in the program's own import cannot hide
// in the expected values.
SampleExtent ReadSampleExtent(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    SampleExtent extent;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming takes off the carriage return of a file with Windows line ends, which would
        // otherwise stay attached to the last field.
        const QList<QByteArray> fields = lines[i].trimmed().split('\t');
        // The newline that ends the file leaves an empty last piece after the split; it has one
        // field and must not count as a row.
        if (fields.size() < 5)
            continue;
        // QByteArray reads numbers in the C locale whatever the user's locale is, so these values
        // do not depend on the machine.
        const double x = fields[2].toDouble(), y = fields[3].toDouble(), p = fields[4].toDouble();
        extent.xmin = std::min(extent.xmin, x);
        extent.xmax = std::max(extent.xmax, x);
        extent.ymin = std::min(extent.ymin, y);
        extent.ymax = std::max(extent.ymax, y);
        extent.pmax = std::max(extent.pmax, p);
        ++extent.rows;
    }
    return extent;
}

TEST_F(BatchDriverTest, SampleFileGivesItsMapAndItsStudy)
{
    ASSERT_EQ(Run({"--code", "CODE", "--x", "X", "--y", "Y", "--p", "POP", "--out", PathOf("map.png"),
                   "--dump", PathOf("dump.json"), France()}),
              BatchDone)
        << err;
    EXPECT_EQ(err, "");

    const SampleExtent expected = ReadSampleExtent(France());
    // Guards the comparisons below: with another table, or none, the extremes would mean nothing.
    ASSERT_EQ(expected.rows, 200);
    const QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["UnitCount"].toInt(), 200);
    // The comparisons are exact, with no tolerance. They hold only if the dump writes enough
    // digits for each double to be read back unchanged.
    EXPECT_EQ(dump["Xmin"].toDouble(), expected.xmin);
    EXPECT_EQ(dump["Xmax"].toDouble(), expected.xmax);
    EXPECT_EQ(dump["Ymin"].toDouble(), expected.ymin);
    EXPECT_EQ(dump["Ymax"].toDouble(), expected.ymax);
    EXPECT_EQ(dump["Pmax"].toDouble(), expected.pmax);
    // No option sets the values from here to the cell side, so these lines fix the defaults of a
    // run: symbols of 30, no model, a friction of 2 and cells of 8 pixels.
    EXPECT_EQ(dump["Pmaxs"].toInt(), 30);
    EXPECT_FALSE(dump["ModelDone"].toBool());
    EXPECT_EQ(dump["Friction"].toDouble(), 2.0);
    EXPECT_EQ(dump["AreaPixels"].toInt(), 8);

    const QJsonArray units = dump["units"].toArray();
    // Fatal, because the next lines index the first and the last unit directly.
    ASSERT_EQ(units.size(), 200);
    EXPECT_EQ(units[0].toObject()["code"].toString(), "U0001");
    EXPECT_EQ(units[199].toObject()["code"].toString(), "U0200");
    for (const QJsonValue& color : units[0].toObject()["color"].toArray())
        EXPECT_TRUE(color.toInt() >= 200 && color.toInt() <= 254);

    // The picture is the whole surface: the map frame and its legend strip,
    // compressed for speed (the pixels are those of the map window).
    EXPECT_EQ(PngZlibLevel(ReadBytes("map.png")), 0);
    const QImage map(PathOf("map.png"));
    ASSERT_FALSE(map.isNull());
    // The legend strip adds its width to one side of the picture only: to the right when
    // LegendRight is set, else below. The other side must equal the map's own, so a strip put in
    // the wrong place fails both checks.
    const bool legendRight = dump["LegendRight"].toBool();
    EXPECT_EQ(map.width(), dump["MapWidth"].toInt() + (legendRight ? LegendWidth : 0));
    EXPECT_EQ(map.height(), dump["MapHeight"].toInt() + (legendRight ? 0 : LegendWidth));
}

TEST_F(BatchDriverTest, ModelFillsTheHierarchy)
{
    ASSERT_EQ(Run({"--x", "X", "--y", "Y", "--p", "POP", "--friction", "1.5", "--min-attraction",
                   "0.01", "--model", "--dump", PathOf("dump.json"), France()}),
              BatchDone)
        << err;
    const QJsonObject dump = ReadDump();
    EXPECT_TRUE(dump["ModelDone"].toBool());
    EXPECT_EQ(dump["Friction"].toDouble(), 1.5);
    EXPECT_EQ(dump["MinAttraction"].toDouble(), 0.01);
    const QJsonArray units = dump["units"].toArray();
    // Collects the highest level found among the units, to be compared with the MaxLevel the dump
    // announces. Asking for more than 1 as well rules out a hierarchy in which the units all
    // stayed at the same level.
    int highest = 0;
    for (const QJsonValue& unit : units)
        highest = std::max(highest, unit.toObject()["level"].toInt());
    EXPECT_GT(dump["MaxLevel"].toInt(), 1);
    EXPECT_EQ(highest, dump["MaxLevel"].toInt());
    // Without a code column the map command numbers the units.
    EXPECT_EQ(units[0].toObject()["code"].toString(), "1");
}

TEST_F(BatchDriverTest, ModelUnderAnotherInteractionFunctionIsDumped)
{
    ASSERT_EQ(Run({"--x", "X", "--y", "Y", "--p", "POP", "--decay", "exponential", "--span",
                   "50000", "--beta", "1.5", "--model", "--dump", PathOf("dump.json"), France()}),
              BatchDone)
        << err;
    const QJsonObject dump = ReadDump();
    EXPECT_TRUE(dump["ModelDone"].toBool());
    EXPECT_EQ(dump["Interaction"].toString(), "exponential");
    EXPECT_EQ(dump["Span"].toDouble(), 50000);
    EXPECT_EQ(dump["Beta"].toDouble(), 1.5);
    // The friction was not given, so choosing another function must leave it at its default.
    EXPECT_EQ(dump["Friction"].toDouble(), 2);

    // This run keeps the state of the one before, on purpose: without --decay it must come back to
    // the power function and not inherit the exponential.
    ASSERT_EQ(Run(SmallRun()), BatchDone) << err;
    EXPECT_EQ(ReadDump()["Interaction"].toString(), "power");
}

TEST_F(BatchDriverTest, DumpGivesThePotentialsClassesAndTheirBounds)
{
    ASSERT_EQ(Run(SmallRun()), BatchDone) << err;
    // Without class options the dump names 8 equal classes, and there are no bounds because the
    // potential layer was not asked for.
    QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["ClassMethod"].toString(), "equal");
    EXPECT_EQ(dump["Classes"].toInt(), 8);
    EXPECT_TRUE(dump["Breaks"].toArray().isEmpty());
    EXPECT_TRUE(dump["ClassBounds"].toArray().isEmpty()) << "no potential on the map";

    ASSERT_EQ(Run({"--x", "X", "--y", "Y", "--p", "POP", "--layers", "potential", "--classes", "5",
                   "--class-method", "quantile", "--dump", PathOf("dump.json"), France()}),
              BatchDone)
        << err;
    dump = ReadDump();
    EXPECT_EQ(dump["ClassMethod"].toString(), "quantile");
    EXPECT_EQ(dump["Classes"].toInt(), 5);
    const QJsonArray bounds = dump["ClassBounds"].toArray();
    // Five classes have six bounds, the two ends included. The check is fatal since bounds 1, 4
    // and 5 are read by index below.
    ASSERT_EQ(bounds.size(), 6);
    for (qsizetype k = 1; k < bounds.size(); ++k)
        EXPECT_LT(bounds[k - 1].toDouble(), bounds[k].toDouble()) << k;

    // The user's breaks between the lowest and the highest potential.
    const double low = bounds[1].toDouble(), high = bounds[4].toDouble();
    // Seventeen significant digits are enough for a double to survive being written and read
    // again, so the breaks can be compared exactly with the bounds they came from.
    const QString breaks = QString::number(low, 'g', 17) + "," + QString::number(high, 'g', 17);
    ASSERT_EQ(Run({"--x", "X", "--y", "Y", "--p", "POP", "--layers", "potential", "--breaks", breaks,
                   "--dump", PathOf("dump.json"), France()}),
              BatchDone)
        << err;
    dump = ReadDump();
    EXPECT_EQ(dump["ClassMethod"].toString(), "breaks");
    EXPECT_EQ(dump["Breaks"].toArray(), (QJsonArray{low, high}));
    // Two breaks make three classes and so four bounds: the lowest potential, the two breaks and
    // the highest potential. The ends must be those of the quantile run, as the data are the same.
    EXPECT_EQ(dump["ClassBounds"].toArray(), (QJsonArray{bounds[0], low, high, bounds[5]}));
}

TEST_F(BatchDriverTest, DumpKeepsNumbersAndCodesExactly)
{
    ASSERT_EQ(Run(SmallRun()), BatchDone) << err;
    const QByteArray text = ReadBytes("dump.json");
    // Looks at the text itself, since a parsed value would not show whether 0.1 had been written
    // with a tail of digits that reads back as the same double.
    EXPECT_TRUE(text.contains("\"x\": 0.1,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"y\": 1e-07,")) << text.toStdString();

    const QJsonArray units = ReadDump()["units"].toArray();
    ASSERT_EQ(units.size(), 4);
    const double xs[] = {0.1, 10.25, 20, 5};
    const double ys[] = {-2.5, 5, 1e-7, 20.125};
    // The codes of the second and the fourth row use different encodings in the table, yet the
    // same accented letter is expected from both. The quote and the backslash must come back
    // unescaped.
    const char* const codes[] = {"A\"1", "Bé", "C\\3", "Dé"};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject unit = units[i].toObject();
        EXPECT_EQ(unit["x"].toDouble(), xs[i]) << i;
        EXPECT_EQ(unit["y"].toDouble(), ys[i]) << i;
        EXPECT_EQ(unit["code"].toString(), QString::fromUtf8(codes[i])) << i;
        EXPECT_EQ(unit["color"].toArray().size(), 3);
    }
}

// What the panel's own rules make of the texts typed on the command line.
struct TypedCase {
    const char* name;
    QStringList options;
    // The key of the dump to compare with the expected value; the cases use numeric keys only.
    const char* field;
    double expected;
};

// GoogleTest finds this function by the type of its argument and uses it to show a parameter, so a
// failure names the case instead of printing the bytes of the structure.
void PrintTo(const TypedCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}


// Joins the fixture to a parameter, so each row of the table below becomes a test of its own, with
// its own folder and a reset state.
class TypedTextTest : public BatchDriverTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, PanelRulesApplyTheText)
{
    // The options are added to a run that already has its code, coordinate and mass columns, so a
    // row can set a frame value without lacking a column.
    ASSERT_EQ(Run(SmallRun(GetParam().options)), BatchDone) << err;
    EXPECT_EQ(ReadDump()[GetParam().field].toDouble(), GetParam().expected);
}

const TypedCase TypedCases[] = {
    {"ExtentIsApplied", {"--xmin", "-100", "--ymin", "-50", "--xmax", "100", "--ymax", "50"}, "Xmin", -100},
    {"LargestSymbolIsApplied", {"--pmaxs", "40"}, "Pmaxs", 40},
    {"LargestSymbolOf50IsApplied", {"--pmaxs", "50"}, "Pmaxs", 50},
    {"LargestValueIsApplied", {"--pmax", "500"}, "Pmax", 500},
    {"CellSideIsApplied", {"--pixels", "12"}, "AreaPixels", 12},
    {"CellSideWithALeadingZeroIsTheSameValue", {"--pixels", "08"}, "AreaPixels", 8},
    // The model button applies the friction and the minimum attraction, with or without --model.
    {"FrictionIsApplied", {"--friction", "3"}, "Friction", 3},
    {"FrictionIsAppliedForTheAreas", {"--friction", "1.5", "--layers", "reilly"}, "Friction", 1.5},
    {"FrictionJustUnder5IsApplied", {"--friction", "4.99", "--model"}, "Friction", 4.99},
    {"MinimumAttractionIsApplied", {"--min-attraction", "0.5"}, "MinAttraction", 0.5},
    {"MinimumAttractionOfZeroIsTheValueInForce", {"--min-attraction", "0"}, "MinAttraction", 0},
    {"LevelsScaleTheSymbols", {"--layers", "levels"}, "Pmaxs", 20},
    // "Modifier ?" runs after the layer boxes: the levels keep the scale given.
    {"LevelsKeepTheGivenDiameter", {"--layers", "levels", "--pmaxs", "40"}, "Pmaxs", 40},
    {"LevelsKeepTheGivenLargestValue", {"--layers", "levels", "--pmax", "7"}, "Pmax", 7},
    {"MassesKeepTheGivenDiameterAfterTheModel", {"--model", "--pmaxs", "45"}, "Pmaxs", 45},
    {"SpanIsApplied", {"--decay", "pareto", "--span", "250"}, "Span", 250},
    {"BetaIsApplied", {"--beta", "0.5", "--model"}, "Beta", 0.5},
};

INSTANTIATE_TEST_SUITE_P(Batch, TypedTextTest, ::testing::ValuesIn(TypedCases), CaseName());

TEST_F(BatchDriverTest, LayersAreCheckedAsAsked)
{
    // Draws the small table with the given options and returns the picture. Starting afresh keeps
    // the boxes checked by one call from showing in the next. QImage loads the pixels at once, so
    // the same file can be written over by the following call.
    const auto picture = [this](const QStringList& options) {
        const QStringList arguments = QStringList{"--code", "CODE", "--x", "X", "--y", "Y", "--p",
                                                  "P", "--out", PathOf("map.png")} +
                                      options + QStringList{SmallFile()};
        EXPECT_EQ(RunFresh(arguments), BatchDone) << err;
        return QImage(PathOf("map.png"));
    };
    // Choosing the code column checks "Code des unités"; the default unchecks it again.
    const QImage byDefault = picture({});
    // Naming the masses alone must give, pixel for pixel, what a run without --layers gives.
    EXPECT_TRUE(byDefault == picture({"--layers", "masses"}));
    // Each of these lists must change the picture. The empty text is a valid list too: it asks for
    // no layer, which differs from leaving the option out.
    for (const char* layers : {"codes,masses", "", "links,levels,codes", "reilly", "huff,masses", "potential"})
        EXPECT_FALSE(byDefault == picture({"--layers", layers})) << layers;
}

// A run expected to end with BatchFailed. The options include the file name, as some cases use a
// file other than the small table.
struct FailureCase {
    const char* name;
    QStringList options;
    const char* message;  // the start of what standard error shows
};

void PrintTo(const FailureCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}


class FailureTest : public BatchDriverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StopsWithItsMessageAndWritesNothing)
{
    // Both tables are written for every case, whichever one its options name.
    SmallFile();
    WriteFile("header.txt", "CODE\tX\tY\tP\tWORD\n");
    // Both outputs are asked for in each case, so their absence at the end shows that the failure
    // came before any writing.
    QStringList arguments = QStringList{"--out", PathOf("map.png"), "--dump", PathOf("dump.json")} +
                            GetParam().options;
    // The cases are built before any folder exists, so they hold bare file names; these become
    // full paths here. The anchors limit the change to arguments that are exactly one of the two
    // names, which leaves option values and the nonexistent path untouched.
    arguments.replaceInStrings(QRegularExpression("^(small|header)\\.txt$"), PathOf("\\1.txt"));
    EXPECT_EQ(Run(arguments), BatchFailed);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the message. A message ending in a newline thus fixes the whole first
    // line.
    EXPECT_EQ(err.rfind(GetParam().message, 0), 0u) << err;
    EXPECT_FALSE(QFile::exists(PathOf("map.png")));
    EXPECT_FALSE(QFile::exists(PathOf("dump.json")));
}

// The value in force is what the panel holds after the text was applied. For --pixels it is the
// nearest limit: 40 gives 16 and 1 gives 2. For the inverted extent, --xmin 50 with --xmax 10, it
// is 0.1, the smallest X of the small table, and for a --pmax of 0 it is 100, its largest P.
const FailureCase FailureCases[] = {
    {"MissingFile", {"/nonexistent/none.txt"}, "Cannot read the file \"/nonexistent/none.txt\"."},
    {"NoDataRow", {"--code", "CODE", "header.txt"}, "The file "},
    {"NoCoordinates", {"--p", "P", "small.txt"}, "The map is empty"},
    {"OnlyX", {"--x", "X", "small.txt"}, "The map is empty"},
    {"ColumnThatIsNotNumeric", {"--x", "WORD", "small.txt"},
     "'zz' n'est pas une valeur en virgule flottante correcte.\n"},
    {"FrictionThatIsNotNumeric", {"--friction", "abc", "--model", "small.txt"},
     "'abc' n'est pas une valeur en virgule flottante correcte.\n"},
    {"SymbolSizeThatIsNotAnInteger", {"--x", "X", "--y", "Y", "--p", "P", "--pmaxs", "1.5", "small.txt"},
     "'1.5' n'est pas une valeur entière correcte.\n"},
    {"LevelsWithoutMasses", {"--x", "X", "--y", "Y", "--layers", "levels", "small.txt"},
     "--layers levels needs --p: the model button computes the hierarchy from a mass column.\n"},
    {"LinksWithoutMasses", {"--x", "X", "--y", "Y", "--layers", "links", "small.txt"},
     "--layers links needs --p: the model button computes the hierarchy from a mass column.\n"},
    {"ModelWithoutMasses", {"--x", "X", "--y", "Y", "--model", "small.txt"},
     "--model needs --p: the model button computes the hierarchy from a mass column.\n"},
    // A value the panel refuses or holds within its range is named with the value in force.
    {"FrictionOf7", {"--x", "X", "--y", "Y", "--friction", "7", "small.txt"},
     "The panel refused --friction \"7\": the value in force is 2.\n"},
    {"FrictionOf5WithTheModel", {"--x", "X", "--y", "Y", "--p", "P", "--friction", "5", "--model", "small.txt"},
     "The panel refused --friction \"5\": the value in force is 2.\n"},
    {"NegativeMinimumAttraction", {"--min-attraction", "-0.5", "--layers", "", "small.txt"},
     "The panel refused --min-attraction \"-0.5\": the value in force is 0.\n"},
    {"CellSideHeldAt16", {"--x", "X", "--y", "Y", "--pixels", "40", "small.txt"},
     "The panel refused --pixels \"40\": the value in force is 16.\n"},
    {"CellSideHeldAt2", {"--x", "X", "--y", "Y", "--pixels", "1", "small.txt"},
     "The panel refused --pixels \"1\": the value in force is 2.\n"},
    {"SymbolHeldAt50", {"--x", "X", "--y", "Y", "--p", "P", "--pmaxs", "60", "small.txt"},
     "The panel refused --pmaxs \"60\": the value in force is 50.\n"},
    {"InvertedExtent", {"--x", "X", "--y", "Y", "--p", "P", "--xmin", "50", "--xmax", "10", "small.txt"},
     "The panel refused --xmin \"50\": the value in force is 0.1.\n"},
    {"LargestValueOfZero", {"--x", "X", "--y", "Y", "--p", "P", "--pmax", "0", "small.txt"},
     "The panel refused --pmax \"0\": the value in force is 100.\n"},
    {"SpanOfZero", {"--x", "X", "--y", "Y", "--span", "0", "small.txt"},
     "The panel refused --span \"0\": the value in force is 1000.\n"},
    {"BetaThatIsNotNumeric", {"--x", "X", "--y", "Y", "--decay", "exponential", "--beta", "abc", "small.txt"},
     "The panel refused --beta \"abc\": the value in force is 2.\n"},
    {"MassesAndLevels", {"--x", "X", "--y", "Y", "--p", "P", "--layers", "masses,levels", "small.txt"},
     "The box \"Taille des centres\" cannot stay checked"},
    {"ReillyAndHuff", {"--x", "X", "--y", "Y", "--layers", "reilly,huff", "small.txt"},
     "The box \"Aires d'influence (Reilly)\" cannot stay checked"},
    {"HuffAndPotential", {"--x", "X", "--y", "Y", "--layers", "huff,potential", "small.txt"},
     "The box \"Aires d'influence (Huff)\" cannot stay checked"},
    {"NoClass", {"--x", "X", "--y", "Y", "--layers", "potential", "--classes", "0", "small.txt"},
     "The panel refused --classes \"0\": the value in force is 8.\n"},
    {"ClassesThatAreNotAnInteger", {"--x", "X", "--y", "Y", "--classes", "2.5", "small.txt"},
     "The panel refused --classes \"2.5\": the value in force is 8.\n"},
    {"BreaksThatFall", {"--x", "X", "--y", "Y", "--layers", "potential", "--breaks", "3,1", "small.txt"},
     "The panel refused --breaks \"3,1\": the breaks in force are none.\n"},
};

INSTANTIATE_TEST_SUITE_P(Batch, FailureTest, ::testing::ValuesIn(FailureCases), CaseName());

TEST_F(BatchDriverTest, TableOfTooManyUnitsIsRefused)
{
    QByteArray table = "X\tY\n";
    // Counts from 1 to MaxUnits + 1, which makes a table exactly one row over the limit: 1000001
    // units for the 1000000 accepted.
    for (int row = 1; row <= MaxUnits + 1; ++row)
        table += QByteArray::number(row) + "\t1\n";
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", WriteFile("big.txt", table)}), BatchFailed);
    EXPECT_EQ(err, "Le tableau compte 1000001 unités ; le programme en accepte au plus 1000000.\n");
    // A refused table must leave the study empty, not filled up to the limit.
    EXPECT_EQ(TheStudy().UnitCount, 0);
}

/** An option that writes a file, and the name given to it in the tests. */
struct OutputCase {
    const char* name;
    const char* option;
    const char* file;
};

// The three outputs that must obey the same rules of writing. Several tests go through this list,
// and the kill test puts the three in one folder, so the file names must differ.
const OutputCase Outputs[] = {
    {"Picture", "--out", "map.png"},
    {"Dump", "--dump", "dump.json"},
    {"Export", "--export", "units.txt"},
};

// The start shared by the messages about an output. The callers add the ending: a plain full stop,
// or the reason for the refusal.
std::string CannotWrite(const QString& path)
{
    return "Impossible d'écrire le fichier '" + path.toStdString() + "'";
}

TEST_F(BatchDriverTest, AFileThatCannotBeWrittenIsNamedAndNothingIsLeftBehind)
{
    for (const OutputCase& output : Outputs) {
        // The folder in this path is never created, so the output cannot be opened or made there.
        const QString path = PathOf(QString("missing-folder/") + output.file);
        EXPECT_EQ(Run({"--x", "X", "--y", "Y", output.option, path, SmallFile()}), BatchFailed)
            << output.name;
        EXPECT_EQ(err, CannotWrite(path) + ".\n");
    }
    // Hidden entries are listed too, so a temporary file left under a dotted name would show, as
    // would a folder made on the way.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"small.txt"});
}

TEST_F(BatchDriverTest, WhatIsNotARegularFileIsRefusedAndKeptAsItIs)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
    // An ordinary open of a FIFO for writing waits until a reader comes, and there is none here.
    // The run must therefore look at the kind of file before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo")).constData(), 0600), 0);
    // On Linux /dev/full is a device whose writes fail for lack of space. The message expected
    // below is about the kind of file, so the refusal has to come before that write.
    const std::pair<const char*, QString> targets[] = {{"--out", "/dev/full"},
                                                       {"--dump", PathOf("fifo")},
                                                       {"--export", PathOf("folder")}};
    for (const auto& [option, path] : targets) {
        EXPECT_EQ(Run({"--x", "X", "--y", "Y", option, path, SmallFile()}), BatchFailed) << option;
        EXPECT_EQ(err, CannotWrite(path) + " : ce n'est pas un fichier ordinaire.\n");
    }
    EXPECT_TRUE(QFileInfo(PathOf("folder")).isDir());
    EXPECT_TRUE(QDir(PathOf("folder")).isEmpty());
    // Shows that the FIFO was not replaced by a regular file, as renaming a finished file over it
    // would do.
    EXPECT_FALSE(QFileInfo(PathOf("fifo")).isFile());
}

TEST_F(BatchDriverTest, TheOutputsTypeGoesByItsExtensionAndItsSizeByTheScale)
{
    const QStringList study = {"--code", "CODE", "--x", "X", "--y", "Y", "--p", "POP", "--layers", "reilly,masses,codes"};
    // The picture without --scale is the reference for the size compared at the end.
    ASSERT_EQ(Run(study + QStringList{"--out", PathOf("map.png"), France()}), BatchDone) << err;
    const QImage picture(PathOf("map.png"));
    // The start holds the first bytes that identify each format. They are compared with the
    // content of the file, so a PNG saved under the name map.svg would fail.
    const struct {
        const char* name;
        const char* scale;
        QByteArray start;
    } cases[] = {{"map.svg", "1", "<?xml"}, {"map.pdf", "3", "%PDF"}, {"map8.png", "8", "\x89PNG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(study + QStringList{"--out", PathOf(c.name), "--scale", c.scale, France()}), BatchDone) << err;
        QFile file(PathOf(c.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(c.start));
    }
    // The scale multiplies both sides: a picture of 500 by 300 pixels would become 4000 by 2400.
    // Only the PNG is measured, as the other two are checked for their type alone.
    EXPECT_EQ(QImage(PathOf("map8.png")).size(), picture.size() * 8);
}

TEST_F(BatchDriverTest, AnEmptyFileNameIsAUsageError)
{
    for (const OutputCase& output : Outputs) {
        // An empty name is an error in the arguments and gives BatchUsageError, unlike a path that
        // is named but cannot be written, which gives BatchFailed.
        EXPECT_EQ(Run({"--x", "X", "--y", "Y", output.option, "", SmallFile()}), BatchUsageError)
            << output.name;
        EXPECT_TRUE(err.starts_with(std::string(output.option) + " takes a file name.\n")) << err;
    }
}

// Takes a pair of parameters, the kind of full folder and the output to write there, so that each
// output meets each kind.
class BatchOnAFullDisk : public BatchDriverTest,
                         public ::testing::WithParamInterface<std::tuple<FullKind, OutputCase>> {};

TEST_P(BatchOnAFullDisk, FailsNamingTheFileAndKeepsTheOldOne)
{
    const auto& [kind, output] = GetParam();
    // Room for a page of the new file: the sample table's outputs are larger, so the write fails part way.
    const FullFolder full(kind, {{output.file, "old\n"}}, FullFolder::PageBytes);
    // Where the folder cannot be set up, the test is reported as skipped rather than failed.
    if (!full.Ready())
        GTEST_SKIP() << NoMountMessage;
    const QString path = full.FilePath(output.file);
    EXPECT_EQ(Run({"--code", "CODE", "--x", "X", "--y", "Y", "--p", "POP", "--layers",
                   "reilly,codes", "--model", output.option, path, France()}),
              BatchFailed);
    EXPECT_EQ(err, CannotWrite(path) + ".\n");
    EXPECT_EQ(full.Read(output.file), "old\n");
    // The old file must be the sole entry: a part of the new one left under a temporary name would
    // be listed beside it.
    EXPECT_EQ(full.Entries(), QStringList{output.file});
}

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchOnAFullDisk, ::testing::Combine(AllFullKinds(), ::testing::ValuesIn(Outputs)),
    [](const ::testing::TestParamInfo<std::tuple<FullKind, OutputCase>>& info) {
        // GoogleTest needs a different name for each combination, so the name of the kind is
        // joined to that of the output.
        return KindName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

/** Watches a folder from now on for the first file opened, created or written in it. */
class FolderWatch {
public:
    // The watch starts in the constructor and the kernel queues the events from then on. An object
    // made before the program starts therefore misses nothing, even if Wait is called late.
    explicit FolderWatch(const QString& folder) : descriptor(::inotify_init1(IN_CLOEXEC))
    {
        ::inotify_add_watch(descriptor, QFile::encodeName(folder).constData(),
                            IN_OPEN | IN_CREATE | IN_MODIFY);
    }
    // Closing the descriptor also ends the watch and drops the events still queued.
    ~FolderWatch() { ::close(descriptor); }
    // The object owns its descriptor; a copy would close the same number a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    /** Waits at most the time for that first event; whether it came. */
    bool Wait(std::chrono::milliseconds timeout) const
    {
        // The events are not read, so once one has come each later call returns at once. Waiting
        // for the first event of another run takes a new object. The result of poll is 0 when the
        // time runs out and negative on an error, and both count as no event.
        pollfd event = {descriptor, POLLIN, 0};
        return ::poll(&event, 1, static_cast<int>(timeout.count())) > 0;
    }

private:
    int descriptor;
};

// The batch program killed at random moments, half of them while it writes
// its files: each file is always either the old one or the whole new one.
TEST_F(BatchDriverTest, ARunKilledAtAnyMomentLeavesEachFileOldOrWholeAndNew)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    // The executable is looked for beside the tests' own folder in the build tree, not through the
    // current directory.
    const QString batch = QCoreApplication::applicationDirPath() + "/../app/gravicarte-batch";
    const QString table = QFileInfo(France()).absoluteFilePath();
    // Builds the same command line for each run, apart from the folder. A run writes the three
    // outputs, so one kill can fall before, between or during them.
    const auto arguments = [&](const QString& folderPath) {
        QStringList list = {"--code",   "CODE", "--x",    "X",        "--y",
                            "Y",        "--p",  "POP",    "--layers", "reilly,codes",
                            "--pixels", "2",    "--model"};
        for (const OutputCase& output : Outputs)
            list << output.option << QDir(folderPath).filePath(output.file);
        return list << table;
    };
    const QString outputs = PathOf("outputs");
    ASSERT_TRUE(QDir(folder.path()).mkdir("outputs"));
    const auto read = [&](const char* file) { return ReadBytes(QString("outputs/") + file); };
    // Gives each file a content that names it, so an old file found under the wrong name would not
    // pass for its own.
    const auto writeOldFiles = [&] {
        for (const OutputCase& output : Outputs)
            WriteFile(QString("outputs/") + output.file, QByteArray("old ") + output.file);
    };

    // One whole run: the new files, the time it takes and the time it writes.
    writeOldFiles();
    const auto start = std::chrono::steady_clock::now();
    // Made after the old files are written, since those writes would count as events, and before
    // the program starts, so that its first access to the folder is caught.
    std::optional<FolderWatch> watch(std::in_place, outputs);
    QProcess whole;
    whole.start(batch, arguments(outputs));
    // Returns when the program first touches the output folder, which separates the time spent
    // computing from the time spent writing.
    ASSERT_TRUE(watch->Wait(std::chrono::seconds(60)));
    const auto writing = std::chrono::steady_clock::now();
    ASSERT_TRUE(whole.waitForFinished(60'000));
    ASSERT_EQ(whole.exitCode(), 0) << whole.readAllStandardError().toStdString();
    const auto end = std::chrono::steady_clock::now();
    const double runTime = Milliseconds(end - start).count();
    const double writeTime = Milliseconds(end - writing).count();
    // These bytes are the reference for a whole new file. The test thus needs the program to write
    // identical bytes for identical arguments; a date or a random mark in an output would make a
    // complete file look broken.
    std::map<std::string, QByteArray> newBytes;
    for (const OutputCase& output : Outputs)
        newBytes[output.file] = read(output.file);

    // The seed is shown in each failure message, so the same delays can be drawn again.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // Goes a fifth beyond the measured time, so that some runs end before the kill: for a run of
    // 500 ms the delay is drawn between 0 and 600 ms.
    std::uniform_real_distribution<double> anywhere(0, 1.2 * runTime);
    // Counted from the first access to the folder, not from the start of the program.
    std::uniform_real_distribution<double> whileWriting(0, writeTime);
    int newFiles = 0;
    for (int run = 0; run < 40; ++run) {
        writeOldFiles();
        // The odd runs are killed during the writing, 20 of the 40. Over a whole run the writing
        // may be short, and delays drawn from the start could seldom fall in it.
        const bool duringTheWrites = run % 2 == 1;
        const double delay = duringTheWrites ? whileWriting(random) : anywhere(random);
        // A new watch for each run: the former one still holds its events and would answer at
        // once, and one made earlier would have seen the old files being restored.
        watch.emplace(outputs);
        QProcess killed;
        killed.start(batch, arguments(outputs));
        ASSERT_TRUE(killed.waitForStarted());
        if (duringTheWrites)
            watch->Wait(std::chrono::seconds(60));
        std::this_thread::sleep_for(Milliseconds(delay));
        // On Unix this sends SIGKILL, which a program cannot catch, so nothing it might do to tidy
        // up on exit takes part in the result.
        killed.kill();
        // The files are read only once the process is gone; before that it could still be changing
        // them.
        ASSERT_TRUE(killed.waitForFinished());
        for (const OutputCase& output : Outputs) {
            const QByteArray bytes = read(output.file);
            // Only two contents are accepted, the complete new bytes or the old text. An empty,
            // cut or missing file equals neither and fails. The three files are judged separately,
            // as a kill between two outputs may leave one new and the next old.
            const bool isNew = bytes == newBytes[output.file];
            EXPECT_TRUE(isNew || bytes == QByteArray("old ") + output.file)
                << output.file << ": " << bytes.size() << " bytes after a kill " << delay
                << " ms after " << (duringTheWrites ? "the first write" : "the start") << " (seed "
                << seed << ")";
            // The flag counts as 0 or 1, so the total runs from 0 to 120, for 40 runs of 3 files.
            newFiles += isNew;
        }
    }
    // Goes into the test report without being judged: it tells how many files the kills found
    // already replaced.
    RecordProperty("NewFilesOutOf120", newFiles);
}

// The windows change the current directory, so relative paths are relative
// to the folder the run started in; the run puts the directory back.
TEST_F(BatchDriverTest, FilesAreRelativeToTheStartingFolder)
{
    SmallFile();
    // Kept to be restored at the end, because the current directory belongs to the whole process.
    const QString start = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    ASSERT_TRUE(QDir().mkdir("out"));
    // Both the output and the table are given as relative names, so the test covers reading as
    // well as writing.
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", "--out", "out/map.png", "small.txt"}), BatchDone) << err;
    EXPECT_TRUE(QFile::exists(PathOf("out/map.png")));
    EXPECT_EQ(QDir::currentPath(), folder.path());
    // Later tests in the same process may look for the sample table by a relative path, which
    // needs the original directory.
    QDir::setCurrent(start);
}

TEST_F(BatchDriverTest, SeparatorAndHeaderChoices)
{
    WriteFile("semicolon.txt", "CODE;X;Y\nA;1;2\nB;3;5\n");
    ASSERT_EQ(Run({"--sep", ";", "--x", "X", "--y", "Y", "--dump", PathOf("dump.json"),
                   PathOf("semicolon.txt")}),
              BatchDone)
        << err;
    EXPECT_EQ(ReadDump()["Ymax"].toDouble(), 5);

    WriteFile("comma.txt", "A,1,2\nB,3,5\n");
    // Without a header the first line is data and the columns are named VAR1, VAR2 and VAR3 by
    // position. Both lines must then count as units, and the code of the first is A. The fresh
    // start keeps the former table out of the result.
    ASSERT_EQ(RunFresh({"--sep", ",", "--no-header", "--code", "VAR1", "--x", "VAR2", "--y", "VAR3",
                        "--dump", PathOf("dump.json"), PathOf("comma.txt")}),
              BatchDone)
        << err;
    const QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["UnitCount"].toInt(), 2);
    EXPECT_EQ(dump["units"].toArray()[0].toObject()["code"].toString(), "A");

    // Read at the tab, the semicolon file has one column only.
    EXPECT_EQ(RunFresh({"--x", "X", PathOf("semicolon.txt")}), BatchUsageError);
}

TEST_F(BatchDriverTest, DecimalSeparatorReadsAndWritesNumbers)
{
    WriteFile("comma.txt", "X\tY\n1,5\t2\n3\t4,25\n");
    const QStringList arguments = {"--x", "X", "--y", "Y", "--friction", "2,5",
                                   "--dump", PathOf("dump.json"), PathOf("comma.txt")};
    // With the point as separator the run stops at the 1,5 of the table. The typed friction 2,5
    // would be wrong as well, but the message shows that the column is read first.
    EXPECT_EQ(Run(arguments), BatchFailed);
    EXPECT_EQ(err, "'1,5' n'est pas une valeur en virgule flottante correcte.\n");

    // The same arguments pass once the comma is chosen: the X values become 1.5 and 3, the Y
    // values 2 and 4.25.
    ASSERT_EQ(RunFresh(QStringList{"--decimal-separator", ","} + arguments), BatchDone) << err;
    const QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["Xmin"].toDouble(), 1.5);
    EXPECT_EQ(dump["Ymax"].toDouble(), 4.25);
    // The typed friction is read with the run's separator, which ends with the run.
    EXPECT_EQ(dump["Friction"].toDouble(), 2.5);
    EXPECT_EQ(TheNumberFormat().DecimalSeparator, '.');
}

// A French user's locale reaches the C library through Qt's start; the texts
// the program writes keep the run's separator all the same.
TEST_F(BatchDriverTest, TheUsersLocaleLeavesTheRunsSeparatorInTheLegend)
{
    // Copied into a string because the text that setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Setting the locale is the test for its presence; the former one is put back straight away,
    // so this process goes on as before.
    const bool frenchInstalled = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!frenchInstalled)
        GTEST_SKIP() << "the locale fr_FR.UTF-8 is not installed";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, whatever the user has set. It is given to a
    // separate process because the locale is taken up when the program starts.
    environment.insert("LC_ALL", "fr_FR.UTF-8");
    QProcess batch;
    batch.setProcessEnvironment(environment);
    batch.start(QCoreApplication::applicationDirPath() + "/../app/gravicarte-batch",
                {"--decimal-separator", ".", "--x", "X", "--y", "Y", "--p", "POP", "--layers",
                 "potential", "--out", PathOf("legend.svg"),
                 QFileInfo(France()).absoluteFilePath()});
    ASSERT_TRUE(batch.waitForFinished(60'000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    const QByteArray svg = ReadBytes("legend.svg");
    // The angle brackets enclose the complete text of an SVG element, so the number must stand
    // alone, with its point and in this short form.
    EXPECT_TRUE(svg.contains(">3.08E-5<")) << "the lowest bound of the legend";
    EXPECT_FALSE(svg.contains("3,08"));
}

// Arguments that the program must reject as a wrong use. They carry no expected message, since one
// test checks the same three things for each of them.
struct UsageCase {
    const char* name;
    QStringList arguments;
};

void PrintTo(const UsageCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}


class UsageTest : public BatchDriverTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ShowsTheUsage)
{
    SmallFile();
    QStringList arguments = GetParam().arguments;
    // Only the table's name becomes a full path. The other arguments stay as typed, so a case with
    // two files gets the same path twice.
    arguments.replaceInStrings(QRegularExpression("^small\\.txt$"), PathOf("small.txt"));
    EXPECT_EQ(Run(arguments), BatchUsageError);
    // The usage goes to the error stream after a mistake, and standard output stays empty for
    // whatever reads it.
    EXPECT_NE(err.find("Usage: gravicarte-batch"), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

// "Modifier ?" reads every frame edit: one that neither its option nor its column fills is named.
TEST_F(BatchDriverTest, AFrameOptionNamesTheOptionItNeeds)
{
    // In the first case X and Y fill the extent and only the largest value is lacking. In the
    // second no coordinate column is given, and the left edge is the one named. In the third X and
    // P are there, so the lower Y edge is the first one lacking.
    const std::pair<QStringList, std::string> cases[] = {
        {{"--x", "X", "--y", "Y", "--xmin", "1"}, "--xmin needs --pmax or --p: "},
        {{"--p", "P", "--pmax", "5"}, "--pmax needs --xmin or --x: "},
        {{"--x", "X", "--p", "P", "--pmaxs", "20"}, "--pmaxs needs --ymin or --y: "},
    };
    for (const auto& [options, message] : cases) {
        EXPECT_EQ(Run(options + QStringList{"--dump", PathOf("dump.json"), SmallFile()}), BatchUsageError);
        EXPECT_EQ(err.rfind(message, 0), 0u) << err;
        EXPECT_FALSE(QFile::exists(PathOf("dump.json")));
    }
}

// Without a window to ask before replacing a file, an output never takes the
// place of what the run reads, nor of another output.
TEST_F(BatchDriverTest, NoOutputReplacesAFileTheRunReadsOrAnotherOutput)
{
    const QString table = SmallFile();
    const QString baseMap = WriteFile("base.geojson", "{}");
    // A link gives the table a second name. The export aimed at it must be refused all the same,
    // so the files have to be compared by what they point to and not by the text of their paths.
    ASSERT_TRUE(QFile::link(table, PathOf("link.txt")));
    const QString map = PathOf("map.png"), dump = PathOf("dump.json");
    // The cases cover the table by its own name and through the link, the base map, two options
    // naming one file, and one option given twice, even though its two names differ.
    const std::pair<QStringList, std::string> cases[] = {
        {{"--out", table}, "--out would replace the table"},
        {{"--export", PathOf("link.txt")}, "--export would replace the table"},
        {{"--basemap", baseMap, "--dump", baseMap}, "--dump would replace the base map"},
        {{"--out", map, "--export-gis", map}, "--out and --export-gis name the same file."},
        {{"--out", map, "--out", PathOf("other.png")},
         "--out takes one file: it is given more than once."},
    };
    for (const auto& [outputs, message] : cases) {
        EXPECT_EQ(Run(QStringList{"--x", "X", "--y", "Y", "--p", "P"} + outputs +
                      QStringList{table}),
                  BatchUsageError);
        EXPECT_EQ(err.rfind(message, 0), 0u) << err;
    }
    // The contents are compared as well as the status, so a refusal that came after the file had
    // been emptied would be caught.
    EXPECT_EQ(ReadBytes("small.txt"), SmallTable);
    EXPECT_EQ(ReadBytes("base.geojson"), "{}");
    EXPECT_FALSE(QFile::exists(map) || QFile::exists(dump) || QFile::exists(PathOf("other.png")));
}

// Column names must match in upper and lower case: x is rejected where X exists. The scale stops
// at 8, which the picture test accepts, so 9 is the first whole number refused, and 2x shows that
// a number followed by other characters is not read as 2.
const UsageCase UsageCases[] = {
    {"NoFile", {"--x", "X"}},
    {"TwoFiles", {"small.txt", "small.txt"}},
    {"UnknownOption", {"--colour", "small.txt"}},
    {"MissingValue", {"small.txt", "--x"}},
    {"UnknownLayer", {"--layers", "masses,roads", "small.txt"}},
    {"UnknownDecay", {"--decay", "gaussian", "small.txt"}},
    {"UnknownClassMethod", {"--class-method", "jenks", "small.txt"}},
    {"BreaksWithAClassMethod", {"--breaks", "1,2", "--class-method", "quantile", "small.txt"}},
    {"NoBreaks", {"--breaks", "", "small.txt"}},
    {"LongSeparator", {"--sep", ";;", "small.txt"}},
    {"LetterAsDecimalSeparator", {"--decimal-separator", "e", "small.txt"}},
    {"UnknownColumn", {"--x", "LONGITUDE", "small.txt"}},
    {"ColumnNamesAreCaseSensitive", {"--x", "x", "small.txt"}},
    {"ScaleAboveEight", {"--x", "X", "--y", "Y", "--scale", "9", "--out", "map.png", "small.txt"}},
    {"ScaleNotANumber", {"--x", "X", "--y", "Y", "--scale", "2x", "--out", "map.png", "small.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Batch, UsageTest, ::testing::ValuesIn(UsageCases), CaseName());

TEST_F(BatchDriverTest, HelpThatCannotBeWrittenFails)
{
    // Calls RunBatch directly, as the fixture's Run builds its own streams and could not pass one
    // that already fails. A stream in this state drops what is written to it without a word, so
    // the run has to check it to report the failure.
    std::ostringstream failing;
    failing.setstate(std::ios::badbit);  // as a closed output or a full disk leaves it
    std::ostringstream errors;
    EXPECT_EQ(RunBatch({"gravicarte-batch", "--help"}, failing, errors), BatchFailed);
    EXPECT_EQ(errors.str(), "The help could not be written.\n");
}

TEST_F(BatchDriverTest, HelpListsTheOptions)
{
    // Help that was asked for is a success, needs no table and goes to standard output, where the
    // same request by mistake would go to the error stream.
    EXPECT_EQ(Run({"--help"}), BatchDone);
    for (const char* option : {"--sep", "--no-header", "--code", "--pmaxs", "--pixels", "--friction",
                               "--min-attraction", "--model", "--layers", "--out", "--scale", "--dump",
                               "--decimal-separator", "--decay", "--span", "--beta", "--classes",
                               "--class-method", "--breaks"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    EXPECT_EQ(err, "");
}

}  // namespace
