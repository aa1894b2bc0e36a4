#include "model/Potential.h"

#include "model/CellLoops.h"
#include "model/DecayKeys.h"
#include "model/FastPaths.h"
#include "model/FastRasterParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

// The fast potential under the power law, positive masses: per tile of
// 8 x 8 cells, the terms of the units near the tile one by one (the fast
// terms of Huff's raster), and for each group of units far from it (a node
// of a k-d tree whose units lie within r of its centre c, r at most theta
// times the centre's distance to the tile) a multipole expansion of order
// P. For a unit at
// c + delta and a cell at c + w, D = |w|, rho = |delta| / D < 1, cos t the
// cosine of the angle between w and delta, and lambda = b / 2,
//   |w - delta|^-b = D^-b sum_n C_n(cos t) rho^n,
// C_n the Gegenbauer polynomials of parameter lambda (their generating
// function is (1 - 2 rho cos t + rho^2)^-lambda). With C_n(cos t) =
// sum_k a_k a_(n-k) cos((n - 2k) t), a_k = (lambda)_k / k!, the group's
// sum up to order P is
//   M D^-b Re sum_(m, k) c(m, k) Q(m + k, k) u^m |u|^(2k),  m + 2k <= P,
// with B >= r a radius that scales the moments, u = B conj(w) / D^2
// (|u| = B / D <= 3/4), Q(a, b) = sum_j (m_j / M)
// (delta_j / B)^a conj(delta_j / B)^b, c(0, k) = a_k^2, c(m, k) =
// 2 a_k a_(m+k): the moments Q of each node, shifted from its children's,
// hold the group once for every cell. As |C_n(cos t)| <= C_n(1) = (b)_n / n!
// for lambda > 0, the terms beyond order P add at most
//   M D^-b sum_(n > P) C_n(1) (r/D)^n <= M D^-b C_(P+1)(1) (r/D)^(P+1) / (1 - q theta),
// q = max(1, (P + 1 + b) / (P + 2)) bounding the ratio of successive terms.
// Every value so computed carries a proven absolute bound: the tails, the
// fast terms' errors (those of Huff's raster) and the roundings of the
// moments, of the expansions and of both sums, the fast one and the
// literal one. A cell whose bound exceeds CapOfRelativeBound of its lowest
// possible value is computed again with groups twice as far, then with the
// fast terms of all the units, so that every value is within 2^-12 of the
// literal one, relative. Class bounds and classes follow from the literal
// values: the cells that can hold an order statistic the bounds need, and
// the cells whose interval of possible literal values holds a bound, are
// computed again, up to the literal computation itself. Under the
// exponential and Pareto functions, every cell starts with the fast terms
// of all the units, whose errors DecayTermErrors bounds, and the same
// decisions follow.

