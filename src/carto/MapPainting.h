#pragma once

#include "carto/MapRecording.h"

#include <QByteArray>
#include <QImage>

class QPainter;

// A recorded map painted again: on any painter (the map's own pixels as
// units), as a picture several times larger, as SVG and as PDF. The window's
// picture itself is the surface's image, drawn straight into its scanlines.

/** How a painter shows the raster's cells: square by square, or merged into one path per colour or one image. */
enum class CellPainting { Squares, Merged };

/** Paints the layer's operations, clip included, on the painter; the painter's transform sets the scale. */
void PaintLayer(QPainter& painter, const MapLayer& layer, CellPainting cells);

/** The map drawn scale times larger (2 to 8), with smooth lines, circles and texts. */
QImage ScaledPicture(const MapRecording& recording, int scale);

/** How hard a picture's PNG is compressed; the pixels read back are the same either way. */
enum class PngCompression {
    Smallest,  // Qt's writer at zlib's default level: the files "Enregistrer l'image..." writes
    Fast,      // an opaque picture (Format_RGB32; any other as Smallest) at zlib's level 1, each row
               // against the one above: written in about a third of the time, a third larger or more
};

/** The picture as PNG bytes. */
QByteArray PngDocument(const QImage& picture, PngCompression compression = PngCompression::Smallest);

/**
 * The map as an SVG document: each layer one group named after it, symbols,
 * links and texts as vectors and texts, the raster's cells merged into one
 * path per colour or embedded as one image, whichever is smaller.
 */
QByteArray SvgDocument(const MapRecording& recording);

/** The map as a one-page PDF document, scale times larger (1 to 8), all of it vectors and text. */
QByteArray PdfDocument(const MapRecording& recording, int scale);
