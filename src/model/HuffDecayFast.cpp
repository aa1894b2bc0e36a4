#include "model/DecayKeys.h"
#include "model/FastPaths.h"
#include "model/FastRasterParts.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

// Huff's shares under an exponential or Pareto function by bounds on the
// literal attractions over a k-d tree of the units: f decreases, so the
// units of a node lying at distances within [Dmin, Dmax] of a set of points
// attract there within [M f(Dmax), M f(Dmin)], M their total mass, and the
// greatest of them within [M' f(Dmax), M' f(Dmin)], M' their greatest mass;
// where f is convex in d^2, the sum also lies between M times f at their
// mean squared distance and M times f's chord there (MeanBounds).
// A tile of cells refines the least known of its nodes a few times, until
// its bounds decide one class for all its cells, or hands them to its
// quarters, which refine them further, down to single cells, which refine
// down to bounds on each unit's attraction; a cell these still leave open
// is computed literally. At a cell, the nodes of few units are taken
// unit by unit at once, in vectors.

namespace {

/**
 * The units of positive mass as a k-d tree, with each node's box, total and
 * greatest mass, and the centre of its masses with their spread about it.
 */
class DecayTree {
public:
    struct Unit {
        double X, Y, Mass;
    };
    struct Node {
        double X0, X1, Y0, Y1;
        long double Mass;
        double MaxMass;
        double CentreX, CentreY;
        double CentreError;  // a bound on the distance from the computed centre to the exact one
        double Spread;       // at least the mean of the squared distances from the computed centre
        int Begin, End, SecondChild;
    };

    explicit DecayTree(std::vector<Unit> units)
    {
        const std::vector<KdNode> kd = BuildKdTree(units, 8);
        // In the tree's order, in columns padded by WidestSimd for the vectors' loads.
        for (std::vector<double>* column : {&x, &y, &mass})
            column->reserve(units.size() + WidestSimd);
        for (const Unit& unit : units) {
            x.push_back(unit.X);
            y.push_back(unit.Y);
            mass.push_back(unit.Mass);
        }
        for (std::vector<double>* column : {&x, &y, &mass})
            column->resize(units.size() + WidestSimd, 0.0);
        count = static_cast<int>(units.size());
        nodes.resize(kd.size());
        // The totals from the leaves up, each node after its children: the
        // root's two subtrees on two cores, then the root.
        std::vector<Sums> sums(kd.size());
        const int second = kd[0].SecondChild;
        if (second != 0)
            ParallelFor(2, 30.0 * count, [&](int half) {
                const int first = half == 0 ? 1 : second, last = half == 0 ? second : static_cast<int>(kd.size());
                for (int at = last; at-- > first;)
                    Total(at, kd[at], units, sums);
            });
        Total(0, kd[0], units, sums);
    }

    int Count() const { return count; }
    const double* X() const { return x.data(); }
    const double* Y() const { return y.data(); }
    const double* Mass() const { return mass.data(); }
    const std::vector<Node>& Nodes() const { return nodes; }

private:
    /** The sums of the places weighted by the masses, in extended precision. */
    struct Sums {
        long double X = 0, Y = 0;
    };

