#include "model/InfluenceRaster.h"

#include "model/CellLoops.h"
#include "model/FastPaths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

// Both rasters prune by bounds on all cores, and compute exactly what the
// bounds leave open. Reilly compares the units on Reilly's keys
// (FastPaths.h), by branch and bound over tiles of cells. Huff sums
// attractions computed in doubles with the vectorisable Log2 and Exp2 below,
// whose errors are bounded, exactly for the units near a tile and with
// bounds for the groups of units far from it. A cell whose decision is not
// proven by the bounds, or whose sample point lies exactly on a unit, is
// computed literally by the reference itself on a one-cell grid; it is also
// the only kind of cell that can raise an error, and these cells are
// computed in the raster's order, so that the first error is the literal
// computation's.

namespace {

/** The one-cell grid whose sample point is (x, y): with InvScale 0 the grid adds +0 or -0 to them. */
CellGrid PointGrid(double x, double y)
{
    CellGrid grid;
    grid.Columns = 1;
    grid.Rows = 1;
    grid.AreaPixels = 1;
    grid.Xmin = x;
    grid.Ymin = y;
    grid.InvScale = 0.0;
    return grid;
}

/** The raster's sample points, the units that attract and what the error bounds need of them. */
struct RasterSetup {
    std::vector<double> ColumnX, RowY;
    double MaxAbsLog2Dist2 = 0;  // over the nonzero squared distances from a unit to a sample point
    double Log2MaxDist2 = 0;     // bounds on the nonzero squared distances, with a factor 2 to spare
    double Log2MinDist2 = 0;
    double MaxAbsLog2Mass = 0;   // over the nonzero masses
    double MaxPositiveMass = 0, MinPositiveMass = INFINITY;
};

/**
 * std::lower_bound in the sorted samples, started where an even spacing
 * would put the value: a step or two on the raster's columns and rows.
 */
std::size_t LowerBoundNear(const std::vector<double>& sorted, double value)
{
    const std::size_t n = sorted.size();
    std::size_t i = 0;
    if (sorted.back() > sorted.front()) {
        const double guess = (value - sorted.front()) / (sorted.back() - sorted.front()) * (n - 1);
        i = guess <= 0 ? 0 : guess >= n - 1 ? n - 1 : static_cast<std::size_t>(guess);
    }
    while (i > 0 && sorted[i - 1] >= value)
        --i;
    while (i < n && sorted[i] < value)
        ++i;
    return i;
}

/** The smallest nonzero |value - s| over the sorted samples s; +inf when every sample equals value. */
long double NearestOtherSample(const std::vector<double>& sorted, double value)
{
    long double nearest = INFINITY;
    std::size_t i = LowerBoundNear(sorted, value);
    if (i > 0)
        nearest = static_cast<long double>(value) - sorted[i - 1];
    while (i < sorted.size() && sorted[i] == value)
        ++i;
    if (i < sorted.size())
        nearest = std::min(nearest, static_cast<long double>(sorted[i]) - value);
    return nearest;
}

/**
 * The setup when the bounds hold for this raster: finite values, a friction
 * in the fast range, squared distances in range, no attraction beyond
 * 2^1000 away from the units (so no overflow), and a greatest attraction of
 * at least 2^-900 in every cell (so no underflow of the greatest).
 */
std::optional<RasterSetup> SetUpRaster(const CellGrid& grid, const AttractingUnits& units,
                                       double friction, double minAttraction)
{
    if (!(friction >= LowestFastFriction && friction <= HighestFastFriction &&
          minAttraction >= 0))
        return std::nullopt;
    RasterSetup setup;
    for (int c = 1; c <= grid.Columns; ++c)
        setup.ColumnX.push_back(grid.SampleX(c));
    for (int r = 1; r <= grid.Rows; ++r)
        setup.RowY.push_back(grid.SampleY(r));
    std::vector<double> sortedX = setup.ColumnX, sortedY = setup.RowY;
    std::sort(sortedX.begin(), sortedX.end());
    std::sort(sortedY.begin(), sortedY.end());
    if (!std::isfinite(sortedX.front()) || !std::isfinite(sortedX.back()) ||
        !std::isfinite(sortedY.front()) || !std::isfinite(sortedY.back()))
        return std::nullopt;

    double minX = sortedX.front(), maxX = sortedX.back();
    double minY = sortedY.front(), maxY = sortedY.back();
    long double nearest = INFINITY;
    double maxAbsMass = 0, minAbsMass = INFINITY;
    for (int k = 1; k <= units.Count; ++k) {
        const double x = units.X[k - 1], y = units.Y[k - 1], mass = units.Mass[k - 1];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(mass))
            return std::nullopt;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        // A nonzero distance is at least the nearest other sample in X or in Y.
        nearest = std::min({nearest, NearestOtherSample(sortedX, x), NearestOtherSample(sortedY, y)});
        if (mass != 0) {
            maxAbsMass = std::max(maxAbsMass, std::fabs(mass));
            minAbsMass = std::min(minAbsMass, std::fabs(mass));
        }
        if (mass > 0) {
            setup.MaxPositiveMass = std::max(setup.MaxPositiveMass, mass);
            setup.MinPositiveMass = std::min(setup.MinPositiveMass, mass);
        }
    }
    if (maxAbsMass > 0)
        setup.MaxAbsLog2Mass = std::max(std::fabs(std::log2(maxAbsMass)), std::fabs(std::log2(minAbsMass)));
    // Bounds with a factor 2 to spare.
    const long double spanX = static_cast<long double>(maxX) - minX;
    const long double spanY = static_cast<long double>(maxY) - minY;
    setup.Log2MaxDist2 = static_cast<double>(log2l(2 * (spanX * spanX + spanY * spanY)));
    const double log2MinDist2 = setup.Log2MinDist2 = static_cast<double>(log2l(nearest * nearest / 2));
    if (!(std::fabs(setup.Log2MaxDist2) <= SquaredDistanceLog2Limit &&
          std::fabs(log2MinDist2) <= SquaredDistanceLog2Limit))
        return std::nullopt;
    setup.MaxAbsLog2Dist2 = std::max(std::fabs(setup.Log2MaxDist2), std::fabs(log2MinDist2));

    const double halfFriction = friction / 2;
    if (maxAbsMass > 0 && std::log2(maxAbsMass) - halfFriction * log2MinDist2 >= 1000.0)
        return std::nullopt;
    if (setup.MaxPositiveMass > 0 &&
        std::log2(setup.MaxPositiveMass) - halfFriction * setup.Log2MaxDist2 <= -900.0)
        return std::nullopt;
    return setup;
}

