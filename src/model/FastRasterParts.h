#pragma once

// What the fast influence rasters and the fast potential share: the checks
// of a raster's range, the vectorisable Log2 and Exp2 and the terms they
// make, the fold of terms at points, and the k-d tree of the units.

#include "model/FastPaths.h"
#include "model/InfluenceRaster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

/** The raster's sample points, the units that attract and what the error bounds need of them. */
struct RasterSetup {
    std::vector<double> ColumnX, RowY;
    double MaxAbsLog2Dist2 = 0;  // over the nonzero squared distances from a unit to a sample point
    double Log2MaxDist2 = 0;  // bounds on the nonzero squared distances, with a factor 2 to spare
    double Log2MinDist2 = 0;
    double MaxAbsLog2Mass = 0;  // over the nonzero masses
    double MaxPositiveMass = 0, MinPositiveMass = INFINITY;
};

/**
 * The setup when the bounds hold for this raster: finite values, a friction
 * in the fast range, squared distances in range, no attraction beyond
 * 2^1000 away from the units (so no overflow), and a greatest attraction of
 * at least 2^-900 in every cell (so no underflow of the greatest).
 */
std::optional<RasterSetup> SetUpRaster(const CellGrid& grid, const AttractingUnits& units,
                                       double friction, double minAttraction);

/**
 * Reilly's areas under an exponential or Pareto function, pruned by
 * bounds on DecayKeys (DecayKeys.h): identical to the literal computation;
 * nothing when the bounds do not hold for the study.
 */
std::optional<std::vector<int>> FastReillyCellsUnder(const CellGrid& grid,
                                                     const AttractingUnits& units,
                                                     const Interaction& interaction,
                                                     double minAttraction);

/**
 * Huff's classes under an exponential or Pareto function, by bounds over a
 * k-d tree of the units (HuffDecayFast.cpp): identical to the literal
 * computation; nothing for negative masses or thresholds, or where the
 * raster's checks fail.
 */
std::optional<std::vector<HuffClass>> FastHuffCellsUnder(const CellGrid& grid, const AttractingUnits& units,
                                                         const Interaction& interaction,
                                                         double minAttraction);

// Log2 and Exp2 work on vectors of any width: branch-free, with no table.
// They and every helper on vectors are always inlined into functions of
// their vectors' instruction set, even unoptimised, so no vector crosses a
// call and the compilers' notes on the vector ABI do not apply; vectors are
// reinterpreted with the builtin, as std::bit_cast is a call when
// unoptimised.
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr double Log2Scale = 2 / std::numbers::ln2;  // log2 z = 2 atanh(s) / ln 2

/**
 * log2 of positive normal doubles v, within 3.1u + u |log2 v| (u the
 * double roundoff): v = 2^k z with z in [sqrt(1/2), sqrt(2)), and
 * log2 z = (2 / ln 2) (s + s^3/3 + ... + s^21/21) with s = (z - 1) / (z + 1),
 * |s| <= 0.1716, whose remainder is below 1e-18 of the result. With
 * |log2 z| <= 1/2, the roundings of s, of the series and of the products
 * make at most 6.2u relative, 3.1u absolute; adding k rounds once more.
 * Fused multiply-adds only remove roundings.
 */
template <typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles Log2(Doubles v)
{
    constexpr std::uint64_t SqrtHalfBits = 0x3fe6a09e667f3bcd;
    constexpr std::uint64_t ExponentBias = std::uint64_t{1023} << 52;
    const Integers bits = __builtin_bit_cast(Integers, v);
    // The exponent field of bits - SqrtHalfBits, kept nonnegative by the bias, is k + 1023.
    const Integers biasedK = (bits - SqrtHalfBits + ExponentBias) >> 52;
    const Doubles z = __builtin_bit_cast(Doubles, bits - ((biasedK << 52) - ExponentBias));
    // Adding the integer to the significand of 1.5 * 2^52 makes it a double exactly.
    constexpr double Shifter = 0x1.8p52;
    const Doubles k = __builtin_bit_cast(Doubles, std::bit_cast<std::uint64_t>(Shifter) + biasedK) -
                      (Shifter + 1023);
    const Doubles s = (z - 1) / (z + 1);
    const Doubles t = s * s;
    Doubles series = Doubles{} + 1.0 / 21;
    for (int odd = 19; odd >= 1; odd -= 2)
        series = series * t + 1.0 / odd;
    return k + s * (Log2Scale * series);
}

