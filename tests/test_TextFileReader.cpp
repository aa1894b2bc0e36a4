/*
 * Checks how TextFileReader cuts a file into lines and how it answers when a file cannot be
 * opened. The fixture moves the process into a fresh temporary folder, so tests write and open
 * files by bare name. LinesOf runs the reading loop: open, then ReadLine until AtEnd. The
 * parameterised cases cover line ends and Ctrl-Z, the other tests long lines, relative names,
 * failed opens and closing.
 */
#include "import/TextFileReader.h"

#include "CaseNames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

/** A temporary folder to write files into, made the current directory for the test. */
class TextFileReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is written into
        // the directory the run started from.
        ASSERT_TRUE(folder.isValid());
        std::filesystem::current_path(folder.path().toStdString());
    }
    // Runs before the member folder is destroyed, so the temporary folder is no longer the current
    // directory when it is removed.
    void TearDown() override { std::filesystem::current_path(savedDirectory); }

    void Write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps CR and LF as given on every platform. The stream is a temporary, so
        // the file is closed at the semicolon, before a reader opens it.
        std::ofstream(name, std::ios::binary) << bytes;
    }

    /** Reads every line of the named file with the reader. */
    std::vector<std::string> LinesOf(const std::string& name)
    {
        TextFileReader reader;
        EXPECT_TRUE(reader.Open(name));
        std::vector<std::string> lines;
        std::string line;
        while (!reader.AtEnd()) {
            reader.ReadLine(line);
            lines.push_back(line);
        }
        return lines;
    }

    QTemporaryDir folder;
    std::filesystem::path savedDirectory = std::filesystem::current_path();
};

struct LineEndCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LineEndTest : public TextFileReaderTest, public testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEndTest, ReadsTheLinesWithoutTheirEnds)
{
    Write("table.txt", GetParam().bytes);
    EXPECT_EQ(LinesOf("table.txt"), GetParam().lines);
}

// Kept apart from the texts because a hex escape takes in the hex digits after it: "\x1ac" would
// not be Ctrl-Z followed by c.
const std::string CtrlZ(1, '\x1a');

INSTANTIATE_TEST_SUITE_P(
    Files, LineEndTest,
    testing::Values(
        LineEndCase{"CrLf", "a\tb\r\nc\td\r\n", {"a\tb", "c\td"}},
        LineEndCase{"Cr", "a\rb\r", {"a", "b"}},
        LineEndCase{"LoneLf", "a\nb\n", {"a", "b"}},
        LineEndCase{"Mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        LineEndCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
        LineEndCase{"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
        LineEndCase{"EmptyLinesAreKept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        LineEndCase{"CtrlZInTheMiddle", "a\r\nb" + CtrlZ + "c\r\nd\r\n", {"a", "b"}},
        LineEndCase{"CtrlZAfterALineEnd", "a\r\n" + CtrlZ + "b", {"a"}},
        LineEndCase{"CtrlZFirst", CtrlZ + "a", {}},
        LineEndCase{"EmptyFile", "", {}},
        LineEndCase{"OtherBytesAreKept", "\xef\xbb\xbf" "CODE\x01\xe9\r\n", {"\xef\xbb\xbf" "CODE\x01\xe9"}}),
    CaseName());

TEST_F(TextFileReaderTest, ReadsLinesLongerThanItsBlocks)
{
    // Lines and line ends that straddle the reader's blocks, a CR LF split
    // between two blocks included.
    const std::string longLine(200'000, 'x');
    std::string bytes;
    std::vector<std::string> expected;
    for (std::size_t length = 65'530; length < 65'540; ++length) {
        bytes += std::string(length, 'y') + "\r\n";
        expected.push_back(std::string(length, 'y'));
    }
    // The last line has no line end, so the end of the file must close it.
    bytes += longLine;
    expected.push_back(longLine);
    Write("long.txt", bytes);
    EXPECT_EQ(LinesOf("long.txt"), expected);
}

TEST_F(TextFileReaderTest, OpensByNameRelativeToTheCurrentDirectory)
{
    std::filesystem::create_directory("sub");
    Write("sub/inner.txt", "inner\r\n");
    TextFileReader reader;
    EXPECT_FALSE(reader.Open("inner.txt"));
    std::filesystem::current_path("sub");
    EXPECT_EQ(LinesOf("inner.txt"), std::vector<std::string>{"inner"});
}

TEST_F(TextFileReaderTest, ReportsWhatCannotBeOpened)
{
    // On some platforms a folder can be opened like a file and fails only when it is read, so it
    // is a case of its own.
    std::filesystem::create_directory("folder.txt");
    for (const std::string name : {"missing.txt", "folder.txt", "*.txt", ""}) {
        TextFileReader reader;
        EXPECT_FALSE(reader.Open(name)) << name;
        EXPECT_TRUE(reader.AtEnd()) << name;
    }
}

TEST_F(TextFileReaderTest, IsAtItsEndOnceClosed)
{
    Write("table.txt", "a\r\nb\r\n");
    TextFileReader reader;
    ASSERT_TRUE(reader.Open("table.txt"));
    // Two lines are still unread here, so AtEnd must come from closing and not from having read
    // them.
    reader.Close();
    EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
