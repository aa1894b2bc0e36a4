#include "model/Potential.h"

#include "model/CellLoops.h"
#include "model/DecayField.h"
#include "model/DecayKeys.h"
#include "model/FastPaths.h"
#include "model/FarField.h"
#include "model/FastRasterParts.h"
#include "model/PowerTable.h"
#include "model/util_vorla.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

// The fast potential under the power law, positive masses, from the
// expansions of FarField.h over a k-d tree of the units. The cells go by
// tiles of 8 x 8, with tiles of 16 x 16, 32 x 32 and so on above them up to
// the whole raster. Down from the top, a tile takes the groups (nodes) its
// parent left: those whose disc of radius B, widened by the tile's radius h
// about its centre, lies within theta of their distance |W| to that centre,
// (B + h) <= theta |W|, go into its local field, one local expansion about
// its centre for all of them; larger ones are opened; the others are left
// to its quarters. In a tile of 8 x 8, the groups left are, the same way,
// in its local field, or far from its box (B <= theta D) and evaluated by
// their multipoles at each cell (or their children in its field when they
// are translatable), or opened, down to leaves whose units are summed one
// by one (mass / d^2, or mass (d^2)^-(b/2) from the power table). A tile
// with many near units or far groups is computed as its quarters, each
// with its own field. Each cell then adds its tiles' fields. Every value so
// computed carries a proven absolute bound: the tails, the fast terms'
// errors and the roundings of the moments, of the expansions and of both
// sums, the fast one and the literal one. A cell whose bound exceeds
// CapOfRelativeBound of its lowest possible value is computed again with
// groups twice as far, then with the fast terms of all the units, so that
// every value is within 2^-12 of the literal one, relative. Class bounds
// and classes follow from the literal values: the cells that can hold an
// order statistic the bounds need, and the cells whose interval of
// possible literal values holds a bound, are computed again, up to the
// literal computation itself. Under the exponential and Pareto functions,
// whose fast terms' errors DecayTermErrors bounds, the cells go by tiles
// of 16 x 16 and their quarters down to 4 x 4 over a tree of leaves of 8:
// a node whose terms vary little over the tile counts as their middle; one whose local expansion about the tile's
// centre (DecayField.h) is within its share of the bound goes into the
// tile's field; one far enough counts as its mass at its centre, within a
// bound of the second order in its radius; the units of the other leaves
// one by one; a cell beyond the cap takes the fast terms of all the units,
// and the same decisions follow.

namespace {

constexpr int Order = ExpansionOrder;
constexpr int TermCount = ExpansionTermCount;

// The values are within this of the literal ones, relative, or better.
constexpr double CapOfRelativeBound = 0x1p-12;
// A group's scaled radius B / D stays below this, so that its terms' magnitudes sum to at most (1 - 3/4)^-b.
constexpr double ScaleLimit = 0.75;
// The smallest tiles, 8 x 8 cells, and those above them, 16 x 16 and so on.
constexpr int TileSize = 8;
// The tree's leaves: units in runs of at most 16 near a tile, or 64 at
// friction 2, whose near terms are single divisions: fewer, larger groups
// to translate.
constexpr int LeafSize = 16, SquareLawLeafSize = 64;
// Under the exponential and Pareto functions, leaves of 8: smaller discs,
// whose local expansions hold nearer the tiles, sparing near units.
constexpr int DecayLeafSize = 8;
// ... and tiles of 16 x 16 cells, whose quarters take the groups too near
// for the tile's field, down to 4 x 4.
constexpr int DecayTileSize = 16;
// A tile with more near units than this is computed again as its quarters.
constexpr std::size_t NearSplit = 256;
// ... or more groups far from it than this, each evaluated at every cell; down to 16 cells.
constexpr std::size_t FarSplit = 16;
constexpr std::size_t MinSplitCells = 16;

/**
 * Adds the expansions of the listed groups at the points (arrays padded to
 * a multiple of WidestSimd) to value, and their error bounds to error,
 * Width points at a time. Always inlined into the version of each level.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void SumFarGroupsAt(const Expansions& e, const int* groups,
                                                  int groupCount, const double* pointX,
                                                  const double* pointY, int points,
                                                  const PowerTable* powers, GroupErrors errors,
                                                  double* value, double* error)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    // Two vectors of points at a time, whose sums stay in registers while
    // the groups go by: two chains of Horner's scheme side by side.
    constexpr int Vectors = 2;
    for (int i = 0; i < points; i += Vectors * Width) {
        Doubles x[Vectors], y[Vectors], sum[Vectors]{}, bound[Vectors]{};
        for (int v = 0; v < Vectors; ++v) {
            // A last block of one vector repeats it, and stores it once.
            Load(pointX + std::min(i + v * Width, points - Width), x[v]);
            Load(pointY + std::min(i + v * Width, points - Width), y[v]);
        }
        for (int g = 0; g < groupCount; ++g) {
            const int node = groups[g];
            const double cx = e.X[node], cy = e.Y[node], radius = e.Radius[node];
            const double mass = e.Mass[node], reach2 = e.ReachRatio2[node];
            const double* re = e.TermsOf(node);
            const double* im = re + TermCount;
#pragma GCC unroll 2
            for (int v = 0; v < Vectors; ++v) {
                const Doubles wx = x[v] - cx, wy = y[v] - cy;
                const Doubles d2 = wx * wx + wy * wy;
                const Doubles inverse = 1.0 / d2;
                const Doubles scale = radius * inverse;
                const Doubles ur = wx * scale, ui = -wy * scale;
                const Doubles rho2 = ur * ur + ui * ui;
                const Doubles accR = EvaluateExpansion(re, im, ur, ui, rho2);
                // M D^-b: for the square law from the inverse, two roundings as a quotient's one and d^2's.
                Doubles term;
                if constexpr (SquareLaw)
                    term = mass * inverse;
                else
                    term = mass * powers->Power<Doubles, Integers>(d2);
                // (r / D)^(Order + 1), from (r / D)^2.
                const Doubles reach = rho2 * reach2;
                Doubles tail = reach;
#pragma GCC unroll 32
                for (int power = 1; power < (Order + 1) / 2; ++power)
                    tail *= reach;
                sum[v] += term * accR;
                bound[v] += term * (errors.Tail * tail + errors.Rounding);
            }
        }
        for (int v = 0; v < Vectors && i + v * Width < points; ++v) {
            Doubles total, bounds;
            Load(value + i + v * Width, total);
            Store(value + i + v * Width, total + sum[v]);
            Load(error + i + v * Width, bounds);
            Store(error + i + v * Width, bounds + bound[v]);
        }
    }
}

template <int Width>
[[gnu::always_inline]] inline void SumFarAt(const Expansions& e, const int* groups, int groupCount,
                                            const double* pointX, const double* pointY, int points,
                                            bool squareLaw, const PowerTable* powers, GroupErrors errors,
                                            double* value, double* error)
{
    if (squareLaw)
        SumFarGroupsAt<Width, true>(e, groups, groupCount, pointX, pointY, points, powers,
                                    errors, value, error);
    else
        SumFarGroupsAt<Width, false>(e, groups, groupCount, pointX, pointY, points, powers,
                                     errors, value, error);
}

void SumFarGroupsSse2(const Expansions& e, const int* groups, int groupCount, const double* pointX,
                      const double* pointY, int points, bool squareLaw, const PowerTable* powers,
                      GroupErrors errors, double* value, double* error)
{
    SumFarAt<2>(e, groups, groupCount, pointX, pointY, points, squareLaw, powers, errors,
                value, error);
}

GRAVICARTE_TARGET_AVX2 void SumFarGroupsAvx2(const Expansions& e, const int* groups, int groupCount,
                                             const double* pointX, const double* pointY, int points,
                                             bool squareLaw, const PowerTable* powers,
                                             GroupErrors errors, double* value, double* error)
{
    SumFarAt<4>(e, groups, groupCount, pointX, pointY, points, squareLaw, powers, errors,
                value, error);
}

GRAVICARTE_TARGET_AVX512 void SumFarGroupsAvx512(const Expansions& e, const int* groups,
                                                 int groupCount, const double* pointX,
                                                 const double* pointY, int points, bool squareLaw,
                                                 const PowerTable* powers, GroupErrors errors,
                                                 double* value, double* error)
{
    SumFarAt<8>(e, groups, groupCount, pointX, pointY, points, squareLaw, powers, errors,
                value, error);
}

/**
 * Adds the fast terms of the units in the runs [begin, end), mass / d^2 or
 * mass (d^2)^-(b/2) from the power table, to value at the points (arrays padded to a multiple of WidestSimd), two
 * vectors of points at a time whose sums stay in registers while the units
 * go by. Always inlined into the version of each level.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void FoldNearTermsAt(const HuffTerms& terms,
                                                   const std::pair<std::size_t, std::size_t>* runs,
                                                   int runCount, const PowerTable* powers, const double* pointX,
                                                   const double* pointY, int points, double* value)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    constexpr int Vectors = 2;
    for (int i = 0; i < points; i += Vectors * Width) {
        Doubles x[Vectors], y[Vectors], sum[Vectors]{};
        for (int v = 0; v < Vectors; ++v) {
            // A last block of one vector repeats it, and stores it once.
            Load(pointX + std::min(i + v * Width, points - Width), x[v]);
            Load(pointY + std::min(i + v * Width, points - Width), y[v]);
        }
        for (int r = 0; r < runCount; ++r)
            for (std::size_t p = runs[r].first; p < runs[r].second; ++p) {
                const double unitX = terms.X[p], unitY = terms.Y[p], mass = terms.Mass[p];
#pragma GCC unroll 2
                for (int v = 0; v < Vectors; ++v) {
                    const Doubles dx = unitX - x[v], dy = unitY - y[v];
                    const Doubles d2 = dx * dx + dy * dy;
                    if constexpr (SquareLaw)
                        sum[v] += mass / d2;
                    else
                        sum[v] += mass * powers->Power<Doubles, Integers>(d2);
                }
            }
        for (int v = 0; v < Vectors && i + v * Width < points; ++v) {
            Doubles total;
            Load(value + i + v * Width, total);
            Store(value + i + v * Width, total + sum[v]);
        }
    }
}

template <int Width>
[[gnu::always_inline]] inline void FoldNearAt(const HuffTerms& terms,
                                              const std::pair<std::size_t, std::size_t>* runs,
                                              int runCount, const PowerTable* powers, const double* pointX,
                                              const double* pointY, int points, double* value)
{
    if (terms.SquareLaw)
        FoldNearTermsAt<Width, true>(terms, runs, runCount, powers, pointX, pointY, points, value);
    else
        FoldNearTermsAt<Width, false>(terms, runs, runCount, powers, pointX, pointY, points, value);
}

void FoldNearSse2(const HuffTerms& terms, const std::pair<std::size_t, std::size_t>* runs,
                  int runCount, const PowerTable* powers, const double* pointX, const double* pointY, int points,
                  double* value)
{
    FoldNearAt<2>(terms, runs, runCount, powers, pointX, pointY, points, value);
}

GRAVICARTE_TARGET_AVX2 void FoldNearAvx2(const HuffTerms& terms,
                                         const std::pair<std::size_t, std::size_t>* runs,
                                         int runCount, const PowerTable* powers, const double* pointX, const double* pointY,
                                         int points, double* value)
{
    FoldNearAt<4>(terms, runs, runCount, powers, pointX, pointY, points, value);
}

GRAVICARTE_TARGET_AVX512 void FoldNearAvx512(const HuffTerms& terms,
                                             const std::pair<std::size_t, std::size_t>* runs,
                                             int runCount, const PowerTable* powers, const double* pointX,
                                             const double* pointY, int points, double* value)
{
    FoldNearAt<8>(terms, runs, runCount, powers, pointX, pointY, points, value);
}

/**
 * The local expansion about (tx, ty), in v / h, of the listed groups, added
 * to the terms re and im; returns the bound on its distance to their exact
 * field at the points within h of the centre: each group's tail and
 * roundings, and those of the sum of n groups' terms. Each M |W|^-b is a
 * fast term, Width groups at a time. Always inlined into the version of
 * each level.
 */
template <int Width>
[[gnu::always_inline]] inline double TranslateGroupsAt(const Expansions& e,
                                                       const LocalTranslation& translation,
                                                       const int* groups, int groupCount, double tx,
                                                       double ty, double h, bool squareLaw,
                                                       double halfFriction, GroupErrors errors,
                                                       double sumRounding, double* re, double* im)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    double error = 0;
    Doubles accR[TermCount]{}, accI[TermCount]{};
    for (int first = 0; first < groupCount; first += Width) {
        double d2[Width], mass[Width], log2Mass[Width], power[Width];
        for (int lane = 0; lane < Width; ++lane) {
            const int node = groups[std::min(first + lane, groupCount - 1)];
            const double wx = tx - e.X[node], wy = ty - e.Y[node];
            d2[lane] = wx * wx + wy * wy;
            mass[lane] = e.Mass[node];
            log2Mass[lane] = e.Log2Mass[node];
        }
        Doubles distance2, masses, log2Masses;
        Load(d2, distance2);
        Load(mass, masses);
        Load(log2Mass, log2Masses);
        // As the fast terms HuffTerm forms: mass / d^2, or 2^(log2 M - (b/2) log2 d^2).
        const Doubles powers =
            squareLaw ? masses / distance2
                      : ClampedExp2<Doubles, Integers>(log2Masses -
                                                       halfFriction *
                                                           Log2<Doubles, Integers>(distance2));
        Store(power, powers);
        int nodes[Width];
        for (int lane = 0; lane < Width; ++lane) {
            nodes[lane] = groups[std::min(first + lane, groupCount - 1)];
            if (first + lane >= groupCount) {
                power[lane] = 0;  // a lane left out
                continue;
            }
            const int node = nodes[lane];
            const double reach = e.Reach[node] + h;
            const double rho2 = reach * reach / d2[lane] * (1 + 0x1p-40);
            double tail = rho2;  // rho^(Order + 1)
            for (int power2 = 1; power2 < (Order + 1) / 2; ++power2)
                tail *= rho2;
            error += power[lane] * (errors.Tail * tail + errors.Rounding + sumRounding);
        }
        TranslateNodes<Width>(translation, e, nodes, power, tx, ty, h, accR, accI);
    }
    AddLanes<Width>(accR, accI, re, im);
    return error * (1 + 0x1p-40);
}

