#pragma once

#include "model/InfluenceRaster.h"
#include "model/Potential.h"

#include <vector>

/** The cells a map's influence layer painted, column by column: one of the three is filled, the others empty. */
struct AreaCells {
    std::vector<int> Reilly;      // the best unit of each cell; 0 unpainted
    std::vector<HuffClass> Huff;  // the class 1..4 of each cell; 0 unpainted
    PotentialRaster Potential;    // the potential's values, bounds and classes
};