/** ln(2)^i / i!, i = 0 .. 13: 2^f for |f| <= 1/2 with a remainder below 6e-18 of the result. */
constexpr std::array<double, 14> Exp2Coefficients = [] {
    std::array<double, 14> coefficients{};
    long double term = 1.0L;
    for (int i = 0; i < 14; ++i) {
        coefficients[i] = static_cast<double>(term);
        term = term * std::numbers::ln2_v<long double> / (i + 1);
    }
    return coefficients;
}();

/**
 * 2^y for |y| <= 1000, within 6u relative: y = n + f with n the nearest
 * integer and f = y - n exact, |f| <= 1/2; 2^f by its series (the roundings
 * of Horner's scheme and of the coefficients stay below 6u, every partial
 * sum being below sqrt(2) times the result); 2^n exactly from its bits. A
 * series cut at a lower degree adds its remainder, below (ln 2 / 2)^(degree
 * + 1) / (degree + 1)! times 1.03 sqrt(2) of the result.
 */
template <typename Doubles, typename Integers, int Degree = 13>
[[gnu::always_inline]] inline Doubles Exp2(Doubles y)
{
    static_assert(Degree >= 1 && Degree <= 13);
    constexpr double Shifter = 0x1.8p52;
    const Doubles shifted = y + Shifter;  // y rounded to an integer, held in the low bits
    const Doubles n = shifted - Shifter;
    const Doubles f = y - n;
    Doubles power = Doubles{} + Exp2Coefficients[Degree];
    for (int i = Degree - 1; i >= 0; --i)
        power = power * f + Exp2Coefficients[i];
    const Integers nBits =
        __builtin_bit_cast(Integers, shifted) - std::bit_cast<std::uint64_t>(Shifter);
    return power * __builtin_bit_cast(Doubles, (nBits + 1023) << 52);
}

// Vectors from and to arrays of doubles with no alignment; no vector passes
// by value, which would depend on the caller's instruction set.
template <typename Vector>
[[gnu::always_inline]] inline void Load(const double* from, Vector& v)
{
    std::memcpy(&v, from, sizeof v);
}

template <typename Vector>
[[gnu::always_inline]] inline void Store(double* to, const Vector& v)
{
    std::memcpy(to, &v, sizeof v);
}

template <typename T>
[[gnu::always_inline]] inline T Larger(T a, T b)
{
    return a > b ? a : b;
}

/** The lanes of v, lane i taken from lane i ^ step: one shuffle under GCC, lane by lane under Clang, whose shuffles need constant lanes. */
template <int Width, typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles LanesSwapped(Doubles v, int step)
{
#if defined(__clang__)
    Doubles swapped;
    for (int lane = 0; lane < Width; ++lane)
        swapped[lane] = v[lane ^ step];
    return swapped;
#else
    Integers swap;
    for (int lane = 0; lane < Width; ++lane)
        swap[lane] = lane ^ step;
    return __builtin_shuffle(v, swap);
#endif
}

/** Units of a Huff raster with a nonzero mass, and the law of their terms. */
struct HuffTerms {
    std::vector<double> X, Y, Mass, Log2Mass;  // Log2Mass: log2 |mass|
    bool SquareLaw;                            // friction 2: a term is mass / d^2
    double HalfFriction;

    std::size_t Size() const { return X.size(); }
    /** Room for count terms: their arrays then grow in place, touching no fresh memory twice. */
    void Reserve(std::size_t count)
    {
        for (std::vector<double>* values : {&X, &Y, &Mass, &Log2Mass})
            values->reserve(count);
    }
    void Clear()
    {
        for (std::vector<double>* values : {&X, &Y, &Mass, &Log2Mass})
            values->clear();
    }
    void Add(double x, double y, double mass, double log2Mass)
    {
        X.push_back(x);
        Y.push_back(y);
        Mass.push_back(mass);
        Log2Mass.push_back(log2Mass);
    }
};

/**
 * 2^power for power held within 2^+-1000, where Exp2's bound holds: terms
 * below 2^-1000 only count in sums, where the bounds allow for them.
 */
