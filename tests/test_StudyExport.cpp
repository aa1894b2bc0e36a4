// The export of the study's units: its text, its exact numbers, the file it
// writes, and the round trip through the real loading window and the model.

#include "FullFolder.h"
#include "MainWindowTesting.h"

#include "batch/BatchDriver.h"
#include "import/child_ouvrefic.h"
#include "main/StudyExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace {

// Reads the bytes untranslated, so CR LF stays visible to the comparisons. A file that cannot be
// opened yields a text naming it, which then appears in the failed comparison.
std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot read " + path.toStdString() + ")";
    return file.readAll().toStdString();
}

/** The sample table: in GRAVICARTE_DATA, or beside the tests folder ctest runs them in. */
QString SampleTable()
{
    // A relative folder is resolved against the current folder at the moment of the call, so this
    // must run before a test changes folder.
    return QFileInfo(qEnvironmentVariable("GRAVICARTE_DATA", QStringLiteral("../data")) + "/france-200.txt")
        .absoluteFilePath();
}

/** The shortest text that reads back to the value, with this decimal separator. */
std::string ExactText(double value, char separator)
{
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so 40 are enough. to_chars writes no terminating zero; the returned pointer marks the end of
    // the text.
    char text[40];
    std::string written(text, std::to_chars(text, text + sizeof text, value).ptr);
    std::ranges::replace(written, '.', separator);
    return written;
}

/** A study of three units, as the panel's rules leave it, without windows. */
class ExportText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        TheNumberFormat().DecimalSeparator = '.';
        Study& study = TheStudy();
        SetUnitCount(study, 3);
        // The sum 0.1 + 0.2 is not the double nearest to 0.3 and needs 17 digits, so an export
        // limited to 15 would lose it.
        const double xs[] = {1.5, -2, 0.1 + 0.2};
        const double ys[] = {10, 20.25, 1E20};
        const double masses[] = {100, 2.5E-7, 50};
        for (int unit = 1; unit <= 3; ++unit) {
            study.XCoord[unit] = xs[unit - 1];
            study.YCoord[unit] = ys[unit - 1];
            study.Mass[unit] = masses[unit - 1];
        }
        study.Codes[1] = "Paris";
        study.Codes[2] = "B\xe9ziers";  // Windows-1252 bytes stay bytes
        study.Codes[3] = "Saint-\xc3\x89tienne";
    }

    void TearDown() override { TheNumberFormat().DecimalSeparator = '.'; }

    // The arrays alone do not make a column count as chosen; these flags do.
    static void ChooseAll()
    {
        Study& study = TheStudy();
        study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = true;
    }
};

TEST_F(ExportText, WritesTheChosenColumnsWithExactNumbersAndCrLf)
{
    ChooseAll();
    EXPECT_EQ(StudyExportText(TheStudy()),
              "NUM\tCODE\tX\tY\tP\r\n"
              "1\tParis\t1.5\t10\t100\r\n"
              "2\tB\xe9ziers\t-2\t20.25\t2.5E-7\r\n"
              "3\tSaint-\xc3\x89tienne\t0.30000000000000004\t1E20\t50\r\n");
}

TEST_F(ExportText, WithTheHierarchyAddsDominantCodeLevelAndPole)
{
    ChooseAll();
    Study& study = TheStudy();
    // This flag is what adds the three columns of the hierarchy; the arrays are filled by hand
    // below, without running the model.
    study.ModelDone = true;
    const int dominant[] = {1, 1, 1};
    const int level[] = {2, 1, 1};
    for (int unit = 1; unit <= 3; ++unit) {
        study.Dominant[unit] = dominant[unit - 1];
        study.Level[unit] = level[unit - 1];
        study.IsPole[unit] = unit == 1;
    }
    // The comma must appear in the numbers only, including the mantissa of 2,5E-7, while the tabs
    // between the fields stay.
    TheNumberFormat().DecimalSeparator = ',';
    EXPECT_EQ(StudyExportText(study),
              "NUM\tCODE\tX\tY\tP\tDOMINANT\tNIVEAU\tPOLE\r\n"
              "1\tParis\t1,5\t10\t100\tParis\t2\t1\r\n"
              "2\tB\xe9ziers\t-2\t20,25\t2,5E-7\tParis\t1\t0\r\n"
              "3\tSaint-\xc3\x89tienne\t0,30000000000000004\t1E20\t50\tParis\t1\t0\r\n");
}

