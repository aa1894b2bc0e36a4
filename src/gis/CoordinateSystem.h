#pragma once

#include "model/BaseMap.h"

#include <span>
#include <string>
#include <vector>

// Coordinate systems are held as WKT texts, so that the study and the
// windows keep them without GDAL; the empty text stands for planar
// coordinates of no known system (metres or any planar unit), which are
// taken as they are.

/** What the user types for longitudes and latitudes in degrees, besides EPSG:4326. */
inline constexpr const char* LonLatText = "lonlat";

/**
 * The WKT of a system the user typed: "lonlat", a code such as EPSG:2154,
 * or any definition GDAL accepts (PROJ string, WKT). Throws UserError for
 * one GDAL does not know.
 */
std::string CrsFromText(const std::string& text);

/** The system's name, for the panel and the messages ("" for none). */
std::string CrsName(const std::string& wkt);

/** True when the system gives longitudes and latitudes rather than planar coordinates. */
bool IsGeographic(const std::string& wkt);

/** The system as one-line WKT (WKT2), as the dump gives it; "" for none. */
std::string CrsWktForDump(const std::string& wkt);

/**
 * Throws UserError when a point lies outside the system's valid range: not
 * a finite number, a longitude beyond 180 degrees or a latitude beyond 90,
 * or a planar point that does not project back to one. The message names
 * point i as unit i + 1.
 */
void CheckInValidRange(const std::string& wkt, std::span<const double> x, std::span<const double> y);

/** Planar coordinates for the computations and the system they are in. */
struct ProjectedPoints {
    std::vector<double> X;
    std::vector<double> Y;
    std::string Wkt;  // the system in force
};

/**
 * The points of the study's system `sourceWkt` in the planar system the
 * computations use: `targetText` when the user chose one, otherwise for
 * longitudes and latitudes an azimuthal equidistant projection centred on
 * the points' extent (on the shortest arc of longitudes that holds them
 * where the extent's middle falls off the data, as across the
 * antimeridian), which keeps distances near-true over the data, and
 * for planar coordinates the points as they are. Throws UserError for an
 * unknown or non-planar target, a target without a source system, and
 * points outside a system's valid range.
 */
ProjectedPoints ProjectForComputation(const std::string& sourceWkt, const std::string& targetText,
                                      std::span<const double> x, std::span<const double> y);

/**
 * Puts the base map's points into MapX and MapY in the system `targetWkt`:
 * projected when both it and the base map have a system, as they are
 * otherwise. A point that cannot be projected becomes not a number. Throws
 * UserError when GDAL has no transformation between the two systems.
 */
void ProjectBaseMap(BaseMap& base, const std::string& targetWkt);
