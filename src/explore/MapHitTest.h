#pragma once

#include "carto/MapDrawing.h"

#include <QPoint>

#include <optional>
#include <vector>

// The units' places, masses and codes, their levels and dominants are
// those the map was drawn with, whatever the study has become since.

/**
 * The unit whose code label or symbol covers the pixel of the map, the one
 * drawn last on top (labels over level symbols over circles, a higher number
 * over a lower one); on a map without symbols, a unit within a few pixels of
 * its place. 0 for none. Places and sizes are the layers' own.
 */
int UnitAtPixel(const DrawnMap& map, QPoint pixel);

/** On a map of Reilly's areas: the unit of the cell under the pixel, 0 for an unpainted cell, nothing off the cells. */
std::optional<int> ReillyUnitAtPixel(const DrawnMap& map, QPoint pixel);

/** On a map of Huff's areas: the share of the greatest attraction in the cell under the pixel, nothing off the painted cells. */
std::optional<double> HuffShareAtPixel(const DrawnMap& map, QPoint pixel);

/** On a map of the potential: the potential at the sample point of the cell whose square holds the pixel, nothing off the cells. */
std::optional<double> PotentialAtPixel(const DrawnMap& map, QPoint pixel);

/** The marks of a chosen unit: a ring around its symbol, and the places of its chain of dominants up to its pole. */
struct UnitMarks {
    QPoint Centre;
    int RingRadius = 0;
    std::vector<QPoint> PathToPole;  // from the unit to its pole; the unit alone when it is one
};

/** The marks of the unit on the map, nothing when the map drew no such unit or its place cannot show. */
std::optional<UnitMarks> MarksOf(const DrawnMap& map, int unit);
