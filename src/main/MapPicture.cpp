#include "main/MapPicture.h"

#include "main/FileSaving.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

namespace {

constexpr int FastPngQuality = 85;  // zlib's level 1

bool CannotBeInFileName(QChar c)
{
    return c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
}

}  // namespace

QString PictureFileName(const QString& caption)
{
    QString name = caption;
    for (QChar& c : name)
        if (CannotBeInFileName(c))
            c = u'_';
    return name + QStringLiteral(".png");
}

void SavePicture(const QImage& picture, const QString& path, PngCompression compression)
{
    // Qt's PNG writer takes a quality q for zlib's level (100 - q) * 9 / 91,
    // and its own default level for -1.
    const int quality = compression == PngCompression::Fast ? FastPngQuality : -1;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG", quality))  // a null picture
        RaiseCannotWrite(path);
    WriteWholeFile(path, png);
}

void SavePictureAs(const QImage& picture, const QString& caption)
{
    const std::optional<QString> path =
        ChooseSavePath(QDir::current().filePath(PictureFileName(caption)), QStringLiteral("Images PNG (*.png)"));
    if (path)
        SavePicture(picture, *path);
}

void CopyPicture(const QImage& picture)
{
    QGuiApplication::clipboard()->setImage(picture);
}
