#pragma once

#include <QFont>

#include <string>

/** A face name of the maps at a cell height, resolved to an installed font. */
struct MapFont {
    QFont Font;
    int Ascent = 0;
    int Height = 0;  // the cell: ascent + descent, at most the height asked for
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

/** The largest pixel size up to LargestPixelSize whose cell is at most cellHeight, or 1 when none is. */
int PixelSizeForCell(const std::string& face, int cellHeight);

/** The face at a pixel size, not antialiased. */
QFont FontOfPixelSize(const std::string& face, int pixelSize);
