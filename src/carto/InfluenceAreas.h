#pragma once

#include "carto/MapSurface.h"
#include "model/InfluenceRaster.h"
#include "model/Study.h"

#include <QPoint>

#include <memory>
#include <optional>
#include <vector>

struct MapFrame;

/** Replaces the surface by a new one, starting the named area layer: the grey map area with its black frame. */
MapSurface& StartAreaSurface(std::unique_ptr<MapSurface>& surface, const char* layerName);
/**
 * Grows the surface by the silver legend strip, writes "LEGENDE" and the
 * area layer's two title lines, clipped to the strip, and returns where its
 * first swatch goes.
 */
QPoint StartAreaLegend(MapSurface& surface, const char* firstTitle, const char* secondTitle);

/** The raster of the areas on a map of this frame. */
CellGrid GridOfFrame(const MapFrame& frame, int areaPixels);
/** The cell (column, row) whose square the areas paint over the pixel, or nothing. */
std::optional<QPoint> CellAt(const CellGrid& grid, QPoint pixel);

/**
 * Under the given interaction function: replaces the surface by Reilly's
 * areas of maximum attraction in the units' colours, with their legend, and
 * returns the cells painted.
 */
std::vector<int> DrawReillyAreas(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                     const UnitArray<double>& Mass, const UnitArray<std::string>& Codes,
                     const UnitArray<int>& ColorR, const UnitArray<int>& ColorG,
                     const UnitArray<int>& ColorB, const Interaction& interaction, double MinAttraction,
                     int AreaPixels, std::unique_ptr<MapSurface>& Surface);

/** Replaces the surface by Huff's relative attraction in four classes, with its legend, and returns the cells painted. */
std::vector<HuffClass> DrawHuffAreas(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                   const UnitArray<double>& Mass, const Interaction& interaction, double MinAttraction,
                   int AreaPixels, std::unique_ptr<MapSurface>& Surface);