/** Adds the local expansion (re, im) about (tx, ty), in v / h, at the points to value, Width at a time. */
template <int Width>
[[gnu::always_inline]] inline void SumLocalAt(const double* re, const double* im, double tx,
                                              double ty, double inverseH, const double* pointX,
                                              const double* pointY, int points, double* value)
{
    using Doubles = typename SimdVectors<Width>::Double;
    for (int i = 0; i < points; i += Width) {
        Doubles x, y, total;
        Load(pointX + i, x);
        Load(pointY + i, y);
        const Doubles vx = (x - tx) * inverseH, vy = (y - ty) * inverseH;
        Load(value + i, total);
        Store(value + i, total + EvaluateExpansion(re, im, vx, vy, vx * vx + vy * vy));
    }
}

double TranslateGroupsSse2(const Expansions& e, const LocalTranslation& translation,
                           const int* groups, int groupCount, double tx, double ty, double h,
                           bool squareLaw, double halfFriction, GroupErrors errors,
                           double sumRounding, double* re, double* im)
{
    return TranslateGroupsAt<2>(e, translation, groups, groupCount, tx, ty, h, squareLaw,
                                halfFriction, errors, sumRounding, re, im);
}

GRAVICARTE_TARGET_AVX2 double TranslateGroupsAvx2(const Expansions& e,
                                                  const LocalTranslation& translation,
                                                  const int* groups, int groupCount, double tx,
                                                  double ty, double h, bool squareLaw,
                                                  double halfFriction, GroupErrors errors,
                                                  double sumRounding, double* re, double* im)
{
    return TranslateGroupsAt<4>(e, translation, groups, groupCount, tx, ty, h, squareLaw,
                                halfFriction, errors, sumRounding, re, im);
}

GRAVICARTE_TARGET_AVX512 double TranslateGroupsAvx512(const Expansions& e,
                                                      const LocalTranslation& translation,
                                                      const int* groups, int groupCount, double tx,
                                                      double ty, double h, bool squareLaw,
                                                      double halfFriction, GroupErrors errors,
                                                      double sumRounding, double* re, double* im)
{
    return TranslateGroupsAt<8>(e, translation, groups, groupCount, tx, ty, h, squareLaw,
                                halfFriction, errors, sumRounding, re, im);
}

void SumLocalSse2(const double* re, const double* im, double tx, double ty, double inverseH,
                  const double* pointX, const double* pointY, int points, double* value)
{
    SumLocalAt<2>(re, im, tx, ty, inverseH, pointX, pointY, points, value);
}

GRAVICARTE_TARGET_AVX2 void SumLocalAvx2(const double* re, const double* im, double tx, double ty,
                                         double inverseH, const double* pointX,
                                         const double* pointY, int points, double* value)
{
    SumLocalAt<4>(re, im, tx, ty, inverseH, pointX, pointY, points, value);
}

GRAVICARTE_TARGET_AVX512 void SumLocalAvx512(const double* re, const double* im, double tx,
                                             double ty, double inverseH, const double* pointX,
                                             const double* pointY, int points, double* value)
{
    SumLocalAt<8>(re, im, tx, ty, inverseH, pointX, pointY, points, value);
}

/** The units of an exponential or Pareto potential with a nonzero mass, in the tree's order, and the function's constants. */
struct DecayTerms {
    std::vector<double> X, Y, Log2Mass;
    bool Exponential;
    double Beta;
    double Log2Span;   // exponential: f(d) = 2^-((d / s)^beta)
    double Log2Alpha;  // Pareto: f(d) = (1 + alpha d)^-beta

    double Log2Scale() const { return Exponential ? Log2Span : Log2Alpha; }
};

/**
 * Adds the fast terms of the units in the runs [begin, end) to the sum at
 * each point (arrays padded to a multiple of WidestSimd), Width points at
 * a time: mass x 2^-((d/s)^beta) or mass x (1 + alpha d)^-beta, as Exp2 of
 * logarithms kept within 2^+-1000. Always inlined into the version of each
 * level.
 */
template <int Width, bool Exponential>
[[gnu::always_inline]] inline void FoldDecayTermsAt(const DecayTerms& terms,
                                                    const std::pair<std::size_t, std::size_t>* runs,
                                                    int runCount, const double* pointX,
                                                    const double* pointY, int points, double* sum)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    for (int r = 0; r < runCount; ++r)
        for (std::size_t p = runs[r].first; p < runs[r].second; ++p) {
            const double unitX = terms.X[p], unitY = terms.Y[p], log2Mass = terms.Log2Mass[p];
            for (int i = 0; i < points; i += Width) {
                Doubles x, y, total;
                Load(pointX + i, x);
                Load(pointY + i, y);
                const Doubles dx = unitX - x, dy = unitY - y;
                const Doubles d2 = dx * dx + dy * dy;
                const Doubles exponent = DecayExponent<Exponential, Doubles, Integers>(
                    d2, terms.Beta, terms.Log2Scale());
                Load(sum + i, total);
                Store(sum + i, total + ClampedExp2<Doubles, Integers>(log2Mass - exponent));
            }
        }
}

template <int Width>
[[gnu::always_inline]] inline void FoldDecayAt(const DecayTerms& terms,
                                               const std::pair<std::size_t, std::size_t>* runs,
                                               int runCount, const double* pointX,
                                               const double* pointY, int points, double* sum)
{
    if (terms.Exponential)
        FoldDecayTermsAt<Width, true>(terms, runs, runCount, pointX, pointY, points, sum);
    else
        FoldDecayTermsAt<Width, false>(terms, runs, runCount, pointX, pointY, points, sum);
}

void FoldDecayTermsSse2(const DecayTerms& terms, const std::pair<std::size_t, std::size_t>* runs,
                        int runCount, const double* pointX, const double* pointY, int points,
                        double* sum)
{
    FoldDecayAt<2>(terms, runs, runCount, pointX, pointY, points, sum);
}