TEST_F(ExportText, WithoutChosenColumnsWritesTheMapDefaultsAndNoCoordinates)
{
    // The arrays hold values of no chosen column (here set above, as a
    // former table would leave them): none of them may appear.
    Study& study = TheStudy();
    study.ModelDone = true;
    // With no code column chosen, a unit's number stands for its code. The dominant unit 2 is
    // therefore written as 2, not as the code still held in the array; the mass becomes 1 and the
    // coordinates stay empty.
    study.Dominant[1] = study.Dominant[2] = study.Dominant[3] = 2;
    study.Level[1] = study.Level[3] = 1;
    study.Level[2] = 2;
    study.IsPole[2] = true;
    EXPECT_EQ(StudyExportText(study),
              "NUM\tCODE\tX\tY\tP\tDOMINANT\tNIVEAU\tPOLE\r\n"
              "1\t1\t\t\t1\t2\t1\t0\r\n"
              "2\t2\t\t\t1\t2\t2\t1\r\n"
              "3\t3\t\t\t1\t2\t1\t0\r\n");
}

TEST_F(ExportText, CodesKeepToOneFieldOfOneLine)
{
    ChooseAll();
    Study& study = TheStudy();
    SetUnitCount(study, 1);
    // The literal is split after \x1a because the letter e is a hexadecimal digit and would
    // otherwise become part of the escape. Tab, CR, LF and the 1A character each turn into one
    // space, while the semicolon is kept.
    study.Codes[1] = "a\tb\rc\nd\x1a" "e;f";
    EXPECT_EQ(StudyExportText(study), "NUM\tCODE\tX\tY\tP\r\n1\ta b c d e;f\t1.5\t10\t100\r\n");
}

TEST_F(ExportText, AnEmptyStudyIsItsHeaderLine)
{
    // Only the count is lowered. The arrays still hold three units, so the rows must follow
    // UnitCount.
    TheStudy().UnitCount = 0;
    EXPECT_EQ(StudyExportText(TheStudy()), "NUM\tCODE\tX\tY\tP\r\n");
}

TEST(ExactNumberText, ReadsBackToTheSameDoubleWithEitherSeparator)
{
    // The values cover neighbours of round numbers, repeating fractions, more than 15 digits and
    // both ends of the double range, where a shortened text would read back as another number.
    const double values[] = {0.1 + 0.2,
                             1.0 / 3.0,
                             -2.0 / 3.0,
                             std::nextafter(1e6, 2e6),
                             std::nextafter(100.0, 0.0),
                             123456.78901234567,
                             999999999999999.9,
                             1234567890123456789.0,
                             0.00012345678901234567,
                             1E-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max()};
    for (const char separator : {'.', ','}) {
        TheNumberFormat().DecimalSeparator = separator;
        for (const double value : values) {
            const std::string text = FloatToExactStr(value);
            // Writing and reading use the same global separator, so each pass is a full round trip
            // under one setting.
            EXPECT_EQ(StrToFloat(text), value) << text;
            EXPECT_EQ(text.find(separator == '.' ? ',' : '.'), std::string::npos) << text;
        }
    }
    TheNumberFormat().DecimalSeparator = '.';
}

TEST(ExactNumberText, IsTheGeneralFormWhereFifteenDigitsAreExact)
{
    const double values[] = {0, 2, -0.5, 0.1, 1E20, 2.5E-7, 0.0001, 123456789012345, 1E15};
    for (const double value : values)
        EXPECT_EQ(FloatToExactStr(value), FloatToStr(value)) << value;
    // The next double above 1000000 is only about 1.2E-10 larger, so 17 digits are needed to tell
    // the two apart, whereas 15 digits show both as 1000000.
    EXPECT_EQ(FloatToExactStr(std::nextafter(1e6, 2e6)), "1000000.0000000001");
    EXPECT_EQ(FloatToStr(std::nextafter(1e6, 2e6)), "1000000");  // unchanged: 15 digits
}

// ---- the file, the menu command and the round trip ----

