/*
 * Takes snapshots of a study's units and shares one among callers for as long as the study still
 * matches it. SharedUnitsOf tests the last snapshot with SameUnits and takes another through
 * UnitsOf only where they differ.
 */
#include "model/DrawnUnits.h"

#include <algorithm>
#include <cstring>

namespace {

/** The same bits: a NaN equals itself and 0 is not -0, as a copy would be. */
bool SameValues(const UnitArray<double>& drawn, const UnitArray<double>& study, int unitCount)
{
    return unitCount == 0 ||
           std::memcmp(drawn.Data(), study.Data(), sizeof(double) * unitCount) == 0;
}

}  // namespace

DrawnUnits UnitsOf(const Study& study)
{
    const int count = study.UnitCount;
    return {count,
            FirstUnits(study.Codes, count),
            FirstUnits(study.XCoord, count),
            FirstUnits(study.YCoord, count),
            FirstUnits(study.Mass, count),
            study.XChosen && study.YChosen,
            study.CodesChosen,
            study.MassChosen,
            study.CrsInForce,
            study.TableNumber};
}

bool SameUnits(const DrawnUnits& units, const Study& study)
{
    const int count = units.UnitCount;
    // The count is compared before the arrays, as it sets how far both sides are read.
    return count == study.UnitCount && units.TableNumber == study.TableNumber &&
           units.Placed == (study.XChosen && study.YChosen) &&
           units.CodesChosen == study.CodesChosen && units.MassChosen == study.MassChosen &&
           units.CrsInForce == study.CrsInForce && SameValues(units.XCoord, study.XCoord, count) &&
           SameValues(units.YCoord, study.YCoord, count) &&
           SameValues(units.Mass, study.Mass, count) &&
           std::equal(units.Codes.Data(), units.Codes.Data() + count, study.Codes.Data());
}

std::shared_ptr<const DrawnUnits> SharedUnitsOf(const Study& study)
{
    // The last units taken, for as long as a map holds them.
    static std::weak_ptr<const DrawnUnits> last;
    // Locking keeps the units alive through the comparison; an expired pointer gives null, which
    // forces a new snapshot.
    std::shared_ptr<const DrawnUnits> units = last.lock();
    if (!units || !SameUnits(*units, study)) {
        units = std::make_shared<const DrawnUnits>(UnitsOf(study));
        // A weak pointer does not prolong their life: the callers' shared pointers own the units.
        last = units;
    }
    return units;
}
