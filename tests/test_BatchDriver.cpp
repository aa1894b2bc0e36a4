#include "batch/BatchDriver.h"

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include "CaseNames.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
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

class BatchDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ResetRun();
    }

    /** The program's state at start-up, as for a new process. */
    static void ResetRun()
    {
        ResetStudy();
        InitCartoModule();
        ResetImportState();
        TheNumberFormat().DecimalSeparator = '.';
    }

    /** Runs the batch on these arguments; out and err keep what it wrote. */
    int Run(const QStringList& arguments)
    {
        std::ostringstream outStream;
        std::ostringstream errStream;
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

    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString SmallFile() const { return WriteFile("small.txt", SmallTable); }

    /** The sample table: in GRAVICARTE_DATA, or beside the tests folder ctest runs them in. */
    static QString France()
    {
        return qEnvironmentVariable("GRAVICARTE_DATA", QStringLiteral("../data")) + "/france-200.txt";
    }

    QJsonObject ReadDump(const QString& name = "dump.json") const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    QByteArray ReadBytes(const QString& name) const
    {
        QFile file(PathOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /** The options that read the small table's columns and dump the result. */
    QStringList SmallRun(const QStringList& more = {}) const
    {
        return QStringList{"--code", "CODE", "--x", "X", "--y", "Y", "--p", "P",
                           "--dump", PathOf("dump.json")} +
               more + QStringList{SmallFile()};
    }

    QTemporaryDir folder;
    std::string out;
    std::string err;
};

/** The X, Y and POP columns of the sample file, read independently of the program. */
struct SampleExtent {
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300, pmax = 0;
    int rows = 0;
};

SampleExtent ReadSampleExtent(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    SampleExtent extent;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split('\t');
        if (fields.size() < 5)
            continue;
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
    ASSERT_EQ(expected.rows, 200);
    const QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["UnitCount"].toInt(), 200);
    EXPECT_EQ(dump["Xmin"].toDouble(), expected.xmin);
    EXPECT_EQ(dump["Xmax"].toDouble(), expected.xmax);
    EXPECT_EQ(dump["Ymin"].toDouble(), expected.ymin);
    EXPECT_EQ(dump["Ymax"].toDouble(), expected.ymax);
    EXPECT_EQ(dump["Pmax"].toDouble(), expected.pmax);
    EXPECT_EQ(dump["Pmaxs"].toInt(), 30);
    EXPECT_FALSE(dump["ModelDone"].toBool());
    EXPECT_EQ(dump["Friction"].toDouble(), 2.0);
    EXPECT_EQ(dump["AreaPixels"].toInt(), 8);

    const QJsonArray units = dump["units"].toArray();
    ASSERT_EQ(units.size(), 200);
    EXPECT_EQ(units[0].toObject()["code"].toString(), "U0001");
    EXPECT_EQ(units[199].toObject()["code"].toString(), "U0200");
    for (const QJsonValue& color : units[0].toObject()["color"].toArray())
        EXPECT_TRUE(color.toInt() >= 200 && color.toInt() <= 254);

    // The picture is the whole surface: the map frame and its legend strip.
    const QImage map(PathOf("map.png"));
    ASSERT_FALSE(map.isNull());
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
    int highest = 0;
    for (const QJsonValue& unit : units)
        highest = std::max(highest, unit.toObject()["level"].toInt());
    EXPECT_GT(dump["MaxLevel"].toInt(), 1);
    EXPECT_EQ(highest, dump["MaxLevel"].toInt());
    // Without a code column the map command numbers the units.
    EXPECT_EQ(units[0].toObject()["code"].toString(), "1");
}

TEST_F(BatchDriverTest, DumpKeepsNumbersAndCodesExactly)
{
    ASSERT_EQ(Run(SmallRun()), BatchDone) << err;
    const QByteArray text = ReadBytes("dump.json");
    EXPECT_TRUE(text.contains("\"x\": 0.1,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"y\": 1e-07,")) << text.toStdString();

    const QJsonArray units = ReadDump()["units"].toArray();
    ASSERT_EQ(units.size(), 4);
    const double xs[] = {0.1, 10.25, 20, 5};
    const double ys[] = {-2.5, 5, 1e-7, 20.125};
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
    const char* field;
    double expected;
};

void PrintTo(const TypedCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}


class TypedTextTest : public BatchDriverTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, PanelRulesApplyTheText)
{
    ASSERT_EQ(Run(SmallRun(GetParam().options)), BatchDone) << err;
    EXPECT_EQ(ReadDump()[GetParam().field].toDouble(), GetParam().expected);
}

