#pragma once

#include "carto/MapSurface.h"
#include "model/BaseMap.h"

/** The base map's colour: its outlines, one pixel wide, no fill. */
inline constexpr QRgb BaseMapColor = qRgb(64, 64, 64);

/**
 * Draws the base map's lines from its points in the study's system (MapX,
 * MapY), clipped to the map; a point that cannot be placed breaks its line.
 */
void DrawBaseMap(const BaseMap& base, MapSurface& surface);