namespace {

constexpr int Order = 9;  // P; odd, so that rho^(P+1) is a power of rho^2
/** (m, k) with m + 2k <= Order, m from 0 up, then k from 0 up. */
constexpr int TermCount = [] {
    int count = 0;
    for (int m = 0; m <= Order; ++m)
        count += (Order - m) / 2 + 1;
    return count;
}();

// The values are within this of the literal ones, relative, or better.
constexpr double CapOfRelativeBound = 0x1p-12;

// The moments' and the expansion's roundings: each moment is within about
// 60u per tree level of its exact value, all magnitudes being at most 1
// once scaled by M and B^n (B holds the children's discs), and the
// evaluation's roundings are a few dozen u of the sum of the terms'
// magnitudes, at most (1 - rho)^-b; 2^-36 is over a hundred times that.
constexpr double ExpansionRounding = 0x1p-36;
// A group's scaled radius B / D stays below this, so that its terms' magnitudes sum to at most (1 - 3/4)^-b.
constexpr double ScaleLimit = 0.75;
// The tree's leaves: units in runs of at most 16 near a tile.
constexpr int LeafSize = 16;

using Complex = std::complex<double>;

/** The product without the checks for infinities that std::complex makes. */
inline Complex Times(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

/** The expansion of each node of the tree: centre, radius, mass, and the coefficients c(m, k) Q(m + k, k). */
struct Expansions {
    std::vector<double> X, Y, Radius, Mass, Log2Mass;
    std::vector<double> Reach, ReachRatio2;  // the true radius r <= Radius, and (r / Radius)^2
    std::vector<double> Terms;  // per node, TermCount real parts then TermCount imaginary parts

    const double* TermsOf(int node) const
    {
        return Terms.data() + static_cast<std::size_t>(node) * 2 * TermCount;
    }
};

/** The index of (m, k) among the terms. */
constexpr int TermIndex(int m, int k)
{
    int index = 0;
    for (int i = 0; i < m; ++i)
        index += (Order - i) / 2 + 1;
    return index + k;
}

/** Q(a, b) for any a, b with a + b <= Order, from the stored a >= b. */
Complex MomentOf(const Complex* q, int a, int b)
{
    return a >= b ? q[TermIndex(a - b, b)] : std::conj(q[TermIndex(b - a, a)]);
}

// Leaves, and nodes of at most this many units, take their moments from their units,
// larger ones from their children's shifted: the cheaper way for each.
constexpr std::size_t DirectMomentUnits = 24;

/** The moments Q(a, b) (a >= b) of every node, normalised by its mass and radius, on all cores. */
class NodeMoments {
public:
    NodeMoments(const UnitTree& tree, Expansions& e)
        : nodes(tree.Nodes()), units(tree.Units()), e(e), moments(nodes.size() * TermCount)
    {
        factorial[0] = 1;
        for (int n = 1; n <= Order; ++n)
            factorial[n] = factorial[n - 1] * n;
        // The subtrees below the third level on all cores, then the nodes above them.
        std::vector<int> top{0}, subtrees;
        for (std::size_t t = 0; t < top.size(); ++t) {
            const UnitTree::Node& node = nodes[top[t]];
            if (node.SecondChild == 0)
                continue;
            for (const int child : {top[t] + 1, node.SecondChild})
                (top.size() < 7 ? top : subtrees).push_back(child);
        }
        ParallelFor(static_cast<int>(subtrees.size()), 1e6,
                    [&](int t) { Expand(subtrees[t], true); });
        for (std::size_t t = top.size(); t-- > 0;)
            Expand(top[t], false);
    }

    const Complex* Of(int node) const
    {
        return moments.data() + static_cast<std::size_t>(node) * TermCount;
    }

private:
    /** The node's moments, after its descendants' when deep. */
    void Expand(int at, bool deep)
    {
        const UnitTree::Node& node = nodes[at];
        if (deep && node.SecondChild != 0) {
            Expand(at + 1, true);
            Expand(node.SecondChild, true);
        }
        e.X[at] = node.CentreX;
        e.Y[at] = node.CentreY;
        e.Mass[at] = node.Mass;
        e.Log2Mass[at] = node.Log2Mass;
        e.Reach[at] = node.Radius;
        Complex* q = moments.data() + static_cast<std::size_t>(at) * TermCount;
        if (node.SecondChild == 0 ||
            static_cast<std::size_t>(node.End - node.Begin) <= DirectMomentUnits) {
            const double radius = e.Radius[at] = std::max(node.Radius, 0x1p-1000);
            for (int j = node.Begin; j < node.End; ++j) {
                const Complex delta((units.X[j] - node.CentreX) / radius,
                                    (units.Y[j] - node.CentreY) / radius);
                const double weight = units.Mass[j] / node.Mass;
                Complex power[Order + 1];
                power[0] = 1;
                for (int i = 1; i <= Order; ++i)
                    power[i] = Times(power[i - 1], delta);
                for (int m = 0; m <= Order; ++m)
                    for (int k = 0; m + 2 * k <= Order; ++k)
                        q[TermIndex(m, k)] += weight * Times(power[m + k], std::conj(power[k]));
            }
            return;
        }
        // The radius holds the children's discs, so that every shifted
        // moment stays at most 1 in magnitude.
        double radius = 0;
        for (const int child : {at + 1, node.SecondChild})
            radius = std::max(radius, e.Radius[child] + std::hypot(e.X[child] - node.CentreX,
                                                                   e.Y[child] - node.CentreY));
        radius = e.Radius[at] = std::max(radius * (1 + 0x1p-40), 0x1p-1000);
        for (const int child : {at + 1, node.SecondChild}) {
            // With d the child's points about its centre and s its centre's
            // offset, (d + s)^a conj(d + s)^b = a! b! sum (d^i conj(d)^j / (i! j!))
            // (s^(a-i) conj(s)^(b-j) / ((a-i)! (b-j)!)): both factors below.
            const Complex s((e.X[child] - node.CentreX) / radius,
                            (e.Y[child] - node.CentreY) / radius);
            const double scale = e.Radius[child] / radius;
            const double weight = e.Mass[child] / node.Mass;
            Complex scaled[Order + 1][Order + 1], shift[Order + 1][Order + 1];
            double scalePower[Order + 1];
            Complex power[Order + 1];
            scalePower[0] = weight;
            power[0] = 1;
            for (int i = 1; i <= Order; ++i) {
                scalePower[i] = scalePower[i - 1] * scale;
                power[i] = Times(power[i - 1], s);
            }
            const Complex* childMoments = Of(child);
            for (int i = 0; i <= Order; ++i)
                for (int j = 0; i + j <= Order; ++j) {
                    scaled[i][j] = MomentOf(childMoments, i, j) *
                                   (scalePower[i + j] / (factorial[i] * factorial[j]));
                    shift[i][j] =
                        Times(power[i], std::conj(power[j])) / (factorial[i] * factorial[j]);
                }
            for (int m = 0; m <= Order; ++m)
                for (int k = 0; m + 2 * k <= Order; ++k) {
                    const int a = m + k, b = k;
                    Complex sum = 0;
                    for (int i = 0; i <= a; ++i)
                        for (int j = 0; j <= b; ++j)
                            sum += Times(shift[a - i][b - j], scaled[i][j]);
                    q[TermIndex(m, k)] += sum * (factorial[a] * factorial[b]);
                }
        }
    }

    const std::vector<UnitTree::Node>& nodes;
    const HuffTerms& units;
    Expansions& e;
    std::vector<Complex> moments;
    double factorial[Order + 1];
};

Expansions ExpandNodes(const UnitTree& tree, double friction)
{
    const std::size_t count = tree.Nodes().size();
    Expansions e;
    for (std::vector<double>* values :
         {&e.X, &e.Y, &e.Radius, &e.Mass, &e.Log2Mass, &e.Reach, &e.ReachRatio2})
        values->resize(count);
    const NodeMoments nodeMoments(tree, e);
    for (std::size_t at = 0; at < count; ++at)
        e.ReachRatio2[at] = std::min(1.0, e.Reach[at] / e.Radius[at] * (1 + 0x1p-40));
    for (double& ratio : e.ReachRatio2)
        ratio *= ratio;
    // a_k = (lambda)_k / k!, then the coefficients c(m, k) applied.
    const double lambda = friction / 2;
    double a[Order + 1];
    a[0] = 1;
    for (int k = 1; k <= Order; ++k)
        a[k] = a[k - 1] * (lambda + k - 1) / k;
    e.Terms.resize(count * 2 * TermCount);
    for (std::size_t at = 0; at < count; ++at) {
        double* terms = e.Terms.data() + at * 2 * TermCount;
        for (int m = 0; m <= Order; ++m)
            for (int k = 0; m + 2 * k <= Order; ++k) {
                const int index = TermIndex(m, k);
                const Complex c = nodeMoments.Of(static_cast<int>(at))[index] *
                                  (m == 0 ? a[k] * a[k] : 2 * a[k] * a[m + k]);
                terms[index] = c.real();
                terms[TermCount + index] = c.imag();
            }
    }
    return e;
}

/** The bounds on a group's sum beyond its value: tail * rho^(Order+1) + rounding, times M D^-b. */
struct GroupErrors {
    double Tail, Rounding;
};

/**
 * Adds the expansions of the listed groups at the points (arrays padded to
 * a multiple of WidestSimd) to value, and their error bounds to error,
 * Width points at a time. Always inlined into the version of each level.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void SumFarGroupsAt(const Expansions& e, const int* groups,
                                                  int groupCount, const double* pointX,
                                                  const double* pointY, int points,
                                                  double halfFriction, GroupErrors errors,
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
            const double mass = e.Mass[node], log2Mass = e.Log2Mass[node],
                         reach2 = e.ReachRatio2[node];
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
                // Horner's scheme in u over m, each coefficient a polynomial in rho^2.
                Doubles accR{}, accI{};
#pragma GCC unroll 32
                for (int m = Order; m >= 0; --m) {
                    const int first = TermIndex(m, 0), last = first + (Order - m) / 2;
                    Doubles hr = Doubles{} + re[last], hi = Doubles{} + im[last];
#pragma GCC unroll 32
                    for (int index = last - 1; index >= first; --index) {
                        hr = hr * rho2 + re[index];
                        hi = hi * rho2 + im[index];
                    }
                    const Doubles nextR = accR * ur - accI * ui + hr;
                    accI = accR * ui + accI * ur + hi;
                    accR = nextR;
                }
                // M D^-b: for the square law from the inverse, two roundings as a quotient's one and d^2's.
                Doubles term;
                if constexpr (SquareLaw)
                    term = mass * inverse;
                else
                    term = HuffTerm<false, Doubles, Integers>(d2, mass, log2Mass, halfFriction);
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
                                            bool squareLaw, double halfFriction, GroupErrors errors,
                                            double* value, double* error)
{
    if (squareLaw)
        SumFarGroupsAt<Width, true>(e, groups, groupCount, pointX, pointY, points, halfFriction,
                                    errors, value, error);
    else
        SumFarGroupsAt<Width, false>(e, groups, groupCount, pointX, pointY, points, halfFriction,
                                     errors, value, error);
}

void SumFarGroupsSse2(const Expansions& e, const int* groups, int groupCount, const double* pointX,
                      const double* pointY, int points, bool squareLaw, double halfFriction,
                      GroupErrors errors, double* value, double* error)
{
    SumFarAt<2>(e, groups, groupCount, pointX, pointY, points, squareLaw, halfFriction, errors,
                value, error);
}

GRAVICARTE_TARGET_AVX2 void SumFarGroupsAvx2(const Expansions& e, const int* groups, int groupCount,
                                             const double* pointX, const double* pointY, int points,
                                             bool squareLaw, double halfFriction,
                                             GroupErrors errors, double* value, double* error)
{
    SumFarAt<4>(e, groups, groupCount, pointX, pointY, points, squareLaw, halfFriction, errors,
                value, error);
}

GRAVICARTE_TARGET_AVX512 void SumFarGroupsAvx512(const Expansions& e, const int* groups,
                                                 int groupCount, const double* pointX,
                                                 const double* pointY, int points, bool squareLaw,
                                                 double halfFriction, GroupErrors errors,
                                                 double* value, double* error)
{
    SumFarAt<8>(e, groups, groupCount, pointX, pointY, points, squareLaw, halfFriction, errors,
                value, error);
}

/** The units of an exponential or Pareto potential with a nonzero mass, and the function's constants. */
struct DecayTerms {
    std::vector<double> X, Y, Log2Mass;
    bool Exponential;
    double Beta;
    double Log2Span;   // exponential: f(d) = 2^-((d / s)^beta)
    double Log2Alpha;  // Pareto: f(d) = (1 + alpha d)^-beta
};

/**
 * Adds the fast terms of all the units to the sum at each point (arrays
 * padded to a multiple of WidestSimd), Width points at a time: mass x
 * 2^-((d/s)^beta) or mass x (1 + alpha d)^-beta, as Exp2 of logarithms
 * kept within 2^+-1000. Always inlined into the version of each level.
 */
template <int Width, bool Exponential>
[[gnu::always_inline]] inline void FoldDecayTermsAt(const DecayTerms& terms, const double* pointX,
                                                    const double* pointY, int points, double* sum)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    for (std::size_t p = 0; p < terms.X.size(); ++p) {
        const double unitX = terms.X[p], unitY = terms.Y[p], log2Mass = terms.Log2Mass[p];
        for (int i = 0; i < points; i += Width) {
            Doubles x, y, total;
            Load(pointX + i, x);
            Load(pointY + i, y);
            const Doubles dx = unitX - x, dy = unitY - y;
            const Doubles d2 = dx * dx + dy * dy;
            const Doubles exponent = DecayExponent<Exponential, Doubles, Integers>(
                d2, terms.Beta, Exponential ? terms.Log2Span : terms.Log2Alpha);
            Load(sum + i, total);
            Store(sum + i, total + ClampedExp2<Doubles, Integers>(log2Mass - exponent));
        }
    }
}

template <int Width>
[[gnu::always_inline]] inline void FoldDecayAt(const DecayTerms& terms, const double* pointX,
                                               const double* pointY, int points, double* sum)
{
    if (terms.Exponential)
        FoldDecayTermsAt<Width, true>(terms, pointX, pointY, points, sum);
    else
        FoldDecayTermsAt<Width, false>(terms, pointX, pointY, points, sum);
}

void FoldDecayTermsSse2(const DecayTerms& terms, const double* pointX, const double* pointY,
                        int points, double* sum)
{
    FoldDecayAt<2>(terms, pointX, pointY, points, sum);
}

GRAVICARTE_TARGET_AVX2 void FoldDecayTermsAvx2(const DecayTerms& terms, const double* pointX,
                                               const double* pointY, int points, double* sum)
{
    FoldDecayAt<4>(terms, pointX, pointY, points, sum);
}

GRAVICARTE_TARGET_AVX512 void FoldDecayTermsAvx512(const DecayTerms& terms, const double* pointX,
                                                   const double* pointY, int points, double* sum)
{
    FoldDecayAt<8>(terms, pointX, pointY, points, sum);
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
        } else {
            const DecayErrors errors =
                DecayTermErrors(interaction, setup.MaxAbsLog2Dist2, setup.MaxAbsLog2Mass);
            fastError = errors.Fast;
            literalError = errors.Literal;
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
        if (!interaction.IsPower()) {
            decay = {terms.X,
                     terms.Y,
                     terms.Log2Mass,
                     interaction.Kind == DecayKind::Exponential,
                     interaction.Beta,
                     std::log2(interaction.Span),
                     std::log2(ParetoAlpha(interaction))};
            return;
        }
        tree.emplace(terms, LeafSize);
        expansions = ExpandNodes(*tree, friction);
        // The passes: groups at most theta of their distance away, theta halved each time.
        double a = 1;  // (b)_(P+1) / (P+1)!
        for (int k = 1; k <= Order + 1; ++k)
            a *= (friction + k - 1) / k;
        const double q = std::max(1.0, (Order + 1 + friction) / (Order + 2));
        for (const double theta : {0.4 / q, 0.2 / q}) {
            passes.push_back(
                {theta,
                 {a / (1 - q * theta) * (1 + 0x1p-30),
                  (ExpansionRounding + 1.01 * fastError) * std::pow(1 - ScaleLimit, -friction)}});
        }
    }

