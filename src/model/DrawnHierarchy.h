#pragma once

#include "model/Study.h"

/**
 * The hierarchy of centres a map was drawn with, as its links and levels
 * show it: each unit's dominant and level, units 1..UnitCount. A unit is a
 * pole when it is its own dominant, as the model makes it.
 */
struct DrawnHierarchy {
    int UnitCount = 0;
    bool ModelDone = false;
    int MaxLevel = 0;
    UnitArray<int> Dominant;
    UnitArray<int> Level;
};

/** The study's hierarchy as it stands, its dominants and levels copied. */
DrawnHierarchy HierarchyOf(const Study& study);