template <typename Doubles, typename Integers, int Degree = 13>
[[gnu::always_inline]] inline Doubles ClampedExp2(Doubles power)
{
    power = power < -1000.0 ? -1000.0 : power;
    power = power > 1000.0 ? 1000.0 : power;
    return Exp2<Doubles, Integers, Degree>(power);
}

/**
 * A bound on the distance from the centre of the masses of count units in
 * the box [x0, x1] x [y0, y1], computed from sums in extended precision of
 * the places weighted by the masses and of the masses, to the exact one:
 * each unit's products and mass enter at most count sums, each rounding by
 * 2^-64, both sums within count 2^-64 of their magnitudes; then the
 * quotient, or the product by the mass's inverse, and the rounding to a
 * double, all far below the 2^-50 allowed for them.
 */
inline double CentreOfMassesError(double x0, double x1, double y0, double y1, int count)
{
    const double farthest = std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
    return farthest * (0x1p-50 + static_cast<double>(count) * 0x1p-60);
}

/** A fast term: mass / d^2 or sign * 2^(log2 |mass| - (b/2) log2 d^2), kept within 2^+-1000. */
template <bool SquareLaw, typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles HuffTerm(Doubles d2, double mass, double log2Mass,
                                               double halfFriction)
{
    if constexpr (SquareLaw) {
        return mass / d2;
    } else {
        return (mass > 0 ? 1.0 : -1.0) * ClampedExp2<Doubles, Integers>(
                                             log2Mass - halfFriction * Log2<Doubles, Integers>(d2));
    }
}
/**
 * Adds the terms of units from .. to - 1 to the sum, the sum of magnitudes
 * and the greatest at each of the points (arrays padded to a multiple of
 * WidestSimd), at each level's width.
 */
void FoldHuffPointsSse2(const HuffTerms& terms, std::size_t from, std::size_t to,
                        const double* pointX, const double* pointY, int points, double* sum,
                        double* absSum, double* greatest);
GRAVICARTE_TARGET_AVX2 void FoldHuffPointsAvx2(const HuffTerms& terms, std::size_t from,
                                               std::size_t to, const double* pointX,
                                               const double* pointY, int points, double* sum,
                                               double* absSum, double* greatest);
GRAVICARTE_TARGET_AVX512 void FoldHuffPointsAvx512(const HuffTerms& terms, std::size_t from,
                                                   std::size_t to, const double* pointX,
                                                   const double* pointY, int points, double* sum,
                                                   double* absSum, double* greatest);

/**
 * A k-d tree of the units of positive mass (BuildKdTree): each node with
 * the centre of its masses and what the far groups need of it; the units
 * are stored in the tree's order, each node's units consecutive.
 */
class UnitTree {
public:
    struct Node {
        double CentreX, CentreY, Radius;  // of the masses, and the disc about it that holds them
        double Mass, MaxMass, Log2Mass;
        double HeavyX, HeavyY,
            Log2MaxMass;     // a unit of the greatest mass: its place, its Log2Mass as given
        double SecondMass;   // the greatest mass of the other units
        double Moment;       // about the centre, sum of m |x - c|^2
        double SquareMomentX, SquareMomentY;  // sum of m (x - c)^2, x as a complex number
        double CentreError;  // a bound on the distance from the computed centre to the exact one
        int Begin, End, SecondChild;  // the first child follows the node; SecondChild 0 for a leaf
    };

