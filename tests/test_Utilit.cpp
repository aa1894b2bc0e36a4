/*
 * Checks SplitLine, which cuts a line into fields stored from entry 1 of a table, and SplitPath,
 * which takes a path apart into directory, file name and extension. Both have a table of named
 * cases run by a parameterised test. Further tests cover what SplitLine leaves in a table that is
 * used again, its limit of MaxFields, and the table that Fields() shares.
 */
#include "import/Utilit.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Splits the line into a fresh table and returns entries 1..count. */
std::vector<std::string> Split(const std::string& line, std::string_view separator)
{
    FieldTable fields;
    // Starts at a value that is no field count, so a split that did not set it would show.
    int count = -1;
    EXPECT_TRUE(SplitLine(line, separator, count, fields));
    return {fields.begin() + 1, fields.begin() + 1 + count};
}

// Puts the separator between the copies and not after the last: three times "v" with ';' gives
// "v;v;v".
std::string Repeated(const std::string& field, int times, char separator)
{
    std::string line;
    for (int i = 0; i < times; ++i)
        line += (i > 0 ? std::string(1, separator) : "") + field;
    return line;
}

struct SplitLineCase {
    const char* name;
    std::string line;
    // Views a string literal, which lives as long as the program, so the stored parameter does not
    // dangle.
    std::string_view separator;
    std::vector<std::string> fields;
};

class SplitLineTest : public testing::TestWithParam<SplitLineCase> {};

TEST_P(SplitLineTest, GivesTheFieldsInOrder)
{
    EXPECT_EQ(Split(GetParam().line, GetParam().separator), GetParam().fields);
}

// A separator closes the field before it: "a;b;" gives two fields, ";" one empty field and ";;"
// two, while an empty line gives none. A separator of several bytes is matched whole. The literal
// is broken before "b" because b would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitLineTest,
    testing::Values(
        SplitLineCase{"ThreeFields", "a;b;c", ";", {"a", "b", "c"}},
        SplitLineCase{"EmptyMiddleField", "a;;c", ";", {"a", "", "c"}},
        SplitLineCase{"EmptyFirstField", ";a", ";", {"", "a"}},
        SplitLineCase{"NoSeparator", "Paris 75", ";", {"Paris 75"}},
        SplitLineCase{"OneCharacter", "x", ";", {"x"}},
        SplitLineCase{"PunctuationAndBlanksStay", " 12,5 ;3", ";", {" 12,5 ", "3"}},
        SplitLineCase{"TabsStayWhenSplitAtSemicolon", "a\tb\tc", ";", {"a\tb\tc"}},
        SplitLineCase{"QuotesDoNotProtect", "\"a;b\";c", ";", {"\"a", "b\"", "c"}},
        SplitLineCase{"TabSeparator", "CODE\tX\t\tP", "\t", {"CODE", "X", "", "P"}},
        SplitLineCase{"FinalSeparatorClosesLastField", "a;b;", ";", {"a", "b"}},
        SplitLineCase{"LoneSeparatorIsOneEmptyField", ";", ";", {""}},
        SplitLineCase{"TwoSeparators", ";;", ";", {"", ""}},
        SplitLineCase{"EmptyLineHasNoField", "", ";", {}},
        SplitLineCase{"SeparatorOfSeveralBytes", "a\xc2\xa7\xc2\xa7" "b\xc2\xa7", "\xc2\xa7", {"a", "", "b"}},
        SplitLineCase{"NoSeparatorSplitsNothing", "a;b", "", {"a;b"}},
        SplitLineCase{"HighBytesAreKept", "\xe9t\xe9;\xc3\xa9", ";", {"\xe9t\xe9", "\xc3\xa9"}}),
    CaseName());

TEST(SplitLine, LeavesEntriesAboveTheCountAsTheyWere)
{
    FieldTable fields;
    int count = 0;
    ASSERT_TRUE(SplitLine("a;b;c;d", ";", count, fields));
    // The shorter split writes entries 1 and 2 and leaves "c" and "d" in 3 and 4, so a caller must
    // go by the count and not by what the table holds.
    ASSERT_TRUE(SplitLine("x;y", ";", count, fields));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fields[1], "x");
    EXPECT_EQ(fields[2], "y");
    EXPECT_EQ(fields[3], "c");
    EXPECT_EQ(fields[4], "d");
}

TEST(SplitLine, AcceptsAtMostMaxFields)
{
    FieldTable fields;
    int count = 0;
    EXPECT_TRUE(SplitLine(Repeated("v", MaxFields, ';'), ";", count, fields));
    EXPECT_EQ(count, MaxFields);
    EXPECT_TRUE(SplitLine(Repeated("v", MaxFields, ';') + ";", ";", count, fields))
        << "a final separator adds no field";
    EXPECT_EQ(count, MaxFields);

    // One field too many is refused, yet the count tells MaxFields + 1 and the table already holds
    // the new fields. A caller cannot rely on the earlier contents after a refusal.
    EXPECT_FALSE(SplitLine(Repeated("w", MaxFields + 1, ';'), ";", count, fields));
    EXPECT_EQ(count, MaxFields + 1);
    EXPECT_EQ(fields[MaxFields], "w");
}

TEST(SplitLine, FieldsIsOneTableForTheProgram)
{
    // Compares addresses, so two calls must return a reference to the same object and not two
    // equal tables.
    EXPECT_EQ(&Fields(), &Fields());
}

struct SplitPathCase {
    const char* name;
    std::string path;
    std::string directory;
    std::string fileName;
    std::string extension;
};

class SplitPathTest : public testing::TestWithParam<SplitPathCase> {};

TEST_P(SplitPathTest, GivesDirectoryNameAndExtension)
{
    // Filled beforehand, so that a part which should be empty must be cleared by SplitPath and not
    // merely left alone.
    std::string directory = "old", name = "old", extension = "old";
    SplitPath(GetParam().path, directory, name, extension);
    EXPECT_EQ(directory, GetParam().directory);
    EXPECT_EQ(name, GetParam().fileName);
    EXPECT_EQ(extension, GetParam().extension);
}

// The extension runs from the last dot of the file name, so "noms.2001.csv" gives ".csv". A dot in
// a folder's name does not count, nor does one that ends the file name. The directory loses its
// final slash unless it is the root. The three-character path "/a." gives three empty parts.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    testing::Values(
        SplitPathCase{"FileInFolder", "/home/etudes/villes.txt", "/home/etudes", "villes.txt",
                      ".txt"},
        SplitPathCase{"SeveralDots", "/home/etudes/noms.2001.csv", "/home/etudes",
                      "noms.2001.csv", ".csv"},
        SplitPathCase{"FileAtRootKeepsTheRoot", "/villes.txt", "/", "villes.txt", ".txt"},
        SplitPathCase{"NameWithoutDot", "/home/donnees.2001/villes", "/home/donnees.2001",
                      "villes", ""},
        SplitPathCase{"FinalDotIsNoExtension", "/home/villes.", "/home", "villes.", ""},
        SplitPathCase{"NoFolder", "villes.txt", "", "villes.txt", ".txt"},
        SplitPathCase{"FolderOnly", "/home/etudes/", "/home/etudes", "", ""},
        SplitPathCase{"ThreeCharacters", "/a.", "", "", ""},
        SplitPathCase{"Empty", "", "", "", ""}),
    CaseName());

}  // namespace
