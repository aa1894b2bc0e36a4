#pragma once

#include "gis/MapAreas.h"
#include "model/DrawnHierarchy.h"
#include "model/DrawnUnits.h"

#include <string>

// The study's results as GIS files, in the study's coordinate system
// (crsWkt, "" for planar coordinates of no known system). GDAL makes each
// file in memory, and the program's one atomic write puts it in place, so
// that a failure leaves the target as it was.

/**
 * Writes the layers, by the extension of the path: .gpkg one GeoPackage
 * holding them all; .shp and .geojson, which hold one layer each, a folder
 * named after the file (without its extension) holding one file per layer.
 * GeoJSON holds WGS 84 longitudes and latitudes: its layers are projected to
 * them when the study has a system.
 * - unites: the points of the units the map drew, NUM, CODE, P, then
 *   DOMINANT (the dominant's code), NIVEAU and POLE when its hierarchy was
 *   computed;
 * - liens: then, a line from each attached unit to its dominant, CODE,
 *   DOMINANT and NIVEAU (the origin's level);
 * - aires_reilly: with Reilly's areas, one multipolygon per unit that wins
 *   cells (NUM, CODE), the exact union of its squares on the map;
 * - attraction_huff: with Huff's areas, one multipolygon per class (CLASSE
 *   1 for a share above 75 %, to 4; LIBELLE the legend's text);
 * - potentiel: with Stewart's potential, one multipolygon per class that
 *   the map paints (CLASSE from 1, the palest; BORNE_INF and BORNE_SUP its
 *   bounds), its bands as the map draws them over the sample points.
 * The places, codes and masses are those of the units the map was drawn
 * from, the dominants and levels those of the hierarchy it was drawn with,
 * as its links show them. Codes and masses are those the maps show: unit
 * numbers where no code column was chosen, 1 where no mass column was.
 * Throws UserError when X and Y were not both chosen, for an unknown
 * extension, and when a file cannot be written.
 */
void ExportGisLayers(const std::string& path, const DrawnUnits& units,
                     const DrawnHierarchy& hierarchy, const std::string& crsWkt,
                     const MapAreas& areas);

/**
 * Writes the map's raster as a one-band GeoTIFF, one pixel per cell,
 * georeferenced on the map frame: Reilly's unit number or Huff's share as
 * Float32, 0 (the no-data value) where the map is unpainted; or the
 * potential of every cell as Float64. Throws UserError when the map shows no
 * influence layer and when the file cannot be written.
 */
void ExportAreaRaster(const std::string& path, const MapAreas& areas, const std::string& crsWkt);
