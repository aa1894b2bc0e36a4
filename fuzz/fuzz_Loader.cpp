// Fuzz target: the loader and everything a loaded table reaches.
//
// The first byte chooses the separator (bit 0: ";" rather than the tab),
// the header (bit 1: none) and the decimal separator (bit 2: a comma); the
// other bytes are the file. It is loaded through the real loading window,
// confirmed with "OK ?", every column is picked as code, X, Y and P on the
// real main window, the model runs and maps with every layer are drawn at
// the coarsest resolution. Every message must be one the program means to
// give, and a load or a confirmation must account for every row.

#include "driver/WindowDriver.h"
#include "import/ImportState.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string inputPath;  // the file every input is written to

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

bool IsKnownMessage(std::string_view message)
{
    const std::string_view endings[] = {
        "' n'est pas une valeur en virgule flottante correcte.",
        "' n'est pas une valeur entière correcte.",
        " champs.",  // "La ligne N compte plus de 250 champs."
        " ; le programme en accepte au plus 1000000.",
    };
    const std::string_view whole[] = {
        "Division par zéro en virgule flottante.",
        "Débordement en virgule flottante.",
        "Opération en virgule flottante incorrecte.",
    };
    for (const std::string_view ending : endings)
        if (message.ends_with(ending))
            return true;
    for (const std::string_view text : whole)
        if (message == text)
            return true;
    return false;
}

/**
 * Every column picked in turn as code, X, Y and P; then the first column
 * as code and the last three as X, Y and P, the model, and two maps at
 * the coarsest resolution: Reilly's areas with the links, the masses and
 * the codes, then Huff's areas with the links, the levels and the codes.
 */
void ExerciseEveryColumnAndLayer(const WindowDriver& program)
{
    const int columns = program.ColumnCount();
    for (int item = 0; item < columns; ++item)
        for (const Control<QComboBox> picker : Panel::ColumnPickers)
            program.Pick(picker, item);
    if (columns > 0) {
        program.Pick(Panel::Selectcode, 0);
        program.Pick(Panel::SelectX, std::max(0, columns - 3));
        program.Pick(Panel::SelectY, std::max(0, columns - 2));
        program.Pick(Panel::SelectP, columns - 1);
    }
    program.Type(Panel::EditPix, "16");
    program.Click(Panel::ModifModele);
    for (const Control<QCheckBox> box : {Panel::Cart_aires1, Panel::Cart_Liens})
        if (!program.IsChecked(box))
            program.Click(box);
    program.Trigger(Menu::Tracer);
    for (const Control<QCheckBox> box : {Panel::Cart_aires2, Panel::Cart_niv})
        if (!program.IsChecked(box))
            program.Click(box);
    program.Trigger(Menu::Tracer);
    program.CloseMapWindows();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString runtime = QDir::temp().filePath(QStringLiteral("gravicarte-fuzz-runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    static QApplication application(*argc, *argv);
    const QString folder = QDir::temp().filePath(
        QStringLiteral("gravicarte-fuzz-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    inputPath = QDir(folder).filePath(QStringLiteral("input.txt")).toStdString();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    std::ofstream(inputPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    TheNumberFormat().DecimalSeparator = choice & 4 ? ',' : '.';

    WindowDriver program;
    LoadOptions options{.hasHeader = (choice & 2) == 0};
    if (choice & 1)
        options.separator = ';';
    program.Load(inputPath, options);
    if (program.LoaderText(Loader::Edit3) == "Pbm")
        Fail("a readable file was not opened", inputPath);
    const int rows = TheImportState().NbRows;
    if (program.LoaderText(Loader::Edit5) != std::to_string(rows) && program.messages.empty())
        Fail("the row count shown differs from the rows read", program.LoaderText(Loader::Edit5));
    if (program.CanConfirm()) {
        const bool confirmed = program.Confirm();
        if (confirmed != (rows <= MaxUnits))
            Fail("a table was confirmed against its size", std::to_string(rows));
        if (confirmed) {
            if (TheStudy().UnitCount != rows || TheStudy().Data.RowCount() != rows + 1
                || program.ColumnCount() != TheImportState().NbCols)
                Fail("the study did not get the whole table", std::to_string(rows));
            ExerciseEveryColumnAndLayer(program);
        }
    }
    for (const std::string& message : program.messages)
        if (!IsKnownMessage(message))
            Fail("unexpected message", message);
    return 0;
}
