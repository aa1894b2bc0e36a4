// Hostile input: files and texts that a careless or malicious table may
// hold, each given to the real windows (or to the batch program) with the
// answer it must get. Nothing crashes, nothing is lost, every refusal says
// why.

#include "carto/util_carto.h"
#include "driver/WindowDriver.h"
#include "import/ImportState.h"
#include "import/Utilit.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include "CaseNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace std::string_literals;

/** A line of count tab-separated fields, each the text followed by its number. */
std::string FieldLine(int count, const std::string& text)
{
    std::string line;
    for (int field = 1; field <= count; ++field)
        line += (field > 1 ? "\t" : "") + text + std::to_string(field);
    return line;
}

/** A table with a line of names CODE X Y P and the given number of units. */
std::string Units(int count)
{
    std::string table = "CODE\tX\tY\tP\r\n";
    for (int unit = 1; unit <= count; ++unit)
        table += "U" + std::to_string(unit) + "\t" + std::to_string(unit % 97) + "\t"
                 + std::to_string(unit / 97) + "\t" + std::to_string(unit) + "\r\n";
    return table;
}

/** A table of one column named C and the given number of rows. */
std::string OneColumn(int count)
{
    std::string table = "C\r\n";
    for (int row = 1; row <= count; ++row)
        table += "7\r\n";
    return table;
}

/** Whether this thread may open the file for reading now. */
bool CanOpen(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor >= 0)
        ::close(descriptor);
    return descriptor >= 0;
}

// AddressSanitizer keeps freed blocks in quarantine, so resident memory says
// nothing there; its leak check at exit stands in for these measures.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryIsMeaningful = false;
#else
constexpr bool ResidentMemoryIsMeaningful = true;
#endif

/** The resident memory of the process, in kB. */
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

/** A temporary folder as the current directory, and the program started afresh. */
class HostileInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        TheNumberFormat().DecimalSeparator = '.';
        program = std::make_unique<WindowDriver>();
    }

    void TearDown() override
    {
        program.reset();
        std::filesystem::current_path(startingDirectory);
    }

    std::string PathOf(const std::string& name) const
    {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<WindowDriver> program;

private:
    std::filesystem::path startingDirectory = std::filesystem::current_path();
};

// ---------------------------------------------------------------------------
// Hostile files

struct HostileFile {
    const char* name;
    std::string bytes;
    LoadOptions options;
    std::string columns;     // "Nb. de col." after "Charge !"
    std::string rows;        // "Nb. de lignes"
    std::string message;     // the one message of the load and the confirmation, if any
    int units;               // UnitCount once "OK ?" is pressed; -1 when "OK ?" is not offered
    std::string firstName;   // column 1's name in the study table, when units >= 0
};

const std::string TenMegabytes(10 << 20, 'a');

const HostileFile HostileFiles[] = {
    {"Empty", "", {}, "0", "0", "", -1, ""},
    {"HeaderOnly", "CODE\tX\tY\tP\r\n", {}, "4", "0", "", -1, ""},
    {"HeaderOnlyWithoutLineEnd", "CODE\tX\tY\tP", {}, "4", "0", "", -1, ""},
    {"OnlyBlankLines", "\r\n\r\n\n\r\r\n", {}, "0", "0", "", -1, ""},
    {"ByteOrderMarkStaysInTheFirstName", "\xEF\xBB\xBF" "CODE\tX\r\nA\t1\r\n", {}, "2", "1", "", 1,
     "\xEF\xBB\xBF" "CODE"},
    {"NulBytesStayInTheirFields", "CO\0DE\tX\r\nA\0\t1\r\n"s, {}, "2", "1", "", 1, "CO\0DE"s},
    {"TenMegabyteLine", "CODE\tX\r\n" + TenMegabytes + "\t1\r\n", {}, "2", "1", "", 1, "CODE"},
    {"TenMegabyteLineOfSeparators", "CODE\r\n" + std::string(10 << 20, '\t') + "\r\n", {}, "0", "0",
     "La ligne 2 compte plus de 250 champs.", -1, ""},
    {"250Fields", FieldLine(250, "N") + "\r\n" + FieldLine(250, "") + "\r\n", {}, "250", "1", "", 1, "N1"},
    {"251FieldsAreRefused", FieldLine(251, "N") + "\r\n" + FieldLine(251, "") + "\r\n", {}, "0", "0",
     "La ligne 1 compte plus de 250 champs.", -1, ""},
    {"251FieldsInALaterLine", FieldLine(4, "N") + "\r\n" + FieldLine(251, "") + "\r\n", {}, "0", "0",
     "La ligne 2 compte plus de 250 champs.", -1, ""},
    {"MillionRows", OneColumn(MaxUnits), {}, "1", "1000000", "", MaxUnits, "C"},
    {"MillionAndOneRowsAreRefusedOnConfirmation", OneColumn(MaxUnits + 1), {}, "1", "1000001",
     "Le tableau compte 1000001 unités ; le programme en accepte au plus 1000000.", 0, ""},
    {"RowLongerThanTheHeader", "A\tB\r\n1\t2\t3\r\n", {}, "2", "1", "", 1, "A"},
    {"RowShorterThanTheHeader", "A\tB\tC\r\n1\r\n", {}, "3", "1", "", 1, "A"},
    {"LfCrAndCrLfMixed", "A\tB\n1\t2\r3\t4\r\n5\t6", {}, "2", "3", "", 3, "A"},
    {"CtrlZEndsTheFile", "A\tB\r\n1\t2\r\n\x1A" "3\t4\r\n", {}, "2", "1", "", 1, "A"},
    {"SemicolonsWithoutHeader", "a;1;2\r\nb;3;4\r\n", {.separator = ';', .hasHeader = false}, "3",
     "2", "", 2, "VAR1"},
    {"TrailingSeparatorsCloseTheLastField", "A;B;\r\n1;2;\r\n", {.separator = ';'}, "2", "1", "", 1,
     "A"},
};