    std::vector<double> Value, Error;
    std::vector<std::uint8_t>
        Level;  // 0: not computed; 1..passes: a pass; then FoldLevel, LiteralLevel

    int FoldLevel() const { return static_cast<int>(passes.size()) + 1; }
    int LiteralLevel() const { return FoldLevel() + 1; }

    /** Computes every cell at the first level, then the listed ones literally. */
    void Start(const std::vector<std::size_t>& literal)
    {
        std::vector<std::size_t> all(Value.size());
        std::iota(all.begin(), all.end(), 0);
        if (passes.empty())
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
            if (level <= static_cast<int>(passes.size()))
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

    /** The listed cells (sorted) at pass p, tile by tile of 8 x 8 cells, on all cores. */
    void TilePass(int p, const std::vector<std::size_t>& indices)
    {
        constexpr int TileSize = 8;
        const int rows = grid.Rows;
        const int tileRows = (rows + TileSize - 1) / TileSize;
        // The listed cells of each tile.
        std::vector<std::vector<std::size_t>> tiles(
            static_cast<std::size_t>((grid.Columns + TileSize - 1) / TileSize) * tileRows);
        for (const std::size_t index : indices) {
            const int column = static_cast<int>(index / rows), row = static_cast<int>(index % rows);
            tiles[static_cast<std::size_t>(column / TileSize) * tileRows + row / TileSize]
                .push_back(index);
        }
        std::vector<int> busy;
        for (std::size_t t = 0; t < tiles.size(); ++t)
            if (!tiles[t].empty())
                busy.push_back(static_cast<int>(t));
        const auto fold =
            ForActiveLevel(FoldHuffPointsSse2, FoldHuffPointsAvx2, FoldHuffPointsAvx512);
        const auto sumFar = ForActiveLevel(SumFarGroupsSse2, SumFarGroupsAvx2, SumFarGroupsAvx512);
        const Pass& pass = passes[p];
        ParallelFor(static_cast<int>(busy.size()), 2e5, [&](int b) {
            const std::vector<std::size_t>& cells = tiles[busy[b]];
            struct {
                double X0, X1, Y0, Y1;
            } box{INFINITY, -INFINITY, INFINITY, -INFINITY};  // of the tile's sample points
            for (const std::size_t index : cells) {
                box.X0 = std::min(box.X0, setup.ColumnX[index / rows]);
                box.X1 = std::max(box.X1, setup.ColumnX[index / rows]);
                box.Y0 = std::min(box.Y0, setup.RowY[index % rows]);
                box.Y1 = std::max(box.Y1, setup.RowY[index % rows]);
            }
            const int count = static_cast<int>(cells.size());
            std::vector<double> x, y;
            Points(cells, 0, count, x, y);
            const int padded = static_cast<int>(x.size());
            std::vector<double> sum(padded), absSum(padded), greatest(padded), farError(padded);
            // Far groups, and the near units as runs of the tree's order.
            const Expansions& e = expansions;
            std::vector<int> far;
            std::vector<std::pair<std::size_t, std::size_t>> near;
            std::vector<int> pending{0};
            while (!pending.empty()) {
                const int at = pending.back();
                pending.pop_back();
                const UnitTree::Node& node = tree->Nodes()[at];
                // The centre's distance to the tile, a little less than computed.
                const double dx = std::max({box.X0 - e.X[at], 0.0, e.X[at] - box.X1});
                const double dy = std::max({box.Y0 - e.Y[at], 0.0, e.Y[at] - box.Y1});
                const double distance = std::sqrt(dx * dx + dy * dy) * (1 - 0x1p-40);
                if (e.Reach[at] <= pass.Theta * distance && e.Radius[at] <= ScaleLimit * distance) {
                    far.push_back(at);
                } else if (node.SecondChild == 0) {
                    const std::size_t begin = node.Begin, end = node.End;
                    if (!near.empty() && near.back().second == begin)
                        near.back().second = end;
                    else
                        near.emplace_back(begin, end);
                } else {
                    pending.push_back(at + 1);
                    pending.push_back(node.SecondChild);
                }
            }
            for (const auto& [begin, end] : near)
                fold(tree->Units(), begin, end, x.data(), y.data(), padded, sum.data(),
                     absSum.data(), greatest.data());
            sumFar(e, far.data(), static_cast<int>(far.size()), x.data(), y.data(), padded,
                   squareLaw, friction / 2, pass.Errors, sum.data(), farError.data());
            for (int i = 0; i < count; ++i)
                Keep(cells[i], sum[i], farError[i], p + 1);
        });
    }

    /** The listed cells with the fast terms of all the units, in batches of 64 on all cores. */
    void FoldAll(const std::vector<std::size_t>& indices)
    {
        constexpr int Batch = 64;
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
                        if (tree)
                            fold(tree->Units(), 0, tree->Units().Size(), x.data(), y.data(),
                                 static_cast<int>(x.size()), sum.data(), absSum.data(),
                                 greatest.data());
                        else
                            foldDecay(decay, x.data(), y.data(), static_cast<int>(x.size()),
                                      sum.data());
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
                                attraction[cell][k - 1] = UnitAttraction(units, k, law, x, y);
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

    struct Pass {
        double Theta;
        GroupErrors Errors;
    };

    const CellGrid& grid;
    const AttractingUnits& units;
    const RasterSetup& setup;
    double friction;
    bool squareLaw;
    const Interaction& interaction;
    std::size_t unitCount;
    std::optional<UnitTree> tree;  // under the power law
    Expansions expansions;
    DecayTerms decay;  // under the other functions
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
    // Values within the cap.
    for (;;) {
        std::vector<std::size_t> loose;
        for (std::size_t i = 0; i < potential.Value.size(); ++i)
            if (potential.Level[i] < potential.FoldLevel() &&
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
