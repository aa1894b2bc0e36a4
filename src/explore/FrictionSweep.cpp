/*
 * Computes how the hierarchy of centres changes with friction, working on a HierarchyInput copied
 * from the study. SweptFrictions supplies the frictions and SweepFrictions runs SummarizeHierarchy
 * on each, stopping early on request. The input holds no friction of its own: InteractionAt joins
 * one to the other parameters for each computation.
 */
#include "explore/FrictionSweep.h"

#include "model/Attachment.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>

HierarchyInput CopyHierarchyInput(const Study& study)
{
    HierarchyInput input;
    input.UnitCount = study.UnitCount;
    input.XCoord = study.XCoord;
    input.YCoord = study.YCoord;
    input.Mass = study.Mass;
    input.MinAttraction = study.MinAttraction;
    input.Decay = study.Decay;
    input.Span = study.Span;
    input.Beta = study.Beta;
    return input;
}

Interaction InteractionAt(const HierarchyInput& input, double friction)
{
    return Interaction{input.Decay, friction, input.Span, input.Beta};
}

bool SameUnits(const HierarchyInput& a, const HierarchyInput& b)
{
    const int n = a.UnitCount;
    const auto same = [n](const UnitArray<double>& x, const UnitArray<double>& y) {
        return std::equal(x.Data(), x.Data() + n, y.Data());
    };
    // The counts are compared first, so that the arrays are read only when both hold n units.
    // Values must match exactly, with no tolerance.
    return n == b.UnitCount && same(a.XCoord, b.XCoord) && same(a.YCoord, b.YCoord) &&
           same(a.Mass, b.Mass) && a.Decay == b.Decay && a.Span == b.Span && a.Beta == b.Beta;
}

double LargestAttraction(const HierarchyInput& input, double friction)
{
    const int count = input.UnitCount;
    const Interaction interaction = InteractionAt(input, friction);
    UnitArray<int> dominant(count);
    // A minimum of 0.0 keeps the input's own MinAttraction from cutting off the attractions being
    // measured.
    AttachUnitsUnderUpTo(count, input.XCoord, input.YCoord, input.Mass, interaction, 0.0, dominant);
    long double largest = 0.0L;
    for (int unit = 1; unit <= count; ++unit) {
        const int d = dominant[unit];
        // A unit that is its own dominant has no attraction to count; if all are, the result stays
        // 0.
        if (d != unit)
            largest = std::max(largest,
                               interaction.Attraction(input.Mass[d],
                                                      Dist(input.XCoord[unit], input.YCoord[unit],
                                                           input.XCoord[d], input.YCoord[d])));
    }
    // Rounded up, so that as a minimum attraction it leaves every unit on itself.
    const double rounded = CheckedToDouble(largest);
    // The conversion may land just below the long double value; only then is the next double up
    // taken.
    return rounded < largest ? std::nextafter(rounded, HUGE_VAL) : rounded;
}

HierarchySummary SummarizeHierarchy(const HierarchyInput& input, double friction)
{
    const int count = input.UnitCount;
    UnitArray<int> dominant(count), level(count);
    UnitArray<bool> isPole(count);
    HierarchySummary summary;
    summary.Friction = friction;
    AttachUnitsUnderUpTo(count, input.XCoord, input.YCoord, input.Mass,
                         InteractionAt(input, friction), input.MinAttraction, dominant);
    // The levels and pole flags are derived from dominant, so the attachment above must come
    // first.
    RaiseLevelsUpTo(count, dominant, level, isPole, summary.MaxLevel);
    summary.Poles = static_cast<int>(std::count(isPole.Data(), isPole.Data() + count, true));
    return summary;
}

std::vector<double> SweptFrictions(int count)
{
    std::vector<double> frictions(count);
    // Each value is computed from k rather than added up, so rounding does not accumulate. A count
    // of 3 gives 0.1, 2.545 and 4.99; a count of 1 would divide by zero.
    for (int k = 0; k < count; ++k)
        frictions[k] = SmallestFriction + (LargestFriction - SmallestFriction) * k / (count - 1);
    return frictions;
}

std::vector<std::optional<HierarchySummary>> SweepFrictions(const HierarchyInput& input,
                                                            const std::vector<double>& frictions,
                                                            const std::atomic<bool>& stop)
{
    std::vector<std::optional<HierarchySummary>> summaries;
    summaries.reserve(frictions.size());
    for (double friction : frictions) {
        // Tested between frictions only, so one already under way is finished, and the result may
        // be shorter than frictions.
        if (stop)
            break;
        try {
            summaries.push_back(SummarizeHierarchy(input, friction));
        } catch (const UserError&) {
            // The empty entry keeps summaries[k] matched with frictions[k]. Errors of other types
            // leave the sweep.
            summaries.push_back(std::nullopt);
        }
    }
    return summaries;
}