/**
 * Computes the given cells (sorted indices) with literal(index) on all
 * cores; cellCost in Reilly keys. An error is that of the first failing
 * cell in the raster's order, as in the literal computation.
 */
template <typename Cell, typename Literal>
void ComputeLiterally(const std::vector<std::size_t>& indices, double cellCost, Cell* cells,
                      Literal literal)
{
    ParallelFor(static_cast<int>(indices.size()), cellCost,
                [&](int i) { cells[indices[i]] = literal(indices[i]); });
}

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
 * sum being below sqrt(2) times the result); 2^n exactly from its bits.
 */
template <typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles Exp2(Doubles y)
{
    constexpr double Shifter = 0x1.8p52;
    const Doubles shifted = y + Shifter;  // y rounded to an integer, held in the low bits
    const Doubles n = shifted - Shifter;
    const Doubles f = y - n;
    Doubles power = Doubles{} + Exp2Coefficients[13];
    for (int i = 12; i >= 0; --i)
        power = power * f + Exp2Coefficients[i];
    const Integers nBits = __builtin_bit_cast(Integers, shifted) - std::bit_cast<std::uint64_t>(Shifter);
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

/** Units of a Huff raster with a nonzero mass, and the law of their terms. */
struct HuffTerms {
    std::vector<double> X, Y, Mass, Log2Mass;  // Log2Mass: log2 |mass|
    bool SquareLaw;                            // friction 2: a term is mass / d^2
    double HalfFriction;

    std::size_t Size() const { return X.size(); }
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
template <typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles ClampedExp2(Doubles power)
{
    power = power < -1000.0 ? -1000.0 : power;
    power = power > 1000.0 ? 1000.0 : power;
    return Exp2<Doubles, Integers>(power);
}

/** A fast term: mass / d^2 or sign * 2^(log2 |mass| - (b/2) log2 d^2), kept within 2^+-1000. */
template <bool SquareLaw, typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles HuffTerm(Doubles d2, double mass, double log2Mass,
                                               double halfFriction)
{
    if constexpr (SquareLaw) {
        return mass / d2;
    } else {
        return (mass > 0 ? 1.0 : -1.0) *
               ClampedExp2<Doubles, Integers>(log2Mass - halfFriction * Log2<Doubles, Integers>(d2));
    }
}

/**
 * Adds the terms of units from .. to - 1 to the sum, the sum of magnitudes
 * and the greatest at each point, Width points at a time: the point arrays
 * are padded to a multiple of WidestSimd. Always inlined into the version
 * of each level.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void FoldHuffTermsAt(const HuffTerms& terms, std::size_t from,
                                                   std::size_t to, const double* pointX,
                                                   const double* pointY, int points, double* sum,
                                                   double* absSum, double* greatest)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    constexpr std::uint64_t MagnitudeBits = ~(std::uint64_t{1} << 63);
    for (std::size_t p = from; p < to; ++p) {
        const double unitX = terms.X[p], unitY = terms.Y[p];
        for (int i = 0; i < points; i += Width) {
            Doubles x, y, total, magnitudes, greatestHere;
            Load(pointX + i, x);
            Load(pointY + i, y);
            const Doubles dx = unitX - x, dy = unitY - y;
            const Doubles a = HuffTerm<SquareLaw, Doubles, Integers>(
                dx * dx + dy * dy, terms.Mass[p], terms.Log2Mass[p], terms.HalfFriction);
            Load(sum + i, total);
            Store(sum + i, total + a);
            Load(absSum + i, magnitudes);
            Store(absSum + i, magnitudes + __builtin_bit_cast(Doubles, __builtin_bit_cast(Integers, a) & MagnitudeBits));
            Load(greatest + i, greatestHere);
            Store(greatest + i, a > greatestHere ? a : greatestHere);
        }
    }
}

template <int Width>
[[gnu::always_inline]] inline void FoldHuffPointsAt(const HuffTerms& terms, std::size_t from,
                                                    std::size_t to, const double* pointX,
                                                    const double* pointY, int points, double* sum,
                                                    double* absSum, double* greatest)
{
    if (terms.SquareLaw)
        FoldHuffTermsAt<Width, true>(terms, from, to, pointX, pointY, points, sum, absSum, greatest);
    else
        FoldHuffTermsAt<Width, false>(terms, from, to, pointX, pointY, points, sum, absSum, greatest);
}

void FoldHuffPointsSse2(const HuffTerms& terms, std::size_t from, std::size_t to,
                        const double* pointX, const double* pointY, int points, double* sum,
                        double* absSum, double* greatest)
{
    FoldHuffPointsAt<2>(terms, from, to, pointX, pointY, points, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX2 void FoldHuffPointsAvx2(const HuffTerms& terms, std::size_t from,
                                               std::size_t to, const double* pointX,
                                               const double* pointY, int points, double* sum,
                                               double* absSum, double* greatest)
{
    FoldHuffPointsAt<4>(terms, from, to, pointX, pointY, points, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX512 void FoldHuffPointsAvx512(const HuffTerms& terms, std::size_t from,
                                                   std::size_t to, const double* pointX,
                                                   const double* pointY, int points, double* sum,
                                                   double* absSum, double* greatest)
{
    FoldHuffPointsAt<8>(terms, from, to, pointX, pointY, points, sum, absSum, greatest);
}

/**
 * Groups of units far from a tile: the centre of their masses, the radius
 * of the disc about it that holds them, their total and greatest mass and
 * their second moment about the centre, sum of m |x - c|^2. Padded to a
 * multiple of WidestSimd with copies that add nothing.
 */
struct FarGroups {
    // Shrink: a lower bound on (1 - r / D)^2 over the tile, D the distance to the centre.
    // Widen: the relative error of the sum from the centre's own error.
    std::vector<double> X, Y, Shrink, Widen, Mass, MaxMass, Moment, Log2Shrink, Log2Mass, Log2MaxMass, Log2Moment;

    std::size_t Size() const { return X.size(); }
    void Add(double x, double y, double shrink, double widen, double mass, double maxMass,
             double moment, double log2Mass, double log2MaxMass, double log2Moment)
    {
        X.push_back(x);
        Widen.push_back(widen);
        Y.push_back(y);
        Shrink.push_back(shrink);
        Log2Shrink.push_back(std::log2(shrink));
        Mass.push_back(mass);
        MaxMass.push_back(maxMass);
        Moment.push_back(moment);
        Log2Mass.push_back(log2Mass);
        Log2MaxMass.push_back(log2MaxMass);
        Log2Moment.push_back(log2Moment);
    }
    void Pad()
    {
        while (Size() % WidestSimd != 0)
            Add(X[0], Y[0], Shrink[0], 0.0, 0.0, 0.0, 0.0, -INFINITY, -INFINITY, -INFINITY);
    }
};

/**
 * Bounds the groups' terms at (x, y), positive masses only: their sum lies
 * within [low, high] and each of their terms is at most greatest. With D
 * the distance to a group's centre and r its radius, g(x) = |x|^-b and H
 * its Hessian, whose norm is b (b + 1) |x|^-(b+2): the group's terms sum to
 * M D^-b within (1/2) b (b + 1) (D - r)^-(b+2) times its second moment,
 * the first-order terms cancelling about the centre of the masses, up to
 * the relative error b e / D of a centre e away from the exact one; each
 * term is at most its mass times (D - r)^-b; (D - r)^2 is at least D^2
 * times the group's shrink. The caller widens the results by the fast
 * terms' errors.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void BoundFarTermsAt(const FarGroups& groups, double halfFriction,
                                                   double x, double y, double& low, double& high,
                                                   double& greatest)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    const double friction = 2 * halfFriction;
    const double curvature = 0.5 * friction * (friction + 1);
    Doubles lows{}, highs{}, greatests{};
    for (std::size_t g = 0; g < groups.Size(); g += Width) {
        Doubles cx, cy, shrink, mass;
        Load(groups.X.data() + g, cx);
        Load(groups.Y.data() + g, cy);
        Load(groups.Shrink.data() + g, shrink);
        Load(groups.Mass.data() + g, mass);
        const Doubles dx = x - cx, dy = y - cy;
        const Doubles d2 = dx * dx + dy * dy;
        Doubles term, error, greatestHere;
        if constexpr (SquareLaw) {
            Doubles maxMass, moment;
            Load(groups.MaxMass.data() + g, maxMass);
            Load(groups.Moment.data() + g, moment);
            const Doubles inverseGap2 = 1.0 / (d2 * shrink);
            term = mass / d2;
            error = curvature * moment * (inverseGap2 * inverseGap2);
            greatestHere = maxMass * inverseGap2;
        } else {
            // Groups of no mass have logarithms -inf, which the clamp turns
            // into 2^-1000, and a mass 0 that removes them.
            Doubles log2Shrink, log2Mass, log2MaxMass, log2Moment;
            Load(groups.Log2Shrink.data() + g, log2Shrink);
            Load(groups.Log2Mass.data() + g, log2Mass);
            Load(groups.Log2MaxMass.data() + g, log2MaxMass);
            Load(groups.Log2Moment.data() + g, log2Moment);
            const Doubles present = mass > 0 ? Doubles{} + 1.0 : Doubles{};
            const Doubles log2D2 = Log2<Doubles, Integers>(d2);
            const Doubles log2Gap2 = log2D2 + log2Shrink;
            term = present * ClampedExp2<Doubles, Integers>(log2Mass - halfFriction * log2D2);
            error = present * ClampedExp2<Doubles, Integers>(std::log2(curvature) + log2Moment -
                                                             (halfFriction + 1) * log2Gap2);
            greatestHere = present * ClampedExp2<Doubles, Integers>(log2MaxMass - halfFriction * log2Gap2);
        }
        Doubles widen;
        Load(groups.Widen.data() + g, widen);
        const Doubles highHere = (term + error) * (1.0 + widen);
        const Doubles lowHere = term - error - widen * highHere;
        lows += lowHere > 0 ? lowHere : Doubles{};
        highs += highHere;
        greatests = greatestHere > greatests ? greatestHere : greatests;
    }
    for (int lane = 0; lane < Width; ++lane) {
        low += lows[lane];
        high += highs[lane];
        greatest = std::max(greatest, greatests[lane]);
    }
}

template <int Width>
[[gnu::always_inline]] inline void BoundFarAt(const FarGroups& groups, bool squareLaw,
                                              double halfFriction, double x, double y, double& low,
                                              double& high, double& greatest)
{
    if (squareLaw)
        BoundFarTermsAt<Width, true>(groups, halfFriction, x, y, low, high, greatest);
    else
        BoundFarTermsAt<Width, false>(groups, halfFriction, x, y, low, high, greatest);
}

void BoundFarTermsSse2(const FarGroups& groups, bool squareLaw, double halfFriction, double x,
                       double y, double& low, double& high, double& greatest)
{
    BoundFarAt<2>(groups, squareLaw, halfFriction, x, y, low, high, greatest);
}

GRAVICARTE_TARGET_AVX2 void BoundFarTermsAvx2(const FarGroups& groups, bool squareLaw,
                                              double halfFriction, double x, double y,
                                              double& low, double& high, double& greatest)
{
    BoundFarAt<4>(groups, squareLaw, halfFriction, x, y, low, high, greatest);
}

GRAVICARTE_TARGET_AVX512 void BoundFarTermsAvx512(const FarGroups& groups, bool squareLaw,
                                                  double halfFriction, double x, double y,
                                                  double& low, double& high, double& greatest)
{
    BoundFarAt<8>(groups, squareLaw, halfFriction, x, y, low, high, greatest);
}

/**
 * A k-d tree of the units: each node a box of units with their total and
 * greatest mass; the units are stored in the tree's order, each node's
 * units consecutive.
 */
class UnitTree {
public:
    struct Node {
        double X0, X1, Y0, Y1, Mass, MaxMass, Log2Mass, Log2MaxMass;
        double CentreX, CentreY, Radius, Moment, Log2Moment;  // of the masses, about their centre
        double CentreError;  // a bound on the distance from the computed centre to the exact one
        std::size_t Begin, End;
        int FirstChild;  // the two children are FirstChild and FirstChild + 1; -1 for a leaf
    };

    /** From units of positive mass. */
    explicit UnitTree(HuffTerms units) : ordered(std::move(units))
    {
        std::vector<std::size_t> order(ordered.Size());
        std::iota(order.begin(), order.end(), 0);
        nodes.push_back({});
        Build(0, order, 0, order.size());
        HuffTerms sorted{{}, {}, {}, {}, ordered.SquareLaw, ordered.HalfFriction};
        for (std::size_t i : order)
            sorted.Add(ordered.X[i], ordered.Y[i], ordered.Mass[i], ordered.Log2Mass[i]);
        ordered = std::move(sorted);
    }

    const HuffTerms& Units() const { return ordered; }
    const std::vector<Node>& Nodes() const { return nodes; }

private:
    static constexpr std::size_t LeafSize = 8;

    void Build(int at, std::vector<std::size_t>& order, std::size_t begin, std::size_t end)
    {
        Node node{INFINITY, -INFINITY, INFINITY, -INFINITY, 0.0, 0.0, 0.0, 0.0,
                  0.0, 0.0, 0.0, 0.0, 0.0, 0.0, begin, end, -1};
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t k = order[i];
            node.X0 = std::min(node.X0, ordered.X[k]);
            node.X1 = std::max(node.X1, ordered.X[k]);
            node.Y0 = std::min(node.Y0, ordered.Y[k]);
            node.Y1 = std::max(node.Y1, ordered.Y[k]);
            node.Mass += ordered.Mass[k];
            node.MaxMass = std::max(node.MaxMass, ordered.Mass[k]);
        }
        node.Log2Mass = static_cast<double>(log2l(node.Mass));
        node.Log2MaxMass = std::log2(node.MaxMass);
        // The centre in extended precision; the radius and the moment are
        // then widened well beyond their roundings.
        long double sumX = 0, sumY = 0;
        for (std::size_t i = begin; i < end; ++i) {
            sumX += static_cast<long double>(ordered.Mass[order[i]]) * ordered.X[order[i]];
            sumY += static_cast<long double>(ordered.Mass[order[i]]) * ordered.Y[order[i]];
        }
        node.CentreX = std::clamp(static_cast<double>(sumX / node.Mass), node.X0, node.X1);
        node.CentreY = std::clamp(static_cast<double>(sumY / node.Mass), node.Y0, node.Y1);
        // The sums' and the quotients' roundings, and the rounding to doubles.
        const double farthest = std::max({std::fabs(node.X0), std::fabs(node.X1), std::fabs(node.Y0),
                                          std::fabs(node.Y1)});
        node.CentreError = farthest * (0x1p-50 + static_cast<double>(end - begin) * 0x1p-60);
        long double moment = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const long double dx = static_cast<long double>(ordered.X[order[i]]) - node.CentreX;
            const long double dy = static_cast<long double>(ordered.Y[order[i]]) - node.CentreY;
            node.Radius = std::max(node.Radius, static_cast<double>(sqrtl(dx * dx + dy * dy)));
            moment += ordered.Mass[order[i]] * (dx * dx + dy * dy);
        }
        node.Radius *= 1 + 0x1p-40;
        node.Moment = static_cast<double>(moment) * (1 + 0x1p-30);
        node.Log2Moment = std::log2(node.Moment);
        if (end - begin > LeafSize) {
            const bool alongX = node.X1 - node.X0 >= node.Y1 - node.Y0;
            const std::vector<double>& place = alongX ? ordered.X : ordered.Y;
            const std::size_t middle = begin + (end - begin) / 2;
            std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                             [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
            node.FirstChild = static_cast<int>(nodes.size());
            nodes.push_back({});
            nodes.push_back({});
            Build(node.FirstChild, order, begin, middle);
            Build(node.FirstChild + 1, order, middle, end);
        }
        nodes[at] = node;
    }

    HuffTerms ordered;
    std::vector<Node> nodes;
};

/** A rectangle of cells: columns Column0 .. Column1 - 1, rows Row0 .. Row1 - 1, counted from 0. */
struct Tile {
    int Column0, Column1, Row0, Row1;
    int CellCount() const { return (Column1 - Column0) * (Row1 - Row0); }
};

/** The box of a tile's sample points. */
struct Box {
    double X0, X1, Y0, Y1;
};

/**
 * The lowest and highest key over the box of units at (x, y) with weights
 * w: the weights times the squared distances to the box's nearest and
 * farthest points.
 */
template <typename Doubles>
[[gnu::always_inline]] inline void KeyBounds(const Box& box, const Doubles& x, const Doubles& y,
                                             const Doubles& w, Doubles& lowest, Doubles& highest)
{
    const Doubles toX0 = x - box.X0, toX1 = x - box.X1, toY0 = y - box.Y0, toY1 = y - box.Y1;
    const Doubles farX = Larger(Larger(toX0, -toX0), Larger(toX1, -toX1));
    const Doubles farY = Larger(Larger(toY0, -toY0), Larger(toY1, -toY1));
    const Doubles nearX = Larger(Larger(-toX0, toX1), Doubles{});
    const Doubles nearY = Larger(Larger(-toY0, toY1), Doubles{});
    highest = (farX * farX + farY * farY) * w;
    lowest = (nearX * nearX + nearY * nearY) * w;
}

/**
 * Marks the units whose keys over the box may matter (ReillyKeys::
 * MatteringLimit), Width units at a time; there is at least one. The last,
 * partial vector reads copies of the units padded with the last one.
 */
template <int Width>
[[gnu::always_inline]] inline void MarkMatteringAt(const Box& box, const double* ux,
                                                   const double* uy, const double* weight,
                                                   std::size_t n, const ReillyKeys& keys,
                                                   char* matters)
{
    using Doubles = typename SimdVectors<Width>::Double;
    const std::size_t vectorEnd = n / Width * Width;
    double tailX[Width], tailY[Width], tailWeight[Width];
    for (int lane = 0; lane < Width; ++lane) {
        const std::size_t u = std::min(vectorEnd + lane, n - 1);
        tailX[lane] = ux[u];
        tailY[lane] = uy[u];
        tailWeight[lane] = weight[u];
    }
    Doubles bestHighests = Doubles{} + INFINITY;
    for (std::size_t u = 0; u < n; u += Width) {
        Doubles x, y, w, lowest, highest;
        Load(u < vectorEnd ? ux + u : tailX, x);
        Load(u < vectorEnd ? uy + u : tailY, y);
        Load(u < vectorEnd ? weight + u : tailWeight, w);
        KeyBounds(box, x, y, w, lowest, highest);
        bestHighests = highest < bestHighests ? highest : bestHighests;
    }
    double bestHighest = INFINITY;
    for (int lane = 0; lane < Width; ++lane)
        bestHighest = std::min(bestHighest, bestHighests[lane]);
    const double limit = keys.MatteringLimit(bestHighest);
    for (std::size_t u = 0; u < n; u += Width) {
        Doubles x, y, w, lowest, highest;
        Load(u < vectorEnd ? ux + u : tailX, x);
        Load(u < vectorEnd ? uy + u : tailY, y);
        Load(u < vectorEnd ? weight + u : tailWeight, w);
        KeyBounds(box, x, y, w, lowest, highest);
        for (std::size_t lane = 0; lane < Width && u + lane < n; ++lane)
            matters[u + lane] = lowest[lane] <= limit;
    }
}

void MarkMatteringSse2(const Box& box, const double* ux, const double* uy, const double* weight,
                       std::size_t n, const ReillyKeys& keys, char* matters)
{
    MarkMatteringAt<2>(box, ux, uy, weight, n, keys, matters);
}

GRAVICARTE_TARGET_AVX2 void MarkMatteringAvx2(const Box& box, const double* ux, const double* uy,
                                              const double* weight, std::size_t n,
                                              const ReillyKeys& keys, char* matters)
{
    MarkMatteringAt<4>(box, ux, uy, weight, n, keys, matters);
}

GRAVICARTE_TARGET_AVX512 void MarkMatteringAvx512(const Box& box, const double* ux,
                                                  const double* uy, const double* weight,
                                                  std::size_t n, const ReillyKeys& keys,
                                                  char* matters)
{
    MarkMatteringAt<8>(box, ux, uy, weight, n, keys, matters);
}

/** Units that attract, as Reilly's keys need them, one array per value. */
struct KeyedArrays {
    std::vector<double> X, Y, Weight;
    std::vector<int> Number;

    std::size_t Size() const { return X.size(); }
    void Add(double x, double y, double weight, int number)
    {
        X.push_back(x);
        Y.push_back(y);
        Weight.push_back(weight);
        Number.push_back(number);
    }
    void Resize(std::size_t size)
    {
        X.resize(size);
        Y.resize(size);
        Weight.resize(size);
        Number.resize(size);
    }
    KeyedUnits Keyed() const
    {
        return {X.data(), Y.data(), Weight.data(), Number.data(), nullptr, static_cast<int>(Size())};
    }
};

/**
 * Reilly's areas by branch and bound: a tile keeps only the units whose
 * lowest key over its box can still matter against the best highest key
 * (ReillyKeys::MayMatter), then splits in four and prunes again, down to
 * tiles of a few cells, whose keys the fold computes for the units left.
 * Since a tile keeps little more than the units inside it and the heavy
 * ones around, each level of tiles costs about one test per unit.
 */
class ReillyPruning {
public:
    ReillyPruning(const RasterSetup& setup, const ReillyKeys& keys, double thresholdKey,
                  int* cells, std::vector<char>& undecided)
        : setup(setup), keys(keys), thresholdKey(thresholdKey), cells(cells), undecided(undecided)
    {
    }

    /** Decides the cells of the tile, from the candidates. */
    void Decide(const Tile& tile, const KeyedArrays& candidates) const
    {
        const KeyedArrays kept = Prune(tile, candidates);
        // Splitting costs two bounds per unit; folding one key per unit and cell.
        if (tile.CellCount() <= 4 || (tile.CellCount() <= 64 && kept.Size() <= 64))
            Fold(tile, kept);
        else
            for (const Tile& part : Parts(tile))
                Decide(part, kept);
    }

    /** The tiles of the given depth below this one, each with the units kept for it. */
    void Split(const Tile& tile, const KeyedArrays& candidates, int depth,
               std::vector<std::pair<Tile, KeyedArrays>>& parts) const
    {
        if (depth == 0 || tile.CellCount() <= 64) {
            parts.emplace_back(tile, candidates);
            return;
        }
        const KeyedArrays kept = Prune(tile, candidates);
        for (const Tile& part : Parts(tile))
            Split(part, kept, depth - 1, parts);
    }

private:
    /** The nonempty quarters of a tile. */
    static std::vector<Tile> Parts(const Tile& tile)
    {
        const int columnMiddle = tile.Column0 + (tile.Column1 - tile.Column0 + 1) / 2;
        const int rowMiddle = tile.Row0 + (tile.Row1 - tile.Row0 + 1) / 2;
        std::vector<Tile> parts;
        for (const Tile& part : {Tile{tile.Column0, columnMiddle, tile.Row0, rowMiddle},
                                 Tile{tile.Column0, columnMiddle, rowMiddle, tile.Row1},
                                 Tile{columnMiddle, tile.Column1, tile.Row0, rowMiddle},
                                 Tile{columnMiddle, tile.Column1, rowMiddle, tile.Row1}})
            if (part.CellCount() > 0)
                parts.push_back(part);
        return parts;
    }

    /** The candidates that may matter at the tile's sample points, in their order. */
    KeyedArrays Prune(const Tile& tile, const KeyedArrays& candidates) const
    {
        const auto [x0, x1] = std::minmax_element(setup.ColumnX.begin() + tile.Column0,
                                                  setup.ColumnX.begin() + tile.Column1);
        const auto [y0, y1] = std::minmax_element(setup.RowY.begin() + tile.Row0,
                                                  setup.RowY.begin() + tile.Row1);
        const std::size_t n = candidates.Size();
        if (n == 0)
            return {};
        std::vector<char> matters(n);
        ForActiveLevel(MarkMatteringSse2, MarkMatteringAvx2, MarkMatteringAvx512)(
            Box{*x0, *x1, *y0, *y1}, candidates.X.data(), candidates.Y.data(),
            candidates.Weight.data(), n, keys, matters.data());
        KeyedArrays kept;
        // Every unit is written, and the next one overwrites it unless it is kept.
        const auto keptCount = static_cast<std::size_t>(std::count(matters.begin(), matters.end(), 1));
        kept.Resize(keptCount + 1);
        for (std::size_t u = 0, k = 0; u < n; ++u) {
            kept.X[k] = candidates.X[u];
            kept.Y[k] = candidates.Y[u];
            kept.Weight[k] = candidates.Weight[u];
            kept.Number[k] = candidates.Number[u];
            k += matters[u];
        }
        kept.Resize(keptCount);
        return kept;
    }

    /** The keys of the kept units at the tile's cells, and what they decide. */
    void Fold(const Tile& tile, const KeyedArrays& kept) const
    {
        std::vector<double> pointX, pointY;
        for (int c = tile.Column0; c < tile.Column1; ++c)
            for (int r = tile.Row0; r < tile.Row1; ++r) {
                pointX.push_back(setup.ColumnX[c]);
                pointY.push_back(setup.RowY[r]);
            }
        const int count = tile.CellCount();
        std::vector<double> smallest(count), second(count);
        std::vector<int> best(count);
        FoldReillyKeys(kept.Keyed(), pointX.data(), pointY.data(), 0, count, smallest.data(),
                       second.data(), best.data());
        const std::size_t rows = setup.RowY.size();
        int i = 0;
        for (int c = tile.Column0; c < tile.Column1; ++c)
            for (int r = tile.Row0; r < tile.Row1; ++r, ++i) {
                const std::size_t index = static_cast<std::size_t>(c) * rows + r;
                switch (keys.Decide(smallest[i], second[i], thresholdKey)) {
                case ReillyKeys::Decision::Keep:
                    cells[index] = best[i];
                    break;
                case ReillyKeys::Decision::KeepNone:
                    cells[index] = 0;
                    break;
                case ReillyKeys::Decision::Undecided:
                    undecided[index] = true;
                    break;
                }
            }
    }

    const RasterSetup& setup;
    const ReillyKeys& keys;
    double thresholdKey;
    int* cells;
    std::vector<char>& undecided;  // one byte a cell, so that threads write apart
};

/** The cells marked undecided or lying on a unit, sorted: those the literal computation decides. */
std::vector<std::size_t> LiteralCells(const std::vector<char>& undecided,
                                      const std::vector<std::size_t>& onUnits)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < undecided.size(); ++i)
        if (undecided[i])
            indices.push_back(i);
    std::vector<std::size_t> merged;
    std::set_union(indices.begin(), indices.end(), onUnits.begin(), onUnits.end(),
                   std::back_inserter(merged));
    return merged;
}

}  // namespace

