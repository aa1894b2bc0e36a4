/*
 * Turns a delimited text file into the loading window's grid in two passes over one reader. The
 * first pass checks the encoding and counts lines, bytes and separators; the second, after a
 * rewind, splits each line with the separator of the encoding found and appends row by row into
 * space reserved from those counts. Splitting goes through the shared table of Fields(), so a
 * reading overwrites what an earlier one left there.
 */
#include "import/TableReading.h"

#include "import/TextFileReader.h"
#include "import/Utilit.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/TextDecoding.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Counts without overlap, the search resuming after each hit. An empty separator counts 0 at once,
// as find would match it again at the same place and the loop would not advance.
std::size_t Occurrences(std::string_view line, std::string_view separator)
{
    std::size_t count = 0;
    if (separator.empty())
        return count;
    for (std::size_t at = line.find(separator); at != std::string_view::npos;
         at = line.find(separator, at + separator.size()))
        ++count;
    return count;
}

/** The separator's bytes in each encoding a file may have, and what a first reading learns of the file. */
struct FileSurvey {
    std::string utf8Separator, windows1252Separator;
    bool utf8 = true;
    std::size_t lines = 0, lineBytes = 0, utf8Separators = 0, windows1252Separators = 0;

    std::string_view Separator() const { return utf8 ? utf8Separator : windows1252Separator; }
    std::size_t SeparatorCount() const { return utf8 ? utf8Separators : windows1252Separators; }
};

// Both separators are counted along the way, since the encoding is settled only once the last line
// is checked. The reader is left at its end.
FileSurvey Survey(TextFileReader& reader, char32_t separator)
{
    FileSurvey survey;
    survey.utf8Separator = Utf8Of(separator);
    if (const std::optional<char> byte = Windows1252Of(separator))
        survey.windows1252Separator = *byte;
    std::string line;
    while (!reader.AtEnd()) {
        reader.ReadLine(line);
        // Line ends cannot lie inside a UTF-8 sequence: valid lines make a valid file.
        survey.utf8 = survey.utf8 && IsValidUtf8(line);
        ++survey.lines;
        survey.lineBytes += line.size();
        survey.utf8Separators += Occurrences(line, survey.utf8Separator);
        survey.windows1252Separators += Occurrences(line, survey.windows1252Separator);
    }
    return survey;
}

bool IsBlank(const std::string& field)
{
    return field.find_first_not_of(" \t") == std::string::npos;
}

/** Makes room for the grid of the surveyed file: at most every line a row, every field a cell. */
void ReserveFor(TextTable& grid, const FileSurvey& survey)
{
    const std::size_t rows = survey.lines + 1;  // VARn names come on top of the lines
    const std::size_t rowNumberBytes = std::to_string(rows).size();
    const std::size_t nameBytes = 3 + MaxFields * (3 + IntToStr(MaxFields).size());  // "NUM", VARn
    // A line with s separators has at most s + 1 fields, plus its row number: s + 2 cells. Three
    // lines "a;b" give rows = 4 and reserve 2 * 4 + 3 + 250 = 261 cells.
    grid.Reserve(rows, 2 * rows + survey.SeparatorCount() + MaxFields,
                 survey.lineBytes - survey.SeparatorCount() * survey.Separator().size()
                     + rows * rowNumberBytes + nameBytes);
}

}  // namespace

ReadTable ReadDelimitedTable(TextFileReader& reader, char32_t separator, bool hasHeader)
{
    const FileSurvey survey = Survey(reader, separator);
    reader.Rewind();

    ReadTable table;
    TextTable& grid = table.Grid;
    ReserveFor(grid, survey);
    FieldTable& fields = Fields();
    std::string line;
    bool namesRead = false;
    int rowCount = 0;
    // lineNumber counts blank lines too, unlike rowCount, so the error names the line as the file
    // has it.
    for (int lineNumber = 1; !reader.AtEnd(); ++lineNumber) {
        reader.ReadLine(line);
        int count = 0;
        if (!SplitLine(line, survey.Separator(), count, fields))
            throw UserError("La ligne " + IntToStr(lineNumber) + " compte plus de "
                            + IntToStr(MaxFields) + " champs.");
        // all_of over no fields is true, which is how an empty line, count 0, gets skipped.
        // Entries past count may be left from a longer line and are not looked at.
        if (std::all_of(fields.begin() + 1, fields.begin() + 1 + count, IsBlank))
            continue;
        if (!namesRead) {
            namesRead = true;
            table.NameCount = count;
            grid.AppendRow();
            grid.AppendCell("NUM");
            for (int c = 1; c <= count; ++c)
                grid.AppendCell(hasHeader ? fields[c] : "VAR" + IntToStr(c));
            // Without a header this first line is data too, and falls through to become row 1.
            if (hasHeader)
                continue;
        }
        grid.AppendRow();
        grid.AppendCell(IntToStr(++rowCount));
        for (int c = 1; c <= count; ++c)
            grid.AppendCell(fields[c]);
    }
    // No line had content: the grid still gets its corner cell, and NameCount stays 0.
    if (!namesRead) {
        grid.AppendRow();
        grid.AppendCell("NUM");
    }
    return table;
}