GRAVICARTE_TARGET_AVX2 void FoldDecayTermsAvx2(const DecayTerms& terms,
                                               const std::pair<std::size_t, std::size_t>* runs,
                                               int runCount, const double* pointX,
                                               const double* pointY, int points, double* sum)
{
    FoldDecayAt<4>(terms, runs, runCount, pointX, pointY, points, sum);
}

GRAVICARTE_TARGET_AVX512 void FoldDecayTermsAvx512(const DecayTerms& terms,
                                                   const std::pair<std::size_t, std::size_t>* runs,
                                                   int runCount, const double* pointX,
                                                   const double* pointY, int points, double* sum)
{
    FoldDecayAt<8>(terms, runs, runCount, pointX, pointY, points, sum);
}

/**
 * The fast terms 2^(log2Mass - DecayExponent(d2)) of count masses at their
 * squared distances (arrays padded to a multiple of WidestSimd), Width at
 * a time: the same values as FoldDecayTerms' terms. Always inlined into
 * the version of each level.
 */
template <int Width, bool Exponential>
[[gnu::always_inline]] inline void NodeTermsAt(const DecayTerms& terms, const double* log2Mass,
                                                const double* d2, int count, double* term)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    for (int i = 0; i < count; i += Width) {
        Doubles mass, distance2;
        Load(log2Mass + i, mass);
        Load(d2 + i, distance2);
        const Doubles exponent =
            DecayExponent<Exponential, Doubles, Integers>(distance2, terms.Beta, terms.Log2Scale());
        Store(term + i, ClampedExp2<Doubles, Integers>(mass - exponent));
    }
}

template <int Width>
[[gnu::always_inline]] inline void NodeTermsOf(const DecayTerms& terms, const double* log2Mass,
                                                const double* d2, int count, double* term)
{
    if (terms.Exponential)
        NodeTermsAt<Width, true>(terms, log2Mass, d2, count, term);
    else
        NodeTermsAt<Width, false>(terms, log2Mass, d2, count, term);
}

void NodeTermsSse2(const DecayTerms& terms, const double* log2Mass, const double* d2, int count,
                    double* term)
{
    NodeTermsOf<2>(terms, log2Mass, d2, count, term);
}

GRAVICARTE_TARGET_AVX2 void NodeTermsAvx2(const DecayTerms& terms, const double* log2Mass,
                                           const double* d2, int count, double* term)
{
    NodeTermsOf<4>(terms, log2Mass, d2, count, term);
}

GRAVICARTE_TARGET_AVX512 void NodeTermsAvx512(const DecayTerms& terms, const double* log2Mass,
                                               const double* d2, int count, double* term)
{
    NodeTermsOf<8>(terms, log2Mass, d2, count, term);
}

/** 1 / i!, i = 0 .. 16, in extended precision: each within v of its value. */
constexpr std::array<long double, 17> InverseFactorials = [] {
    std::array<long double, 17> inverse{};
    long double factorial = 1;
    for (int i = 0; i <= 16; ++i) {
        if (i > 0)
            factorial *= i;
        inverse[i] = 1 / factorial;
    }
    return inverse;
}();

/**
 * e^-y in extended precision, for |y| < 11000, within 9.4v relative (v the
 * extended roundoff): -y = k ln 2 + r, k the nearest integer to -y / ln 2,
 * with ln 2 as a high part of 41 bits (k times it exact, and its difference
 * with -y exact by Sterbenz's lemma) and a low part, which leave r within
 * 0.36v of its value, |r| <= 0.35; e^r by its series to r^16 (remainder
 * below 10^-3 v), its even and odd halves by Horner's scheme in r^2, whose
 * roundings and coefficients' stay within 8v; 2^k exact.
 */
long double ExpOfNegative(long double y)
{
    static_assert(std::numeric_limits<long double>::digits == 64, "the x87 extended format");
    constexpr long double InverseLn2 = 0xb8aa3b295c17f0bcp-63L;
    constexpr long double Ln2High = 0x1.62e42fefa3p-1L;
    constexpr long double Ln2Low = 0x9ef35793c7673008p-105L;
    // Adding 1.5 * 2^63 rounds to an integer, which the significand then holds in its low bits.
    constexpr long double Shifter = 0x1.8p63L;
    const long double z = -y;
    const long double shifted = z * InverseLn2 + Shifter;
    std::uint64_t significand;
    std::memcpy(&significand, &shifted, sizeof significand);
    const long double k = shifted - Shifter;
    const long double r = (z - k * Ln2High) - k * Ln2Low;
    const long double r2 = r * r;
    long double even = InverseFactorials[16], odd = InverseFactorials[15];
    for (int i = 14; i >= 0; i -= 2) {
        even = even * r2 + InverseFactorials[i];
        odd = i > 0 ? odd * r2 + InverseFactorials[i - 1] : odd;
    }
    // 2^k from its bits, the explicit integer bit and the biased exponent,
    // rather than by ldexpl or a conversion to an integer, both slow on x87.
    const struct {
        std::uint64_t Significand;
        std::uint16_t Exponent;
    } bits{std::uint64_t{1} << 63,
           static_cast<std::uint16_t>(16383 + static_cast<std::int64_t>(
                                                  significand - (std::uint64_t{3} << 62)))};
    long double power = 0;
    std::memcpy(&power, &bits, 10);
    return (even + r * odd) * power;
}

/**
 * UnitAttraction under the power law, the same double: the distance and
 * the exponent y = b logl(d) as it forms them, then A = m e^-y within
 * 9.4v + v (ExpOfNegative, the product), while its quotient m / expl(y)
 * lies within 5v of m e^-y (expl within 2 ulps, as glibc measures 1.2,
 * then the quotient's rounding). Doubled, and with the roundings of the
 * interval's ends, the literal value lies within 32v of A: when both ends
 * round to the same double, that is the literal attraction; otherwise (in
 * about 2 % of the terms), and for a distance of 0 or values near the ends
 * of the double range, UnitAttraction itself.
 */
double PowerAttraction(const AttractingUnits& units, int k, const Interaction& law, double x,
                       double y)
{
    const double distance = Dist(units.X[k - 1], units.Y[k - 1], x, y);
    const double mass = units.Mass[k - 1];
    if (distance > 0 && mass > 0) {
        const long double a = mass * ExpOfNegative(law.Friction * logl(distance));
        constexpr long double Width = 32 * static_cast<long double>(ExtendedRoundoff);
        if (a > 0x1p-1000L && a < 0x1p1000L) {
            const double low = static_cast<double>(a * (1 - Width));
            if (low == static_cast<double>(a * (1 + Width)))
                return low;
        }
    }
    return UnitAttraction(units, k, law, x, y);
}

/**
 * The first pass's theta: the largest (up to 0.6) whose tail factor times
 * theta^(P+1) stays at most that of friction 2 with theta = 0.4 / q, which
 * leaves few cells beyond the cap: low frictions, whose tails are smaller,
 * take groups nearer, and high ones farther, which spares the second pass
 * most of its cells.
 */
double FirstTheta(double friction)
{
    const auto tail = [](double b, double theta) {
        return ExpansionErrors(b, theta, ScaleLimit, 0).Tail * std::pow(theta, ExpansionOrder + 1);
    };
    const double limit = tail(2.0, 0.4 / ExpansionTailRatio(2.0));
    // Below 0.9 / q too, where the tail's geometric bound holds.
    double low = 0, high = std::min(0.6, 0.9 / ExpansionTailRatio(friction));
    if (tail(friction, high) <= limit)
        return high;
    for (int step = 0; step < 40; ++step) {
        const double middle = (low + high) / 2;
        (tail(friction, middle) <= limit ? low : high) = middle;
    }
    return low;
}

/**
 * The fast potential's state: per cell a value, a bound on its distance to
 * the literal value, and the level it was computed at (the passes of
 * tiles with groups farther each time, then the fold of all the units'
 * fast terms, then the literal computation).
 */
