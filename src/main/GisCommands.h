#pragma once

// The main window's commands that meet the GIS world: the projection of
// longitudes and latitudes once X and Y are both chosen, the system shown
// on the panel, and the exports of a map as GIS layers and GeoTIFF.

#include "carto/MapDrawing.h"
#include "gis/MapAreas.h"
#include "model/Study.h"

#include <string>

/** True when the study's X and Y have a known system or a planar system was asked for: they are projected. */
bool NeedsProjection(const Study& study);

/**
 * Reads the X and Y columns of the study table, projects them to the
 * planar system of the computations, and puts them into XCoord and YCoord
 * and their extent into the frame, the system into CrsInForce. Throws
 * UserError for a text that is not a number or a point the projection
 * refuses, and then changes nothing.
 */
void ProjectChosenCoordinates(Study& study, int xColumn, int yColumn, MapFrame& frame);

/** What the panel says of the systems: the one in force, else the table's; "" when neither is known. */
std::string CrsCaption(const Study& study);

/**
 * Makes the file's lines the study's base map, in the system in force;
 * throws UserError for a file that cannot serve, and then keeps the base
 * map the study had.
 */
void ChooseBaseMap(Study& study, const std::string& path);

/** Projects the base map again when the system in force is no longer the one it was drawn in. */
void FitBaseMapToStudy(Study& study);

/**
 * Throws UserError, saying why, when the study's base map lies wholly off
 * the frame's map, for instance longitudes and latitudes over a table of
 * planar X and Y of no known system, which are taken as they are.
 */
void CheckBaseMapMeetsMap(const Study& study, const MapFrame& frame);

/** The influence layer of the map from the cells it painted: Reilly's areas, Huff's or the potential. */
MapAreas AreasOf(const DrawnMap& map);

/** "Exporter en couches SIG...": asks where, then writes the map's units with its hierarchy and areas, in their system. */
void ExportGisLayersAs(const DrawnMap& map);

/** "Exporter le raster (GeoTIFF)...": asks where, then writes the map's raster in the system of its units. */
void ExportRasterAs(const DrawnMap& map);
