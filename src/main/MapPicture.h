#pragma once

#include "carto/MapPainting.h"

#include <QString>

#include <functional>
#include <optional>

class QImage;

/**
 * The file name a map window proposes for its picture: its caption with
 * ".png", each character that cannot be in a file name on common systems
 * (/ \ : * ? " < > | and control characters) replaced by "_".
 */
QString PictureFileName(const QString& caption);

constexpr int LargestPictureScale = 8;

/** Where to save a map and how many times larger to draw it (PNG and PDF). */
struct PictureTarget {
    QString Path;
    int Scale = 1;
};

/** Asks where to save a map, proposing a path. Returns nothing after a cancel. */
using PictureChooser = std::function<std::optional<PictureTarget>(const QString& proposedPath)>;

/** Installs the chooser "Enregistrer l'image..." uses and returns the one it replaces (default: a file dialog with a scale). */
PictureChooser ReplacePictureChooser(PictureChooser chooser);

/**
 * Writes the map by the file's type: SVG or PDF for those extensions, PNG
 * for any other. At scale 1 a PNG is the picture itself; at scales 2 to 8
 * (PNG and PDF) the map is drawn again from its recording, that many times
 * larger. Throws UserError naming the file when it cannot be written, which
 * leaves an existing file as it was.
 */
void SavePicture(const QImage& picture, const MapRecording* recording, const QString& path, int scale = 1,
                 PngCompression compression = PngCompression::Smallest);

/**
 * Asks where to save the map and at what scale, proposing
 * PictureFileName(caption) in the current folder, and saves it there; a
 * cancel saves nothing.
 */
void SavePictureAs(const QImage& picture, const MapRecording* recording, const QString& caption);

/** Puts a copy of the picture on the clipboard. */
void CopyPicture(const QImage& picture);