    /** Node at's totals, after its children's. */
    void Total(int at, const KdNode& kd, const std::vector<Unit>& units, std::vector<Sums>& sums)
    {
        Node& node = nodes[at];
        node = {INFINITY, -INFINITY, INFINITY, -INFINITY, 0.0L, 0.0, 0.0, 0.0, 0.0, 0.0, kd.Begin, kd.End,
                kd.SecondChild};
        Sums& sum = sums[at];
        // Takes in a unit, or a child.
        const auto include = [&](double x0, double x1, double y0, double y1, long double mass, double maxMass,
                                 const Sums& weighted) {
            node.X0 = std::min(node.X0, x0);
            node.X1 = std::max(node.X1, x1);
            node.Y0 = std::min(node.Y0, y0);
            node.Y1 = std::max(node.Y1, y1);
            node.Mass += mass;
            node.MaxMass = std::max(node.MaxMass, maxMass);
            sum.X += weighted.X;
            sum.Y += weighted.Y;
        };
        if (node.SecondChild == 0) {
            for (int k = node.Begin; k < node.End; ++k) {
                const Unit& unit = units[k];
                include(unit.X, unit.X, unit.Y, unit.Y, unit.Mass, unit.Mass,
                        {static_cast<long double>(unit.Mass) * unit.X, static_cast<long double>(unit.Mass) * unit.Y});
            }
        } else {
            for (const int child : {at + 1, node.SecondChild}) {
                const Node& c = nodes[child];
                include(c.X0, c.X1, c.Y0, c.Y1, c.Mass, c.MaxMass, sums[child]);
            }
        }
        const long double inverseMass = 1 / node.Mass;
        node.CentreX = std::clamp(static_cast<double>(sum.X * inverseMass), node.X0, node.X1);
        node.CentreY = std::clamp(static_cast<double>(sum.Y * inverseMass), node.Y0, node.Y1);
        node.CentreError = CentreOfMassesError(node.X0, node.X1, node.Y0, node.Y1, node.End - node.Begin);
        // The moment about the centre q: a leaf's from its units; a node's
        // from its children's, each about its own centre q' with spread S',
        // mass M' and centre error e': the units' moment about q is I' + 2
        // (q' - q) . M' (c' - q') + M' |q' - q|^2, at most M' (S' + |q' -
        // q|^2 + 2 e' (|dx| + |dy|)). In extended precision, the roundings
        // of these terms of at least 0 stay far below 2^-30.
        long double moment = 0;
        if (node.SecondChild == 0) {
            for (int k = node.Begin; k < node.End; ++k) {
                const long double dx = static_cast<long double>(units[k].X) - node.CentreX;
                const long double dy = static_cast<long double>(units[k].Y) - node.CentreY;
                moment += units[k].Mass * (dx * dx + dy * dy);
            }
        } else {
            for (const int child : {at + 1, node.SecondChild}) {
                const Node& c = nodes[child];
                const long double dx = static_cast<long double>(c.CentreX) - node.CentreX;
                const long double dy = static_cast<long double>(c.CentreY) - node.CentreY;
                moment += c.Mass * (c.Spread + dx * dx + dy * dy + 2 * c.CentreError * (fabsl(dx) + fabsl(dy)));
            }
        }
        node.Spread = static_cast<double>(moment * inverseMass * (1 + 0x1p-30L));
    }

    int count;
    std::vector<double> x, y, mass;
    std::vector<Node> nodes;
};

/**
 * The fast decays 2^-E(d^2), E = DecayExponent, or (d/s)^2 = d^2 / s^2
 * under the exponential function of beta 2: d^2 within 4u and 1/s^2 within
 * u + 2v, their product one more rounding, inside the general exponent's
 * 10u and more, which DecayTermErrors' Fast bounds. They hold for d^2
 * within [D2Low, D2High] and decays of at least 2^-990. The last power of
 * 2 comes from Exp2's series cut at degree 9, whose remainder adds at most
 * 2^-36 of the decay to the error.
 */
struct FastDecays {
    static constexpr int ExpDegree = 9;
    static constexpr double ExpRemainder = 0x1p-36;
    enum class Form { Square, Exponential, Pareto };
    Form Law;
    double Beta, Log2Scale, SquareScale;
    double D2Low, D2High;

    template <Form Law, typename Doubles>
    [[gnu::always_inline]] Doubles At(Doubles d2) const
    {
        using Integers = typename IntegersFor<Doubles>::Type;
        Doubles exponent;
        if constexpr (Law == Form::Square)
            exponent = d2 * SquareScale;
        else
            exponent = DecayExponent<Law == Form::Exponential, Doubles, Integers>(d2, Beta, Log2Scale);
        return ClampedExp2<Doubles, Integers, ExpDegree>(-exponent);
    }
};

/**
 * Bounds on the literal attractions of units: their sums, in doubles, and
 * the greatest; with Missed the count of units whose fast terms do not hold.
 */
struct UnitTermSums {
    double Low, High, GreatestLow, GreatestHigh, Missed;
};

/**
 * Bounds on the literal attractions of units begin .. end - 1 at (x, y),
 * Width at a time: each unit's fast decay times its mass, times the
 * factors low and high, within [2^-960, ...) so that the literal term is a
 * normal double; the others are counted as missed. Always inlined into
 * the version of each level.
 */
template <int Width, FastDecays::Form Law>
[[gnu::always_inline]] inline void BoundUnitTermsIn(const DecayTree& tree, int begin, int end, double x,
                                                    double y, const FastDecays& decays, double lowFactor,
                                                    double highFactor, UnitTermSums& sums)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    Doubles lows{}, highs{}, greatestLows{}, greatestHighs{}, misses{}, lanes;
    for (int lane = 0; lane < Width; ++lane)
        lanes[lane] = lane;
    const double last = end;
    for (int k = begin; k < end; k += Width) {
        Doubles ux, uy, mass;
        Load(tree.X() + k, ux);
        Load(tree.Y() + k, uy);
        Load(tree.Mass() + k, mass);
        const Doubles dx = ux - x, dy = uy - y;
        const Doubles d2 = dx * dx + dy * dy;
        const Doubles fast = decays.At<Law>(d2);
        const Doubles term = mass * fast;
        const auto inside = lanes + static_cast<double>(k) < last;
        const auto holds = (d2 >= decays.D2Low) & (d2 <= decays.D2High) & (fast >= 0x1p-990) & (term >= 0x1p-960);
        const auto counted = inside & holds;
        const Doubles low = counted ? term * lowFactor : Doubles{};
        const Doubles high = counted ? term * highFactor : Doubles{};
        lows += low;
        highs += high;
        greatestLows = Larger(greatestLows, low);
        greatestHighs = Larger(greatestHighs, high);
        misses += (inside & ~holds) ? Doubles{} + 1 : Doubles{};
    }
    // The lanes folded in halves, in vectors.
    for (int step = Width / 2; step >= 1; step /= 2) {
        lows += LanesSwapped<Width, Doubles, Integers>(lows, step);
        highs += LanesSwapped<Width, Doubles, Integers>(highs, step);
        misses += LanesSwapped<Width, Doubles, Integers>(misses, step);
        greatestLows = Larger(greatestLows, LanesSwapped<Width, Doubles, Integers>(greatestLows, step));
        greatestHighs = Larger(greatestHighs, LanesSwapped<Width, Doubles, Integers>(greatestHighs, step));
    }
    sums = {lows[0], highs[0], greatestLows[0], greatestHighs[0], misses[0]};
}

