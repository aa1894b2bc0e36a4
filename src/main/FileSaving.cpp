#include "main/FileSaving.h"

#include "platform/FileWriting.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <string_view>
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
    WriteFileAtomically(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(),
                                         static_cast<std::size_t>(bytes.size())));
}

void RaiseCannotWrite(const QString& path)
{
    RaiseCannotWrite(QFile::encodeName(path).toStdString());
}