    /**
     * Leaves of at most leafSize units; the units' arrays are taken over, in
     * the tree's order. The radii and moments come from sums in extended
     * precision, or, where only their bounds count (boundsOnly: Huff's, not
     * the potential's expansions, which they scale), in doubles, and the
     * medians then from BuildKdTree's quicker selection, whose order of the
     * units the bounds do not depend on.
     */
    UnitTree(HuffTerms units, int leafSize, bool boundsOnly = false) : ordered(std::move(units))
    {
        // The tree orders places and indices only: a smaller unit to move
        // than the whole term, and the same order, the partitions depending
        // on the comparisons alone.
        struct Unit {
            double X, Y;
            std::size_t Index;
        };
        const std::size_t n = ordered.Size();
        std::vector<Unit> all(n);
        for (std::size_t k = 0; k < n; ++k)
            all[k] = {ordered.X[k], ordered.Y[k], k};
        const std::vector<KdNode> tree = BuildKdTree(all, leafSize, boundsOnly);
        // The places, the masses and their logarithms in the tree's order, an array a task.
        std::vector<double>* const arrays[] = {&ordered.X, &ordered.Y, &ordered.Mass, &ordered.Log2Mass};
        ParallelFor(4, 4.0 * n, [&](int a) {
            std::vector<double> reordered(n);
            for (std::size_t k = 0; k < n; ++k)
                reordered[k] = (*arrays[a])[all[k].Index];
            arrays[a]->swap(reordered);
        });
        const std::size_t count = tree.size();
        nodes.resize(count);
        // The totals from the leaves up, each node after its children: the
        // subtrees below the third level on all cores, then the nodes above.
        std::vector<int> top{0}, subtrees;
        for (std::size_t t = 0; t < top.size(); ++t)
            if (tree[top[t]].SecondChild != 0)
                for (const int child : {top[t] + 1, tree[top[t]].SecondChild})
                    (top.size() < 7 ? top : subtrees).push_back(child);
        if (count > 0) {
            std::vector<Totals> below(subtrees.size());
            ParallelFor(static_cast<int>(subtrees.size()), 50.0 * n / std::max<std::size_t>(subtrees.size(), 1),
                        [&](int t) { below[t] = TotalsOf(tree, subtrees[t], nullptr); });
            std::map<int, Totals> known;
            for (std::size_t t = 0; t < subtrees.size(); ++t)
                known[subtrees[t]] = below[t];
            for (std::size_t t = top.size(); t-- > 0;)
                known[top[t]] = TotalsOf(tree, top[t], &known);
        }
        // The radius and the moment about the centre, node by node on all
        // cores, then widened well beyond their roundings: in doubles, a
        // few u for the radius, at most (n + 5) u of the sum for a moment of
        // n units, which 2^-30 and 2n u more cover.
        const auto spread = [&](Node& node, auto zero) {
            using Real = decltype(zero);
            Real moment = 0, radius2 = 0;
            for (int k = node.Begin; k < node.End; ++k) {
                const Real dx = static_cast<Real>(ordered.X[k]) - node.CentreX;
                const Real dy = static_cast<Real>(ordered.Y[k]) - node.CentreY;
                radius2 = std::max(radius2, dx * dx + dy * dy);
                moment += ordered.Mass[k] * (dx * dx + dy * dy);
            }
            node.Radius = static_cast<double>(std::sqrt(radius2)) * (1 + 0x1p-40);
            node.Moment = static_cast<double>(moment) * (1 + 0x1p-30) *
                          (std::is_same_v<Real, double> ? 1 + (node.End - node.Begin) * 0x1p-52 : 1);
        };
        constexpr int NodesPerTask = 64;
        ParallelFor(static_cast<int>((count + NodesPerTask - 1) / NodesPerTask),
                    10.0 * NodesPerTask * ordered.Size() / std::max<std::size_t>(count, 1) * std::log2(count + 1.0),
                    [&](int task) {
                        for (std::size_t at = task * NodesPerTask;
                             at < std::min(count, (task + 1) * std::size_t{NodesPerTask}); ++at) {
                            if (boundsOnly)
                                spread(nodes[at], 0.0);
                            else
                                spread(nodes[at], 0.0L);
                        }
                    });
    }

    const HuffTerms& Units() const { return ordered; }
    const std::vector<Node>& Nodes() const { return nodes; }

private:
    /**
     * A node's box and sums in extended precision, of the places weighted
     * by the masses and of the masses; about its centre c, sum m (x - c)
     * and sum m (x - c)^2, x as a complex number.
     */
    struct Totals {
        double X0, X1, Y0, Y1;
        long double SumX, SumY, Mass;
        double FirstX, FirstY, SquareX, SquareY;
    };