class FastPotential {
public:
    /** Under the power law, the tiles' passes; under the other functions, the fold of all the units' terms. */
    FastPotential(const CellGrid& grid, const AttractingUnits& units, const RasterSetup& setup,
                  const Interaction& interaction, HuffTerms terms)
        : grid(grid),
          units(units),
          setup(setup),
          friction(interaction.Friction),
          interaction(interaction),
          unitCount(terms.Size())
    {
        const double u = DoubleRoundoff;
        const double halfFriction = friction / 2;
        squareLaw = interaction.IsPower() && friction == 2.0;
        // The fast term's relative error, as for Huff's raster, at distances
        // from the units and from the nodes' centres: the centres lie within
        // the units' box, so the same bounds on log2 d^2 hold, with a
        // factor 4 to spare (+2), and the groups' masses up to the count
        // times the largest.
        const double log2Count = std::log2(static_cast<double>(unitCount)) + 1;
        const double maxAbsLog2Mass = setup.MaxAbsLog2Mass + log2Count;
        double literalError = LiteralAttractionError(friction, setup.MaxAbsLog2Dist2, true);
        if (interaction.IsPower()) {
            fastError =
                squareLaw
                    ? 2 * 6 * u
                    : 2 * (std::numbers::ln2 * u *
                               (9 * halfFriction + 3 * halfFriction * (setup.MaxAbsLog2Dist2 + 2) +
                                3 * maxAbsLog2Mass) +
                           6 * u);
            // The tiles' terms from the table, the nodes' centres' squared
            // distances within a factor 4 of the units' bounds.
            if (!squareLaw) {
                powers = PowerTable::For(halfFriction,
                                         static_cast<int>(std::floor(setup.Log2MinDist2)) - 2,
                                         static_cast<int>(std::ceil(setup.Log2MaxDist2)) + 2,
                                         maxAbsLog2Mass);
                if (powers)
                    fastError = std::max(fastError, PowerTable::Error);
            }
        } else {
            // The units' literal terms; the fast ones of the units and of
            // the nodes, whose centres' squared distances lie within a
            // factor 4 of the units' bounds and whose masses, sums of up to
            // the count of doubles, are within count u of their own.
            literalError =
                DecayTermErrors(interaction, setup.MaxAbsLog2Dist2, setup.MaxAbsLog2Mass).Literal;
            fastError =
                DecayTermErrors(interaction, setup.MaxAbsLog2Dist2 + 2, maxAbsLog2Mass).Fast +
                1.01 * static_cast<double>(unitCount) * u;
        }
        // Both sums, fast and literal, are within these of the exact sum of
        // the exact terms, relative to it (all terms positive): the terms'
        // own errors and the roundings of sums of at most 2n terms.
        const double n = 2.0 * unitCount;
        const double gamma = n * u / (1 - n * u);
        sumError = 1.01 * (fastError + literalError + 2 * gamma);
        tinyTerms = n * 0x1p-999;
        const std::size_t cells = static_cast<std::size_t>(grid.Columns) * grid.Rows;
        Value.assign(cells, 0.0);
        Error.assign(cells, INFINITY);
        Level.assign(cells, 0);
        tree.emplace(terms, squareLaw ? SquareLawLeafSize : interaction.IsPower() ? LeafSize : DecayLeafSize);
        if (!interaction.IsPower()) {
            const HuffTerms& ordered = tree->Units();
            decay = {ordered.X,
                     ordered.Y,
                     ordered.Log2Mass,
                     interaction.Kind == DecayKind::Exponential,
                     interaction.Beta,
                     std::log2(interaction.Span),
                     std::log2(ParetoAlpha(interaction))};
            // The groups' terms at distances from the nodes' centres to the
            // tiles' boxes, widened by the radii: within a factor 4 of the
            // units' bounds (+2), the masses up to the count times the
            // largest; 2^-30 more for the nodes' masses and their logarithms,
            // sums of up to the count of doubles.
            nodeTerms = decay;
            nodeTerms.X.clear(), nodeTerms.Y.clear(), nodeTerms.Log2Mass.clear();
            for (const UnitTree::Node& node : tree->Nodes()) {
                nodeTerms.X.push_back(node.CentreX);
                nodeTerms.Y.push_back(node.CentreY);
                nodeTerms.Log2Mass.push_back(node.Log2Mass);
            }
            groupMinDist2 = std::max(std::ldexp(1.0, -static_cast<int>(std::ceil(setup.MaxAbsLog2Dist2)) - 2), 0x1p-900);
            groupMaxDist2 = std::ldexp(1.0, static_cast<int>(std::ceil(setup.MaxAbsLog2Dist2)) + 2);
            parents.assign(tree->Nodes().size(), 0);
            for (std::size_t at = 0; at < parents.size(); ++at)
                if (const int second = tree->Nodes()[at].SecondChild; second != 0)
                    parents[at + 1] = parents[second] = static_cast<int>(at);
            // The nodes' moments, whatever the friction, for their local expansions.
            expansions = ExpandNodes(*tree, 2.0);
            decayExpansion.emplace(interaction);
            return;
        }
        if (!squareLaw && !powers)
            return;  // powers out of the table's range: the fold of all the units
        expansions = ExpandNodes(*tree, friction);
        translation.emplace(friction);
        // The passes: groups at most theta of their distance away, theta halved each time.
        const double first = FirstTheta(friction);
        for (const double theta : {first, first / 2})
            passes.push_back({theta, ExpansionErrors(friction, theta, ScaleLimit, fastError),
                              ExpansionErrors(friction, theta, theta, fastError),
                              u * std::pow(1 - theta, -friction)});
    }

    std::vector<double> Value, Error;
    std::vector<std::uint8_t>
        Level;  // 0: not computed; 1..passes: a pass; then FoldLevel, LiteralLevel

    /** The tiles' passes under the power law, or the one of the groups' bounds under the other functions. */
    int PassCount() const { return interaction.IsPower() ? static_cast<int>(passes.size()) : 1; }
    int FoldLevel() const { return PassCount() + 1; }
    int LiteralLevel() const { return FoldLevel() + 1; }

    /** Computes every cell at the first level, then the listed ones literally. */
    void Start(const std::vector<std::size_t>& literal)
    {
        std::vector<std::size_t> all(Value.size());
        std::iota(all.begin(), all.end(), 0);
        if (!interaction.IsPower())
            DecayTilePass(all);
        else if (passes.empty())
            FoldAll(all);
        else
            TilePass(0, all);
        ComputeLiterally(literal);
    }

    /** Computes each listed cell at its next level. */
    void Raise(const std::vector<std::size_t>& cells)
    {
        std::vector<std::vector<std::size_t>> byLevel(LiteralLevel() + 1);
        for (const std::size_t index : cells)
            if (Level[index] < LiteralLevel())
                byLevel[Level[index] + 1].push_back(index);
        for (int level = 1; level <= LiteralLevel(); ++level) {
            if (byLevel[level].empty())
                continue;
            if (level <= PassCount() && !interaction.IsPower())
                DecayTilePass(byLevel[level]);
            else if (level <= PassCount())
                TilePass(level - 1, byLevel[level]);
            else if (level == FoldLevel())
                FoldAll(byLevel[level]);
            else
                ComputeLiterally(byLevel[level]);
        }
    }

    /** The lowest and highest literal value a cell can have. */
    double Low(std::size_t i) const { return Value[i] - Error[i]; }
    double High(std::size_t i) const { return Value[i] + Error[i]; }

private:
    struct Pass {
        double Theta;
        GroupErrors Errors, LocalErrors;  // of the groups at each cell, and of the local expansions
        double LocalSumRounding;  // the rounding of adding a group's local expansion to the others'
    };

    /** The local expansion of far groups about (X, Y), for the points within H of it. */
    struct LocalField {
        double Re[TermCount]{}, Im[TermCount]{};
        double X = 0, Y = 0, H = 0, Error = 0;
        std::vector<int> Groups;
    };

    /** What a tile hands its quarters: the groups left to them, and the local fields of its own and its ancestors'. */
    struct TileGroups {
        std::vector<int> Candidates;
        std::vector<const LocalField*> Fields;
    };

    /** The cells' points, padded with copies of the last one to a multiple of WidestSimd. */
    void Points(const std::vector<std::size_t>& indices, std::size_t from, int count,
                std::vector<double>& x, std::vector<double>& y) const
    {
        const int padded = (count + WidestSimd - 1) / WidestSimd * WidestSimd;
        x.resize(padded);
        y.resize(padded);
        for (int i = 0; i < padded; ++i) {
            const std::size_t index = indices[from + std::min(i, count - 1)];
            x[i] = setup.ColumnX[index / grid.Rows];
            y[i] = setup.RowY[index % grid.Rows];
        }
    }

    /** Keeps a cell's value from the fast terms' sum and its far groups' value and error. */
    void Keep(std::size_t index, double sum, double farError, int level)
    {
        Value[index] = sum;
        Error[index] = farError + sumError * (sum + farError) + tinyTerms;
        Level[index] = static_cast<std::uint8_t>(level);
    }

    /** The listed cells of each tile of the raster, Rows tiles a column, and the tiles that hold some. */
    struct Tiling {
        int Rows;
        std::vector<std::vector<std::size_t>> Cells;
        std::vector<int> Busy;
    };
    Tiling TilesOf(const std::vector<std::size_t>& indices, int size) const
    {
        const std::size_t rows = grid.Rows;
        Tiling tiling{(grid.Rows + size - 1) / size, {}, {}};
        tiling.Cells.resize(static_cast<std::size_t>((grid.Columns + size - 1) / size) *
                            tiling.Rows);
        for (const std::size_t index : indices)
            tiling.Cells[index / rows / size * tiling.Rows + index % rows / size].push_back(index);
        for (std::size_t t = 0; t < tiling.Cells.size(); ++t)
            if (!tiling.Cells[t].empty())
                tiling.Busy.push_back(static_cast<int>(t));
        return tiling;
    }

    /** The listed cells (sorted) at pass p, tile by tile of 8 x 8 cells, on all cores. */
    void TilePass(int p, const std::vector<std::size_t>& indices)
    {
        const Pass& pass = passes[p];
        const int rows = grid.Rows;
        // Levels of tiles of TileSize 2^L cells a side, the top one a single tile.
        int top = 0;
        while ((TileSize << top) < std::max(grid.Columns, rows))
            ++top;
        std::vector<std::vector<LocalField>> fields(top + 1);  // kept until the last level is done
        std::vector<TileGroups> above(1, TileGroups{{0}, {}});
        int aboveRows = 1;
        for (int level = top; level >= 0; --level) {
            const Tiling tiling = TilesOf(indices, TileSize << level);
            const int tileRows = tiling.Rows;
            const std::vector<std::vector<std::size_t>>& tiles = tiling.Cells;
            const std::vector<int>& busy = tiling.Busy;
            std::vector<TileGroups> groups(tiles.size());
            fields[level].resize(tiles.size());
            ParallelFor(static_cast<int>(busy.size()), 2e5, [&](int b) {
                const int t = busy[b];
                const TileGroups& parent =
                    level == top ? above.front()
                                 : above[t / tileRows / 2 * aboveRows + t % tileRows / 2];
                if (level == 0)
                    ComputeTile(pass, p + 1, tiles[t], parent);
                else
                    groups[t] = Descend(pass, tiles[t], parent, fields[level][t]);
            });
            above = std::move(groups);
            aboveRows = tileRows;
        }
    }