std::vector<std::size_t> CellsOnUnits(const CellGrid& grid, const AttractingUnits& units)
{
    std::vector<double> columnX, rowY;
    for (int c = 1; c <= grid.Columns; ++c)
        columnX.push_back(grid.SampleX(c));
    for (int r = 1; r <= grid.Rows; ++r)
        rowY.push_back(grid.SampleY(r));
    // The samples sorted, and the index of each sorted one.
    const auto sortSamples = [](const std::vector<double>& samples, std::vector<double>& sorted,
                                std::vector<std::size_t>& index) {
        index.resize(samples.size());
        std::iota(index.begin(), index.end(), 0);
        std::sort(index.begin(), index.end(),
                  [&](std::size_t a, std::size_t b) { return samples[a] < samples[b]; });
        for (std::size_t i : index)
            sorted.push_back(samples[i]);
    };
    std::vector<double> columns, rows;
    std::vector<std::size_t> columnIndex, rowIndex;
    sortSamples(columnX, columns, columnIndex);
    sortSamples(rowY, rows, rowIndex);
    std::vector<std::size_t> cells;
    for (int k = 0; k < units.Count; ++k) {
        for (std::size_t c = LowerBoundNear(columns, units.X[k]);
             c < columns.size() && columns[c] == units.X[k]; ++c)
            for (std::size_t r = LowerBoundNear(rows, units.Y[k]);
                 r < rows.size() && rows[r] == units.Y[k]; ++r)
                cells.push_back(columnIndex[c] * rows.size() + rowIndex[r]);
    }
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

std::vector<int> ReillyCells(const CellGrid& grid, const AttractingUnits& units, double friction,
                             double minAttraction)
{
    std::optional<RasterSetup> setup = SetUpRaster(grid, units, friction, minAttraction);
    if (!setup)
        return ReillyCellsReference(grid, units, friction, minAttraction);
    const ReillyKeys keys(friction, setup->MaxPositiveMass,
                          LiteralAttractionError(friction, setup->MaxAbsLog2Dist2, true));
    // The heaviest unit's key is below the largest d^2 everywhere; a unit
    // whose key exceeds it everywhere, by more than twice, never matters.
    // That leaves out the light units at low frictions, whose weights would
    // leave the double range.
    const double log2KeyRange = setup->Log2MaxDist2 - setup->Log2MinDist2 + 1;
    KeyedArrays keyed;
    double log2MaxWeight = 0;
    for (int k = 1; k <= units.Count; ++k) {
        const double mass = units.Mass[k - 1];
        // The others never have the greatest attraction.
        if (mass > 0 && keys.Log2Weight(mass) <= log2KeyRange) {
            keyed.Add(units.X[k - 1], units.Y[k - 1], mass, k);
            log2MaxWeight = std::max(log2MaxWeight, keys.Log2Weight(mass));
        }
    }
    // Each weight costs a logarithm and an exponential in extended precision: about 400 keys.
    constexpr int WeightChunk = 1024;
    ParallelFor(static_cast<int>((keyed.Size() + WeightChunk - 1) / WeightChunk), WeightChunk * 400.0,
                [&](int chunk) {
                    const std::size_t end = std::min(keyed.Size(), std::size_t{WeightChunk} * (chunk + 1));
                    for (std::size_t i = std::size_t{WeightChunk} * chunk; i < end; ++i)
                        keyed.Weight[i] = keys.Weight(keyed.Weight[i]);  // from the mass
                });
    // Keys d^2 * weight must stay below 2^1000: the largest d^2 times the largest weight.
    if (setup->Log2MaxDist2 + log2MaxWeight >= 1000.0)
        return ReillyCellsReference(grid, units, friction, minAttraction);
    const double thresholdKey = keys.ThresholdKey(minAttraction);

    std::vector<int> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    std::vector<char> undecided(cells.size());
    const ReillyPruning pruning(*setup, keys, thresholdKey, cells.data(), undecided);
    // The first three levels of tiles on this thread, then a task for each of their 64 tiles.
    std::vector<std::pair<Tile, KeyedArrays>> tiles;
    pruning.Split({0, grid.Columns, 0, grid.Rows}, keyed, 3, tiles);
    ParallelFor(static_cast<int>(tiles.size()), 1e4 + 64.0 * keyed.Size() / tiles.size(),
                [&](int t) { pruning.Decide(tiles[t].first, tiles[t].second); });
    ComputeLiterally(LiteralCells(undecided, CellsOnUnits(grid, units)),
                     LiteralAttractionCost * units.Count, cells.data(), [&](std::size_t index) {
                         const double x = setup->ColumnX[index / grid.Rows];
                         const double y = setup->RowY[index % grid.Rows];
                         return ReillyCellsReference(PointGrid(x, y), units, friction, minAttraction)[0];
                     });
    return cells;
}

std::vector<HuffClass> HuffCells(const CellGrid& grid, const AttractingUnits& units,
                                 double friction, double minAttraction)
{
    const std::optional<RasterSetup> setup = SetUpRaster(grid, units, friction, minAttraction);
    if (!setup)
        return HuffCellsReference(grid, units, friction, minAttraction);

    const double u = DoubleRoundoff;
    const double halfFriction = friction / 2;
    const bool squareLaw = friction == 2.0;
    // The fast attraction's relative error: for the square law d^2 (4u) and
    // the quotient (u); otherwise the error of y = log2|mass| - (b/2) log2 d^2,
    // which Exp2 turns into ln 2 times as much relative, plus Exp2's own 6u.
    // y carries the roundings of log2|mass| and of y itself, (b/2) times the
    // error of Log2 (3.1u + u|log2 d^2|, and 4u / ln 2 from d^2) and of the
    // product: at most u (9h + 3h L + 3M) with h = b/2, L and M the largest
    // |log2 d^2| and |log2 mass|. Doubled for safety.
    const double fastError =
        squareLaw ? 2 * 6 * u
                  : 2 * (std::numbers::ln2 * u *
                             (9 * halfFriction + 3 * halfFriction * setup->MaxAbsLog2Dist2 +
                              3 * setup->MaxAbsLog2Mass) +
                         6 * u);
    // Each fast term then lies within termError of its literal value.
    const double termError =
        1.01 * (fastError + LiteralAttractionError(friction, setup->MaxAbsLog2Dist2, true));
    const int n = units.Count;
    // A sum of n terms in any order is within gamma of the sum of their magnitudes.
    const double gamma = n * u / (1 - n * u);
    // The terms below 2^-1000, where the relative bounds stop, err by 2^-1000 at most each.
    const double tinyTerms = n * 0x1p-999;

    HuffTerms terms{{}, {}, {}, {}, squareLaw, halfFriction};
    bool allPositive = true;
    for (int k = 1; k <= n; ++k) {
        const double mass = units.Mass[k - 1];
        if (mass != 0) {  // a mass of 0 adds exactly 0
            terms.Add(units.X[k - 1], units.Y[k - 1], mass, static_cast<double>(log2l(std::fabs(mass))));
            allPositive = allPositive && mass > 0;
        }
    }

    // What is known of a cell: the fast terms of the near units, and bounds
    // on the exact terms of the far ones.
    struct Bounds {
        double GreatestNear, SumNear, AbsSumNear, FarLow, FarHigh, FarGreatest;
    };
    const auto decide = [&](const Bounds& b) -> std::optional<HuffClass> {
        // The literal greatest lies within termError of the fast one, or
        // below the far ones' bound; it is 0 only when no mass is positive.
        const double greatestLow = b.GreatestNear * (1 - termError);
        const double greatestHigh = std::max(b.GreatestNear, b.FarGreatest) * (1 + termError);
        if (greatestHigh == 0 || greatestHigh < minAttraction)
            return 0;
        if (!(greatestLow > minAttraction))
            return std::nullopt;
        // Both the literal and the fast sums are within gamma of the sum of
        // magnitudes from the exact sum of their terms, which differ by termError.
        const double absSum = b.AbsSumNear + b.FarHigh * (1 + termError);
        const double sumError = (2 * gamma + termError) * (1 + termError) * absSum / (1 - gamma) + tinyTerms;
        const double sumLow = b.SumNear + b.FarLow * (1 - termError) - sumError;
        const double sumHigh = b.SumNear + b.FarHigh * (1 + termError) + sumError;
        if (sumHigh < 0)
            return 4;  // a negative share
        if (!(sumLow > 0))
            return std::nullopt;
        // 8u covers the roundings of these bounds and of the literal share.
        const double lowest = greatestLow / sumHigh * (1 - 8 * u);
        const double highest = greatestHigh / sumLow * (1 + 8 * u);
        const HuffClass lowestClass = ClassOfShare(lowest);
        if (ClassOfShare(highest) != lowestClass)
            return std::nullopt;
        return lowestClass;
    };

    const int rows = grid.Rows;
    std::vector<HuffClass> cells(static_cast<std::size_t>(grid.Columns) * rows);
    std::vector<char> undecided(cells.size());
    const auto foldPoints = ForActiveLevel(FoldHuffPointsSse2, FoldHuffPointsAvx2, FoldHuffPointsAvx512);
    // Folds the terms of all the units at the listed cells, in batches, and decides them.
    const auto decideExactly = [&](const std::vector<std::size_t>& indices, const HuffTerms& all) {
        constexpr int Batch = 64;
        // A Huff term costs about 2 keys for the square law and 12 otherwise.
        const double batchCost = Batch * static_cast<double>(all.Size()) * (squareLaw ? 2 : 12);
        ParallelFor(static_cast<int>((indices.size() + Batch - 1) / Batch), batchCost, [&](int batch) {
            const std::size_t from = static_cast<std::size_t>(batch) * Batch;
            const int count = static_cast<int>(std::min<std::size_t>(Batch, indices.size() - from));
            std::vector<double> pointX(Batch), pointY(Batch), sum(Batch), absSum(Batch), greatest(Batch);
            for (int i = 0; i < Batch; ++i) {  // the batch padded with copies of its last cell
                const std::size_t index = indices[from + std::min(i, count - 1)];
                pointX[i] = setup->ColumnX[index / rows];
                pointY[i] = setup->RowY[index % rows];
            }
            foldPoints(all, 0, all.Size(), pointX.data(), pointY.data(), Batch, sum.data(),
                       absSum.data(), greatest.data());
            for (int i = 0; i < count; ++i) {
                const std::size_t index = indices[from + i];
                const std::optional<HuffClass> decided = decide({greatest[i], sum[i], absSum[i], 0, 0, 0});
                undecided[index] = !decided;
                if (decided)
                    cells[index] = *decided;
            }
        });
    };
    const auto undecidedCells = [&] {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < undecided.size(); ++i)
            if (undecided[i])
                indices.push_back(i);
        return indices;
    };
    // The square law's terms are single divisions: folding them all is
    // faster than bounding them up to about 10,000 units.
    if (allPositive && !terms.X.empty() && !(squareLaw && terms.Size() < 10000)) {
        // Positive masses only: per tile of cells, the near units' terms and
        // bounds on the far groups' sums; the cells these leave undecided
        // are folded with all the units.
        const UnitTree tree(terms);
        // The bounds' own relative error: the fast terms' (Exp2 of a
        // logarithm that carries the roundings of its parts) at distances
        // within a factor 4 of the units', at masses and moments up to the
        // count times the largest mass and the largest squared distance,
        // and the roundings of the groups' totals. Four times that.
        const double log2Count = std::log2(static_cast<double>(terms.Size())) + 1;
        const double boundError =
            4 * (std::numbers::ln2 * u *
                     (9 * (halfFriction + 1) + 3 * (halfFriction + 1) * (setup->MaxAbsLog2Dist2 + 2) +
                      3 * (setup->MaxAbsLog2Mass + log2Count + setup->MaxAbsLog2Dist2 + 2)) +
                 6 * u) +
            terms.Size() * u;
        const auto boundFar = ForActiveLevel(BoundFarTermsSse2, BoundFarTermsAvx2, BoundFarTermsAvx512);
        // Decides the listed cells of a tile, or marks them undecided: a
        // group of units is far from the tile when its radius is at most
        // separation / (1 + separation) times its centre's distance to it.
        const auto decideTile = [&](const Tile& tile, const std::vector<std::size_t>& indices,
                                    double separation) {
            const auto [x0, x1] = std::minmax_element(setup->ColumnX.begin() + tile.Column0,
                                                      setup->ColumnX.begin() + tile.Column1);
            const auto [y0, y1] = std::minmax_element(setup->RowY.begin() + tile.Row0,
                                                      setup->RowY.begin() + tile.Row1);
            const Box box{*x0, *x1, *y0, *y1};
            HuffTerms near{{}, {}, {}, {}, squareLaw, halfFriction};
            FarGroups far;
            const HuffTerms& ordered = tree.Units();
            std::vector<int> pending{0};
            while (!pending.empty()) {
                const UnitTree::Node& node = tree.Nodes()[pending.back()];
                pending.pop_back();
                // The centre's distance to the tile, a little less than computed.
                const double dx = std::max({box.X0 - node.CentreX, 0.0, node.CentreX - box.X1});
                const double dy = std::max({box.Y0 - node.CentreY, 0.0, node.CentreY - box.Y1});
                const double distance = std::sqrt(dx * dx + dy * dy) * (1 - 0x1p-40);
                if (distance > 0 && node.Radius * (1 + 1 / separation) <= distance) {
                    const double shrink = (1 - node.Radius / distance) * (1 - 0x1p-40);
                    const double widen = 2 * friction * node.CentreError / distance;
                    far.Add(node.CentreX, node.CentreY, shrink * shrink, widen, node.Mass,
                            node.MaxMass, node.Moment, node.Log2Mass, node.Log2MaxMass,
                            node.Log2Moment);
                } else if (node.FirstChild < 0) {
                    for (std::size_t k = node.Begin; k < node.End; ++k)
                        near.Add(ordered.X[k], ordered.Y[k], ordered.Mass[k], ordered.Log2Mass[k]);
                } else {
                    pending.push_back(node.FirstChild);
                    pending.push_back(node.FirstChild + 1);
                }
            }
            if (far.Size() > 0)
                far.Pad();
            const int count = static_cast<int>(indices.size());
            const int padded = (count + WidestSimd - 1) / WidestSimd * WidestSimd;
            std::vector<double> pointX(padded), pointY(padded), sum(padded), absSum(padded), greatest(padded);
            for (int i = 0; i < padded; ++i) {  // padded with copies of the last cell
                const std::size_t index = indices[std::min(i, count - 1)];
                pointX[i] = setup->ColumnX[index / rows];
                pointY[i] = setup->RowY[index % rows];
            }
            foldPoints(near, 0, near.Size(), pointX.data(), pointY.data(), padded, sum.data(),
                       absSum.data(), greatest.data());
            for (int i = 0; i < count; ++i) {
                double low = 0, high = 0, farGreatest = 0;
                if (far.Size() > 0)
                    boundFar(far, squareLaw, halfFriction, pointX[i], pointY[i], low, high, farGreatest);
                // A group's low bound is a difference of two of these terms,
                // whose errors are relative to their sum, at most the high bound.
                const std::optional<HuffClass> decided =
                    decide({greatest[i], sum[i], absSum[i], low - 2 * boundError * high - tinyTerms,
                            high * (1 + boundError) + tinyTerms, farGreatest * (1 + boundError)});
                undecided[indices[i]] = !decided;
                if (decided)
                    cells[indices[i]] = *decided;
            }
        };
        // Tiles of 8 x 8 cells, a group being far when its radius is at most
        // half its centre's distance to the tile; then the cells left, with
        // groups twice as far, three times over; then the cells still left,
        // with all the units.
        constexpr int TileSize = 8;
        const int tileColumns = (grid.Columns + TileSize - 1) / TileSize;
        const int tileRows = (grid.Rows + TileSize - 1) / TileSize;
        const auto tileOf = [&](int t) {
            const int column0 = t / tileRows * TileSize, row0 = t % tileRows * TileSize;
            return Tile{column0, std::min(column0 + TileSize, grid.Columns), row0,
                        std::min(row0 + TileSize, grid.Rows)};
        };
        const auto tileCells = [&](int t, bool onlyUndecided) {
            const Tile tile = tileOf(t);
            std::vector<std::size_t> indices;
            for (int c = tile.Column0; c < tile.Column1; ++c)
                for (int r = tile.Row0; r < tile.Row1; ++r) {
                    const std::size_t index = static_cast<std::size_t>(c) * rows + r;
                    if (!onlyUndecided || undecided[index])
                        indices.push_back(index);
                }
            return indices;
        };
        bool first = true;
        for (const double separation : {1.0, 0.5, 0.25, 0.125}) {
            ParallelFor(tileColumns * tileRows, 1e5, [&](int t) {
                const std::vector<std::size_t> indices = tileCells(t, !first);
                if (!indices.empty())
                    decideTile(tileOf(t), indices, separation);
            });
            first = false;
        }
        decideExactly(undecidedCells(), tree.Units());
    } else {
        std::vector<std::size_t> all(cells.size());
        std::iota(all.begin(), all.end(), 0);
        decideExactly(all, terms);
    }
    ComputeLiterally(LiteralCells(undecided, CellsOnUnits(grid, units)),
                     LiteralAttractionCost * units.Count, cells.data(), [&](std::size_t index) {
                         const double x = setup->ColumnX[index / rows], y = setup->RowY[index % rows];
                         return HuffCellsReference(PointGrid(x, y), units, friction, minAttraction)[0];
                     });
    return cells;
}