template <int Width>
[[gnu::always_inline]] inline void BoundUnitTermsAt(const DecayTree& tree, int begin, int end, double x,
                                                    double y, const FastDecays& decays, double lowFactor,
                                                    double highFactor, UnitTermSums& sums)
{
    using Form = FastDecays::Form;
    switch (decays.Law) {
    case Form::Square:
        BoundUnitTermsIn<Width, Form::Square>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
        break;
    case Form::Exponential:
        BoundUnitTermsIn<Width, Form::Exponential>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
        break;
    case Form::Pareto:
        BoundUnitTermsIn<Width, Form::Pareto>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
        break;
    }
}

void BoundUnitTermsSse2(const DecayTree& tree, int begin, int end, double x, double y, const FastDecays& decays,
                        double lowFactor, double highFactor, UnitTermSums& sums)
{
    BoundUnitTermsAt<2>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
}

GRAVICARTE_TARGET_AVX2 void BoundUnitTermsAvx2(const DecayTree& tree, int begin, int end, double x, double y,
                                               const FastDecays& decays, double lowFactor, double highFactor,
                                               UnitTermSums& sums)
{
    BoundUnitTermsAt<4>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
}

GRAVICARTE_TARGET_AVX512 void BoundUnitTermsAvx512(const DecayTree& tree, int begin, int end, double x,
                                                   double y, const FastDecays& decays, double lowFactor,
                                                   double highFactor, UnitTermSums& sums)
{
    BoundUnitTermsAt<8>(tree, begin, end, x, y, decays, lowFactor, highFactor, sums);
}

/**
 * The fast decays at count squared distances, Width at a time (arrays of
 * WidestSimd, count at most that). Always inlined into the version of each
 * level.
 */
template <int Width>
[[gnu::always_inline]] inline void FastDecaysAt(const FastDecays& decays, const double* d2, double* fast, int count)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Form = FastDecays::Form;
    for (int i = 0; i < count; i += Width) {
        Doubles v;
        Load(d2 + i, v);
        const Doubles f = decays.Law == Form::Square        ? decays.At<Form::Square>(v)
                          : decays.Law == Form::Exponential ? decays.At<Form::Exponential>(v)
                                                            : decays.At<Form::Pareto>(v);
        Store(fast + i, f);
    }
}

void FastDecaysSse2(const FastDecays& decays, const double* d2, double* fast, int count)
{
    FastDecaysAt<2>(decays, d2, fast, count);
}

GRAVICARTE_TARGET_AVX2 void FastDecaysAvx2(const FastDecays& decays, const double* d2, double* fast, int count)
{
    FastDecaysAt<4>(decays, d2, fast, count);
}

GRAVICARTE_TARGET_AVX512 void FastDecaysAvx512(const FastDecays& decays, const double* d2, double* fast, int count)
{
    FastDecaysAt<8>(decays, d2, fast, count);
}

/** The box of a set of sample points. */
struct PointBox {
    double X0, X1, Y0, Y1;
};

/** A node's bounds over a box: on the sum of its units' literal attractions and on the greatest. */
struct NodeBounds {
    double Low, High, GreatestLow, GreatestHigh;
    double Width;  // High - Low, about
    int Node;
};

