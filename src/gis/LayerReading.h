#pragma once

#include "model/BaseMap.h"
#include "platform/TextTable.h"

#include <string>
#include <vector>

/**
 * A GIS layer as the loading windows show it: "NUM" in the corner, the
 * attributes' names then X and Y in row 0, the row numbers in column 0, and
 * one row per feature with a geometry: its attributes as UTF-8 texts (real
 * numbers in the user's decimal form, read back exactly) and the X and Y of
 * its point.
 */
struct LayerTable {
    TextTable Grid;
    int NbCols = 0;  // the attributes, X and Y
    int NbRows = 0;
    std::string CrsWkt;         // the layer's own system; "" for none
    int SurfacePoints = 0;      // lines, polygons and groups of points placed at a point on their surface
    int WithoutGeometry = 0;    // features left out, having no geometry
    std::string XName = "X";    // the names of the two columns of the geometry
    std::string YName = "Y";

    /** What the window says about the reading, one sentence per line ("" when nothing is worth saying). */
    std::string Notes() const;
};

/** The names of the vector layers of a file GDAL opens; throws UserError for one it cannot read. */
std::vector<std::string> LayerNames(const std::string& path);

/**
 * Reads a layer of the file: the named one, or the only one when the name is
 * empty. Throws UserError with a message for the user when the file cannot be
 * read, has several layers and none is named, has no such layer, holds no
 * geometry, or has a point outside its system's valid range.
 */
LayerTable ReadLayer(const std::string& path, const std::string& layerName);

/**
 * Reads a base map: the lines and polygon outlines of the file's first
 * layer that has any, with the layer's system; its Map points are left
 * empty. Throws UserError with a message for the user when the file cannot
 * be read or no layer holds a line or a polygon.
 */
BaseMap ReadBaseMap(const std::string& path);