void PrintTo(const HostileFile& file, std::ostream* out)
{
    *out << file.name;
}

class HostileFileTest : public HostileInputTest, public testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFileTest, GetsItsAnswerAndLosesNothing)
{
    const HostileFile& file = GetParam();
    program->Load(Write("table.txt", file.bytes), file.options);
    EXPECT_EQ(program->LoaderText(Loader::Edit3), file.columns);
    EXPECT_EQ(program->LoaderText(Loader::Edit5), file.rows);
    EXPECT_EQ(program->CanConfirm(), file.units >= 0);
    if (program->CanConfirm()) {
        const bool closed = program->Confirm();
        EXPECT_EQ(closed, file.message.empty()) << "a refused table keeps its window open";
        EXPECT_EQ(TheStudy().UnitCount, file.units);
        if (closed) {
            EXPECT_EQ(TheStudy().Data.Cell(1, 0), file.firstName);
            EXPECT_EQ(program->ColumnCount(), std::stoi(file.columns));
            EXPECT_EQ(TheStudy().Data.ColCount(), std::stoi(file.columns) + 1);
        }
    }
    const std::vector<std::string> expected =
        file.message.empty() ? std::vector<std::string>{} : std::vector{file.message};
    EXPECT_EQ(program->messages, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, testing::ValuesIn(HostileFiles), CaseName());

TEST_F(HostileInputTest, LongCellsReachTheStudyWhole)
{
    program->Load(Write("table.txt", "CODE\tX\r\n" + TenMegabytes + "\t1\r\n"));
    ASSERT_TRUE(program->Confirm());
    program->Pick(Panel::Selectcode, 0);
    EXPECT_EQ(TheStudy().Codes[1], TenMegabytes);
}

TEST_F(HostileInputTest, LinesBeyondTheFirstLineWidenTheGridButNotTheStudy)
{
    program->Load(Write("table.txt", "A\tB\r\n1\t2\t3\r\n"));
    ASSERT_TRUE(program->Confirm());
    EXPECT_EQ(TheStudy().Data.Cell(2, 1), "2");
    EXPECT_EQ(TheStudy().Data.ColCount(), 3);
}

// Files that cannot be opened: "Pbm", and nothing else changes.
struct UnopenableFile {
    const char* name;
    std::function<std::string(const HostileInputTest&, const std::string& folder)> make;
};

/** Loads a small table first, then the unopenable one, which must change nothing but "Pbm". */
TEST_F(HostileInputTest, UnopenableFilesShowPbmAndChangeNothing)
{
    const UnopenableFile files[] = {
        {"NameThatDoesNotExist", [](auto&, const std::string& dir) { return dir + "/absent.txt"; }},
        {"FolderGivenAsTheFile",
         [](auto&, const std::string& dir) {
             std::filesystem::create_directory(dir + "/folder.txt");
             return dir + "/folder.txt";
         }},
        {"NamedPipe",
         [](auto&, const std::string& dir) {
             ::mkfifo((dir + "/pipe.txt").c_str(), 0600);
             return dir + "/pipe.txt";
         }},
        {"DanglingLink",
         [](auto&, const std::string& dir) {
             std::filesystem::create_symlink(dir + "/gone.txt", dir + "/link.txt");
             return dir + "/link.txt";
         }},
        {"NameLongerThanTheSystemAllows",
         [](auto&, const std::string& dir) { return dir + "/" + std::string(300, 'n') + ".txt"; }},
    };
    for (const UnopenableFile& file : files) {
        SCOPED_TRACE(file.name);
        program.reset();  // the earlier program gives back the chooser before the next takes it
        program = std::make_unique<WindowDriver>();
        program->Load(Write("good.txt", "A\tB\r\n1\t2\r\n"));
        const std::string path = file.make(*this, folder.path().toStdString());
        program->Load(path);
        EXPECT_EQ(program->LoaderText(Loader::Edit3), "Pbm");
        EXPECT_EQ(program->LoaderText(Loader::Edit5), "0");
        EXPECT_FALSE(program->CanConfirm());
        EXPECT_TRUE(program->messages.empty());
    }
}

// A file without read permission. The tests run as root, whom permissions do
// not stop; root's file-system identity is then lowered to nobody's for the
// load (setfsuid acts on this thread's file access only), which really
// refuses the open.
TEST_F(HostileInputTest, FileWithoutReadPermissionShowsPbm)
{
    const std::string path = Write("locked.txt", "A\tB\r\n1\t2\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const bool root = ::geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    if (root)
        ::setfsuid(Nobody);
    const bool refused = !CanOpen(path);
    program->Load(path);
    if (root)
        ::setfsuid(0);
    ASSERT_TRUE(refused) << "the file system let the file be read";
    EXPECT_EQ(program->LoaderText(Loader::Edit3), "Pbm");
    EXPECT_FALSE(program->CanConfirm());
}

// ---------------------------------------------------------------------------
// Hostile texts: in a cell picked as X, typed as Xmin before "Modifier ?",
// and typed as the largest symbol's diameter (an integer held at 50 at most).

using FloatAnswer = std::variant<double, std::string>;  // the value, or the message
using IntegerAnswer = std::variant<int, std::string>;

struct HostileText {
    const char* name;
    std::string text;
    char decimalSeparator;
    FloatAnswer asFloat;
    IntegerAnswer asDiameter;
};

std::string NotAFloat(const std::string& text)
{
    return "'" + text + "' n'est pas une valeur en virgule flottante correcte.";
}

std::string NotAnInteger(const std::string& text)
{
    return "'" + text + "' n'est pas une valeur entière correcte.";
}

/** Both refusals of a text that is neither a float nor an integer. */
HostileText Neither(const char* name, const std::string& text, char separator = '.')
{
    return {name, text, separator, NotAFloat(text), NotAnInteger(text)};
}

const std::string ManyNines(400, '9');
const std::string ManyDigitsInRange = "1" + std::string(300, '0');

const HostileText HostileTexts[] = {
    Neither("Empty", ""),
    Neither("BlanksOnly", "   "),
    {"HugeExponent", "1e400", '.', NotAFloat("1e400"), NotAnInteger("1e400")},
    {"HugeNegativeExponent", "-1e400", '.', NotAFloat("-1e400"), NotAnInteger("-1e400")},
    {"TinyExponentUnderflowsSilently", "1e-400", '.', 0.0, NotAnInteger("1e-400")},
    Neither("NaN", "NaN"),
    Neither("Infinity", "INF"),
    {"HexadecimalLargestInteger", "0x7FFFFFFF", '.', NotAFloat("0x7FFFFFFF"), 50},
    {"DollarJustBeyondTheIntegers", "$80000000", '.', NotAFloat("$80000000"),
     NotAnInteger("$80000000")},
    {"SmallestInteger", "-2147483648", '.', -2147483648.0, -2147483647 - 1},
    {"JustBelowTheSmallestInteger", "-2147483649", '.', -2147483649.0, NotAnInteger("-2147483649")},
    Neither("DoubleMinus", "--1"),
    Neither("ThreeCommaNumbersUnderPoint", "1,2,3"),
    Neither("ThreeCommaNumbersUnderComma", "1,2,3", ','),
    {"PointUnderPoint", "1.5", '.', 1.5, NotAnInteger("1.5")},
    Neither("PointUnderComma", "1.5", ','),
    Neither("CommaUnderPoint", "1,5"),
    {"CommaUnderComma", "1,5", ',', 1.5, NotAnInteger("1,5")},
    {"FourHundredNines", ManyNines, '.', NotAFloat(ManyNines), NotAnInteger(ManyNines)},
    {"ThreeHundredZeros", ManyDigitsInRange, '.', 1e300, NotAnInteger(ManyDigitsInRange)},
    {"ManyLeadingZeros", std::string(500, '0') + "7", '.', 7.0, 7},
    {"ManyFractionDigits", "0." + ManyNines, '.', 1.0, NotAnInteger("0." + ManyNines)},
    Neither("NulInside", "1\0" "2"s),
};

void PrintTo(const HostileText& text, std::ostream* out)
{
    *out << text.name;
}

class HostileTextTest : public HostileInputTest, public testing::WithParamInterface<HostileText> {
protected:
    void SetUp() override
    {
        HostileInputTest::SetUp();
        TheNumberFormat().DecimalSeparator = GetParam().decimalSeparator;
    }

    void ExpectFloat(double got) const
    {
        const FloatAnswer& expected = GetParam().asFloat;
        if (const double* value = std::get_if<double>(&expected)) {
            EXPECT_EQ(got, *value);
            EXPECT_TRUE(program->messages.empty());
        } else {
            EXPECT_EQ(program->messages, std::vector{std::get<std::string>(expected)});
        }
    }
};

TEST_P(HostileTextTest, InACellPickedAsX)
{
    const std::string table = "CODE\tX\tY\tP\r\nA\t" + GetParam().text + "\t0\t1\r\nB\t3\t1\t2\r\n";
    program->Load(Write("table.txt", table));
    ASSERT_TRUE(program->Confirm());
    program->Pick(Panel::SelectX, 1);
    ExpectFloat(TheStudy().XCoord[1]);
}

TEST_P(HostileTextTest, TypedAsXminBeforeModifier)
{
    TheMapFrame().Xmin = -1;
    program->Type(Panel::EditXmin, GetParam().text);
    program->Type(Panel::EditYmin, "0");
    program->Type(Panel::EditXmax, "1e308");
    program->Type(Panel::EditYmax, "1");
    program->Type(Panel::EditPmax, "1");
    program->Click(Panel::ModifCarto);
    ExpectFloat(TheMapFrame().Xmin);
}

TEST_P(HostileTextTest, TypedAsTheLargestSymbolsDiameter)
{
    program->Type(Panel::EditPmaxs, GetParam().text);
    const IntegerAnswer& expected = GetParam().asDiameter;
    if (const int* value = std::get_if<int>(&expected)) {
        EXPECT_EQ(TheMapFrame().Pmaxs, *value);
        EXPECT_TRUE(program->messages.empty());
    } else {
        EXPECT_EQ(TheMapFrame().Pmaxs, 30) << "a refused text keeps the value in force";
        EXPECT_EQ(program->messages, std::vector{std::get<std::string>(expected)});
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextTest, testing::ValuesIn(HostileTexts), CaseName());

// The panel sets no lower bound on the largest symbol's diameter: with the
// smallest integer the map is still drawn, its legend samples left out.
TEST_F(HostileInputTest, SmallestDiameterStillDrawsBothSymbolLayers)
{
    program->Load(Write("table.txt", Units(20)));
    ASSERT_TRUE(program->Confirm());
    program->Pick(Panel::SelectX, 1);
    program->Pick(Panel::SelectY, 2);
    program->Pick(Panel::SelectP, 3);
    program->Click(Panel::ModifModele);
    program->Type(Panel::EditPmaxs, "-2147483648");
    program->Trigger(Menu::Tracer);  // the masses
    program->Click(Panel::Cart_niv);
    program->Type(Panel::EditPmaxs, "-2147483648");
    program->Trigger(Menu::Tracer);  // the levels
    EXPECT_EQ(program->MapWindows().size(), 2);
    EXPECT_TRUE(program->messages.empty()) << program->messages.front();
}

// ---------------------------------------------------------------------------
// Memory

class MemoryTest : public HostileInputTest {
protected:
    /** A study of 2000 units, its columns chosen and its model computed. */
    void LoadLargeStudy()
    {
        program->Load(Write("units.txt", Units(2000)));
        ASSERT_TRUE(program->Confirm());
        program->Pick(Panel::SelectX, 1);
        program->Pick(Panel::SelectY, 2);
        program->Pick(Panel::SelectP, 3);
        program->Type(Panel::EditPix, "2");
        program->Click(Panel::ModifModele);
        ASSERT_TRUE(program->messages.empty()) << program->messages.front();
    }
};

TEST_F(MemoryTest, HundredMapWindowsOpenedAndClosedLeaveNothingBehind)
{
    LoadLargeStudy();
    for (const Control<QCheckBox> box : {Panel::Cart_Codes, Panel::Cart_Liens, Panel::Cart_aires1})
        program->Click(box);
    program->Trigger(Menu::Tracer);  // the first map warms the caches: fonts, glyphs
    program->CloseMapWindows();
    const long before = ResidentKilobytes();
    for (int map = 0; map < 100; ++map) {
        program->Trigger(Menu::Tracer);
        ASSERT_EQ(program->MapWindows().size(), 1);
        program->CloseMapWindows();
        ASSERT_EQ(program->MapWindows().size(), 0);
    }
    EXPECT_TRUE(program->messages.empty());
    // One map's picture is about 1 MB: a hundred kept would show clearly.
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(ResidentKilobytes() - before, 20 * 1024);
    }
}

TEST_F(MemoryTest, TableOf2000RowsOf250FieldsStaysUnder200Megabytes)
{
    constexpr int Rows = 2000;
    std::string table;
    for (int row = 0; row <= Rows; ++row)
        table += FieldLine(MaxFields, row == 0 ? "C" : "12345.") + "\r\n";
    const std::string path = Write("largest.txt", table);
    table.clear();
    table.shrink_to_fit();

    const long before = ResidentKilobytes();
    program->Load(path);
    ASSERT_TRUE(program->Confirm());
    const long after = ResidentKilobytes();
    EXPECT_EQ(TheStudy().Data.ColCount(), MaxFields + 1);
    EXPECT_EQ(TheStudy().UnitCount, Rows);
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(after - before, 200 * 1024) << "kB resident";
    }
}

// ---------------------------------------------------------------------------
// The batch program over the hostile files: it ends with 0, with 1 and the
// rule's message, or with 2 and its usage text, never from a signal.

TEST_F(HostileInputTest, BatchProgramAnswersEveryHostileFile)
{
    const QString batch = QCoreApplication::applicationDirPath() + "/../app/gravicarte-batch";
    ASSERT_TRUE(QFileInfo(batch).isExecutable()) << batch.toStdString();
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    for (const HostileFile& file : HostileFiles)
        files.emplace_back(file.name, Write(std::string(file.name) + ".txt", file.bytes));
    files.emplace_back("Folder", folder.path().toStdString());
    files.emplace_back("Absent", PathOf("absent.txt"));

    const QStringList runs[] = {
        {"--code", "CODE", "--x", "X", "--y", "Y", "--p", "P", "--model", "--pixels", "16",
         "--layers", "codes,masses,links,reilly"},
        {"--sep", ";", "--no-header", "--layers", "huff,levels", "--xmin", "1e400"},
        {"--x", "A", "--y", "B", "--pmaxs", "-2147483648", "--pixels", "$80000000"},
    };
    for (const auto& [name, path] : files) {
        for (const QStringList& options : runs) {
            SCOPED_TRACE(name + " " + options.join(' ').toStdString());
            QProcess run;
            run.setWorkingDirectory(folder.path());
            run.start(batch, QStringList(options) << "--out" << folder.filePath("map.png")
                                                  << QString::fromStdString(path));
            ASSERT_TRUE(run.waitForFinished(120'000));
            ASSERT_EQ(run.exitStatus(), QProcess::NormalExit) << "killed by a signal";
            const int status = run.exitCode();
            const QString errors = QString::fromUtf8(run.readAllStandardError());
            EXPECT_TRUE(status == 0 || status == 1 || status == 2) << status;
            if (status == 1) {
                EXPECT_FALSE(errors.trimmed().isEmpty()) << "a failure without its message";
            } else if (status == 2) {
                EXPECT_TRUE(errors.contains("Usage")) << errors.toStdString();
            }
        }
    }
}

}  // namespace
