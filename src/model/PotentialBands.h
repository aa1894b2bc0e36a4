#pragma once

#include "model/Isobands.h"
#include "model/Potential.h"

#include <vector>

/**
 * The potential's bands on its grid: the isobands of the raster's values
 * between its class bounds, each value first held within its cell's exact
 * class (a fast value may lie across a bound from its literal one), so that
 * every sample point lies in the band of its class. None without bounds.
 */
std::vector<Isoband> PotentialBands(const CellGrid& grid, const PotentialRaster& raster);
