#pragma once

// What the tests of the fast paths share: a set of units, the run of
// an attachment that records the Dominant it leaves and the error it
// raises, and the run of a check at every vector level of the machine.

#include "model/FastPaths.h"
#include "model/Study.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

/** Units 1..Count and the threshold of their attachment. */
struct TestUnits {
    int Count = 0;
    UnitArray<double> X, Y, Mass;
    double MinAttraction = 0;

    void Add(double x, double y, double mass)
    {
        ++Count;
        for (UnitArray<double>* values : {&X, &Y, &Mass})
            values->Grow(Count);
        X[Count] = x;
        Y[Count] = y;
        Mass[Count] = mass;
    }
};

/** Runs check() at every vector level this machine runs, each made active in turn. */
inline void AtEveryLevel(const std::function<void()>& check)
{
    const SimdLevel active = ActiveSimdLevel();
    for (SimdLevel level : SimdLevels) {
        if (level > HighestSimdLevel())
            break;
        UseSimdLevel(level);
        SCOPED_TRACE(SimdLevelName(level));
        check();
    }
    UseSimdLevel(active);
}

/** Dominant after an attachment, and its error message if any. */
struct Attached {
    std::vector<int> Dominant;
    std::string Error;
    bool operator==(const Attached&) const = default;
};

inline void PrintTo(const Attached& attached, std::ostream* out)
{
    *out << "error \"" << attached.Error << "\", Dominant";
    for (int d : attached.Dominant)
        *out << ' ' << d;
}

/** Attaches the units in the study, whose Dominant starts as -i for every unit i and one more. */
template <typename Attach>
Attached RunAttachment(const TestUnits& units, double friction, Attach attach)
{
    ResetStudy();
    Study& study = TheStudy();
    // A recognisable previous state of one unit more, to see which entries an error leaves.
    SetUnitCount(study, units.Count + 1);
    study.UnitCount = units.Count;
    for (int i = 1; i <= units.Count + 1; ++i)
        study.Dominant[i] = -i;
    Attached result;
    try {
        attach(units.X, units.Y, units.Mass, friction, units.MinAttraction, study.Dominant);
    } catch (const UserError& error) {
        result.Error = error.what();
    }
    for (int i = 1; i <= units.Count + 1; ++i)
        result.Dominant.push_back(study.Dominant[i]);
    return result;
}

}  // namespace