/** The order of the refinement: the node whose sum is least known first. */
bool LessKnown(const NodeBounds& a, const NodeBounds& b)
{
    return a.Width < b.Width;
}

/** Bounds on values of f. */
struct DecayRange {
    long double Low, High;
};

/** Bounds on literal attractions: on their sum and on the greatest of them. */
struct TermBounds {
    long double Low, High;
    double GreatestLow, GreatestHigh;
};

/** Bounds on the literal attractions over boxes of sample points, their refinement and the classes they decide. */
class HuffDecayBounds {
public:
    HuffDecayBounds(const DecayTree& tree, const Interaction& f, double minAttraction,
                    double maxAbsLog2Dist2, const DecayErrors& errors)
        : tree(tree), f(f), minAttraction(minAttraction),
          convex(f.Kind == DecayKind::Pareto || f.Beta <= 2), literalMargin(3 * errors.Literal),
          fastMargin(2 * (errors.Fast + FastDecays::ExpRemainder) + 2 * DoubleRoundoff),
          fastLow((1 - fastMargin) * (1 - literalMargin)), fastHigh((1 + fastMargin) / (1 - literalMargin)),
          boundUnitTerms(ForActiveLevel(BoundUnitTermsSse2, BoundUnitTermsAvx2, BoundUnitTermsAvx512)),
          fastDecays(ForActiveLevel(FastDecaysSse2, FastDecaysAvx2, FastDecaysAvx512))
    {
        using Form = FastDecays::Form;
        const double log2Scale = f.Kind == DecayKind::Exponential ? std::log2(f.Span) : std::log2(ParetoAlpha(f));
        const bool square = f.Kind == DecayKind::Exponential && f.Beta == 2 && std::fabs(log2Scale) <= 100;
        decays = {square ? Form::Square : f.Kind == DecayKind::Exponential ? Form::Exponential : Form::Pareto,
                  f.Beta,
                  log2Scale,
                  square ? static_cast<double>(1.0L / (static_cast<long double>(f.Span) * f.Span)) : 0.0,
                  std::exp2(-maxAbsLog2Dist2),
                  std::exp2(maxAbsLog2Dist2)};
        // A unit's factors of Terms at one distance, widened by 8u, which
        // covers their roundings to doubles and those of the products mass x
        // decay x factor.
        const long double u = DoubleRoundoff;
        unitHighFactor = static_cast<double>(fastHigh * (1 + literalMargin + 2 * ExtendedRoundoff)) * (1 + 8 * u);
        unitLowFactor = static_cast<double>(fastLow * (1 - literalMargin - 2 * ExtendedRoundoff)) * (1 - 8 * u);
        // The literal sum of n terms in any order lies within gamma of the
        // exact sum of its terms; the sums here in extended precision add
        // their own roundings.
        const double n = tree.Count();
        sumSlack = n * u / (1 - n * u) + 2 * n * static_cast<long double>(ExtendedRoundoff);
    }

    /**
     * The bounds on the literal attractions of count units of total mass
     * mass, the greatest of them maxMass, from bounds on f at each of them
     * and on the mean of f weighted by their masses. A literal attraction
     * lies within the relative literalError of the exact one, or below
     * half the smallest subnormal, where it rounds to 0.
     */
    TermBounds Terms(long double mass, double maxMass, int count, DecayRange each, DecayRange mean) const
    {
        const long double up = 1 + literalMargin + 2 * count * ExtendedRoundoff;
        const long double down = 1 - literalMargin - 2 * count * ExtendedRoundoff;
        if (maxMass * each.High * up <= 0x1p-1075L)
            return {0, 0, 0, 0};  // every attraction rounds to 0
        constexpr long double Subnormal = 0x1p-1074L;
        const long double greatestLow = maxMass * each.Low * down - Subnormal;
        return {std::max(mass * mean.Low * down - count * Subnormal, 0.0L), mass * mean.High * up + count * Subnormal,
                greatestLow > 0 ? static_cast<double>(greatestLow) * (1 - 2 * DoubleRoundoff) : 0.0,
                static_cast<double>(maxMass * each.High * up + Subnormal) * (1 + 2 * DoubleRoundoff)};
    }