    /**
     * The local field of a tile above the smallest ones from the groups
     * its parent handed it that are translatable to it (those larger than
     * it opened), and the others for its quarters.
     */
    TileGroups Descend(const Pass& pass, const std::vector<std::size_t>& cells,
                       const TileGroups& parent, LocalField& field) const
    {
        field = FieldAbout(cells, BoxOf(cells));
        TileGroups groups{{}, parent.Fields};
        std::vector<int> pending(parent.Candidates.rbegin(), parent.Candidates.rend());
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            const int second = tree->Nodes()[at].SecondChild;
            if (Translatable(at, field, pass)) {
                field.Groups.push_back(at);
            } else if (second != 0 && expansions.Radius[at] > field.H) {
                pending.push_back(second);
                pending.push_back(at + 1);
            } else {
                groups.Candidates.push_back(at);
            }
        }
        Translate(field, pass);
        if (!field.Groups.empty())
            groups.Fields.push_back(&field);
        return groups;
    }

    const PowerTable* PowersOrNull() const { return powers ? &*powers : nullptr; }

    /** The box of the cells' sample points. */
    struct Box {
        double X0 = INFINITY, X1 = -INFINITY, Y0 = INFINITY, Y1 = -INFINITY;
    };
    Box BoxOf(const std::vector<std::size_t>& cells) const
    {
        Box box;
        for (const std::size_t index : cells) {
            box.X0 = std::min(box.X0, setup.ColumnX[index / grid.Rows]);
            box.X1 = std::max(box.X1, setup.ColumnX[index / grid.Rows]);
            box.Y0 = std::min(box.Y0, setup.RowY[index % grid.Rows]);
            box.Y1 = std::max(box.Y1, setup.RowY[index % grid.Rows]);
        }
        return box;
    }

    /** Whether the node's multipole expansion holds at every point of the box at this pass. */
    bool FarFrom(int at, const Box& box, const Pass& pass) const
    {
        const Expansions& e = expansions;
        // The centre's distance to the box, a little less than computed.
        const double dx = std::max({box.X0 - e.X[at], 0.0, e.X[at] - box.X1});
        const double dy = std::max({box.Y0 - e.Y[at], 0.0, e.Y[at] - box.Y1});
        const double distance = std::sqrt(dx * dx + dy * dy) * (1 - 0x1p-40);
        return e.Reach[at] <= pass.Theta * distance && e.Radius[at] <= ScaleLimit * distance;
    }

    /** The field's centre and radius: those of the cells' box. */
    LocalField FieldAbout(const std::vector<std::size_t>& cells, const Box& box) const
    {
        LocalField field;
        field.X = (box.X0 + box.X1) / 2;
        field.Y = (box.Y0 + box.Y1) / 2;
        double h = 0;
        for (const std::size_t index : cells) {
            const double x = setup.ColumnX[index / grid.Rows] - field.X,
                         y = setup.RowY[index % grid.Rows] - field.Y;
            h = std::max(h, std::sqrt(x * x + y * y));
        }
        field.H = h * (1 + 0x1p-40);
        return field;
    }

    /** Whether the node's local expansion about the field's centre holds within its radius at this pass. */
    bool Translatable(int at, const LocalField& field, const Pass& pass) const
    {
        const Expansions& e = expansions;
        const double wx = field.X - e.X[at], wy = field.Y - e.Y[at];
        const double distance = std::sqrt(wx * wx + wy * wy) * (1 - 0x1p-40);
        return e.Radius[at] + field.H <= pass.Theta * distance;
    }

    /**
     * Adds the node to the field's groups if translatable, else its
     * descendants down to depth levels below it if they all are, and says
     * whether it did.
     */
    bool AddTranslatable(int at, int depth, LocalField& field, const Pass& pass) const
    {
        const std::size_t before = field.Groups.size();
        const auto add = [&](const auto& self, int node, int below) -> bool {
            if (Translatable(node, field, pass)) {
                field.Groups.push_back(node);
                return true;
            }
            const int second = tree->Nodes()[node].SecondChild;
            return below > 0 && second != 0 && self(self, node + 1, below - 1) &&
                   self(self, second, below - 1);
        };
        if (add(add, at, depth))
            return true;
        field.Groups.resize(before);
        return false;
    }

    /** The field's terms and bound from its groups. */
    void Translate(LocalField& field, const Pass& pass) const
    {
        if (field.Groups.empty())
            return;
        const auto translate =
            ForActiveLevel(TranslateGroupsSse2, TranslateGroupsAvx2, TranslateGroupsAvx512);
        const int groups = static_cast<int>(field.Groups.size());
        field.Error = translate(expansions, *translation, field.Groups.data(), groups, field.X,
                                field.Y, field.H, squareLaw, friction / 2, pass.LocalErrors,
                                groups * pass.LocalSumRounding, field.Re, field.Im);
    }

    // Up to 4 local expansions of a group's descendants cost less than its multipole at every cell.
    static constexpr int SplitDepth = 2;

    /**
     * The listed cells (sorted, of one tile of the smallest size) at this
     * pass, with the local fields of the tiles above and the groups they
     * left: the groups far from the tile's centre by one local expansion,
     * the groups far from its box by their multipoles, the units of the
     * other leaves one by one.
     */
    void ComputeTile(const Pass& pass, int level, const std::vector<std::size_t>& cells,
                     const TileGroups& above)
    {
        const Box box = BoxOf(cells);
        LocalField field = FieldAbout(cells, box);
        std::vector<int> far, near;
        std::vector<int> pending(above.Candidates.rbegin(), above.Candidates.rend());
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            const int second = tree->Nodes()[at].SecondChild;
            if (AddTranslatable(at, FarFrom(at, box, pass) ? SplitDepth : 0, field, pass))
                continue;
            if (FarFrom(at, box, pass)) {
                far.push_back(at);
            } else if (second == 0) {
                near.push_back(at);
            } else {
                pending.push_back(second);
                pending.push_back(at + 1);
            }
        }
        Translate(field, pass);
        std::vector<const LocalField*> fields = above.Fields;
        if (!field.Groups.empty())
            fields.push_back(&field);
        ComputeNear(pass, level, cells, far, near, fields);
    }

    /**
     * The listed cells with these far groups, near leaves and local fields;
     * when the near leaves hold more than NearSplit units or the far groups
     * outnumber FarSplit, each quarter of the cells again, with its own
     * local field of the groups and leaves translatable to it, and the
     * leaves far from it among its far groups.
     */
    void ComputeNear(const Pass& pass, int level, const std::vector<std::size_t>& cells,
                     const std::vector<int>& far, const std::vector<int>& near,
                     const std::vector<const LocalField*>& fields)
    {
        const std::vector<UnitTree::Node>& nodes = tree->Nodes();
        std::size_t nearUnits = 0;
        for (const int leaf : near)
            nearUnits += nodes[leaf].End - nodes[leaf].Begin;
        if ((nearUnits > NearSplit || far.size() > FarSplit) && cells.size() > MinSplitCells) {
            for (const std::vector<std::size_t>& quarter : Quarters(cells)) {
                if (quarter.empty())
                    continue;
                const Box quarterBox = BoxOf(quarter);
                LocalField field = FieldAbout(quarter, quarterBox);
                std::vector<int> quarterFar, quarterNear;
                for (const int group : far)
                    if (!AddTranslatable(group, SplitDepth, field, pass))
                        quarterFar.push_back(group);
                for (const int leaf : near)
                    if (!AddTranslatable(leaf, 0, field, pass))
                        (FarFrom(leaf, quarterBox, pass) ? quarterFar : quarterNear).push_back(leaf);
                Translate(field, pass);
                std::vector<const LocalField*> quarterFields = fields;
                if (!field.Groups.empty())
                    quarterFields.push_back(&field);
                ComputeNear(pass, level, quarter, quarterFar, quarterNear, quarterFields);
            }
            return;
        }
        const auto foldNear = ForActiveLevel(FoldNearSse2, FoldNearAvx2, FoldNearAvx512);
        const auto sumFar = ForActiveLevel(SumFarGroupsSse2, SumFarGroupsAvx2, SumFarGroupsAvx512);
        const auto sumLocal = ForActiveLevel(SumLocalSse2, SumLocalAvx2, SumLocalAvx512);
        const int count = static_cast<int>(cells.size());
        std::vector<double> x, y;
        Points(cells, 0, count, x, y);
        const int padded = static_cast<int>(x.size());
        std::vector<double> sum(padded), farError(padded);
        // The near units as runs of the tree's order.
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const int leaf : near) {
            const std::size_t begin = nodes[leaf].Begin, end = nodes[leaf].End;
            if (!runs.empty() && runs.back().second == begin)
                runs.back().second = end;
            else
                runs.emplace_back(begin, end);
        }
        foldNear(tree->Units(), runs.data(), static_cast<int>(runs.size()), PowersOrNull(),
                 x.data(), y.data(), padded, sum.data());
        sumFar(expansions, far.data(), static_cast<int>(far.size()), x.data(), y.data(), padded,
               squareLaw, PowersOrNull(), pass.Errors, sum.data(), farError.data());
        double fieldError = 0;
        for (const LocalField* field : fields) {
            sumLocal(field->Re, field->Im, field->X, field->Y, field->H > 0 ? 1 / field->H : 0.0,
                     x.data(), y.data(), padded, sum.data());
            fieldError += field->Error;
        }
        for (int i = 0; i < count; ++i)
            Keep(cells[i], sum[i], farError[i] + fieldError, level);
    }

    /** The cells of each quarter of the cells' columns and rows. */
    std::array<std::vector<std::size_t>, 4> Quarters(const std::vector<std::size_t>& cells) const
    {
        const std::size_t rows = grid.Rows;
        std::size_t column0 = cells.front() / rows, column1 = column0, row0 = cells.front() % rows,
                    row1 = row0;
        for (const std::size_t index : cells) {
            column0 = std::min(column0, index / rows);
            column1 = std::max(column1, index / rows);
            row0 = std::min(row0, index % rows);
            row1 = std::max(row1, index % rows);
        }
        const std::size_t columnMiddle = (column0 + column1) / 2, rowMiddle = (row0 + row1) / 2;
        std::array<std::vector<std::size_t>, 4> quarters;
        for (const std::size_t index : cells)
            quarters[(index / rows > columnMiddle ? 2 : 0) + (index % rows > rowMiddle ? 1 : 0)]
                .push_back(index);
        return quarters;
    }

    /** The lowest and highest value of a node's terms over a box. */
    struct GroupBounds {
        double Low, High;
    };

    /**
     * Under the exponential and Pareto functions, decreasing, a node of
     * mass M whose units lie within r of its centre, at distances from D to
     * D' from the box's points, gives each of them between M f(D' + r) and
     * M f(max(D - r, 0)), from the fast terms widened by their bound; M f(0)
     * = M bounds it above wherever that bound does not hold, 0 below. For
     * two nodes at once, their four terms in one vector.
     */
    std::array<GroupBounds, 2> BoundsOver(int first, int second, const Box& box) const
    {
        const std::vector<UnitTree::Node>& nodes = tree->Nodes();
        alignas(64) double log2Mass[WidestSimd]{}, d2[WidestSimd], term[WidestSimd];
        std::fill(d2, d2 + WidestSimd, 1.0);
        Reach reach[2];
        for (int k = 0; k < 2; ++k) {
            const int at = k == 0 ? first : second;
            reach[k] = ReachOver(nodes[at], box);
            log2Mass[2 * k] = log2Mass[2 * k + 1] = nodes[at].Log2Mass;
            d2[2 * k] = reach[k].Near * reach[k].Near * (1 - 0x1p-40);
            d2[2 * k + 1] = reach[k].Far * reach[k].Far * (1 + 0x1p-40);
        }
        // Out of the range the terms go unused: computed at its ends.
        alignas(64) double argument[WidestSimd];
        for (int i = 0; i < WidestSimd; ++i)
            argument[i] = std::clamp(d2[i], groupMinDist2, groupMaxDist2);
        ForActiveLevel(NodeTermsSse2, NodeTermsAvx2, NodeTermsAvx512)(decay, log2Mass, argument, 4,
                                                                          term);
        std::array<GroupBounds, 2> bounds;
        for (int k = 0; k < 2; ++k) {
            const double mass = nodes[k == 0 ? first : second].Mass * (1 + 0x1p-30);
            const double near2 = d2[2 * k], far2 = d2[2 * k + 1];
            bounds[k].High = reach[k].Near > 0 && InGroupRange(near2)
                                 ? std::min(mass, term[2 * k] * (1 + 2 * fastError) + 0x1p-1000)
                                 : mass;
            bounds[k].Low = InGroupRange(far2)
                                ? std::max(0.0, term[2 * k + 1] * (1 - 2 * fastError) - 0x1p-1000)
                                : 0.0;
        }
        return bounds;
    }

    /** Where the nodes' fast terms' bounds hold. */
    bool InGroupRange(double d2) const { return d2 >= groupMinDist2 && d2 <= groupMaxDist2; }

    /** The fast term of a node's mass at its centre, at squared distance d2. */
    double NodeTerm(int at, double d2) const
    {
        const double exponent =
            decay.Exponential
                ? DecayExponent<true, double, std::uint64_t>(d2, decay.Beta, decay.Log2Scale())
                : DecayExponent<false, double, std::uint64_t>(d2, decay.Beta, decay.Log2Scale());
        return ClampedExp2<double, std::uint64_t>(nodeTerms.Log2Mass[at] - exponent);
    }

    /**
     * Lists the node's local expansion (DecayField.h) about the field's
     * centre for translation when its bound, the remainder and the
     * roundings of products of magnitudes up to M f(D) times the series'
     * (the fast term's 2^-1000 below that), is within the allowed error;
     * and adds the bound to error.
     */
    bool AddDecayLocal(int at, const LocalField& field, double allowed, double& error,
                       std::vector<DecayExpansion::Translation>& translations) const
    {
        const Expansions& e = expansions;
        const double wx = field.X - e.X[at], wy = field.Y - e.Y[at];
        const double d2 = wx * wx + wy * wy;
        if (!InGroupRange(d2))
            return false;
        const double d = std::sqrt(d2), rho = (field.H + e.Radius[at]) * (1 + 0x1p-40);
        const double log2Remainder = decayExpansion->Log2Remainder(d, rho);
        if (!(log2Remainder < 1000))
            return false;
        const double remainder = e.Mass[at] * std::exp2(log2Remainder) * (1 + 0x1p-40);
        if (!(remainder <= allowed))
            return false;
        const DecayExpansion::Series series = decayExpansion->SeriesAt(d, rho);
        const double value = NodeTerm(at, d2);
        const double bound =
            (remainder + (value * decayExpansion->RoundingError(d, rho, field.H, fastError) + 0x1p-1000) *
                             series.Magnitude) *
            (1 + 0x1p-40);
        if (!(bound <= allowed))
            return false;
        translations.push_back({at, value, rho, series});
        error += bound;
        return true;
    }

    /** The nearest and farthest distances from a box's points to a node's units, D - r and D' + r. */
    struct Reach {
        double Near, Far;
    };
    static Reach ReachOver(const UnitTree::Node& node, const Box& box)
    {
        const double cx = node.CentreX, cy = node.CentreY;
        const double nearX = std::max({box.X0 - cx, 0.0, cx - box.X1});
        const double nearY = std::max({box.Y0 - cy, 0.0, cy - box.Y1});
        const double farX = std::max(cx - box.X0, box.X1 - cx),
                     farY = std::max(cy - box.Y0, box.Y1 - cy);
        return {std::sqrt(nearX * nearX + nearY * nearY) * (1 - 0x1p-40) - node.Radius,
                std::sqrt(farX * farX + farY * farY) * (1 + 0x1p-40) + node.Radius};
    }

    /**
     * log2 of the exponential function's sup over [rho0, rho1] of rho^k
     * 2^-((rho / s)^beta) (= rho^k e^(-a rho^beta)): for k > 0 increasing up
     * to (rho / s)^beta = k / (beta ln 2), where it is rho^k e^(-k / beta),
     * then decreasing; decreasing for k <= 0. Each value comes with the
     * magnitude of its parts, which bounds its rounding.
     */
    struct Log2Value {
        double Value, Magnitude;
    };
    static Log2Value Log2PeakOver(double k, double beta, double log2Span, double rho0, double rho1)
    {
        const auto at = [&](double log2Rho) {
            const double scaled = std::exp2(beta * (log2Rho - log2Span));
            return Log2Value{k * log2Rho - scaled, std::fabs(k * log2Rho) + scaled};
        };
        if (k > 0) {
            const double log2Peak = log2Span + std::log2(k / (beta * std::numbers::ln2)) / beta;
            if (log2Peak > std::log2(rho0) && log2Peak < std::log2(rho1))
                return {k * log2Peak - k / beta * std::numbers::log2e, std::fabs(k * log2Peak) + k / beta * 2};
            const Log2Value near = at(std::log2(rho0)), far = at(std::log2(rho1));
            return near.Value >= far.Value ? near : far;
        }
        return at(std::log2(rho0));
    }

    /**
     * A bound on |sum m f(|p - u|) - M f(|p - c|)| at the box's points, c
     * the node's computed centre: with u = c + delta, the first-order
     * terms sum to grad f . M (c* - c), c* the exact centre of mass, at
     * most M sup |f'| times the centre's error; the second-order ones to at
     * most (1/2) sum m |delta|^2 sup |H|, H the Hessian of f(|p - x|) over
     * the disc, whose eigenvalues are f''(rho) and f'(rho) / rho. Infinite
     * when the disc comes nearer than its radius to the box. Each product is
     * formed as a power of 2 from the sum of its factors' log2, raised by
     * 2^-40 of their magnitudes for the roundings (a few ulps of each); the
     * products below 2^-1000, 0 among them, count as 2^-1000.
     */
    double CurvatureError(int at, const Box& box) const
    {
        const UnitTree::Node& node = tree->Nodes()[at];
        const Reach reach = ReachOver(node, box);
        if (!(reach.Near > 0))
            return INFINITY;
        const double rho0 = reach.Near, rho1 = reach.Far, beta = decay.Beta;
        const auto power = [](Log2Value log2Product) {
            if (log2Product.Value == -INFINITY)  // a moment or centre error of 0
                return 0x1p-1000;
            const double exponent = log2Product.Value + (log2Product.Magnitude + 1) * 0x1p-40;
            return exponent > 1000 ? INFINITY : std::exp2(std::max(exponent, -1000.0));
        };
        const auto times = [](Log2Value a, double log2Factor) {
            return log2Factor == -INFINITY ? Log2Value{-INFINITY, 0}
                                           : Log2Value{a.Value + log2Factor, a.Magnitude + std::fabs(log2Factor)};
        };
        const double log2Moment = std::log2(node.Moment), log2Mass = std::log2(node.Mass),
                     log2CentreError = std::log2(node.CentreError);
        double slope, hessian;  // their products with the mass and half the moment
        if (decay.Exponential) {
            // log2 of a beta, a = ln 2 / s^beta
            const double log2A = std::log2(std::numbers::ln2) - beta * decay.Log2Span;
            const double log2ABeta = log2A + std::log2(beta);
            const double log2Moment2 = log2Moment - 1;
            slope = power(times(Log2PeakOver(beta - 1, beta, decay.Log2Span, rho0, rho1),
                                log2ABeta + log2Mass + log2CentreError));
            hessian = power(times(Log2PeakOver(2 * beta - 2, beta, decay.Log2Span, rho0, rho1),
                                  2 * log2ABeta + log2Moment2)) +
                      power(times(Log2PeakOver(beta - 2, beta, decay.Log2Span, rho0, rho1),
                                  log2ABeta + std::log2(std::max(1.0, std::fabs(beta - 1))) + log2Moment2));
        } else {
            // slope alpha beta q^(-beta - 1), q = 1 + alpha rho0; the Hessian
            // the larger of slope alpha (beta + 1) / q and slope / rho0.
            const double log2Q = std::log2(1 + std::exp2(decay.Log2Alpha) * rho0);
            const Log2Value log2Slope{decay.Log2Alpha + std::log2(beta) - (beta + 1) * log2Q,
                                      std::fabs(decay.Log2Alpha) + std::fabs(std::log2(beta)) +
                                          (beta + 1) * std::fabs(log2Q) + 1};
            slope = power(times(log2Slope, log2Mass + log2CentreError));
            hessian = power(times(log2Slope, std::max(decay.Log2Alpha + std::log2(beta + 1) - log2Q,
                                                      -std::log2(rho0)) +
                                                 log2Moment - 1));
        }
        return slope + hessian;
    }

    /** Appends the run [begin, end) to the runs, joining it to the last one when they meet. */
    static void AddRun(std::vector<std::pair<std::size_t, std::size_t>>& runs, std::size_t begin,
                       std::size_t end)
    {
        if (!runs.empty() && runs.back().second == begin)
            runs.back().second = end;
        else
            runs.emplace_back(begin, end);
    }

    /** What a part of a tile takes from the tile and the parts above it under the exponential and Pareto functions. */
    struct DecayParts {
        std::vector<const LocalField*> Fields;
        std::vector<std::pair<std::size_t, std::size_t>> Groups, Runs;  // of the nodes' and of the units' order
        double Constant = 0, Error = 0;
    };

    /**
     * The listed cells under the exponential or Pareto function, tile by
     * tile of 16 x 16 cells on all cores. A tile's total is at least the
     * sum of the lows of a cut of the tree, found by opening the nodes of
     * the widest bounds first; each node's share of the error is half the
     * cap of that sum times its share of the mass or of the highs. Down
     * from the root, a node within its share counts as the middle of its
     * bounds over the tile, or goes into the tile's local field, or counts
     * as its mass at its centre at each cell (its curvature error), in that
     * order; the others are opened while larger than the tile, and left
     * to DecayCells otherwise.
     */
    void DecayTilePass(const std::vector<std::size_t>& indices)
    {
        constexpr int LowerBoundOpenings = 1024;
        const std::vector<UnitTree::Node>& nodes = tree->Nodes();
        const Tiling tiling = TilesOf(indices, DecayTileSize);
        const std::vector<std::vector<std::size_t>>& tiles = tiling.Cells;
        const std::vector<int>& busy = tiling.Busy;
        ParallelFor(static_cast<int>(busy.size()), 2e5, [&](int b) {
            const std::vector<std::size_t>& cells = tiles[busy[b]];
            const Box box = BoxOf(cells);
            // Each node's bounds once, with its sibling's: the cut's, then the walk's.
            std::vector<GroupBounds> known(nodes.size(), GroupBounds{NAN, NAN});
            known[0] = BoundsOver(0, 0, box)[0];
            const auto boundsOf = [&](int at) {
                if (std::isnan(known[at].Low)) {
                    const int parent = parents[at];
                    const int first = parent + 1, second = nodes[parent].SecondChild;
                    const std::array<GroupBounds, 2> pair = BoundsOver(first, second, box);
                    known[first] = pair[0];
                    known[second] = pair[1];
                }
                return known[at];
            };
            // The bounds of the total: the cut after opening the nodes of the widest bounds.
            double lowest = 0, highest = 0;
            const auto widthOf = [&](int at) {
                const GroupBounds bounds = boundsOf(at);
                return bounds.High - bounds.Low;
            };
            std::vector<std::pair<double, int>> cut{{widthOf(0), 0}};
            for (int opened = 0; opened < LowerBoundOpenings && !cut.empty(); ++opened) {
                std::pop_heap(cut.begin(), cut.end());
                const int at = cut.back().second;
                cut.pop_back();
                const int second = nodes[at].SecondChild;
                if (second == 0) {
                    lowest += boundsOf(at).Low;
                    highest += boundsOf(at).High;
                    continue;
                }
                for (const int child : {at + 1, second}) {
                    cut.emplace_back(widthOf(child), child);
                    std::push_heap(cut.begin(), cut.end());
                }
            }
            for (const auto& [width, at] : cut) {
                lowest += boundsOf(at).Low;
                highest += boundsOf(at).High;
            }
            // Each group's share of half the cap, by its mass or by its high,
            // whichever is larger: the groups' errors sum to about the cap at
            // most, the cells beyond it being computed again.
            const double allowed = CapOfRelativeBound / 2 * lowest;
            DecayParts parts;
            LocalField field = FieldAbout(cells, box);
            std::vector<DecayExpansion::Translation> translations;
            std::vector<std::pair<int, double>> left;  // the nodes left, and their shares
            std::vector<int> pending{0};
            while (!pending.empty()) {
                const int at = pending.back();
                pending.pop_back();
                const int second = nodes[at].SecondChild;
                const GroupBounds bounds = boundsOf(at);
                const double share = allowed * std::max(nodes[at].Mass / nodes[0].Mass, bounds.High / highest);
                if ((bounds.High - bounds.Low) / 2 <= share) {
                    parts.Constant += (bounds.High + bounds.Low) / 2;
                    parts.Error += (bounds.High - bounds.Low) / 2;
                } else if (AddDecayLocal(at, field, share, parts.Error, translations)) {
                } else if (const double error = CurvatureError(at, box); error <= share) {
                    AddRun(parts.Groups, at, at + 1);
                    parts.Error += error;
                } else if (second == 0 || (nodes[at].Radius <= field.H && cells.size() > MinSplitCells)) {
                    left.emplace_back(at, share);
                } else {
                    pending.push_back(second);
                    pending.push_back(at + 1);
                }
            }
            AddField(field, translations, parts);
            DecayCells(cells, left, parts, true);
        });
    }

    /** Translates the listed expansions into the field, which the parts then take when it holds some. */
    void AddField(LocalField& field, const std::vector<DecayExpansion::Translation>& translations,
                  DecayParts& parts) const
    {
        if (translations.empty())
            return;
        DecayExpansion::Translate(expansions, translations, field.X, field.Y, field.H, field.Re, field.Im);
        parts.Fields.push_back(&field);
    }

    /**
     * The cells of a tile or of a part of it, with what the tile and the
     * parts above them took, and the nodes they left with their shares of
     * the error: each node goes into the cells' local field or counts as
     * its mass at its centre when within its share, as the tile's nodes
     * do; the others go to the cells' quarters while they hold more than
     * 16 cells and the node is no larger than the cells' radius, or are
     * opened, each child taking its share of the mass, down to leaves
     * whose units are summed one by one.
     */
    void DecayCells(const std::vector<std::size_t>& cells,
                    const std::vector<std::pair<int, double>>& nodesLeft, DecayParts parts, bool tile)
    {
        const Box box = BoxOf(cells);
        LocalField field = FieldAbout(cells, box);
        std::vector<DecayExpansion::Translation> translations;
        // The tile's own nodes were tried over it already.
        struct Candidate {
            int At;
            double Share;
            bool Tried;
        };
        std::vector<std::pair<int, double>> left;
        std::vector<Candidate> pending;
        for (auto leaf = nodesLeft.rbegin(); leaf != nodesLeft.rend(); ++leaf)
            pending.push_back({leaf->first, leaf->second, tile});
        const std::vector<UnitTree::Node>& nodes = tree->Nodes();
        const bool split = cells.size() > MinSplitCells;
        while (!pending.empty()) {
            const Candidate c = pending.back();
            pending.pop_back();
            const int second = nodes[c.At].SecondChild;
            if (!c.Tried && AddDecayLocal(c.At, field, c.Share, parts.Error, translations)) {
            } else if (const double error = c.Tried ? INFINITY : CurvatureError(c.At, box);
                       error <= c.Share) {
                AddRun(parts.Groups, c.At, c.At + 1);
                parts.Error += error;
            } else if (second == 0 || (nodes[c.At].Radius <= field.H && split)) {
                left.emplace_back(c.At, c.Share);
            } else {
                // Opened, each child taking its share of the mass.
                for (const int child : {second, c.At + 1})
                    pending.push_back({child, c.Share * (nodes[child].Mass / nodes[c.At].Mass), false});
            }
        }
        AddField(field, translations, parts);
        if (!left.empty() && split) {
            for (const std::vector<std::size_t>& quarter : Quarters(cells))
                if (!quarter.empty())
                    DecayCells(quarter, left, parts, false);
            return;
        }
        for (const auto& [at, share] : left)
            AddRun(parts.Runs, nodes[at].Begin, nodes[at].End);
        const int count = static_cast<int>(cells.size());
        std::vector<double> x, y;
        Points(cells, 0, count, x, y);
        const int points = static_cast<int>(x.size());
        std::vector<double> sum(points, parts.Constant);
        // The constant's and the fields' evaluations round by far less than 2^-36 of their magnitudes.
        parts.Error += parts.Constant * 0x1p-36;
        const auto sumLocal = ForActiveLevel(SumLocalSse2, SumLocalAvx2, SumLocalAvx512);
        for (const LocalField* f : parts.Fields)
            sumLocal(f->Re, f->Im, f->X, f->Y, f->H > 0 ? 1 / f->H : 0.0, x.data(), y.data(), points,
                     sum.data());
        const auto foldDecay =
            ForActiveLevel(FoldDecayTermsSse2, FoldDecayTermsAvx2, FoldDecayTermsAvx512);
        foldDecay(nodeTerms, parts.Groups.data(), static_cast<int>(parts.Groups.size()), x.data(),
                  y.data(), points, sum.data());
        foldDecay(decay, parts.Runs.data(), static_cast<int>(parts.Runs.size()), x.data(), y.data(),
                  points, sum.data());
        // The sum of the groups' errors rounds by u for each, far below 2^-30 in all.
        for (int i = 0; i < count; ++i)
            Keep(cells[i], sum[i], parts.Error * (1 + 0x1p-30), 1);
    }

    /** The listed cells with the fast terms of all the units, in batches of 64 on all cores. */
    void FoldAll(const std::vector<std::size_t>& indices)
    {
        constexpr int Batch = 64;
        const auto foldNear = ForActiveLevel(FoldNearSse2, FoldNearAvx2, FoldNearAvx512);
        const auto fold =
            ForActiveLevel(FoldHuffPointsSse2, FoldHuffPointsAvx2, FoldHuffPointsAvx512);
        const auto foldDecay =
            ForActiveLevel(FoldDecayTermsSse2, FoldDecayTermsAvx2, FoldDecayTermsAvx512);
        const double batchCost = Batch * static_cast<double>(unitCount) * (squareLaw ? 2 : 12);
        ParallelFor(static_cast<int>((indices.size() + Batch - 1) / Batch), batchCost,
                    [&](int batch) {
                        const std::size_t from = static_cast<std::size_t>(batch) * Batch;
                        const int count =
                            static_cast<int>(std::min<std::size_t>(Batch, indices.size() - from));
                        std::vector<double> x, y;
                        Points(indices, from, count, x, y);
                        std::vector<double> sum(x.size()), absSum(x.size()), greatest(x.size());
                        const int points = static_cast<int>(x.size());
                        const std::pair<std::size_t, std::size_t> all{0, unitCount};
                        if (!interaction.IsPower()) {
                            foldDecay(decay, &all, 1, x.data(), y.data(), points, sum.data());
                        } else if (squareLaw || powers) {
                            // The tiles' near terms, over all the units.
                            foldNear(tree->Units(), &all, 1, PowersOrNull(), x.data(), y.data(),
                                     points, sum.data());
                        } else {
                            fold(tree->Units(), 0, unitCount, x.data(), y.data(), points,
                                 sum.data(), absSum.data(), greatest.data());
                        }
                        for (int i = 0; i < count; ++i)
                            Keep(indices[from + i], sum[i], 0.0, FoldLevel());
                    });
    }

    /**
     * The listed cells (sorted) literally, on all cores: the cells side by
     * side, and a cell's attractions side by side, summed in the units'
     * order as PotentialAt does, so that a few cells use every core too.
     * No error arises in the range SetUpRaster accepts.
     */
    void ComputeLiterally(const std::vector<std::size_t>& indices)
    {
        const Interaction& law = interaction;
        // Tasks of a chunk of units at one cell of a batch; each cell's sum after all of them.
        constexpr int Chunk = 4096;
        constexpr std::size_t Batch = 16;
        const int chunks = (units.Count + Chunk - 1) / Chunk;
        std::vector<std::vector<double>> attraction(Batch, std::vector<double>(units.Count));
        for (std::size_t from = 0; from < indices.size(); from += Batch) {
            const std::size_t count = std::min(Batch, indices.size() - from);
            ParallelFor(static_cast<int>(count) * chunks, Chunk * LiteralAttractionCost,
                        [&](int task) {
                            const std::size_t cell = task / chunks, index = indices[from + cell];
                            const double x = setup.ColumnX[index / grid.Rows],
                                         y = setup.RowY[index % grid.Rows];
                            const int chunk = task % chunks;
                            for (int k = chunk * Chunk + 1;
                                 k <= std::min(units.Count, (chunk + 1) * Chunk); ++k)
                                attraction[cell][k - 1] =
                                    law.IsPower() ? PowerAttraction(units, k, law, x, y)
                                                  : UnitAttraction(units, k, law, x, y);
                        });
            for (std::size_t cell = 0; cell < count; ++cell) {
                double sum = 0.0;
                for (const double a : attraction[cell])
                    sum += a;
                Value[indices[from + cell]] = sum;
            }
        }
        for (const std::size_t index : indices) {
            Error[index] = 0;
            Level[index] = static_cast<std::uint8_t>(LiteralLevel());
        }
    }

    const CellGrid& grid;
    const AttractingUnits& units;
    const RasterSetup& setup;
    double friction;
    bool squareLaw;
    const Interaction& interaction;
    std::size_t unitCount;
    std::optional<UnitTree> tree;
    Expansions expansions;
    std::optional<LocalTranslation> translation;
    std::optional<PowerTable> powers;  // under the power law at frictions other than 2
    DecayTerms decay;      // under the other functions
    DecayTerms nodeTerms;  // the same for the nodes: their masses at their centres
    std::optional<DecayExpansion> decayExpansion;  // and their local expansions
    std::vector<int> parents;                      // each node's, under those functions
    double groupMinDist2 = 0, groupMaxDist2 = 0;  // where their fast terms' bounds hold
    double fastError, sumError, tinyTerms;
    std::vector<Pass> passes;
};

