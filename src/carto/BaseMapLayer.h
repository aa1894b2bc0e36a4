#pragma once

#include "carto/MapSurface.h"
#include "model/BaseMap.h"

struct MapFrame;

/** The base map's colour: its outlines, one pixel wide, no fill. */
inline constexpr QRgb BaseMapColor = qRgb(64, 64, 64);

/**
 * Draws the base map's lines from its points in the study's system (MapX,
 * MapY), clipped to the map; a point that cannot be placed breaks its line.
 */
void DrawBaseMap(const BaseMap& base, MapSurface& surface);

/**
 * Whether the base map's points in the study's system reach the part of
 * the world the frame's map shows; false when none is a number. Lines run
 * within their points' extent: a base map whose extent misses the map's
 * draws nothing on it.
 */
bool BaseMapMeetsMap(const BaseMap& base, const MapFrame& frame);
