/*
 * Snapshots a study's dominants and levels with the counts that bound them.
 */
#include "model/DrawnHierarchy.h"

DrawnHierarchy HierarchyOf(const Study& study)
{
    return {study.UnitCount, study.ModelDone, study.MaxLevel,
            FirstUnits(study.Dominant, study.UnitCount), FirstUnits(study.Level, study.UnitCount)};
}
