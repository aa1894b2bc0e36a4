/*
 * Finds the dominant of each unit: the heavier unit that attracts it most, if that attraction
 * exceeds MinAttraction, or else the unit itself. The literal loop tries every candidate and
 * defines the result. AttachUnitsUnderUpTo chooses a faster way: power laws go to AttachUnitsUpTo,
 * other functions first to AttachUnitsByTreeUnder and, if that returns false, to DecayDominant
 * over units sorted by mass. Units are numbered from 1, and the answers go into the caller's
 * Dominant array.
 */
#include "model/Attachment.h"

#include "model/FastPaths.h"
#include "model/util_vorla.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

/** The literal loop of unit i over units unitAt(0) .. unitAt(count - 1), in that order. */
template <typename UnitAt>
int LiteralDominantOver(int i, int count, UnitAt unitAt, const UnitArray<double>& XCoord,
                        const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                        const Interaction& interaction, double MinAttraction)
{
    int best = i;
    long double bestAttraction = 0.0L;
    for (int k = 0; k < count; ++k) {
        const int j = unitAt(k);
        // Strictly heavier, so links from unit to dominant always climb in mass and can never form
        // a loop; a unit never competes with itself either.
        if (Mass[j] > Mass[i]) {
            const long double attraction = interaction.Attraction(
                Mass[j], Dist(XCoord[i], YCoord[i], XCoord[j], YCoord[j]));
            // The strict comparison keeps the first of equal attractions: with 5, 7 and 7 from
            // units 2, 4 and 9, unit 4 stays. An attraction of 0 never wins.
            if (attraction > bestAttraction) {
                best = j;
                bestAttraction = attraction;
            }
        }
    }
    // The threshold must be exceeded: a best attraction of 7 with MinAttraction 7 leaves the unit
    // its own dominant.
    return bestAttraction > MinAttraction ? best : i;
}

/**
 * The literal attachment of unit i under an exponential or Pareto function,
 * over the units in decreasing mass (byMass, equal masses in increasing
 * number). Since f <= 1, no unit attracts more than its mass: the loop
 * stops at the first unit too light to beat the best attraction so far or
 * the threshold, or not heavier than unit i.
 */
int DecayDominant(int i, const std::vector<int>& byMass, const UnitArray<double>& XCoord,
                  const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                  const Interaction& interaction, double MinAttraction)
{
    int best = i;
    long double bestAttraction = 0.0L;
    for (const int j : byMass) {
        // Masses only decrease from here on, so one failure ends the scan. With a best attraction
        // of 50, a unit of mass 50 is still tried, since it could tie and have a lower number,
        // while one of mass 49 stops the loop. A mass equal to MinAttraction stops it too, because
        // the threshold must be exceeded.
        if (!(Mass[j] > Mass[i]) || Mass[j] < bestAttraction || Mass[j] <= MinAttraction)
            break;
        const long double attraction =
            interaction.Attraction(Mass[j], Dist(XCoord[i], YCoord[i], XCoord[j], YCoord[j]));
        // The literal loop keeps the lowest number among equal attractions.
        if (attraction > bestAttraction || (attraction == bestAttraction && best != i && j < best)) {
            // The scan goes by mass, so a tie can meet the higher number first: unit 9 and then
            // unit 4 at the same attraction ends with 4. While best is still i, an attraction of 0
            // equals the starting value and must not select j, as in the literal loop.
            best = j;
            bestAttraction = attraction;
        }
    }
    return bestAttraction > MinAttraction ? best : i;
}

}  // namespace

int LiteralDominantUnder(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, const Interaction& interaction,
                    double MinAttraction, int unitCount)
{
    // Positions count from 0 and units from 1; going up by number gives ties to the lowest.
    return LiteralDominantOver(
        i, unitCount, [](int k) { return k + 1; }, XCoord, YCoord, Mass, interaction,
        MinAttraction);
}

