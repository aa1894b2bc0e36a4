/*
 * Turns coordinates and masses into a hierarchy of units. BuildHierarchy first fills Dominant
 * through AttachUnitsUnder, then RaiseLevels derives poles and levels from Dominant alone, so the
 * attachment must come first. An error thrown on the way leaves the later steps unrun.
 */
#include "model/util_vorla.h"

#include "model/Attachment.h"
#include "platform/Errors.h"

#include <cmath>

long double PosPower(double exponent, double base)
{
    // Keeps the logarithm off zero and negative bases. In Attraction a distance of 0 thus becomes
    // a zero divisor, which CheckedDivide turns into an error.
    if (base <= 0.0)
        return 0.0L;
    const long double power = expl(exponent * logl(base));
    // A steep enough exponent takes the power beyond the extended range.
    if (std::isinf(power))
        RaiseOverflow();
    return power;
}

double Dist(double x1, double y1, double x2, double y2)
{
    // Widened before subtracting, so that the difference is not first rounded to a double.
    const long double dx = static_cast<long double>(x1) - x2;
    const long double dy = static_cast<long double>(y1) - y2;
    return CheckedToDouble(sqrtl(dx * dx + dy * dy));
}

long double Attraction(double mass, double friction, double distance)
{
    return CheckedDivide(mass, PosPower(friction, distance));
}

void BuildHierarchy(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    UnitArray<int>& Dominant, UnitArray<int>& Level, UnitArray<bool>& IsPole,
                    int& MaxLevel)
{
    BuildHierarchy(XCoord, YCoord, Mass, PowerLaw(Friction), MinAttraction, Dominant, Level,
                   IsPole, MaxLevel);
}

void BuildHierarchy(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, const Interaction& interaction,
                    double MinAttraction, UnitArray<int>& Dominant, UnitArray<int>& Level,
                    UnitArray<bool>& IsPole, int& MaxLevel)
{
    AttachUnitsUnder(XCoord, YCoord, Mass, interaction, MinAttraction, Dominant);
    RaiseLevels(Dominant, Level, IsPole, MaxLevel);
}

void RaiseLevels(const UnitArray<int>& Dominant, UnitArray<int>& Level, UnitArray<bool>& IsPole,
                 int& MaxLevel)
{
    RaiseLevelsUpTo(TheStudy().UnitCount, Dominant, Level, IsPole, MaxLevel);
}

void RaiseLevelsUpTo(int unitCount, const UnitArray<int>& Dominant, UnitArray<int>& Level,
                     UnitArray<bool>& IsPole, int& MaxLevel)
{
    for (int i = 1; i <= unitCount; ++i)
        IsPole[i] = Dominant[i] == i;
    for (int i = 1; i <= unitCount; ++i)
        Level[i] = 1;

    // Each pass lifts the dominant of every unit that reached the previous
    // level; it ends after a pass that lifted no unit other than poles.
    int pass = 1;
    bool finished;
    // With 1 under 2 under pole 3, pass 2 lifts unit 2 to level 2, then pass 3 lifts unit 3 to
    // level 3 and ends the loop, as only a pole was lifted. Dominants must lead to a pole: two
    // non-poles dominating each other would keep the loop running.
    do {
        finished = true;
        ++pass;
        for (int i = 1; i <= unitCount; ++i) {
            if (!IsPole[i] && Level[i] == pass - 1) {
                Level[Dominant[i]] = pass;
                if (!IsPole[Dominant[i]])
                    finished = false;
            }
        }
    } while (!finished);
    // At least 2, since the first pass counts even when it lifts nothing.
    MaxLevel = pass;
}
