#pragma once

#include "model/Study.h"

#include <atomic>
#include <optional>
#include <vector>

/** The frictions the dock explores, as the panel accepts them: 0.1 to 4.99. */
constexpr double SmallestFriction = 0.1;
constexpr double LargestFriction = 4.99;

/** The hierarchy of one friction, in two figures. */
struct HierarchySummary {
    double Friction = 0.0;
    int Poles = 0;
    int MaxLevel = 0;
};

/**
 * A copy of what the hierarchy is computed from, so that it can be computed
 * away from the window's thread while the study changes.
 */
struct HierarchyInput {
    int UnitCount = 0;
    UnitArray<double> XCoord;
    UnitArray<double> YCoord;
    UnitArray<double> Mass;
    double MinAttraction = 0.0;
    // The interaction function but for its friction, which the dock explores.
    DecayKind Decay = DecayKind::Power;
    double Span = 0.0;
    double Beta = 0.0;
};

/** The input's interaction function at this friction, which only the power law reads. */
Interaction InteractionAt(const HierarchyInput& input, double friction);

HierarchyInput CopyHierarchyInput(const Study& study);

/** The same units, count, places and masses, under the same function (friction and minimum attraction aside). */
bool SameUnits(const HierarchyInput& a, const HierarchyInput& b);

/**
 * The largest attraction that a unit receives from the heavier unit that
 * attracts it most, under the input's function at this friction with no
 * minimum: the minimum attraction above which every unit is a pole. 0 when
 * no unit has a heavier one.
 */
double LargestAttraction(const HierarchyInput& input, double friction);

/** The hierarchy of the input at one friction, as BuildHierarchy computes it under its function; raises its errors. */
HierarchySummary SummarizeHierarchy(const HierarchyInput& input, double friction);

/** count frictions evenly spaced from SmallestFriction to LargestFriction (count >= 2). */
std::vector<double> SweptFrictions(int count);

/**
 * The summaries of every friction, in order; a friction whose hierarchy
 * raises an error has none. Gives up, returning what it has, once stop is set.
 */
std::vector<std::optional<HierarchySummary>> SweepFrictions(const HierarchyInput& input,
                                                            const std::vector<double>& frictions,
                                                            const std::atomic<bool>& stop);
