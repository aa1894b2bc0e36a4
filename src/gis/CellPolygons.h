#pragma once

#include <cstdint>
#include <utility>
#include <vector>

/** A corner of the cells: (column edge, row edge), both from 0, rows downwards. */
using CellCorner = std::pair<int, int>;

/**
 * One connected piece of the cells of one value: its outer ring first, then
 * its holes; each ring lists its corners once, without repeating the first,
 * and only where the boundary turns. Outer rings run clockwise with rows
 * downwards (counter-clockwise once rows run upwards), holes the other way.
 */
struct CellPolygon {
    int Value = 0;
    std::vector<std::vector<CellCorner>> Rings;
};

/**
 * The exact union of the cells of each value other than 0, as polygons:
 * values[c * rows + r] is the value of cell (c, r), both from 0. Cells that
 * touch only at a corner belong to different polygons, so every ring is
 * simple. Polygons come by increasing value, each value's in the order of
 * their first cell.
 */
std::vector<CellPolygon> TraceCellPolygons(int columns, int rows, const std::vector<int>& values);
