#pragma once

#include "model/Study.h"

#include <span>

// The attachment step of the hierarchy: for each unit i in increasing
// number, the heavier unit j (Mass[j] > Mass[i]) of greatest attraction on
// i, the lowest number winning ties, kept when the attraction exceeds
// minAttraction; otherwise the unit stays on itself. Units 1..UnitCount.
// On a floating-point error both stop at the failing unit with Dominant of
// the units below it written and the rest untouched.

/** The literal attachment of unit i among units 1..unitCount: the loop that defines it. */
int LiteralDominantUnder(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, const Interaction& interaction,
                    double MinAttraction, int unitCount);
/** The same under the power law of the given friction. */
int LiteralDominant(int i, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    int unitCount);

/**
 * The same loop over the given units only, in increasing number: the
 * literal attachment of unit i when every unit left out is known to attract
 * it strictly less than one of them, and to raise no error.
 */
int LiteralDominantAmong(int i, std::span<const int> candidates, const UnitArray<double>& XCoord,
                         const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                         double Friction, double MinAttraction);
/** The same under any interaction function. */
int LiteralDominantAmong(int i, std::span<const int> candidates, const UnitArray<double>& XCoord,
                         const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                         const Interaction& interaction, double MinAttraction);

/** The literal computation, unit by unit in extended precision: the definition. */
void AttachUnitsReferenceUnder(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, const Interaction& interaction,
                          double MinAttraction, UnitArray<int>& Dominant);
/** The same under the power law of the given friction. */
void AttachUnitsReference(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                          const UnitArray<double>& Mass, double Friction, double MinAttraction,
                          UnitArray<int>& Dominant);

/**
 * The computation the program uses: the same Dominant and the same errors,
 * faster. The power law takes the fast paths of the friction's overload;
 * the other functions the same k-d tree on their own keys
 * (AttachUnitsByTreeUnder), or where its bounds do not hold the literal
 * loop, pruned by masses and on all cores.
 */
void AttachUnitsUnder(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, const Interaction& interaction,
                 double MinAttraction, UnitArray<int>& Dominant);
/**
 * The attachment of units 1..unitCount under an exponential or Pareto
 * function by the fast attachment's k-d tree, on DecayKeys: the literal
 * Dominant. False, with Dominant untouched, where the keys' bounds do not
 * hold for the study (values out of range, no positive mass).
 */
bool AttachUnitsByTreeUnder(int unitCount, const UnitArray<double>& XCoord,
                            const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                            const Interaction& interaction, double MinAttraction,
                            UnitArray<int>& Dominant);
/** The power law's fast attachment. */
void AttachUnits(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, double Friction, double MinAttraction,
                 UnitArray<int>& Dominant);

// The same over units 1..unitCount of arrays that need not be the study's,
// for computations on a copy away from the window's thread.
void AttachUnitsReferenceUpTo(int unitCount, const UnitArray<double>& XCoord,
                              const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                              double Friction, double MinAttraction, UnitArray<int>& Dominant);
void AttachUnitsUpTo(int unitCount, const UnitArray<double>& XCoord,
                     const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                     double Friction, double MinAttraction, UnitArray<int>& Dominant);
void AttachUnitsUnderUpTo(int unitCount, const UnitArray<double>& XCoord,
                          const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                          const Interaction& interaction, double MinAttraction,
                          UnitArray<int>& Dominant);