class StudyExportTest : public LoadingThroughTheWindow {
protected:
    void TearDown() override { TheNumberFormat().DecimalSeparator = '.'; }

    /** Picks the code, X, Y and P columns by their items, then runs the model button. */
    void ChooseColumnsAndModel(int code, int x, int y, int p, const char* friction, const char* minAttraction)
    {
        // The numbers are positions in the panel's lists, counted from 0, so they depend on the
        // columns of the table that is loaded.
        Pick(Panel::Selectcode, code);
        Pick(Panel::SelectX, x);
        Pick(Panel::SelectY, y);
        Pick(Panel::SelectP, p);
        Type(Panel::EditReilly, friction);
        Type(Panel::EditReilly2, minAttraction);
        Click(Panel::ModifModele);
        // An ASSERT in a helper leaves only the helper. The calling test goes on, and its own
        // checks then run against a study without a model.
        ASSERT_TRUE(TheStudy().ModelDone);
    }

    /** "Données" > "Exporter les unités..." to the path; returns what the file holds. */
    std::string Export(const QString& path)
    {
        // The path must be set before the command runs, because the chooser reads it when the
        // command asks for a file.
        savePath = path;
        Trigger(Menu::Exporter);
        return ReadFile(path);
    }

    // A copy of the model's results, so that they can still be compared after a new table has
    // replaced those of the study.
    struct Hierarchy {
        std::vector<std::string> codes;
        std::vector<int> dominant;
        std::vector<int> level;
        std::vector<bool> pole;
        int maxLevel = 0;
    };
    static Hierarchy CurrentHierarchy()
    {
        const Study& study = TheStudy();
        Hierarchy hierarchy;
        // Units count from 1 and the vectors from 0, so unit i lands at index i - 1.
        for (int unit = 1; unit <= study.UnitCount; ++unit) {
            hierarchy.codes.push_back(study.Codes[unit]);
            hierarchy.dominant.push_back(study.Dominant[unit]);
            hierarchy.level.push_back(study.Level[unit]);
            hierarchy.pole.push_back(study.IsPole[unit]);
        }
        hierarchy.maxLevel = study.MaxLevel;
        return hierarchy;
    }

    /** The export's columns as the loading window lists them: NUM, CODE, X, Y, P. */
    enum ExportedItem { ExportedCode = 1, ExportedX, ExportedY, ExportedP };

    /**
     * Exports the modelled study, loads the file again, models it with the
     * same parameters and exports it again: the hierarchy and the file are
     * the same.
     */
    void ExpectRoundTrip(const char* friction, const char* minAttraction)
    {
        // Taken first, because loading the exported file below overwrites the study.
        const Hierarchy before = CurrentHierarchy();
        const std::string exported = Export(InFolder("export.txt"));
        // Stops at once if the export raised a message; loading a missing or partial file would
        // only hide the cause.
        ASSERT_EQ(messages, std::vector<std::string>{});
        LoadAndConfirm(InFolder("export.txt"));
        ChooseColumnsAndModel(ExportedCode, ExportedX, ExportedY, ExportedP, friction, minAttraction);
        const Hierarchy after = CurrentHierarchy();
        EXPECT_EQ(after.codes, before.codes);
        EXPECT_EQ(after.dominant, before.dominant);
        EXPECT_EQ(after.level, before.level);
        EXPECT_EQ(after.pole, before.pole);
        EXPECT_EQ(after.maxLevel, before.maxLevel);
        // The hierarchy holds neither coordinates nor masses; comparing the second file with the
        // first byte for byte covers those as well.
        EXPECT_EQ(Export(InFolder("again.txt")), exported);
        EXPECT_EQ(messages, std::vector<std::string>{});
    }

    const QString sample = SampleTable();  // before the tests leave for their folder
    // Empty means that the user cancels the choice of a file.
    std::optional<QString> savePath;
    std::vector<QString> proposedPaths;
    std::vector<QString> filters;
    // Notes what the command proposes and answers with savePath as it stands at that moment. It is
    // declared after the members it uses, so they are built before it and destroyed after it.
    ScopedSaveFileChooser chooser{[this](const QString& proposed, const QString& filter) {
        proposedPaths.push_back(proposed);
        filters.push_back(filter);
        return savePath;
    }};
};

