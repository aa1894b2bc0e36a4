#include "main/FileSaving.h"

#include "platform/Errors.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

#include <utility>

namespace {

std::optional<QString> AskWithDialog(const QString& proposedPath, const QString& filter)
{
    QFileDialog dialog(QApplication::activeWindow(), QString(), proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QFileInfo(proposedPath).suffix());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

SaveFileChooser& InstalledChooser()
{
    static SaveFileChooser chooser = AskWithDialog;
    return chooser;
}

}  // namespace

SaveFileChooser ReplaceSaveFileChooser(SaveFileChooser chooser)
{
    return std::exchange(InstalledChooser(), chooser ? std::move(chooser) : AskWithDialog);
}

std::optional<QString> ChooseSavePath(const QString& proposedPath, const QString& filter)
{
    return InstalledChooser()(proposedPath, filter);
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    // The bytes go to a temporary file that replaces the old one only once
    // complete, so that a failed write never leaves half a file.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);  // a writable file in a folder we cannot create files in
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        RaiseCannotWrite(path);
}

void RaiseCannotWrite(const QString& path)
{
    throw UserError("Impossible d'écrire le fichier '" + QDir::toNativeSeparators(path).toStdString() + "'");
}
