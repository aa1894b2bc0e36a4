#pragma once

#include "model/Study.h"

/**
 * e^(exponent * ln base) in extended precision for base > 0; +0 for base <= 0.
 * A power beyond the extended range raises the overflow.
 */
long double PosPower(double exponent, double base);

/**
 * The distance between two points, formed in extended precision and rounded
 * once to a double; a distance beyond the double range overflows.
 */
double Dist(double x1, double y1, double x2, double y2);

/**
 * Reilly's attraction mass / PosPower(friction, distance), in extended
 * precision; raises the floating-point errors of the division.
 */
long double Attraction(double mass, double friction, double distance);

/**
 * Attaches every unit 1..UnitCount to the heavier unit that attracts it most
 * when that attraction exceeds minAttraction, then marks the poles and
 * raises the levels pass by pass. On a floating-point error it stops at the
 * failing unit: Dominant holds the new values of the units below it, the
 * other outputs keep their previous values.
 */
void BuildHierarchy(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, double Friction, double MinAttraction,
                    UnitArray<int>& Dominant, UnitArray<int>& Level, UnitArray<bool>& IsPole,
                    int& MaxLevel);

/** The same under any interaction function (the power law's is the overload above). */
void BuildHierarchy(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                    const UnitArray<double>& Mass, const Interaction& interaction,
                    double MinAttraction, UnitArray<int>& Dominant, UnitArray<int>& Level,
                    UnitArray<bool>& IsPole, int& MaxLevel);

/**
 * The steps of BuildHierarchy after the attachment: from Dominant, marks the
 * poles of units 1..UnitCount and raises their levels pass by pass.
 */
void RaiseLevels(const UnitArray<int>& Dominant, UnitArray<int>& Level, UnitArray<bool>& IsPole,
                 int& MaxLevel);

/** The same over units 1..unitCount of arrays that need not be the study's. */
void RaiseLevelsUpTo(int unitCount, const UnitArray<int>& Dominant, UnitArray<int>& Level,
                     UnitArray<bool>& IsPole, int& MaxLevel);