const TypedCase TypedCases[] = {
    {"ExtentIsApplied", {"--xmin", "-100", "--ymin", "-50", "--xmax", "100", "--ymax", "50"}, "Xmin", -100},
    {"InvertedExtentIsRefused", {"--xmin", "50", "--xmax", "10"}, "Xmin", 0.1},
    {"LargestSymbolIsApplied", {"--pmaxs", "40"}, "Pmaxs", 40},
    {"LargestSymbolIsHeldAt50", {"--pmaxs", "60"}, "Pmaxs", 50},
    {"LargestValueIsApplied", {"--pmax", "500"}, "Pmax", 500},
    {"CellSideIsHeldAt2", {"--pixels", "1"}, "AreaPixels", 2},
    {"CellSideIsApplied", {"--pixels", "12"}, "AreaPixels", 12},
    {"FrictionWaitsForTheModel", {"--friction", "3"}, "Friction", 2},
    {"FrictionOf5IsRefused", {"--friction", "5", "--model"}, "Friction", 2},
    {"LevelsScaleTheSymbols", {"--layers", "levels"}, "Pmaxs", 20},
};

INSTANTIATE_TEST_SUITE_P(Batch, TypedTextTest, ::testing::ValuesIn(TypedCases), CaseName());

TEST_F(BatchDriverTest, LayersAreCheckedAsAsked)
{
    const auto picture = [this](const QStringList& options) {
        const QStringList arguments = QStringList{"--code", "CODE", "--x", "X", "--y", "Y", "--p",
                                                  "P", "--out", PathOf("map.png")} +
                                      options + QStringList{SmallFile()};
        EXPECT_EQ(RunFresh(arguments), BatchDone) << err;
        return QImage(PathOf("map.png"));
    };
    // Choosing the code column checks "Code des unités"; the default unchecks it again.
    const QImage byDefault = picture({});
    EXPECT_TRUE(byDefault == picture({"--layers", "masses"}));
    for (const char* layers : {"codes,masses", "", "links,levels,codes", "reilly", "huff,masses"})
        EXPECT_FALSE(byDefault == picture({"--layers", layers})) << layers;
}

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
    SmallFile();
    WriteFile("header.txt", "CODE\tX\tY\tP\tWORD\n");
    QStringList arguments = QStringList{"--out", PathOf("map.png"), "--dump", PathOf("dump.json")} +
                            GetParam().options;
    arguments.replaceInStrings(QRegularExpression("^(small|header)\\.txt$"), PathOf("\\1.txt"));
    EXPECT_EQ(Run(arguments), BatchFailed);
    EXPECT_EQ(err.rfind(GetParam().message, 0), 0u) << err;
    EXPECT_FALSE(QFile::exists(PathOf("map.png")));
    EXPECT_FALSE(QFile::exists(PathOf("dump.json")));
}

const FailureCase FailureCases[] = {
    {"MissingFile", {"/nonexistent/none.txt"}, "Cannot read the file \"/nonexistent/none.txt\"."},
    {"NoDataRow", {"--code", "CODE", "header.txt"}, "The file "},
    {"NoCoordinates", {"--p", "P", "small.txt"}, "The map is empty"},
    {"OnlyX", {"--x", "X", "small.txt"}, "The map is empty"},
    {"ColumnThatIsNotNumeric", {"--x", "WORD", "small.txt"},
     "'zz' n'est pas une valeur en virgule flottante correcte.\n"},
    {"FrictionThatIsNotNumeric", {"--friction", "abc", "--model", "small.txt"},
     "'abc' n'est pas une valeur en virgule flottante correcte.\n"},
    {"SymbolSizeThatIsNotAnInteger", {"--pmaxs", "1.5", "small.txt"},
     "'1.5' n'est pas une valeur entière correcte.\n"},
    {"LevelsWithoutMasses", {"--x", "X", "--y", "Y", "--layers", "levels", "small.txt"},
     "The box \"Niveau des centres\" refused to be checked.\n"},
    {"LinksWithoutMasses", {"--x", "X", "--y", "Y", "--layers", "links", "small.txt"},
     "The box \"Liens hiérarchiques\" refused to be checked.\n"},
    {"MassesAndLevels", {"--x", "X", "--y", "Y", "--p", "P", "--layers", "masses,levels", "small.txt"},
     "The box \"Taille des centres\" cannot stay checked"},
    {"ReillyAndHuff", {"--x", "X", "--y", "Y", "--layers", "reilly,huff", "small.txt"},
     "The box \"Aires d'influence (Reilly)\" cannot stay checked"},
};

