#pragma once

#include "model/DrawnHierarchy.h"
#include "model/Study.h"

#include <algorithm>
#include <memory>
#include <string>

/**
 * The units a map was drawn from, as the study held them then: units
 * 1..UnitCount with their codes, places and masses, and the coordinate
 * system of the places. A table confirmed since, or another column chosen,
 * leaves them as they were.
 */
struct DrawnUnits {
    int UnitCount = 0;
    UnitArray<std::string> Codes;
    UnitArray<double> XCoord;
    UnitArray<double> YCoord;
    UnitArray<double> Mass;
    bool Placed = false;       // X and Y were both chosen
    bool CodesChosen = false;  // else the codes the exports give are the units' numbers
    bool MassChosen = false;   // else the masses they give are 1
    std::string CrsInForce;
    int TableNumber = 0;  // the study's then: unit i is row i of that table
};

/** The study's units as they stand, copied. */
DrawnUnits UnitsOf(const Study& study);

/** Whether the units are the study's as they stand. */
bool SameUnits(const DrawnUnits& units, const Study& study);

/**
 * The study's units as they stand, shared with the maps drawn from the same
 * units that are still open: a table of a million units is held once, not
 * once per map.
 */
std::shared_ptr<const DrawnUnits> SharedUnitsOf(const Study& study);

/** The units a map drew with its hierarchy: both are taken together, the smaller count bounds every loop all the same. */
inline int DrawnUnitCount(const DrawnUnits& units, const DrawnHierarchy& hierarchy)
{
    return std::min(units.UnitCount, hierarchy.UnitCount);
}