    /**
     * The bounds of nodes' units over the box, from the nearest and
     * farthest points of their boxes and, where f is convex, their mean
     * squared distances: their fast decays in one call.
     */
    template <std::size_t Count>
    std::array<NodeBounds, Count> Bound(const std::array<int, Count>& nodes, const PointBox& box) const
    {
        static_assert(3 * Count <= WidestSimd);
        struct Reach {
            double Near2, Far2;
            MeanDistances Mean;
        };
        std::array<Reach, Count> reach;
        double d2[WidestSimd], fast[WidestSimd];
        std::fill_n(d2, WidestSimd, 1.0);
        for (std::size_t i = 0; i < Count; ++i) {
            const DecayTree::Node& node = tree.Nodes()[nodes[i]];
            const double nearX = std::max({box.X0 - node.X1, node.X0 - box.X1, 0.0});
            const double nearY = std::max({box.Y0 - node.Y1, node.Y0 - box.Y1, 0.0});
            const double farX = std::max(box.X1 - node.X0, node.X1 - box.X0);
            const double farY = std::max(box.Y1 - node.Y0, node.Y1 - box.Y0);
            reach[i] = {nearX * nearX + nearY * nearY, farX * farX + farY * farY,
                        convex ? MeanDistancesOf(node, box) : MeanDistances{}};
            d2[2 * i] = reach[i].Near2;
            d2[2 * i + 1] = reach[i].Far2;
            d2[2 * Count + i] = reach[i].Mean.High2;
        }
        fastDecays(decays, d2, fast, convex ? 3 * Count : 2 * Count);
        std::array<NodeBounds, Count> bounds;
        for (std::size_t i = 0; i < Count; ++i) {
            const DecayTree::Node& node = tree.Nodes()[nodes[i]];
            const auto [near2, far2, mean] = reach[i];
            const std::optional<double> fastNear = Holding(near2, fast[2 * i]);
            const std::optional<double> fastFar = Holding(far2, fast[2 * i + 1]);
            const DecayRange each = DecayBounds(near2, far2, fastNear, fastFar);
            const TermBounds t =
                Terms(node.Mass, node.MaxMass, node.End - node.Begin, each,
                      convex ? MeanBounds(near2, far2, mean.Low2, each, Holding(mean.High2, fast[2 * Count + i]), fastFar)
                             : each);
            // The sum's bounds rounded outwards to doubles: by u relative, or
            // below the normal doubles by half the smallest subnormal.
            constexpr long double Subnormal = 0x1p-1074L;
            const double low = std::max(static_cast<double>(t.Low * (1 - DoubleRoundoff) - Subnormal), 0.0);
            const double high = static_cast<double>(t.High * (1 + DoubleRoundoff) + Subnormal);
            bounds[i] = {low, high, t.GreatestLow, t.GreatestHigh, high - low, nodes[i]};
        }
        return bounds;
    }

    /** What a set of points knows: open nodes (a heap), nodes kept whole, the exact terms. */
    struct State {
        std::vector<NodeBounds> Open, Kept;
        TermBounds Units{0, 0, 0, 0};  // of the units taken one by one
    };

    /**
     * Refines the nodes over the box until their bounds decide its class,
     * at most expansions times; leaves are kept whole, bounded over the
     * box, or at a point (X0, Y0) taken unit by unit.
     */
    std::optional<HuffClass> Refine(State& s, const PointBox& box, int expansions, bool point) const
    {
        std::make_heap(s.Open.begin(), s.Open.end(), LessKnown);
        int done = 0, nextCheck = 0;
        while (true) {
            if (done >= nextCheck) {
                if (const std::optional<HuffClass> decided = Decide(s))
                    return decided;
                nextCheck = done + 1 + static_cast<int>(s.Open.size() / 4);
            }
            if (s.Open.empty() || done >= expansions || s.Open.front().Width == 0)
                return std::nullopt;
            std::pop_heap(s.Open.begin(), s.Open.end(), LessKnown);
            const NodeBounds widest = s.Open.back();
            s.Open.pop_back();
            const DecayTree::Node& node = tree.Nodes()[widest.Node];
            if (point && node.End - node.Begin <= DirectUnits) {
                AddUnits(s.Units, node.Begin, node.End, box.X0, box.Y0);
            } else if (node.SecondChild != 0) {
                for (const NodeBounds& child : Bound(std::array{widest.Node + 1, node.SecondChild}, box)) {
                    s.Open.push_back(child);
                    std::push_heap(s.Open.begin(), s.Open.end(), LessKnown);
                }
            } else if (point) {
                AddUnits(s.Units, node.Begin, node.End, box.X0, box.Y0);
            } else {
                s.Kept.push_back(Bound(std::array{widest.Node}, box)[0]);  // a leaf, bounded over this box
            }
            ++done;
        }
    }

private:
    /** At a point, nodes of this many units at most are taken unit by unit rather than halved. */
    static constexpr int DirectUnits = 64;

