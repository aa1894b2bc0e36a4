#pragma once

#include <QString>

class QImage;

/**
 * The file name a map window proposes for its picture: its caption with
 * ".png", each character that cannot be in a file name on common systems
 * (/ \ : * ? " < > | and control characters) replaced by "_".
 */
QString PictureFileName(const QString& caption);

/** How hard a picture's PNG is compressed; the pixels read back are the same either way. */
enum class PngCompression {
    Smallest,  // zlib's default level: the files "Enregistrer l'image..." writes
    Fast,      // zlib's level 1: written in about half the time, about a third larger
};

/** Writes the picture as PNG; throws UserError naming the file when it cannot be written. */
void SavePicture(const QImage& picture, const QString& path,
                 PngCompression compression = PngCompression::Smallest);

/**
 * Asks where to save the picture, proposing PictureFileName(caption) in the
 * current folder, and saves it there; a cancel saves nothing.
 */
void SavePictureAs(const QImage& picture, const QString& caption);

/** Puts a copy of the picture on the clipboard. */
void CopyPicture(const QImage& picture);
