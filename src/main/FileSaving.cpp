/*
 * Asks where to save a file and writes it whole. ChooseSavePath goes through one replaceable
 * chooser, by default a Qt dialog whose suffix follows the chosen filter, while WriteWholeFile and
 * RaiseCannotWrite turn the path into Qt's file name encoding before passing it on.
 */
#include "main/FileSaving.h"

#include "platform/FileWriting.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <string_view>
#include <utility>

namespace {

std::optional<QString> AskWithDialog(const QString& proposedPath, const QString& filter)
{
    const std::unique_ptr<QFileDialog> dialog = NewSaveDialog(proposedPath, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().front();
}

/** The extension of a filter's first pattern: "shp" for "Shapefile (*.shp)". */
QString SuffixOf(const QString& filter)
{
    // The match stops at the first character that is no letter, digit or underscore, so
    // "(*.tar.gz)" gives "tar". A filter such as "(*.*)" does not match and gives an empty suffix.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(R"(\*\.(\w+))")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

SaveFileChooser& InstalledChooser()
{
    static SaveFileChooser chooser = AskWithDialog;
    return chooser;
}

}  // namespace

std::unique_ptr<QFileDialog> NewSaveDialog(const QString& proposedPath, const QString& filters)
{
    auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow(), QString(), proposedPath, filters);
    dialog->setOption(QFileDialog::DontUseNativeDialog);  // Qt's own, whose name follows the filter
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // filterSelected reports later choices, so the starting suffix has to come from the proposed
    // name: "aires.tif" gives "tif".
    dialog->setDefaultSuffix(QFileInfo(proposedPath).suffix());
    QFileDialog* const shown = dialog.get();
    QObject::connect(shown, &QFileDialog::filterSelected, shown,
                     [shown](const QString& filter) { shown->setDefaultSuffix(SuffixOf(filter)); });
    return dialog;
}

SaveFileChooser ReplaceSaveFileChooser(SaveFileChooser chooser)
{
    // An empty chooser brings the dialog back, so ChooseSavePath has a function to call.
    return std::exchange(InstalledChooser(), chooser ? std::move(chooser) : AskWithDialog);
}

std::optional<QString> ChooseSavePath(const QString& proposedPath, const QString& filter)
{
    return InstalledChooser()(proposedPath, filter);
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    // The view borrows the bytes for the length of the call, and its explicit size keeps zero
    // bytes inside the content.
    WriteFileAtomically(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(),
                                         static_cast<std::size_t>(bytes.size())));
}

void RaiseCannotWrite(const QString& path)
{
    // The std::string argument selects the other overload, so this does not call itself.
    RaiseCannotWrite(QFile::encodeName(path).toStdString());
}
