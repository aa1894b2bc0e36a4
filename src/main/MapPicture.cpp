/*
 * Saves or copies the picture of a map. SavePictureAs turns the caption into a proposed path, asks
 * the installed chooser for a path and a scale, and passes both to SavePicture, which encodes the
 * map in memory by the path's extension before anything is written. The chooser is one replaceable
 * function shared by the whole program, the file dialog by default.
 */
#include "main/MapPicture.h"

#include "carto/MapPainting.h"
#include "main/FileSaving.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSpinBox>

#include <utility>

namespace {

bool CannotBeInFileName(QChar c)
{
    return c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
}

const QString PngFilter = QStringLiteral("Images PNG (*.png)");
const QString SvgFilter = QStringLiteral("Images SVG (*.svg)");
const QString PdfFilter = QStringLiteral("Documents PDF (*.pdf)");

/** The file dialog of "Enregistrer l'image...", with the scale below its controls (PNG and PDF only). */
std::optional<PictureTarget> AskWithDialog(const QString& proposedPath)
{
    const std::unique_ptr<QFileDialog> dialog =
        NewSaveDialog(proposedPath, QStringList{PngFilter, SvgFilter, PdfFilter}.join(QStringLiteral(";;")));
    // Both widgets are children of the dialog and are destroyed with it, even when the layout
    // below cannot place them.
    auto* scaleLabel = new QLabel(QStringLiteral("Échelle :"), dialog.get());
    auto* scale = new QSpinBox(dialog.get());
    scale->setObjectName(QStringLiteral("EchelleImage"));
    // The spin box's initial 0 is raised to 1 by this range, so an untouched control means the
    // picture's own size.
    scale->setRange(1, LargestPictureScale);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // Read once before anything is added: the first addWidget makes the grid one row longer,
        // and both widgets must share that row.
        const int row = grid->rowCount();
        grid->addWidget(scaleLabel, row, 0);
        grid->addWidget(scale, row, 1);
    }
    QObject::connect(dialog.get(), &QFileDialog::filterSelected, scale,
                     [scale](const QString& filter) { scale->setEnabled(filter != SvgFilter); });
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return PictureTarget{dialog->selectedFiles().front(), scale->value()};
}

PictureChooser& InstalledChooser()
{
    static PictureChooser chooser = AskWithDialog;
    return chooser;
}

}  // namespace

PictureChooser ReplacePictureChooser(PictureChooser chooser)
{
    // An empty function puts the dialog back, so the installed chooser can be called without a
    // test.
    return std::exchange(InstalledChooser(), chooser ? std::move(chooser) : AskWithDialog);
}

QString PictureFileName(const QString& caption)
{
    QString name = caption;
    for (QChar& c : name)
        if (CannotBeInFileName(c))
            c = u'_';
    return name + QStringLiteral(".png");
}

void SavePicture(const QImage& picture, const MapRecording* recording, const QString& path, int scale,
                 PngCompression compression)
{
    const QString type = QFileInfo(path).suffix().toLower();
    const bool vector = type == u"svg" || type == u"pdf";
    // A PNG at scale 1 needs only the picture; the other cases dereference the recording below.
    if (picture.isNull() || ((vector || scale > 1) && !recording))
        RaiseCannotWrite(path);
    // The document is complete before the path is touched, so a drawing that throws leaves an
    // existing file alone.
    QByteArray bytes;
    if (type == u"svg")
        bytes = SvgDocument(*recording);
    else if (type == u"pdf")
        bytes = PdfDocument(*recording, scale);
    else
        bytes = PngDocument(scale > 1 ? ScaledPicture(*recording, scale) : picture, compression);
    WriteWholeFile(path, bytes);
}

void SavePictureAs(const QImage& picture, const MapRecording* recording, const QString& caption)
{
    const std::optional<PictureTarget> target =
        InstalledChooser()(QDir::current().filePath(PictureFileName(caption)));
    if (target)
        SavePicture(picture, recording, target->Path, target->Scale);
}

void CopyPicture(const QImage& picture)
{
    QGuiApplication::clipboard()->setImage(picture);
}
