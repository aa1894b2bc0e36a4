#pragma once

#include "carto/MapDrawing.h"
#include "carto/util_carto.h"
#include "model/Study.h"

#include <QPoint>

#include <optional>
#include <vector>

/** What a map shows and how it was drawn: its layers, its frame and the model's parameters. */
struct MapView {
    MapLayers Layers;
    MapFrame Frame;
    double Friction = 0.0;
    double MinAttraction = 0.0;
    int AreaPixels = 0;
};

/** The view of a map drawn now, with these layers, from the study and the map frame. */
MapView CurrentMapView(const Study& study, const MapLayers& layers);

/**
 * The unit whose code label or symbol covers the pixel of the map, the one
 * drawn last on top (labels over level symbols over circles, a higher number
 * over a lower one); on a map without symbols, a unit within a few pixels of
 * its place. 0 for none. Places and sizes are the layers' own.
 */
int UnitAtPixel(const Study& study, const MapView& view, QPoint pixel);

/** On a map of Reilly's areas: the unit of the cell under the pixel, 0 for an unpainted cell, nothing off the cells. */
std::optional<int> ReillyUnitAtPixel(const Study& study, const MapView& view, QPoint pixel);

/** On a map of Huff's areas: the share of the greatest attraction in the cell under the pixel, nothing off the painted cells. */
std::optional<double> HuffShareAtPixel(const Study& study, const MapView& view, QPoint pixel);

/** The marks of a chosen unit: a ring around its symbol, and the places of its chain of dominants up to its pole. */
struct UnitMarks {
    QPoint Centre;
    int RingRadius = 0;
    std::vector<QPoint> PathToPole;  // from the unit to its pole; the unit alone when it is one
};

/** The marks of the unit on the map, nothing when it is no unit of the study or its place cannot show. */
std::optional<UnitMarks> MarksOf(const Study& study, const MapView& view, int unit);
