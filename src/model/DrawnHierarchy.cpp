#include "model/DrawnHierarchy.h"

namespace {

UnitArray<int> UnitsOf(const UnitArray<int>& values, int unitCount)
{
    UnitArray<int> copy(unitCount);
    std::copy_n(values.Data(), unitCount, copy.Data());
    return copy;
}

}  // namespace

DrawnHierarchy HierarchyOf(const Study& study)
{
    return {study.UnitCount, study.ModelDone, study.MaxLevel,
            UnitsOf(study.Dominant, study.UnitCount), UnitsOf(study.Level, study.UnitCount)};
}
