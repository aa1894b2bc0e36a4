// The local expansions of groups under the exponential and Pareto
// functions: a group's expansion about a tile's centre against the literal
// sum of its units at points of the tile, within the remainder bound and
// the roundings' bound, the remainder coming within a small factor of its
// bound at the worst points (units and points on the line of the centres).

#include "model/DecayField.h"
#include "model/DecayKeys.h"
#include "model/FastPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <vector>

namespace {

struct Case {
    Interaction f;
    double distance, radius, h;  // D, the group's radius B, the tile's radius
    double tightness;            // the least ratio of the worst error to the remainder bound
};

/**
 * The largest ratio of the expansion's error to its remainder bound at
 * points of the tile, and checks the error is within the bound: with
 * lineOnly, two units of masses 3 and 1 and the points on a line through
 * the group's centre at this angle to the line of the centres; otherwise
 * two more units off it, and points all round.
 */
double WorstRatio(const Case& c, bool lineOnly, double direction = 0)
{
    const double cx = std::cos(direction), cy = std::sin(direction);
    HuffTerms terms{{}, {}, {}, {}, false, 1};
    terms.Add(-c.radius * cx, -c.radius * cy, 3, std::log2(3.0));
    terms.Add(3 * c.radius * cx, 3 * c.radius * cy, 1, 0);
    if (!lineOnly) {
        terms.Add(0.5 * c.radius, 0.8 * c.radius, 1, 0);
        terms.Add(-0.5 * c.radius, -0.8 * c.radius, 1, 0);
    }
    const std::vector<double> ux = terms.X, uy = terms.Y, um = terms.Mass;
    const UnitTree tree(std::move(terms), 16);
    const Expansions e = ExpandNodes(tree, 2.0);
    const DecayExpansion expansion(c.f);
    const double tx = e.X[0] - c.distance, ty = e.Y[0];  // the tile towards -x
    const double d = c.distance, rho = (c.h + e.Radius[0]) * (1 + 0x1p-40);
    const DecayExpansion::Series series = expansion.SeriesAt(d, rho);
    const double value = static_cast<double>(e.Mass[0] * c.f.Decay(d));
    double re[ExpansionTermCount]{}, im[ExpansionTermCount]{};
    DecayExpansion::Translate(e, {{0, value, rho, series}}, tx, ty, c.h, re, im);
    const double remainder = e.Mass[0] * std::exp2(expansion.Log2Remainder(d, rho));
    const double rounding = value * series.Magnitude * expansion.RoundingError(d, rho, c.h, DoubleRoundoff);
    double worst = 0;
    for (int k = 0; k < 64; ++k) {
        const double angle = lineOnly ? direction + (k % 2) * M_PI : 2 * M_PI * k / 64;
        const double vx = c.h * std::cos(angle), vy = c.h * std::sin(angle);
        long double literal = 0;
        for (std::size_t j = 0; j < ux.size(); ++j)
            literal += um[j] * c.f.Decay(static_cast<double>(std::hypot(tx + vx - ux[j], ty + vy - uy[j])));
        const double fast = EvaluateExpansion(re, im, vx / c.h, vy / c.h, (vx * vx + vy * vy) / (c.h * c.h));
        const double error = static_cast<double>(std::fabs(fast - literal));
        EXPECT_LE(error, remainder + rounding) << "at angle " << angle;
        worst = std::max(worst, (error - rounding) / remainder);
    }
    return worst;
}

TEST(DecayField, GroupsWithinTheirBoundAndNearIt)
{
    const auto f = [](DecayKind kind, double span, double beta) { return Interaction{kind, 2.0, span, beta}; };
    // Near the limits of each function: the Gaussian within and beside the
    // tile, the others at a few times rho. The remainders come within a
    // factor 30 to 1700 of their bounds (1e8 for the exponential of beta 3,
    // whose phi grows off the real axis), so that bounds made that much
    // tighter fail.
    const Case cases[] = {
        {f(DecayKind::Exponential, 40, 2), 0, 3, 10, 1e-2},
        {f(DecayKind::Exponential, 40, 2), 30, 5, 10, 1e-2},
        {f(DecayKind::Exponential, 40, 2), 120, 10, 10, 1e-3},
        {f(DecayKind::Exponential, 10, 2), 20, 2, 4, 2e-3},
        {f(DecayKind::Exponential, 40, 1), 80, 4, 10, 1e-3},
        {f(DecayKind::Exponential, 40, 0.5), 80, 4, 10, 1e-3},
        {f(DecayKind::Exponential, 40, 3), 70, 4, 10, 1e-9},
        {f(DecayKind::Pareto, 20, 3), 60, 3, 10, 1e-3},
        {f(DecayKind::Pareto, 20, 1), 50, 2, 8, 1e-3},
        {f(DecayKind::Pareto, 500, 0.5), 100, 10, 10, 3e-4},
    };
    for (const Case& c : cases) {
        std::ostringstream name;
        name << (c.f.Kind == DecayKind::Pareto ? "Pareto" : "exponential") << " span " << c.f.Span
             << " beta " << c.f.Beta << " at " << c.distance;
        SCOPED_TRACE(name.str());
        WorstRatio(c, false);
        const double ratio = std::max(WorstRatio(c, true), WorstRatio(c, true, M_PI / 2));
        RecordProperty(name.str(), std::to_string(ratio));
        EXPECT_GE(ratio, c.tightness) << "the bound is far above the remainder";
    }
}

}  // namespace