    /**
     * The node's totals and what follows from them, after its children's,
     * known or else computed first: the centre from the sums,
     * the moments about it from the units of a leaf, else from the
     * children's shifted to it. Each rounding is at most u times the moment
     * S = sum m |x - c|^2, every shifted term being at most S: a leaf's sum
     * of n units within (n + 4) u S, each level adding 8 u S at most, so
     * that the complex moment of a tree of leaves of at most 2^10 units
     * lies within 2^-40 of S.
     */
    Totals TotalsOf(const std::vector<KdNode>& tree, int at, const std::map<int, Totals>* known)
    {
        const KdNode& kd = tree[at];
        Totals a{}, b{};
        if (kd.SecondChild != 0) {
            a = known ? known->at(at + 1) : TotalsOf(tree, at + 1, nullptr);
            b = known ? known->at(kd.SecondChild) : TotalsOf(tree, kd.SecondChild, nullptr);
        }
        Node& node = nodes[at];
        node = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,      0.0,    0.0,
                0.0, 0.0, 0.0, 0.0, 0.0, kd.Begin, kd.End, kd.SecondChild};
        Totals total;
        if (kd.SecondChild == 0) {
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            long double sumX = 0, sumY = 0, sumMass = 0;
            for (int k = kd.Begin; k < kd.End; ++k) {
                const double x = ordered.X[k], y = ordered.Y[k], mass = ordered.Mass[k];
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                sumX += static_cast<long double>(mass) * x;
                sumY += static_cast<long double>(mass) * y;
                sumMass += mass;
                node.Mass += mass;
                if (mass > node.MaxMass) {
                    node.SecondMass = node.MaxMass;
                    node.MaxMass = mass;
                    node.HeavyX = x;
                    node.HeavyY = y;
                    node.Log2MaxMass = ordered.Log2Mass[k];
                } else {
                    node.SecondMass = std::max(node.SecondMass, mass);
                }
            }
            total = {x0, x1, y0, y1, sumX, sumY, sumMass, 0.0, 0.0, 0.0, 0.0};
        } else {
            total = {std::min(a.X0, b.X0), std::max(a.X1, b.X1), std::min(a.Y0, b.Y0),
                     std::max(a.Y1, b.Y1), a.SumX + b.SumX,      a.SumY + b.SumY,
                     a.Mass + b.Mass,      0.0,                    0.0,
                     0.0,                  0.0};
            const Node& first = nodes[at + 1];
            const Node& second = nodes[kd.SecondChild];
            const Node& heavier = first.MaxMass >= second.MaxMass ? first : second;
            const Node& lighter = first.MaxMass >= second.MaxMass ? second : first;
            node.SecondMass = std::max(heavier.SecondMass, lighter.MaxMass);
            node.Mass = first.Mass + second.Mass;
            node.MaxMass = heavier.MaxMass;
            node.HeavyX = heavier.HeavyX;
            node.HeavyY = heavier.HeavyY;
            node.Log2MaxMass = heavier.Log2MaxMass;
        }
        node.Log2Mass = static_cast<double>(log2l(node.Mass));
        node.CentreX = std::clamp(static_cast<double>(total.SumX / total.Mass), total.X0, total.X1);
        node.CentreY = std::clamp(static_cast<double>(total.SumY / total.Mass), total.Y0, total.Y1);
        node.CentreError = CentreOfMassesError(total.X0, total.X1, total.Y0, total.Y1, kd.End - kd.Begin);
        if (kd.SecondChild == 0) {
            double firstX = 0, firstY = 0, squareX = 0, squareY = 0;
            for (int k = kd.Begin; k < kd.End; ++k) {
                const double mass = ordered.Mass[k];
                const double dx = ordered.X[k] - node.CentreX, dy = ordered.Y[k] - node.CentreY;
                firstX += mass * dx;
                firstY += mass * dy;
                squareX += mass * (dx * dx - dy * dy);
                squareY += mass * (2 * dx * dy);
            }
            total.FirstX = firstX, total.FirstY = firstY, total.SquareX = squareX, total.SquareY = squareY;
        } else {
            // About c, a child's x - c = (x - c') + s with s = c' - c.
            for (const auto& [child, part] : {std::pair<int, const Totals&>{at + 1, a}, {kd.SecondChild, b}}) {
                const double mass = static_cast<double>(part.Mass);
                const double sx = nodes[child].CentreX - node.CentreX, sy = nodes[child].CentreY - node.CentreY;
                total.FirstX += part.FirstX + mass * sx;
                total.FirstY += part.FirstY + mass * sy;
                total.SquareX += part.SquareX + 2 * (sx * part.FirstX - sy * part.FirstY) +
                                 mass * (sx * sx - sy * sy);
                total.SquareY += part.SquareY + 2 * (sx * part.FirstY + sy * part.FirstX) +
                                 mass * (2 * sx * sy);
            }
        }
        node.SquareMomentX = total.SquareX;
        node.SquareMomentY = total.SquareY;
        return total;
    }

    HuffTerms ordered;
    std::vector<Node> nodes;
};