int LiteralDominant(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    int unitCount)
{
    return LiteralDominantUnder(i, XCoord, YCoord, Mass, PowerLaw(Friction), MinAttraction, unitCount);
}

int LiteralDominantAmong(int i, std::span<const int> candidates, const UnitArray<double>& XCoord,
                         const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                         double Friction, double MinAttraction)
{
    return LiteralDominantAmong(i, candidates, XCoord, YCoord, Mass, PowerLaw(Friction), MinAttraction);
}

int LiteralDominantAmong(int i, std::span<const int> candidates, const UnitArray<double>& XCoord,
                         const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                         const Interaction& interaction, double MinAttraction)
{
    // Candidates are tried in the order given, so a tie goes to the first one listed. They must be
    // in increasing number to settle ties as the loop over all units does.
    return LiteralDominantOver(
        i, static_cast<int>(candidates.size()), [&](int k) { return candidates[k]; }, XCoord,
        YCoord, Mass, interaction, MinAttraction);
}

void AttachUnitsReferenceUnder(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, const Interaction& interaction,
                          double MinAttraction, UnitArray<int>& Dominant)
{
    // The count comes from the current study, not from the arrays, which must reach that far.
    const int unitCount = TheStudy().UnitCount;
    for (int i = 1; i <= unitCount; ++i)
        Dominant[i] =
            LiteralDominantUnder(i, XCoord, YCoord, Mass, interaction, MinAttraction, unitCount);
}

void AttachUnitsReference(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, double Friction, double MinAttraction,
                          UnitArray<int>& Dominant)
{
    AttachUnitsReferenceUpTo(TheStudy().UnitCount, XCoord, YCoord, Mass, Friction, MinAttraction,
                             Dominant);
}

void AttachUnitsReferenceUpTo(int unitCount, const UnitArray<double>& XCoord,
                              const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                              double Friction, double MinAttraction, UnitArray<int>& Dominant)
{
    for (int i = 1; i <= unitCount; ++i)
        Dominant[i] = LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
}

void AttachUnitsUnder(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, const Interaction& interaction,
                 double MinAttraction, UnitArray<int>& Dominant)
{
    AttachUnitsUnderUpTo(TheStudy().UnitCount, XCoord, YCoord, Mass, interaction, MinAttraction,
                         Dominant);
}

void AttachUnitsUnderUpTo(int unitCount, const UnitArray<double>& XCoord,
                          const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                          const Interaction& interaction, double MinAttraction,
                          UnitArray<int>& Dominant)
{
    if (interaction.IsPower()) {
        AttachUnitsUpTo(unitCount, XCoord, YCoord, Mass, interaction.Friction, MinAttraction,
                        Dominant);
        return;
    }
    // A false result leaves the work to the scan below, which writes every entry from 1 to
    // unitCount.
    if (AttachUnitsByTreeUnder(unitCount, XCoord, YCoord, Mass, interaction, MinAttraction, Dominant))
        return;
    // These functions raise no error, so the units can be decided in any order.
    std::vector<int> byMass(static_cast<std::size_t>(unitCount));
    std::iota(byMass.begin(), byMass.end(), 1);
    // Stability keeps equal masses in increasing number, the order DecayDominant expects.
    std::stable_sort(byMass.begin(), byMass.end(),
                     [&](int a, int b) { return Mass[a] > Mass[b]; });
    constexpr int Chunk = 256;
    // The division rounds up: 600 units make 3 chunks, 1 to 256, 257 to 512 and 513 to 600, and no
    // units make none. Each chunk writes only its own entries of Dominant and only reads byMass
    // and the input arrays, so the chunks need no lock.
    ParallelFor((unitCount + Chunk - 1) / Chunk, 400.0 * Chunk * unitCount / 2, [&](int chunk) {
        const int last = std::min(unitCount, (chunk + 1) * Chunk);
        for (int i = chunk * Chunk + 1; i <= last; ++i)
            Dominant[i] = DecayDominant(i, byMass, XCoord, YCoord, Mass, interaction, MinAttraction);
    });
}
