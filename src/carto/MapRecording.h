#pragma once

#include "carto/MapFonts.h"

#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QRgb>

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// What a map surface drew, operation by operation, with the state each one
// used, so that the same map can be painted again on any paint device and
// at any scale. Rectangles are QRects of the pixels covered.

/** One colour over a box: the band a surface grew by, or one of a raster's squares. */
struct FillOp {
    QRect Box;
    QRgb Color;
};

/**
 * A raster's squares painted one after the other, held in one operation:
 * tens of thousands of them, as small as a square can be.
 */
struct CellsOp {
    std::vector<FillOp> Squares;
};

/** The clip from here on: only pixels inside the box change. */
struct ClipOp {
    QRect Box;
};

/** A rectangle or an ellipse inscribed in the box, outlined and maybe filled. */
struct FigureOp {
    bool Ellipse = false;
    QRect Box;
    QRgb Pen;
    int PenWidth = 1;
    std::optional<QRgb> Brush;
};

/** A line between pixel centres. */
struct LineOp {
    QLineF Line;
    QRgb Pen;
    int PenWidth = 1;
};

/** A text with the top-left of its cell at the point, on its cell's background if any. */
struct TextOp {
    QPoint At;
    std::string Text;
    MapFont Font;
    QRgb Color;
    std::optional<QRgb> Background;
};

/** Rings filled in one colour by the odd-even rule, no outline: a band of the potential. */
struct PolygonOp {
    std::vector<QPolygonF> Rings;
    QRgb Color;
};

/** The rings as one path of the odd-even rule. */
inline QPainterPath PathOfRings(const std::vector<QPolygonF>& rings)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : rings) {
        path.addPolygon(ring);
        path.closeSubpath();
    }
    return path;
}

using MapOp = std::variant<FillOp, CellsOp, ClipOp, FigureOp, LineOp, TextOp, PolygonOp>;
// Else a layer's growing list of operations copies them all, squares included, each time it grows.
static_assert(std::is_nothrow_move_constructible_v<MapOp>);

/** The operations of one layer of the map, under its name. */
struct MapLayer {
    std::string Name;
    std::vector<MapOp> Ops;
};

struct MapRecording {
    int Width = 0;
    int Height = 0;
    std::vector<MapLayer> Layers;
};