    /**
     * Adds the bounds of units begin .. end - 1 at (x, y) in vectors, or
     * one by one when some fast term does not hold. The sums in doubles of
     * n terms of at least 0, lane by lane then across lanes, lie within
     * (n + Width) u of the exact sums: widened by 2 n u.
     */
    void AddUnits(TermBounds& units, int begin, int end, double x, double y) const
    {
        UnitTermSums sums;
        boundUnitTerms(tree, begin, end, x, y, decays, unitLowFactor, unitHighFactor, sums);
        if (sums.Missed == 0) {
            const long double widen = 2 * (end - begin + WidestSimd) * static_cast<long double>(DoubleRoundoff);
            units.Low += sums.Low * (1 - widen);
            units.High += sums.High * (1 + widen);
            units.GreatestLow = std::max(units.GreatestLow, sums.GreatestLow);
            units.GreatestHigh = std::max(units.GreatestHigh, sums.GreatestHigh);
            return;
        }
        for (int k = begin; k < end; ++k) {
            const double dx = tree.X()[k] - x, dy = tree.Y()[k] - y, d2 = dx * dx + dy * dy;
            const std::optional<double> fast = FastDecay(d2);
            const DecayRange each = DecayBounds(d2, d2, fast, fast);
            const TermBounds t = Terms(tree.Mass()[k], tree.Mass()[k], 1, each, each);
            units.Low += t.Low;
            units.High += t.High;
            units.GreatestLow = std::max(units.GreatestLow, t.GreatestLow);
            units.GreatestHigh = std::max(units.GreatestHigh, t.GreatestHigh);
        }
    }

    /** The class when the bounds on the literal greatest and sum decide it. */
    std::optional<HuffClass> Decide(const State& s) const
    {
        long double low = s.Units.Low, high = s.Units.High;
        double greatestLow = s.Units.GreatestLow, greatestHigh = s.Units.GreatestHigh;
        for (const std::vector<NodeBounds>* nodes : {&s.Open, &s.Kept})
            for (const NodeBounds& b : *nodes) {
                low += b.Low;
                high += b.High;
                greatestLow = std::max(greatestLow, b.GreatestLow);
                greatestHigh = std::max(greatestHigh, b.GreatestHigh);
            }
        if (greatestHigh <= minAttraction)
            return HuffClass{0};
        if (!(greatestLow > minAttraction))
            return std::nullopt;
        // A sum of terms of at least 0 is at least the greatest of them.
        const double u = DoubleRoundoff;
        const double sumLow = std::max(static_cast<double>(low * (1 - sumSlack)) * (1 - 2 * u), greatestLow);
        const double sumHigh = static_cast<double>(high * (1 + sumSlack)) * (1 + 2 * u);
        // Rounding is monotone: the literal share lies between these quotients.
        const HuffClass lowest = ClassOfShare(greatestLow / sumHigh);
        if (ClassOfShare(greatestHigh / sumLow) != lowest)
            return std::nullopt;
        return lowest;
    }

    /**
     * Bounds on f at the squared distances within [near2, far2], each
     * computed from two points' coordinates: from the fast exponent where
     * its bound, which covers that computation, holds (f of at least
     * 2^-990, squared distances in the study's range), else from the
     * literal Decay, within literalError, at distances moved by 2^-48 for
     * the computation's roundings; fastNear and fastFar are FastDecay there.
     */
    DecayRange DecayBounds(double near2, double far2, const std::optional<double>& fastNear,
                           const std::optional<double>& fastFar) const
    {
        long double high = 1;  // f(0), below the study's range
        if (fastNear)
            high = *fastNear * fastHigh;
        else if (near2 >= decays.D2Low)
            high = std::max(f.Decay(std::sqrt(near2 * (1 - 0x1p-48))), 0x1p-16000L) * (1 + literalMargin);
        const long double low = fastFar ? *fastFar * fastLow
                                        : f.Decay(std::sqrt(far2 * (1 + 0x1p-48))) * (1 - literalMargin);
        return {low, high};
    }

    /**
     * Bounds on the mean t of the squared distances from a point p of the
     * box to a node's units, weighted by their masses: t = |p - c|^2 + I/M,
     * c the exact centre of the masses and I/M their spread about it, at
     * most the spread about the computed centre q. With |c - q| <= e, t lies
     * within [(r - e)^2, (R + e)^2 + spread] over the box, r and R the
     * distances from q to its nearest and farthest points. The terms, of
     * at least 0 and a few roundings each, are widened by 16u, the
     * difference by 2u more; what underflows changes them by less than u
     * of the squared distances of the fast decays' range, or by less than
     * the chord's weight's 2^-60 (MeanBounds).
     */
    struct MeanDistances {
        double Low2 = 0, High2 = 1;
    };
    static MeanDistances MeanDistancesOf(const DecayTree::Node& node, const PointBox& box)
    {
        const double qx = node.CentreX, qy = node.CentreY, e = node.CentreError, u = DoubleRoundoff;
        const double nearX = std::max({box.X0 - qx, qx - box.X1, 0.0}), nearY = std::max({box.Y0 - qy, qy - box.Y1, 0.0});
        const double farX = std::max(qx - box.X0, box.X1 - qx), farY = std::max(qy - box.Y0, box.Y1 - qy);
        // (r - e)^2 >= r^2 - 2 e r, (R + e)^2 <= R^2 + 2 e R + e^2, r and R at most the sums of their sides.
        return {((nearX * nearX + nearY * nearY) * (1 - 16 * u) - 2 * e * (nearX + nearY) * (1 + 16 * u)) * (1 - 2 * u),
                (farX * farX + farY * farY + 2 * e * (farX + farY) + e * e + node.Spread) * (1 + 16 * u)};
    }

