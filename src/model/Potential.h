#pragma once

// Stewart's potential: at each cell of the influence rasters' grid, the sum
// of the attractions of all the units, and its values in classes.

#include "model/InfluenceRaster.h"
#include "model/Interaction.h"

#include <cstdint>
#include <functional>
#include <vector>

/**
 * The potential at (x, y), literally: the attractions of units 1..Count as
 * UnitAttraction computes them (each rounded to a double; 1e16 for a unit
 * exactly on the point under the power law), summed in the units' order in
 * doubles. Raises the attractions' errors, and the overflow when the sum
 * leaves the double range.
 */
double PotentialAt(const AttractingUnits& units, const Interaction& interaction, double x,
                   double y);

/** How the classes' bounds are chosen from the values. */
enum class ClassMethod {
    EqualIntervals,  // N classes of equal width from the lowest value to the highest
    Quantiles,       // N classes of (about) as many values each
    UserBreaks,      // the classes between the user's breaks
};

inline constexpr int DefaultClassCount = 8;
/** Classes are numbered 1..N in a byte, 0 meaning no class. */
inline constexpr int MaxClassCount = 255;

/** The choice of classes: the method, N for the first two, the breaks for the third. */
struct ClassChoice {
    ClassMethod Method = ClassMethod::EqualIntervals;
    int Count = DefaultClassCount;
    std::vector<double> UserBreaks;  // B1 < B2 < ... < Bk, finite: k + 1 classes
};

/**
 * The N + 1 bounds b0 <= b1 <= ... <= bN of N classes over the finite
 * values (the others are left out); class i holds the values v with
 * b(i-1) < v <= bi, class 1 also b0. b0 is the lowest value, bN the
 * highest. Equal intervals: bi = b0 + (bN - b0) i / N, bN exactly the
 * highest. Quantiles: bi is the value of rank ceil(i n / N) among the n
 * values in increasing order (1-based), so that a break is always one of
 * the values and class i holds the ranks up to ceil(i n / N); equal values
 * can make equal bounds and empty classes. User's breaks: b1..bk are the
 * breaks, b0 the lower of the lowest value and B1, bN the higher of the
 * highest value and Bk. Empty when no value is finite. Raises a UserError
 * for N outside 1..MaxClassCount or breaks that are not finite and
 * increasing.
 */
std::vector<double> ClassBounds(const std::vector<double>& values, const ClassChoice& choice);

/**
 * ClassBounds over count values known by rank: valueOfRank(r) is the value
 * of rank r (1-based, in increasing order), asked only for the ranks the
 * bounds need.
 */
std::vector<double> ClassBoundsByRank(std::int64_t count, const ClassChoice& choice,
                                      const std::function<double(std::int64_t)>& valueOfRank);

/** A class 1..N, or 0 for none. */
using PotentialClass = std::uint8_t;

/**
 * The class of a value between these bounds (ClassBounds): the first i in
 * 1..N with value <= bi, so that a value on a bound falls to the lower
 * class; a finite value below b0 falls to class 1, one above bN (such as a
 * cell on a unit, 1e16, left out of the bounds) to class N. 0 for a value
 * that is not finite (NaN, +-inf), or when there are no bounds.
 */
PotentialClass ClassOfValue(double value, const std::vector<double>& bounds);

/** Each value's class (ClassOfValue). */
std::vector<PotentialClass> ClassesOfValues(const std::vector<double>& values,
                                            const std::vector<double>& bounds);

/** Stewart's potential on a grid, as a map draws it. */
struct PotentialRaster {
    /** Per cell, column by column as CellGrid orders them. */
    std::vector<double> Values;
    /**
     * Each value v lies within RelativeBound * |l| of the literal one l
     * (PotentialAt); 0 when the values are the literal ones.
     */
    double RelativeBound = 0;
    /**
     * The class bounds (ClassBounds) of the literal values, the cells whose
     * sample point lies exactly on a unit under the power law left out:
     * their 1e16 would stretch the classes over no cell.
     */
    std::vector<double> Bounds;
    /** Per cell, the class of its literal value between those bounds. */
    std::vector<PotentialClass> Classes;
};

/** The literal potential of every cell, on all cores, with its classes. */
PotentialRaster PotentialCellsReference(const CellGrid& grid, const AttractingUnits& units,
                                        const Interaction& interaction, const ClassChoice& choice);

/**
 * The potential as the program computes it: values within RelativeBound
 * (at most 2^-12) of the literal ones; bounds and classes identical to the
 * literal computation's, and the same errors. With no negative mass: under
 * the power law, a tree of the units with multipole expansions of its far
 * groups; under the exponential and Pareto functions, a tree of the units
 * whose far nodes count by their bounds over a tile, their mass at their
 * centre or their local expansions about it (DecayField.h), the near units
 * by their fast terms (PotentialFast.cpp); and the literal computation
 * only where a bound or a class needs it. Otherwise the literal computation
 * on all cores.
 */
PotentialRaster PotentialCells(const CellGrid& grid, const AttractingUnits& units,
                               const Interaction& interaction, const ClassChoice& choice);
