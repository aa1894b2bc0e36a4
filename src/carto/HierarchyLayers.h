#pragma once

#include "carto/MapSurface.h"
#include "model/Study.h"

#include <memory>

/** The unit step e of the level symbols: the highest level about largestDiameter across. */
double LevelStep(int largestDiameter, int maxLevel);
/** Half the side of the symbol of a level, (3 L + 2) steps. */
int LevelHalfSide(int level, double step);

/** Poles, relays and elementary units by shape, fill and outline, with a two-block legend. */
void DrawLevels(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<int>& Level, const UnitArray<bool>& IsPole,
                std::unique_ptr<MapSurface>& Surface);

/** A blue line from each dominated unit to its dominant, as wide as its level, with a legend. */
void DrawLinks(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
               const UnitArray<int>& Dominant, const UnitArray<int>& Level,
               std::unique_ptr<MapSurface>& Surface);