    /**
     * Tighter bounds on the mean of f over a node's units, weighted by their
     * masses, where f is convex in d^2 (the exponential function of beta up
     * to 2, Pareto's): by convexity it is at least f at the mean squared
     * distance t (Jensen), from fastMean at t's upper bound, and at most the
     * chord of f over [near2, far2] at t, from above the ends' fast decays.
     * The weight of the chord's far end, (t - near2) / (far2 - near2), is
     * taken from below, from meanLow2, with 16u on the squared distances'
     * roundings.
     */
    DecayRange MeanBounds(double near2, double far2, double meanLow2, DecayRange each,
                          const std::optional<double>& fastMean, const std::optional<double>& fastFar) const
    {
        DecayRange mean = each;
        if (fastMean)
            mean.Low = std::max(mean.Low, *fastMean * fastLow);
        const long double u = DoubleRoundoff;
        const long double weight = std::min(
            (meanLow2 - near2 * (1 + 16 * u)) / (far2 * (1 + 16 * u) - near2 * (1 - 16 * u)) * (1 - 8 * u), 1.0L);
        if (fastFar && weight > 0) {
            const long double highFar = std::min(*fastFar * fastHigh, each.High);
            mean.High = std::min(mean.High, (each.High * (1 - weight) + highFar * weight) * (1 + 0x1p-60L));
        }
        return mean;
    }

    /** The fast decay at d2, where it holds. */
    std::optional<double> Holding(double d2, double fast) const
    {
        if (!(d2 >= decays.D2Low && d2 <= decays.D2High && fast >= 0x1p-990))
            return std::nullopt;
        return fast;
    }
    std::optional<double> FastDecay(double d2) const
    {
        using Form = FastDecays::Form;
        return Holding(d2, decays.Law == Form::Square        ? decays.At<Form::Square>(d2)
                           : decays.Law == Form::Exponential ? decays.At<Form::Exponential>(d2)
                                                             : decays.At<Form::Pareto>(d2));
    }

    const DecayTree& tree;
    const Interaction& f;
    double minAttraction;
    bool convex;  // f convex in d^2
    FastDecays decays;
    long double literalMargin, fastMargin;
    long double fastLow, fastHigh;  // bounds on f from a fast decay, the factors of DecayBounds
    double unitLowFactor, unitHighFactor;
    decltype(&BoundUnitTermsSse2) boundUnitTerms;
    decltype(&FastDecaysSse2) fastDecays;
    long double sumSlack;
};

}  // namespace