/**
 * The literal values of these ranks (1-based, increasing) among the cells.
 * The value of rank k lies between the k-th lowest of the cells' lows and
 * the k-th lowest of their highs: the cells whose highs lie below that
 * range are below it, those whose lows lie above are above it, so the value
 * is that of rank k - (the count below) among the cells whose intervals
 * meet it. Those are computed again, and the search goes on among them,
 * until they are all literal.
 */
std::map<std::int64_t, double> LiteralOfRanks(FastPotential& potential,
                                              const std::vector<std::size_t>& cells,
                                              const std::vector<std::int64_t>& ranks)
{
    struct Search {
        std::vector<std::size_t> Cells;
        std::int64_t Rank;
    };
    std::vector<Search> searches;
    for (const std::int64_t rank : ranks)
        searches.push_back({cells, rank});
    std::map<std::int64_t, double> values;
    for (;;) {
        std::vector<std::size_t> raise;
        for (std::size_t s = 0; s < searches.size(); ++s) {
            Search& search = searches[s];
            if (values.count(ranks[s]))
                continue;
            const std::int64_t k = search.Rank;
            std::vector<double> lows, highs;
            for (const std::size_t i : search.Cells) {
                lows.push_back(potential.Low(i));
                highs.push_back(potential.High(i));
            }
            std::nth_element(lows.begin(), lows.begin() + (k - 1), lows.end());
            std::nth_element(highs.begin(), highs.begin() + (k - 1), highs.end());
            const double low = lows[k - 1], high = highs[k - 1];
            std::int64_t below = 0;
            std::vector<std::size_t> meeting;
            bool allLiteral = true;
            for (const std::size_t i : search.Cells) {
                if (potential.High(i) < low) {
                    ++below;
                } else if (!(potential.Low(i) > high)) {
                    meeting.push_back(i);
                    allLiteral = allLiteral && potential.Level[i] == potential.LiteralLevel();
                }
            }
            if (allLiteral) {
                std::vector<double> literal;
                for (const std::size_t i : meeting)
                    literal.push_back(potential.Value[i]);
                std::nth_element(literal.begin(), literal.begin() + (k - below - 1), literal.end());
                values[ranks[s]] = literal[k - below - 1];
                continue;
            }
            raise.insert(raise.end(), meeting.begin(), meeting.end());
            search = {std::move(meeting), k - below};
        }
        if (raise.empty())
            return values;
        std::sort(raise.begin(), raise.end());
        raise.erase(std::unique(raise.begin(), raise.end()), raise.end());
        potential.Raise(raise);
    }
}

}  // namespace

