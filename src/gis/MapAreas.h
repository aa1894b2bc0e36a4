#pragma once

#include "model/AreaCells.h"
#include "model/InfluenceRaster.h"
#include "model/Isobands.h"
#include "model/Potential.h"
#include "model/Study.h"

#include <vector>

/** The influence layer of one map, as its cells: what the GIS exports write as polygons and raster. */
struct MapAreas {
    enum class Kind { None, Reilly, Huff, Potential };
    Kind Shown = Kind::None;
    CellGrid Grid;
    int MapWidth = 0;
    std::vector<int> Cells;     // column by column: Reilly's unit, Huff's class 1..4 or the potential's; 0 unpainted
    std::vector<float> Shares;  // Huff: the greatest attraction's share of their sum; 0 unpainted
    double FirstSampleX = 0.0;  // the sample point of cell (1, 1), where the raster's squares start
    double FirstSampleY = 0.0;
    std::vector<double> Potentials;  // Stewart's potential of each cell, as the map computes it
    std::vector<double> Bounds;      // its class bounds
    std::vector<Isoband> Bands;      // its bands, as the map draws them
};

/**
 * The cells of the map's influence layer, as the map paints them: Reilly's
 * best unit or Huff's class for units 1..UnitCount of the study, with the
 * given interaction function and minimum attraction, on the grid of the map;
 * or the potential and its bands in the given classes.
 */
MapAreas ComputeMapAreas(MapAreas::Kind shown, const Study& study, const CellGrid& grid, int mapWidth,
                         const Interaction& interaction, double minAttraction,
                         const ClassChoice& classes = {});
/** The same from the cells a map painted with those units and that interaction function: only Huff's shares are computed. */
MapAreas MapAreasOf(MapAreas::Kind shown, const AttractingUnits& units, const CellGrid& grid,
                    int mapWidth, const Interaction& interaction, const AreaCells& cells);