std::optional<std::vector<HuffClass>> FastHuffCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                                                         const Interaction& interaction,
                                                         double minAttraction)
{
    // The raster's checks of finite values and distances in range, as Reilly's.
    const std::optional<RasterSetup> setup = SetUpRaster(grid, units, LowestFastFriction, 0.0);
    if (!setup || interaction.IsPower() || !(minAttraction >= 0))
        return std::nullopt;
    // Masses of at least 0, whose sum stays far from overflowing: no
    // literal cell raises an error, and its terms are at least 0.
    long double totalMass = 0;
    std::vector<DecayTree::Unit> positive;
    for (int k = 1; k <= units.Count; ++k) {
        const double mass = units.Mass[k - 1];
        if (mass < 0)
            return std::nullopt;
        totalMass += mass;
        if (mass > 0)
            positive.push_back({units.X[k - 1], units.Y[k - 1], mass});
    }
    if (!(totalMass < 0x1p1000L))
        return std::nullopt;
    const int rows = grid.Rows;
    std::vector<HuffClass> cells(static_cast<std::size_t>(grid.Columns) * rows, 0);
    if (positive.empty())
        return cells;  // every greatest is 0, at most the threshold
    // The literal error down to the extended doubles' subnormals (masses
    // of 2^15500 bound the exponents as far as 2^-16500), the fast one for
    // f down to 2^-1000.
    if (!(std::isfinite(interaction.Span) && interaction.Span > 0 && std::isfinite(interaction.Beta) &&
          interaction.Beta > 0))
        return std::nullopt;
    // Pareto's alpha d must stay below 2^1000, where Exp2's bound holds.
    if (interaction.Kind == DecayKind::Pareto &&
        !(std::log2(ParetoAlpha(interaction)) + setup->MaxAbsLog2Dist2 / 2 < 1000))
        return std::nullopt;
    const DecayErrors errors{DecayTermErrors(interaction, setup->MaxAbsLog2Dist2, 0).Fast,
                             DecayTermErrors(interaction, setup->MaxAbsLog2Dist2, 15500).Literal};
    if (!(errors.Fast <= 0x1p-20 && errors.Literal <= 0x1p-20))
        return std::nullopt;
    const DecayTree tree(std::move(positive));
    const HuffDecayBounds bounds(tree, interaction, minAttraction, setup->MaxAbsLog2Dist2, errors);
    // Settles the cells of columns column0 .. column1 - 1 and rows row0 ..
    // row1 - 1, from the nodes that hold at all of them: refined a little,
    // then in quarters, down to each cell.
    const auto boxOf = [&](int column0, int column1, int row0, int row1) {
        const auto [x0, x1] = std::minmax_element(setup->ColumnX.begin() + column0, setup->ColumnX.begin() + column1);
        const auto [y0, y1] = std::minmax_element(setup->RowY.begin() + row0, setup->RowY.begin() + row1);
        return PointBox{*x0, *x1, *y0, *y1};
    };
    constexpr int ExpansionsPerTile = 32;
    // A part of the raster left open, with what its whole knew.
    struct Part {
        int Column0, Column1, Row0, Row1;
        HuffDecayBounds::State Known;
    };
    // Settles the part, or hands its quarters to open when given, else settles them.
    const auto settle = [&](auto& self, Part part, std::vector<Part>* open) -> void {
        auto& [column0, column1, row0, row1, s] = part;
        const PointBox box = boxOf(column0, column1, row0, row1);
        const bool point = column1 - column0 == 1 && row1 - row0 == 1;
        s.Open.insert(s.Open.end(), s.Kept.begin(), s.Kept.end());
        s.Kept.clear();
        std::optional<HuffClass> decided = bounds.Refine(s, box, point ? INT_MAX : ExpansionsPerTile, point);
        if (point && !decided) {
            const std::optional<double> share = HuffShareAtUnder(units, interaction, minAttraction, box.X0, box.Y0);
            decided = share ? ClassOfShare(*share) : HuffClass{0};
        }
        if (decided) {
            for (int c = column0; c < column1; ++c)
                std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(c) * rows + row0, row1 - row0, *decided);
            return;
        }
        const int columnMiddle = column0 + (column1 - column0 + 1) / 2, rowMiddle = row0 + (row1 - row0 + 1) / 2;
        for (const auto& [c0, c1] : {std::pair{column0, columnMiddle}, std::pair{columnMiddle, column1}})
            for (const auto& [r0, r1] : {std::pair{row0, rowMiddle}, std::pair{rowMiddle, row1}})
                if (c0 < c1 && r0 < r1) {
                    if (open)
                        open->push_back({c0, c1, r0, r1, s});
                    else
                        self(self, Part{c0, c1, r0, r1, s}, nullptr);
                }
    };
    // Tiles of 16 x 16 cells, a task each, then the quarters they leave
    // open, a task each: clustered units make some far costlier than
    // others, which finer tasks share better between the cores.
    constexpr int TileSize = 16;
    const int tileRows = (rows + TileSize - 1) / TileSize;
    const int tileCount = tileRows * ((grid.Columns + TileSize - 1) / TileSize);
    std::vector<std::vector<Part>> quarters(tileCount);
    ParallelFor(tileCount, 1e5, [&](int t) {
        const int column0 = t / tileRows * TileSize, column1 = std::min(column0 + TileSize, grid.Columns);
        const int row0 = t % tileRows * TileSize, row1 = std::min(row0 + TileSize, rows);
        HuffDecayBounds::State tile;
        tile.Open.push_back(bounds.Bound(std::array{0}, boxOf(column0, column1, row0, row1))[0]);
        settle(settle, Part{column0, column1, row0, row1, std::move(tile)}, &quarters[t]);
    });
    std::vector<Part> open;
    for (std::vector<Part>& tile : quarters)
        std::move(tile.begin(), tile.end(), std::back_inserter(open));
    ParallelFor(static_cast<int>(open.size()), 1e5, [&](int q) { settle(settle, std::move(open[q]), nullptr); });
    return cells;
}