TEST_F(StudyExportTest, TheMenuCommandProposesATextFileAndACancelWritesNothing)
{
    ChooseCoordinatesAndMasses();
    savePath.reset();
    Trigger(Menu::Exporter);
    ASSERT_EQ(proposedPaths.size(), 1u);
    EXPECT_EQ(proposedPaths[0], QDir::current().filePath("unites.txt"));
    EXPECT_TRUE(filters[0].contains("*.txt"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(messages.empty());

    // The same command with a path writes exactly the text that the export function returns, which
    // shows that the earlier cancel left nothing blocked.
    EXPECT_EQ(Export(InFolder("units.txt")), StudyExportText(TheStudy()));
    EXPECT_TRUE(messages.empty());
}

TEST_F(StudyExportTest, AFileThatCannotBeWrittenIsNamedInOneMessageAndKeepsItsContent)
{
    ChooseCoordinatesAndMasses();
    const QString missingFolder = InFolder("missing/units.txt");
    // The returned text is not needed: the target's folder does not exist, and the checks are on
    // the message and on the absence of the file.
    Export(missingFolder);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Impossible d'écrire le fichier '" + missingFolder.toStdString() + "'.");
    EXPECT_FALSE(QFile::exists(missingFolder));

    // A folder where the file should be: nothing of it changes.
    messages.clear();
    // A folder now bears the name that the export wants for its file, so the write has to fail
    // although the parent folder exists.
    QDir(folder.path()).mkdir("taken");
    Export(InFolder("taken"));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(QFileInfo(InFolder("taken")).isDir());
    EXPECT_TRUE(QDir(InFolder("taken")).isEmpty());
}

class StudyExportOnAFullDisk : public StudyExportTest,
                               public ::testing::WithParamInterface<FullKind> {};

TEST_P(StudyExportOnAFullDisk, TheOldExportStaysAndTheFileIsNamedOnce)
{
    ChooseCoordinatesAndMasses();
    // The folder starts with an older export under the same name, which makes a lost or truncated
    // file visible after the failed write.
    const FullFolder full(GetParam(), {{"units.txt", "NUM\tCODE\r\n1\tA\r\n"}}, 0);
    // The test is skipped, not failed, where the full folder could not be set up.
    if (!full.Ready())
        GTEST_SKIP() << NoMountMessage;
    Export(full.FilePath("units.txt"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Impossible d'écrire le fichier '" + full.FilePath("units.txt").toStdString() + "'.");
    EXPECT_EQ(full.Read("units.txt"), "NUM\tCODE\r\n1\tA\r\n");
    // The old file must also be the only entry, so a failed export may not leave a partial file
    // beside it.
    EXPECT_EQ(full.Entries(), QStringList{"units.txt"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, StudyExportOnAFullDisk, AllFullKinds(), FullKindName());

TEST_F(StudyExportTest, TheSampleTableComesBackWithTheSameHierarchy)
{
    ASSERT_TRUE(QFile::exists(sample)) << sample.toStdString();
    LoadAndConfirm(sample);
    // The positions of the sample's columns. Name takes part only to keep the later numbers right;
    // it is not chosen.
    enum SampleItem { Code, Name, X, Y, Population };
    ChooseColumnsAndModel(Code, X, Y, Population, "1.7", "0.00001");
    // A flat hierarchy would come back unchanged too easily, so the sample must give more than two
    // levels.
    ASSERT_GT(TheStudy().MaxLevel, 2);
    ExpectRoundTrip("1.7", "0.00001");
}

/**
 * Awkward numbers, written with the decimal separator of the case, where
 * 15 significant digits would change the hierarchy: B is heavier than A by
 * one unit in the last place, and H is nearer to E than G by as little.
 */
class AwkwardNumbers : public StudyExportTest, public ::testing::WithParamInterface<char> {};

TEST_P(AwkwardNumbers, ComeBackExactlyWithTheSameHierarchy)
{
    const char separator = GetParam();
    // Set before the table is loaded, so that its numbers are read with the separator they are
    // written with.
    TheNumberFormat().DecimalSeparator = separator;
    const auto t = [separator](double value) { return ExactText(value, separator); };
    // Puts E, G and H a million units away from A, B and C. E then has G and H about 100 away, and
    // the two groups hardly disturb each other.
    const double far = 1e6;
    const std::string lines[] = {
        "CODE\tX\tY\tP",
        "A\t-1\t0\t1000000",
        "B\t1\t0\t" + t(std::nextafter(1e6, 2e6)),
        "C\t0\t0\t1",
        "E\t0\t" + t(far) + "\t" + t(1.0 / 3.0),
        "G\t" + t(std::nextafter(100.0, 200.0)) + "\t" + t(far) + "\t1000",
        "H\t-100\t" + t(far) + "\t1000",
        "B\xe9z;iers\t" + t(0.1 + 0.2) + "\t" + t(-2.0 / 3.0) + "\t" + t(1E-300),
        "Tiny\t" + t(std::numeric_limits<double>::denorm_min()) + "\t" + t(123456.78901234567) + "\t" +
            t(2.5E-7),
    };
    // Binary mode keeps the CR LF written below as it is on every platform.
    std::ofstream table(InFolder("awkward.txt").toStdString(), std::ios::binary);
    for (const std::string& line : lines)
        table << line << "\r\n";
    // Closing flushes the table to the disk; without it, the loading window could read an
    // incomplete file.
    table.close();

    LoadAndConfirm(InFolder("awkward.txt"));
    // This table has no NUM column, so its code is item 0, whereas in the exported file it is item
    // 1.
    ChooseColumnsAndModel(0, 1, 2, 3, "2", "0");
    const Study& study = TheStudy();
    // Unit numbers follow the order of the data lines, starting at 1 after the header.
    enum Unit { A = 1, B, C, E, G, H };
    // C lies at distance 1 from both A and B, so only the last digit of B's mass decides. Rounded
    // to 15 digits, both masses would be 1000000 and the tie would no longer be broken by mass.
    ASSERT_EQ(study.Dominant[C], B);  // the heavier of two units at the same distance
    ASSERT_EQ(study.Dominant[A], B);
    // H is exactly 100 from E, and G is at the next double above 100.
    ASSERT_EQ(study.Dominant[E], H);  // the nearer of two units of the same mass
    ExpectRoundTrip("2", "0");
}

INSTANTIATE_TEST_SUITE_P(Separators, AwkwardNumbers, ::testing::Values('.', ','),
                         [](const ::testing::TestParamInfo<char>& info) {
                             // GoogleTest accepts only letters, digits and underscores in such
                             // names, so the separator itself cannot be used.
                             return std::string(info.param == '.' ? "DecimalPoint" : "DecimalComma");
                         });

// ---- the batch program ----

TEST(BatchExport, WritesTheSameExportAndNamesAFileItCannotWrite)
{
    // The batch run happens in this process and works on the same global study as the other tests,
    // so what they left behind is cleared first.
    ResetStudy();
    InitCartoModule();
    ResetImportState();
    TheNumberFormat().DecimalSeparator = '.';
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sample = SampleTable();
    const QString exportPath = folder.filePath("batch.txt");
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunBatch({"gravicarte-batch", sample, "--code", "CODE", "--x", "X", "--y", "Y",
                                 "--p", "POP", "--model", "--export", exportPath},
                                out, err);
    ASSERT_EQ(status, BatchDone) << err.str();
    const std::string exported = ReadFile(exportPath);
    // The study still holds the batch run's units after RunBatch returns, so the file can be
    // compared with a fresh export text.
    EXPECT_EQ(exported, StudyExportText(TheStudy()));
    EXPECT_TRUE(exported.starts_with("NUM\tCODE\tX\tY\tP\tDOMINANT\tNIVEAU\tPOLE\r\n1\tU0001\t179309\t"));

    const QString missingFolder = folder.filePath("missing/batch.txt");
    // Without --code and --model the run still reaches the export, which fails because its folder
    // does not exist.
    EXPECT_EQ(RunBatch({"gravicarte-batch", sample, "--x", "X", "--y", "Y", "--export", missingFolder}, out, err),
              BatchFailed);
    // The error stream is shared with the first run, so the path is searched for in the text
    // instead of being compared with all of it.
    EXPECT_NE(err.str().find(missingFolder.toStdString()), std::string::npos) << err.str();
    EXPECT_FALSE(QFile::exists(missingFolder));
}

}  // namespace
