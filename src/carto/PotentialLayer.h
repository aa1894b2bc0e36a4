#pragma once

#include "carto/MapSurface.h"
#include "model/InfluenceRaster.h"
#include "model/Isobands.h"
#include "model/Potential.h"
#include "model/Study.h"

#include <memory>
#include <string>
#include <vector>

/** The colour of class k of n (1..n), from pale to dark in one hue. */
QRgb PotentialColor(int potentialClass, int classCount);

/** A class bound as the legend writes it: three significant digits, the user's decimal separator. */
std::string BoundText(double value);

/** A band's rings in the pixels of the map: lattice point (i, j) is the sample point of cell (i + 1, j + 1). */
std::vector<QPolygonF> BandRingsInPixels(const CellGrid& grid, const Isoband& band);

/**
 * Replaces the surface by the potential's bands on the grid, the first class
 * palest, clipped to the map, with the legend of the classes' bounds: the
 * highest class on top, each bound beside the line between two swatches.
 */
void DrawPotentialBands(const CellGrid& grid, const std::vector<Isoband>& bands,
                        std::unique_ptr<MapSurface>& Surface);

/**
 * Replaces the surface by Stewart's potential of the units under the
 * interaction function, in the chosen classes, and returns the cells drawn.
 */
PotentialRaster DrawPotential(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                   const UnitArray<double>& Mass, const Interaction& interaction,
                   const ClassChoice& classes, int AreaPixels, std::unique_ptr<MapSurface>& Surface);
