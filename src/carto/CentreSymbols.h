#pragma once

#include "carto/MapSurface.h"
#include "model/Study.h"

#include <memory>

/** Proportional circles, Pmax drawn Pmaxs pixels across, with a legend of three sample circles. */
void DrawMasses(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<double>& Mass, std::unique_ptr<MapSurface>& Surface);

/** Each unit's code beside its symbol, sized by its value against SizeMax. */
void DrawCodes(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
               const UnitArray<double>& Sizes, double SizeMax, const UnitArray<std::string>& Codes,
               std::unique_ptr<MapSurface>& Surface);
