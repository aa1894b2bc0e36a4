/*
 * Turns the study's units into one tab-separated text and writes it to a file. The text is built
 * whole in memory, a header and then a list of fields for each unit, before the file is opened for
 * writing. ModelDone decides the three hierarchy columns in the header and again in each line, and
 * the two must keep the same columns in the same order.
 */
#include "main/StudyExport.h"

#include "main/FileSaving.h"
#include "platform/NumberText.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <vector>

namespace {

constexpr char Separator = '\t';
const char* const LineEnd = "\r\n";

/**
 * A code as one field: a tab or a line end would split the line when it is
 * read back, and a Ctrl-Z would end the file, so each becomes a blank.
 */
std::string AsField(std::string code)
{
    std::ranges::replace_if(
        code, [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\x1a'; }, ' ');
    return code;
}

// Serves the CODE and DOMINANT columns alike, so that a dominant is spelled exactly as on its own
// line.
std::string CodeOf(const Study& study, int unit)
{
    return AsField(UnitCode(study, unit));
}

void AppendLine(std::string& text, const std::vector<std::string>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Empty fields keep their tabs: without X and Y, a five-field line still has four.
        if (i > 0)
            text += Separator;
        text += fields[i];
    }
    text += LineEnd;
}

// The caller reads the array element even when the column was not chosen; only its text is
// dropped.
std::string NumberField(bool chosen, double value, const char* otherwise)
{
    return chosen ? FloatToExactStr(value) : otherwise;
}

}  // namespace

std::string StudyExportText(const Study& study)
{
    std::vector<std::string> header = {"NUM", "CODE", "X", "Y", "P"};
    if (study.ModelDone)
        header.insert(header.end(), {"DOMINANT", "NIVEAU", "POLE"});
    std::string text;
    AppendLine(text, header);
    // Units are numbered from 1; a study without units gives the header alone.
    for (int unit = 1; unit <= study.UnitCount; ++unit) {
        std::vector<std::string> fields = {IntToStr(unit), CodeOf(study, unit),
                                           NumberField(study.XChosen, study.XCoord[unit], ""),
                                           NumberField(study.YChosen, study.YCoord[unit], ""),
                                           NumberField(study.MassChosen, study.Mass[unit], "1")};
        if (study.ModelDone)
            fields.insert(fields.end(), {CodeOf(study, study.Dominant[unit]), IntToStr(study.Level[unit]),
                                         study.IsPole[unit] ? "1" : "0"});
        AppendLine(text, fields);
    }
    return text;
}

void ExportStudy(const Study& study, const QString& path)
{
    const std::string text = StudyExportText(study);
    // The size is passed so that a zero byte in a code does not cut the text short.
    WriteWholeFile(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void ExportStudyAs(const Study& study)
{
    const std::optional<QString> path = ChooseSavePath(QDir::current().filePath(QStringLiteral("unites.txt")),
                                                       QStringLiteral("Fichiers texte sep. tabulation (*.txt)"));
    if (path)
        ExportStudy(study, *path);
}