INSTANTIATE_TEST_SUITE_P(Batch, FailureTest, ::testing::ValuesIn(FailureCases), CaseName());

TEST_F(BatchDriverTest, TableOfTooManyUnitsIsRefused)
{
    QByteArray table = "X\tY\n";
    for (int row = 1; row <= MaxUnits + 1; ++row)
        table += QByteArray::number(row) + "\t1\n";
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", WriteFile("big.txt", table)}), BatchFailed);
    EXPECT_EQ(err, "Le tableau compte 1000001 unités ; le programme en accepte au plus 1000000.\n");
    EXPECT_EQ(TheStudy().UnitCount, 0);
}

TEST_F(BatchDriverTest, UnwritablePictureFails)
{
    const QString out = PathOf("missing-folder/map.png");
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", "--out", out, SmallFile()}), BatchFailed);
    EXPECT_EQ(err, "Cannot write the picture to \"" + out.toStdString() + "\".\n");
}

// The windows change the current directory, so relative paths are relative
// to the folder the run started in; the run puts the directory back.
TEST_F(BatchDriverTest, FilesAreRelativeToTheStartingFolder)
{
    SmallFile();
    const QString start = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    ASSERT_TRUE(QDir().mkdir("out"));
    EXPECT_EQ(Run({"--x", "X", "--y", "Y", "--out", "out/map.png", "small.txt"}), BatchDone) << err;
    EXPECT_TRUE(QFile::exists(PathOf("out/map.png")));
    EXPECT_EQ(QDir::currentPath(), folder.path());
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
    const QStringList arguments = {"--x", "X", "--y", "Y", "--friction", "2,5", "--model",
                                   "--dump", PathOf("dump.json"), PathOf("comma.txt")};
    EXPECT_EQ(Run(arguments), BatchFailed);
    EXPECT_EQ(err, "'1,5' n'est pas une valeur en virgule flottante correcte.\n");

    ASSERT_EQ(RunFresh(QStringList{"--decimal-separator", ","} + arguments), BatchDone) << err;
    const QJsonObject dump = ReadDump();
    EXPECT_EQ(dump["Xmin"].toDouble(), 1.5);
    EXPECT_EQ(dump["Ymax"].toDouble(), 4.25);
    // The typed friction is read with the run's separator, which ends with the run.
    EXPECT_EQ(dump["Friction"].toDouble(), 2.5);
    EXPECT_EQ(TheNumberFormat().DecimalSeparator, '.');
}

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
    arguments.replaceInStrings(QRegularExpression("^small\\.txt$"), PathOf("small.txt"));
    EXPECT_EQ(Run(arguments), BatchUsageError);
    EXPECT_NE(err.find("Usage: gravicarte-batch"), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

const UsageCase UsageCases[] = {
    {"NoFile", {"--x", "X"}},
    {"TwoFiles", {"small.txt", "small.txt"}},
    {"UnknownOption", {"--colour", "small.txt"}},
    {"MissingValue", {"small.txt", "--x"}},
    {"UnknownLayer", {"--layers", "masses,roads", "small.txt"}},
    {"LongSeparator", {"--sep", ";;", "small.txt"}},
    {"LetterAsDecimalSeparator", {"--decimal-separator", "e", "small.txt"}},
    {"UnknownColumn", {"--x", "LONGITUDE", "small.txt"}},
    {"ColumnNamesAreCaseSensitive", {"--x", "x", "small.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Batch, UsageTest, ::testing::ValuesIn(UsageCases), CaseName());

TEST_F(BatchDriverTest, HelpListsTheOptions)
{
    EXPECT_EQ(Run({"--help"}), BatchDone);
    for (const char* option : {"--sep", "--no-header", "--code", "--pmaxs", "--pixels", "--friction",
                               "--min-attraction", "--model", "--layers", "--out", "--dump",
                               "--decimal-separator"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
    EXPECT_EQ(err, "");
}

}  // namespace
