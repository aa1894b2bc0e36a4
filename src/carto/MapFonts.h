#pragma once

#include <QFont>
#include <QPointF>

class QPainter;

#include <string>
#include <utility>

/** A face name of the maps at a cell height, resolved to an installed font. */
struct MapFont {
    MapFont() = default;
    explicit MapFont(QFont font) : Font(std::move(font)) {}
    MapFont(const MapFont&) = default;
    MapFont& operator=(const MapFont&) = default;
    // QFont has no move of its own, and its copy only shares its data: a
    // recording's operations, texts among them, then move rather than copy
    // when their list grows, the raster's tens of thousands of squares too.
    MapFont(MapFont&&) noexcept = default;
    MapFont& operator=(MapFont&&) noexcept = default;

    QFont Font;
    int Ascent = 0;
    int Height = 0;  // the cell: ascent + descent, at most the height asked for
    int Id = 0;      // tells the fonts apart for the cache of laid out texts
};

/** Cells stop growing with the pixel size beyond this: the font engine's metrics overflow at about 18,000 pixels. */
constexpr int LargestPixelSize = 1 << 14;

/**
 * The font for the face at the cell height, cached: the maps ask for a few
 * heights many times. "MS Sans Serif" stands for Liberation Sans and
 * "Timesnewroman" for Liberation Serif (DejaVu as the fallback); any other
 * face not installed for DejaVu Sans.
 */
MapFont MapFontFor(const std::string& face, int cellHeight);

/** The advance of the text's bytes (UTF-8 or Windows-1252) in the font, cached with its layout. */
int TextAdvance(const MapFont& font, const std::string& text);

/**
 * Draws the text's bytes in the font with its baseline starting at the
 * point, in the painter's pen. A text drawn again (the same codes at the same
 * heights come back in every map of a study and at every scale of a picture)
 * is drawn from its cached layout; the first time Qt lays it out itself,
 * which costs less than keeping its layout.
 */
void DrawMapText(QPainter& painter, QPointF baseline, const MapFont& font, const std::string& text);

/** The largest pixel size up to LargestPixelSize whose cell is at most cellHeight, or 1 when none is. */
int PixelSizeForCell(const std::string& face, int cellHeight);

/** The face at a pixel size, not antialiased. */
QFont FontOfPixelSize(const std::string& face, int pixelSize);
