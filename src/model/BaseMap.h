#pragma once

#include <cstddef>
#include <string>
#include <vector>

/**
 * A base map drawn under the symbols: the lines of a GIS layer, polygons
 * by the rings of their outlines. Line k runs through the points
 * LineStarts[k] up to LineStarts[k + 1] - 1; the last entry is the point
 * count.
 */
struct BaseMap {
    std::string Path;    // the file it was read from; "" while none is chosen
    std::string CrsWkt;  // the system of its points; "" for none known
    std::vector<double> X, Y;
    std::vector<std::size_t> LineStarts;

    // The same points in the study's system in force, which the maps draw;
    // a point that cannot be projected is not a number and breaks its line.
    std::vector<double> MapX, MapY;
    std::string MapCrsWkt;  // the system MapX and MapY were projected to

    bool Chosen() const { return !Path.empty(); }
    std::size_t LineCount() const { return LineStarts.empty() ? 0 : LineStarts.size() - 1; }
};