PotentialRaster PotentialCells(const CellGrid& grid, const AttractingUnits& units,
                               const Interaction& interaction, const ClassChoice& choice)
{
    // The range checks of the power law's fast terms; the square law's for
    // the other functions, whose terms need only the distances' range.
    const double friction = interaction.IsPower() ? interaction.Friction : 2.0;
    const std::optional<RasterSetup> setup = SetUpRaster(grid, units, friction, 0.0);
    if (!setup || !(setup->MaxPositiveMass > 0))
        return PotentialCellsReference(grid, units, interaction, choice);
    HuffTerms terms{{}, {}, {}, {}, friction == 2.0, friction / 2};
    for (int k = 1; k <= units.Count; ++k) {
        const double mass = units.Mass[k - 1];
        if (mass < 0)
            return PotentialCellsReference(grid, units, interaction, choice);
        if (mass > 0)  // a mass of 0 adds exactly 0
            terms.Add(units.X[k - 1], units.Y[k - 1], mass, static_cast<double>(log2l(mass)));
    }

    // Pareto's alpha d must stay below 2^1000, where Exp2's bound holds.
    if (!interaction.IsPower() &&
        !(std::isfinite(interaction.Span) && interaction.Span > 0 &&
          std::isfinite(interaction.Beta) && interaction.Beta > 0 &&
          (interaction.Kind == DecayKind::Exponential ||
           std::log2(ParetoAlpha(interaction)) + setup->MaxAbsLog2Dist2 / 2 < 1000)))
        return PotentialCellsReference(grid, units, interaction, choice);
    FastPotential potential(grid, units, *setup, interaction, std::move(terms));
    const std::vector<std::size_t> onUnits = CellsOnUnits(grid, units);
    potential.Start(onUnits);
    // Values within the cap: up to the literal computation, for the values
    // so small (below about 2^-976) that the fast terms' floor of 2^-1000
    // leaves them beyond it.
    for (;;) {
        std::vector<std::size_t> loose;
        for (std::size_t i = 0; i < potential.Value.size(); ++i)
            if (potential.Level[i] < potential.LiteralLevel() &&
                !(potential.Error[i] <= CapOfRelativeBound * potential.Low(i)))
                loose.push_back(i);
        if (loose.empty())
            break;
        potential.Raise(loose);
    }

    // The bounds from the literal values of the cells, under the power law those not on a unit.
    std::vector<std::size_t> counted;
    std::vector<char> onUnit(potential.Value.size());
    if (interaction.IsPower())
        for (const std::size_t index : onUnits)
            onUnit[index] = 1;
    for (std::size_t i = 0; i < potential.Value.size(); ++i)
        if (!onUnit[i])
            counted.push_back(i);
    PotentialRaster raster;
    // The ranks the bounds ask for, first, so that their cells are computed together.
    const std::int64_t count = static_cast<std::int64_t>(counted.size());
    std::vector<std::int64_t> ranks;
    ClassBoundsByRank(count, choice, [&](std::int64_t rank) {
        ranks.push_back(rank);
        return 0.0;
    });
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    const std::map<std::int64_t, double> literal = LiteralOfRanks(potential, counted, ranks);
    raster.Bounds =
        ClassBoundsByRank(count, choice, [&](std::int64_t rank) { return literal.at(rank); });

    // The classes: a cell whose interval holds an inner bound is computed again.
    for (;;) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < potential.Value.size(); ++i) {
            if (potential.Level[i] == potential.LiteralLevel() || raster.Bounds.size() < 3)
                continue;
            const auto inner = std::lower_bound(raster.Bounds.begin() + 1, raster.Bounds.end() - 1,
                                                potential.Low(i));
            if (inner != raster.Bounds.end() - 1 && *inner <= potential.High(i))
                open.push_back(i);
        }
        if (open.empty())
            break;
        potential.Raise(open);
    }
    raster.Classes = ClassesOfValues(potential.Value, raster.Bounds);
    double relative = 0;
    for (std::size_t i = 0; i < potential.Value.size(); ++i)
        if (potential.Error[i] > 0)
            relative = std::max(relative, potential.Error[i] / potential.Low(i));
    raster.RelativeBound = relative;
    raster.Values = std::move(potential.Value);
    return raster;
}
