#include "model/InfluenceRaster.h"

#include "model/CellLoops.h"
#include "model/DecayKeys.h"
#include "model/FastPaths.h"
#include "model/FastRasterParts.h"
#include "model/PowerTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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
 * log2 of half the smallest nonzero squared distance from a unit to a
 * sample point: a lower bound with a factor 2 to spare. The nearest sample
 * point lies at the nearest column and row, or, when that is the unit's
 * own place, at the nearest other column or row.
 */
double Log2NearestSampleDist2(const RasterSetup& setup, const AttractingUnits& units)
{
    std::vector<double> columns = setup.ColumnX, rows = setup.RowY;
    std::sort(columns.begin(), columns.end());
    std::sort(rows.begin(), rows.end());
    const auto nearest = [](const std::vector<double>& sorted, double value) {
        const std::size_t i = LowerBoundNear(sorted, value);
        long double offset = INFINITY;
        if (i < sorted.size())
            offset = static_cast<long double>(sorted[i]) - value;
        if (i > 0)
            offset = std::min(offset, static_cast<long double>(value) - sorted[i - 1]);
        return std::array<long double, 2>{offset, NearestOtherSample(sorted, value)};
    };
    long double nearest2 = INFINITY;
    for (int k = 0; k < units.Count; ++k)
        for (const long double dx : nearest(columns, units.X[k]))
            for (const long double dy : nearest(rows, units.Y[k]))
                if (dx * dx + dy * dy > 0)
                    nearest2 = std::min(nearest2, dx * dx + dy * dy);
    return static_cast<double>(log2l(nearest2 / 2));
}

}  // namespace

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

    // The units' ranges by chunks on all cores, about 100 keys a unit, then together.
    struct Ranges {
        double MinX, MaxX, MinY, MaxY;
        long double Nearest;
        double MaxAbsMass, MinAbsMass, MaxPositiveMass, MinPositiveMass;
        bool Finite;
    };
    const Ranges none{sortedX.front(), sortedX.back(), sortedY.front(), sortedY.back(), INFINITY,
                      0.0, INFINITY, 0.0, INFINITY, true};
    constexpr int UnitsPerTask = 4096;
    std::vector<Ranges> chunks((units.Count + UnitsPerTask - 1) / UnitsPerTask, none);
    ParallelFor(static_cast<int>(chunks.size()), 100.0 * UnitsPerTask, [&](int task) {
        Ranges r = none;  // kept apart from the other tasks' until the end
        for (int k = task * UnitsPerTask; k < std::min(units.Count, (task + 1) * UnitsPerTask); ++k) {
            const double x = units.X[k], y = units.Y[k], mass = units.Mass[k];
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(mass)) {
                r.Finite = false;
                break;
            }
            r.MinX = std::min(r.MinX, x);
            r.MaxX = std::max(r.MaxX, x);
            r.MinY = std::min(r.MinY, y);
            r.MaxY = std::max(r.MaxY, y);
            // A nonzero distance is at least the nearest other sample in X or in Y.
            r.Nearest = std::min({r.Nearest, NearestOtherSample(sortedX, x), NearestOtherSample(sortedY, y)});
            if (mass != 0) {
                r.MaxAbsMass = std::max(r.MaxAbsMass, std::fabs(mass));
                r.MinAbsMass = std::min(r.MinAbsMass, std::fabs(mass));
            }
            if (mass > 0) {
                r.MaxPositiveMass = std::max(r.MaxPositiveMass, mass);
                r.MinPositiveMass = std::min(r.MinPositiveMass, mass);
            }
        }
        chunks[task] = r;
    });
    Ranges all = none;
    for (const Ranges& r : chunks) {
        if (!r.Finite)
            return std::nullopt;
        all = {std::min(all.MinX, r.MinX), std::max(all.MaxX, r.MaxX), std::min(all.MinY, r.MinY),
               std::max(all.MaxY, r.MaxY), std::min(all.Nearest, r.Nearest),
               std::max(all.MaxAbsMass, r.MaxAbsMass), std::min(all.MinAbsMass, r.MinAbsMass),
               std::max(all.MaxPositiveMass, r.MaxPositiveMass),
               std::min(all.MinPositiveMass, r.MinPositiveMass), true};
    }
    const double minX = all.MinX, maxX = all.MaxX, minY = all.MinY, maxY = all.MaxY;
    const long double nearest = all.Nearest;
    const double maxAbsMass = all.MaxAbsMass, minAbsMass = all.MinAbsMass;
    setup.MaxPositiveMass = all.MaxPositiveMass;
    setup.MinPositiveMass = all.MinPositiveMass;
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

namespace {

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

/**
 * Adds the terms of units from .. to - 1 to the sum, the sum of magnitudes
 * (with Magnitudes: positive terms need none, their sum being that) and
 * the greatest at Vectors x Width points, held in registers while the
 * units pass: each point adds the terms in the units' order. The terms are
 * HuffTerm's, or with a table (positive masses only) mass / d^2 or mass
 * times its power of d^2.
 */
template <int Width, bool SquareLaw, int Vectors, bool Magnitudes>
[[gnu::always_inline]] inline void FoldHuffBlockAt(const HuffTerms& terms, const JoinedPowerTable* table,
                                                   std::size_t from, std::size_t to,
                                                   const double* pointX, const double* pointY,
                                                   double* sum, double* absSum, double* greatest)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    constexpr std::uint64_t MagnitudeBits = ~(std::uint64_t{1} << 63);
    Doubles x[Vectors], y[Vectors], total[Vectors], magnitudes[Vectors], greatestHere[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        Load(pointX + v * Width, x[v]);
        Load(pointY + v * Width, y[v]);
        Load(sum + v * Width, total[v]);
        if constexpr (Magnitudes)
            Load(absSum + v * Width, magnitudes[v]);
        Load(greatest + v * Width, greatestHere[v]);
    }
    for (std::size_t p = from; p < to; ++p) {
        const double unitX = terms.X[p], unitY = terms.Y[p];
        for (int v = 0; v < Vectors; ++v) {
            const Doubles dx = unitX - x[v], dy = unitY - y[v];
            const Doubles d2 = dx * dx + dy * dy;
            const Doubles a = SquareLaw || !table
                                  ? HuffTerm<SquareLaw, Doubles, Integers>(d2, terms.Mass[p], terms.Log2Mass[p],
                                                                          terms.HalfFriction)
                                  : terms.Mass[p] * table->Power<Doubles, Integers>(d2);
            total[v] += a;
            if constexpr (Magnitudes)
                magnitudes[v] += __builtin_bit_cast(Doubles, __builtin_bit_cast(Integers, a) & MagnitudeBits);
            greatestHere[v] = a > greatestHere[v] ? a : greatestHere[v];
        }
    }
    for (int v = 0; v < Vectors; ++v) {
        Store(sum + v * Width, total[v]);
        if constexpr (Magnitudes)
            Store(absSum + v * Width, magnitudes[v]);
        Store(greatest + v * Width, greatestHere[v]);
    }
}

/**
 * The same at all the points, Width at a time (the point arrays are padded
 * to a multiple of WidestSimd), two vectors of them at once. Always inlined
 * into the version of each level.
 */
template <int Width, bool SquareLaw, bool Magnitudes>
[[gnu::always_inline]] inline void FoldHuffTermsAt(const HuffTerms& terms, const JoinedPowerTable* table,
                                                   std::size_t from, std::size_t to,
                                                   const double* pointX, const double* pointY,
                                                   int points, double* sum, double* absSum,
                                                   double* greatest)
{
    int i = 0;
    for (; i + 2 * Width <= points; i += 2 * Width)
        FoldHuffBlockAt<Width, SquareLaw, 2, Magnitudes>(terms, table, from, to, pointX + i, pointY + i,
                                                         sum + i, absSum + i, greatest + i);
    if (i < points)
        FoldHuffBlockAt<Width, SquareLaw, 1, Magnitudes>(terms, table, from, to, pointX + i, pointY + i,
                                                         sum + i, absSum + i, greatest + i);
}

template <int Width, bool Magnitudes>
[[gnu::always_inline]] inline void FoldHuffPointsAt(const HuffTerms& terms, const JoinedPowerTable* table,
                                                    std::size_t from, std::size_t to,
                                                    const double* pointX, const double* pointY,
                                                    int points, double* sum, double* absSum,
                                                    double* greatest)
{
    if (terms.SquareLaw)
        FoldHuffTermsAt<Width, true, Magnitudes>(terms, table, from, to, pointX, pointY, points, sum,
                                                 absSum, greatest);
    else
        FoldHuffTermsAt<Width, false, Magnitudes>(terms, table, from, to, pointX, pointY, points, sum,
                                                  absSum, greatest);
}

// The same with the terms from a table, for the tiles' passes, whose
// masses are positive: the sum is that of the magnitudes.
void FoldTableHuffTermsSse2(const HuffTerms& terms, const JoinedPowerTable* table, std::size_t from,
                            std::size_t to, const double* pointX, const double* pointY, int points,
                            double* sum, double* greatest)
{
    FoldHuffPointsAt<2, false>(terms, table, from, to, pointX, pointY, points, sum, nullptr, greatest);
}

GRAVICARTE_TARGET_AVX2 void FoldTableHuffTermsAvx2(const HuffTerms& terms, const JoinedPowerTable* table,
                                                   std::size_t from, std::size_t to,
                                                   const double* pointX, const double* pointY,
                                                   int points, double* sum, double* greatest)
{
    FoldHuffPointsAt<4, false>(terms, table, from, to, pointX, pointY, points, sum, nullptr, greatest);
}

GRAVICARTE_TARGET_AVX512 void FoldTableHuffTermsAvx512(const HuffTerms& terms, const JoinedPowerTable* table,
                                                       std::size_t from, std::size_t to,
                                                       const double* pointX, const double* pointY,
                                                       int points, double* sum, double* greatest)
{
    FoldHuffPointsAt<8, false>(terms, table, from, to, pointX, pointY, points, sum, nullptr, greatest);
}

}  // namespace

void FoldHuffPointsSse2(const HuffTerms& terms, std::size_t from, std::size_t to,
                        const double* pointX, const double* pointY, int points, double* sum,
                        double* absSum, double* greatest)
{
    FoldHuffPointsAt<2, true>(terms, nullptr, from, to, pointX, pointY, points, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX2 void FoldHuffPointsAvx2(const HuffTerms& terms, std::size_t from,
                                               std::size_t to, const double* pointX,
                                               const double* pointY, int points, double* sum,
                                               double* absSum, double* greatest)
{
    FoldHuffPointsAt<4, true>(terms, nullptr, from, to, pointX, pointY, points, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX512 void FoldHuffPointsAvx512(const HuffTerms& terms, std::size_t from,
                                                   std::size_t to, const double* pointX,
                                                   const double* pointY, int points, double* sum,
                                                   double* absSum, double* greatest)
{
    FoldHuffPointsAt<8, true>(terms, nullptr, from, to, pointX, pointY, points, sum, absSum, greatest);
}

namespace {

/**
 * Upper bounds on s^-(b/2) for the shrinks s of far groups, 1/8 <= s <= 1:
 * the powers of the largest j / 1024 at most s, computed once a raster and
 * rounded up, so that the groups need no power of their own.
 */
class ShrinkPowers {
public:
    explicit ShrinkPowers(double halfFriction)
    {
        // pow is within one ulp, 2u; the factor 1 + 2^-50 then lifts it above the exact power.
        for (int j = Lowest; j <= Steps; ++j)
            sum[j - Lowest] = std::pow(static_cast<double>(j) / Steps, -halfFriction) * (1 + 0x1p-50);
    }

    /** s^-(b/2), or more. */
    double Sum(double shrink) const { return sum[Index(shrink)]; }

private:
    static constexpr int Steps = 1024, Lowest = Steps / 8;
    // shrink * Steps is exact: its floor j gives j / Steps <= shrink.
    static int Index(double shrink) { return static_cast<int>(shrink * Steps) - Lowest; }

    std::array<double, Steps - Lowest + 1> sum;
};

/**
 * Upper bounds on the tail of a far group's expansion, F(q) = sum over
 * n >= 3 of C_n(1) q^(n - 2), C_n(1) = (b)_n / n!, for the ratios q of its
 * radius to its distance, 0 <= q <= 5/8 (see BoundFarTermsAt): F at the
 * smallest j / 1024 above q, F growing with q. Each from its series in
 * extended precision, whose terms' ratio q (b + n) / (n + 1) falls (or
 * stays below q, for b < 1) once below 3/4, so that the rest is at most 4
 * times the next term; rounded up.
 */
class TailFactors {
public:
    explicit TailFactors(double friction)
    {
        const long double b = friction;
        for (int j = 0; j < static_cast<int>(tail.size()); ++j) {
            const long double q = static_cast<long double>(j) / Steps;
            long double term = b * (b + 1) * (b + 2) / 6 * q, sum = 0;
            for (int n = 3; n < 10000; ++n) {
                const long double ratio = q * (b + n) / (n + 1);
                if (ratio < 0.75L && term <= sum * 0x1p-70L)
                    break;
                sum += term;
                term *= ratio;
            }
            tail[j] = static_cast<double>(sum + 4 * term) * (1 + 0x1p-40);
        }
    }

    /** F(q), or more, for 0 <= q <= 5/8. */
    double At(double q) const { return tail[static_cast<int>(q * Steps) + 1]; }

private:
    static constexpr int Steps = 1024;
    std::array<double, Steps * 5 / 8 + 2> tail;
};

/** A group of units far from a set of cells, as FarGroups holds it. */
struct FarGroup {
    double X, Y, Shrink, Slack, Mass, SumFactor, GreatestFactor, TailFactor, SecondScale, QuadX, QuadY;
    double HeavyX, HeavyY, HeavyMass, SecondMass, SecondFactor, BoxGreatest;
};

/**
 * Groups of units far from a set of cells: the centre of their masses and
 * the factors of their bounds (see BoundFarTermsAt); one array per value.
 * Padded to a multiple of WidestSimd with groups that add nothing.
 */
struct FarGroups {
    // Shrink: a lower bound on (1 - r / D)^2 over the cells, at least 1/8,
    // D the distance to the centre, r the radius of the disc about it that
    // holds the units. The group's sum M D^-b bounds the rest: the terms
    // sum to at most SumFactor = s^-(b/2) times it, the greatest is at most
    // GreatestFactor = (M'/M) s^-(b/2) times it, M' the greatest mass; its
    // second order adds (SecondScale + Re(Quad conj(w)^2) / D^2) / D^2
    // times it, w the cell's offset from the centre, with SecondScale =
    // (b/2)^2 S / M, S = sum m |x - c|^2, and Quad = (b/2) (b/2 + 1) Q / M,
    // Q = sum m (x - c)^2 (QuadY holding twice its imaginary part); the rest
    // of the expansion at most TailFactor / D^2 times it, and the errors
    // of the centre and of the sum M D^-b Slack times it. Each factor
    // within a few roundings of its value, which the bounds' error covers.
    // The heaviest unit (its place and mass) and, for the other units'
    // terms, the second greatest mass M2 and beyond the square law
    // M2 s^-(b/2), rounded up; BoxGreatest bounds every term of the group
    // over the cells.
    std::vector<double> X, Y, Shrink, Slack, Mass, SumFactor, GreatestFactor, TailFactor, SecondScale,
        QuadX, QuadY, HeavyX, HeavyY, HeavyMass, SecondMass, SecondFactor, BoxGreatest;

    // A lower bound on the greatest of the groups' exact terms at every
    // cell of the box: that of a heaviest unit.
    double Heavy = 0;

    std::size_t Size() const { return size; }
    void Clear()
    {
        size = 0;
        Heavy = 0;
    }
    void Add(const FarGroup& group)
    {
        if (size == X.size())  // room for twice as many, so that adding stays a few stores
            for (std::vector<double>* values : Values())
                values->resize(2 * size + WidestSimd);
        X[size] = group.X;
        Y[size] = group.Y;
        Shrink[size] = group.Shrink;
        Slack[size] = group.Slack;
        Mass[size] = group.Mass;
        SumFactor[size] = group.SumFactor;
        GreatestFactor[size] = group.GreatestFactor;
        TailFactor[size] = group.TailFactor;
        SecondScale[size] = group.SecondScale;
        QuadX[size] = group.QuadX;
        QuadY[size] = group.QuadY;
        HeavyX[size] = group.HeavyX;
        HeavyY[size] = group.HeavyY;
        HeavyMass[size] = group.HeavyMass;
        SecondMass[size] = group.SecondMass;
        SecondFactor[size] = group.SecondFactor;
        BoxGreatest[size] = group.BoxGreatest;
        ++size;
    }
    void Pad()
    {
        while (size % WidestSimd != 0)
            Add({X[0], Y[0], Shrink[0], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, HeavyX[0], HeavyY[0],
                 0.0, 0.0, 0.0, 0.0});
    }

private:
    std::array<std::vector<double>*, 17> Values()
    {
        return {&X,          &Y,     &Shrink, &Slack,  &Mass,   &SumFactor, &GreatestFactor,
                &TailFactor, &SecondScale, &QuadX, &QuadY, &HeavyX, &HeavyY, &HeavyMass,
                &SecondMass, &SecondFactor, &BoxGreatest};
    }

    std::size_t size = 0;
};

/**
 * Bounds the groups' terms at (x, y), positive masses only: their sum lies
 * within [low, high] and each of their terms is at most greatest. With D
 * the distance to a group's centre c, r its radius, a unit at c + e and the
 * point at c + w, |w - e|^-b = D^-b sum_n C_n(cos t) (|e| / D)^n, the C_n
 * the Gegenbauer polynomials of parameter b/2 and t the angle between w
 * and e. About the centre of the masses the first order cancels, up to the
 * relative error b e' / D of a centre e' away from the exact one (twice
 * that in Slack, times M D^-b); the second order sums to
 * M D^-(b+2) (b/2) ((b/2) S + (b/2 + 1) Re(Q conj(w)^2) / D^2) / M; as
 * |C_n(cos t)| <= C_n(1), the orders from the third on add at most
 * M D^-b sum_j (m_j / M) (|e_j| / D)^2 F(|e_j| / D) <= M D^-(b+2) (S / M) F(r / D),
 * F growing (TailFactors). Each term is at most its mass times (D - r)^-b,
 * so their sum at most M (D - r)^-b; (D - r)^2 is at least D^2 times the
 * group's shrink. M D^-b carries the fast term's error, and the second
 * order, at most (b/2) (b + 1) (S / M) / D^2 < (b/2) (b + 1) / 2 times it,
 * as much: Slack covers both, the roundings here and the error of the
 * tail's bound. The caller widens the results by the fast terms' errors,
 * beyond the square law those of the table's powers.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void BoundFarTermsAt(const FarGroups& groups, const JoinedPowerTable* table,
                                                   double x, double y, double& low, double& high,
                                                   double& greatest)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    Doubles lows{}, highs{}, greatests{};
    for (std::size_t g = 0; g < groups.Size(); g += Width) {
        Doubles cx, cy, mass, sumFactor, greatestFactor, tailFactor, secondScale, quadX, quadY, slack;
        Load(groups.X.data() + g, cx);
        Load(groups.Y.data() + g, cy);
        Load(groups.Mass.data() + g, mass);
        Load(groups.SumFactor.data() + g, sumFactor);
        Load(groups.GreatestFactor.data() + g, greatestFactor);
        Load(groups.TailFactor.data() + g, tailFactor);
        Load(groups.SecondScale.data() + g, secondScale);
        Load(groups.QuadX.data() + g, quadX);
        Load(groups.QuadY.data() + g, quadY);
        Load(groups.Slack.data() + g, slack);
        const Doubles dx = x - cx, dy = y - cy;
        const Doubles dx2 = dx * dx, dy2 = dy * dy;
        const Doubles inverse2 = 1.0 / (dx2 + dy2);
        // Groups of no mass add 0.
        Doubles term;
        if constexpr (SquareLaw)
            term = mass * inverse2;
        else
            term = mass * table->Power<Doubles, Integers>(dx2 + dy2);
        // Re(Q conj(w)^2) / D^2 = Re Q (dx^2 - dy^2) / D^2 + 2 Im Q dx dy / D^2,
        // formed so that no product exceeds |Q| or D^2.
        const Doubles turn = quadX * ((dx2 - dy2) * inverse2) + quadY * ((dx * dy) * inverse2);
        const Doubles middle = term + term * (inverse2 * (secondScale + turn));
        const Doubles error = term * (inverse2 * tailFactor + slack);
        const Doubles highHere = middle + error;
        const Doubles lowHere = middle - error;
        const Doubles simple = term * sumFactor;
        const Doubles greatestHere = term * greatestFactor;
        lows += lowHere > 0 ? lowHere : Doubles{};
        highs += simple < highHere ? simple : highHere;
        greatests = greatestHere > greatests ? greatestHere : greatests;
    }
    // The lanes folded in halves, in vectors.
    for (int step = Width / 2; step >= 1; step /= 2) {
        lows += LanesSwapped<Width, Doubles, Integers>(lows, step);
        highs += LanesSwapped<Width, Doubles, Integers>(highs, step);
        const Doubles other = LanesSwapped<Width, Doubles, Integers>(greatests, step);
        greatests = other > greatests ? other : greatests;
    }
    low += lows[0];
    high += highs[0];
    greatest = std::max(greatest, greatests[0]);
}

/** At the square law when there is no table. */
template <int Width>
[[gnu::always_inline]] inline void BoundFarAt(const FarGroups& groups, const JoinedPowerTable* table, double x,
                                              double y, double& low, double& high, double& greatest)
{
    if (!table)
        BoundFarTermsAt<Width, true>(groups, table, x, y, low, high, greatest);
    else
        BoundFarTermsAt<Width, false>(groups, table, x, y, low, high, greatest);
}

void BoundFarTermsSse2(const FarGroups& groups, const JoinedPowerTable* table, double x, double y,
                       double& low, double& high, double& greatest)
{
    BoundFarAt<2>(groups, table, x, y, low, high, greatest);
}

GRAVICARTE_TARGET_AVX2 void BoundFarTermsAvx2(const FarGroups& groups, const JoinedPowerTable* table, double x,
                                              double y, double& low, double& high, double& greatest)
{
    BoundFarAt<4>(groups, table, x, y, low, high, greatest);
}

GRAVICARTE_TARGET_AVX512 void BoundFarTermsAvx512(const FarGroups& groups, const JoinedPowerTable* table,
                                                  double x, double y, double& low, double& high,
                                                  double& greatest)
{
    BoundFarAt<8>(groups, table, x, y, low, high, greatest);
}

/**
 * Bounds the groups' exact sums over every point of the box, Width groups
 * at a time, from the terms of BoundFarTermsAt: at a point D_p away, at
 * least D and at most D' (the centre's nearest and farthest distances to
 * the box), D_p^-b and 1 / D_p^2 are at most those at D, the turn of the
 * second order at most |Re Q| + |Im Q| in magnitude (QuadY holds twice
 * Im Q) and the tail and slack (set for a box that holds this one) as
 * large as at D. Thus each group's terms sum to at most M D^-b (1 + (S' +
 * T + F) / D^2 + slack), S' the second order's scale and T the turn's
 * bound, or its simple bound, and to at least M D'^-b (1 - (max(0, T -
 * S') + F) / D^2 - slack), or 0. The caller widens the results as it
 * does those at a point.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void BoundFarOverBoxAt(const FarGroups& groups, const JoinedPowerTable* table,
                                                     double x0, double x1, double y0, double y1, double& low,
                                                     double& high)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    Doubles lows{}, highs{};
    for (std::size_t g = 0; g < groups.Size(); g += Width) {
        Doubles cx, cy, mass, sumFactor, tailFactor, secondScale, quadX, quadY, slack;
        Load(groups.X.data() + g, cx);
        Load(groups.Y.data() + g, cy);
        Load(groups.Mass.data() + g, mass);
        Load(groups.SumFactor.data() + g, sumFactor);
        Load(groups.TailFactor.data() + g, tailFactor);
        Load(groups.SecondScale.data() + g, secondScale);
        Load(groups.QuadX.data() + g, quadX);
        Load(groups.QuadY.data() + g, quadY);
        Load(groups.Slack.data() + g, slack);
        const Doubles toX0 = x0 - cx, toX1 = cx - x1, toY0 = y0 - cy, toY1 = cy - y1;
        const Doubles nearX = Larger(Larger(toX0, toX1), Doubles{});
        const Doubles nearY = Larger(Larger(toY0, toY1), Doubles{});
        const Doubles farX = Larger(-toX0, -toX1), farY = Larger(-toY0, -toY1);
        const Doubles near2 = nearX * nearX + nearY * nearY, far2 = farX * farX + farY * farY;
        const Doubles inverse2 = 1.0 / near2;
        Doubles nearTerm, farTerm;
        if constexpr (SquareLaw) {
            nearTerm = mass * inverse2;
            farTerm = mass / far2;
        } else {
            nearTerm = mass * table->Power<Doubles, Integers>(near2);
            farTerm = mass * table->Power<Doubles, Integers>(far2);
        }
        const Doubles absQuadX = Larger(quadX, -quadX), absQuadY = Larger(quadY, -quadY);
        const Doubles turn = absQuadX + 0.5 * absQuadY;
        const Doubles up = inverse2 * (secondScale + turn + tailFactor) + slack;
        const Doubles down = inverse2 * (Larger(turn - secondScale, Doubles{}) + tailFactor) + slack;
        const Doubles simple = nearTerm * sumFactor, highHere = nearTerm + nearTerm * up;
        const Doubles lowHere = farTerm - farTerm * down;
        lows += lowHere > 0 ? lowHere : Doubles{};
        highs += simple < highHere ? simple : highHere;
    }
    for (int step = Width / 2; step >= 1; step /= 2) {
        lows += LanesSwapped<Width, Doubles, Integers>(lows, step);
        highs += LanesSwapped<Width, Doubles, Integers>(highs, step);
    }
    low += lows[0];
    high += highs[0];
}

/** At the square law when there is no table. */
template <int Width>
[[gnu::always_inline]] inline void BoundFarOverAt(const FarGroups& groups, const JoinedPowerTable* table,
                                                  double x0, double x1, double y0, double y1, double& low,
                                                  double& high)
{
    if (!table)
        BoundFarOverBoxAt<Width, true>(groups, table, x0, x1, y0, y1, low, high);
    else
        BoundFarOverBoxAt<Width, false>(groups, table, x0, x1, y0, y1, low, high);
}

void BoundFarOverBoxSse2(const FarGroups& groups, const JoinedPowerTable* table, double x0, double x1,
                         double y0, double y1, double& low, double& high)
{
    BoundFarOverAt<2>(groups, table, x0, x1, y0, y1, low, high);
}

GRAVICARTE_TARGET_AVX2 void BoundFarOverBoxAvx2(const FarGroups& groups, const JoinedPowerTable* table,
                                                double x0, double x1, double y0, double y1, double& low,
                                                double& high)
{
    BoundFarOverAt<4>(groups, table, x0, x1, y0, y1, low, high);
}

GRAVICARTE_TARGET_AVX512 void BoundFarOverBoxAvx512(const FarGroups& groups, const JoinedPowerTable* table,
                                                    double x0, double x1, double y0, double y1, double& low,
                                                    double& high)
{
    BoundFarOverAt<8>(groups, table, x0, x1, y0, y1, low, high);
}

/**
 * The groups' heaviest units at (x, y), for the cells whose greatest the
 * groups' bounds leave open: the greatest of their fast terms, and a bound
 * on the terms of the other units of the groups, M2 (D - r)^-b, which the
 * caller widens by the bounds' error; powers from the table, as the far
 * bounds. Width groups whose BoxGreatest all stay below the greatest so
 * far count by it alone: the greatest cannot come from them.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void BoundHeavyTermsAt(const FarGroups& groups, const JoinedPowerTable* table,
                                                     double x, double y, double& heavy,
                                                     double& others)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    Doubles heavies{}, rest{};
    for (std::size_t g = 0; g < groups.Size(); g += Width) {
        Doubles boxGreatest;
        Load(groups.BoxGreatest.data() + g, boxGreatest);
        const Integers matters = boxGreatest > heavy;
        bool any = false;
        for (int lane = 0; lane < Width; ++lane)
            any = any || matters[lane] != 0;
        if (!any) {
            rest = boxGreatest > rest ? boxGreatest : rest;
            continue;
        }
        Doubles cx, cy, hx, hy, heavyMass, secondMass;
        Load(groups.X.data() + g, cx);
        Load(groups.Y.data() + g, cy);
        Load(groups.HeavyX.data() + g, hx);
        Load(groups.HeavyY.data() + g, hy);
        Load(groups.HeavyMass.data() + g, heavyMass);
        Load(groups.SecondMass.data() + g, secondMass);
        const Doubles dx = x - cx, dy = y - cy, hdx = x - hx, hdy = y - hy;
        const Doubles d2 = dx * dx + dy * dy, heavyD2 = hdx * hdx + hdy * hdy;
        Doubles term, bound;
        if constexpr (SquareLaw) {
            Doubles shrink;
            Load(groups.Shrink.data() + g, shrink);
            term = heavyMass / heavyD2;
            bound = secondMass / (d2 * shrink);
        } else {
            // As a near unit's term; groups of no mass add 0.
            Doubles secondFactor;
            Load(groups.SecondFactor.data() + g, secondFactor);
            term = heavyMass * table->Power<Doubles, Integers>(heavyD2);
            bound = secondFactor * table->Power<Doubles, Integers>(d2);
        }
        heavies = term > heavies ? term : heavies;
        rest = bound > rest ? bound : rest;
    }
    for (int lane = 0; lane < Width; ++lane) {
        heavy = std::max(heavy, heavies[lane]);
        others = std::max(others, rest[lane]);
    }
}

/** At the square law when there is no table. */
template <int Width>
[[gnu::always_inline]] inline void BoundHeavyAt(const FarGroups& groups, const JoinedPowerTable* table,
                                                double x, double y, double& heavy, double& others)
{
    if (!table)
        BoundHeavyTermsAt<Width, true>(groups, table, x, y, heavy, others);
    else
        BoundHeavyTermsAt<Width, false>(groups, table, x, y, heavy, others);
}

void BoundHeavyTermsSse2(const FarGroups& groups, const JoinedPowerTable* table, double x, double y,
                         double& heavy, double& others)
{
    BoundHeavyAt<2>(groups, table, x, y, heavy, others);
}

GRAVICARTE_TARGET_AVX2 void BoundHeavyTermsAvx2(const FarGroups& groups, const JoinedPowerTable* table,
                                                double x, double y, double& heavy, double& others)
{
    BoundHeavyAt<4>(groups, table, x, y, heavy, others);
}

GRAVICARTE_TARGET_AVX512 void BoundHeavyTermsAvx512(const FarGroups& groups, const JoinedPowerTable* table,
                                                    double x, double y, double& heavy,
                                                    double& others)
{
    BoundHeavyAt<8>(groups, table, x, y, heavy, others);
}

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
 * The keys over the box of units at (x, y) with weights w, law(d^2, w)
 * growing with d^2: the lowest at the squared distance to the box's nearest
 * point, the highest at that to its farthest.
 */
template <typename Doubles, typename Law>
[[gnu::always_inline]] inline void KeyBounds(const Box& box, const Doubles& x, const Doubles& y,
                                             const Doubles& w, const Law& law, Doubles& lowest,
                                             Doubles& highest)
{
    const Doubles toX0 = x - box.X0, toX1 = x - box.X1, toY0 = y - box.Y0, toY1 = y - box.Y1;
    const Doubles farX = Larger(Larger(toX0, -toX0), Larger(toX1, -toX1));
    const Doubles farY = Larger(Larger(toY0, -toY0), Larger(toY1, -toY1));
    const Doubles nearX = Larger(Larger(-toX0, toX1), Doubles{});
    const Doubles nearY = Larger(Larger(-toY0, toY1), Doubles{});
    highest = law(farX * farX + farY * farY, w);
    lowest = law(nearX * nearX + nearY * nearY, w);
}

/**
 * Marks the units whose keys over the box may matter (the law's
 * MatteringLimit), Width units at a time; there is at least one. The last,
 * partial vector reads copies of the units padded with the last one.
 */
template <int Width, typename Law>
[[gnu::always_inline]] inline void MarkMatteringAt(const Box& box, const double* ux,
                                                   const double* uy, const double* weight,
                                                   std::size_t n, const Law& law, char* matters)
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
        KeyBounds(box, x, y, w, law, lowest, highest);
        bestHighests = highest < bestHighests ? highest : bestHighests;
    }
    double bestHighest = INFINITY;
    for (int lane = 0; lane < Width; ++lane)
        bestHighest = std::min(bestHighest, bestHighests[lane]);
    const double limit = law.MatteringLimit(bestHighest);
    for (std::size_t u = 0; u < n; u += Width) {
        Doubles x, y, w, lowest, highest;
        Load(u < vectorEnd ? ux + u : tailX, x);
        Load(u < vectorEnd ? uy + u : tailY, y);
        Load(u < vectorEnd ? weight + u : tailWeight, w);
        KeyBounds(box, x, y, w, law, lowest, highest);
        for (std::size_t lane = 0; lane < Width && u + lane < n; ++lane)
            matters[u + lane] = lowest[lane] <= limit;
    }
}

/** The power law's keys d^2 x weight, and ReillyKeys' limit. */
struct PowerLawKeys {
    const ReillyKeys& Keys;

    template <typename Doubles>
    [[gnu::always_inline]] Doubles operator()(Doubles d2, Doubles weight) const
    {
        return d2 * weight;
    }
    double MatteringLimit(double bestHighest) const { return Keys.MatteringLimit(bestHighest); }
};

void MarkMatteringSse2(const Box& box, const double* ux, const double* uy, const double* weight,
                       std::size_t n, const ReillyKeys& keys, char* matters)
{
    MarkMatteringAt<2>(box, ux, uy, weight, n, PowerLawKeys{keys}, matters);
}

GRAVICARTE_TARGET_AVX2 void MarkMatteringAvx2(const Box& box, const double* ux, const double* uy,
                                              const double* weight, std::size_t n,
                                              const ReillyKeys& keys, char* matters)
{
    MarkMatteringAt<4>(box, ux, uy, weight, n, PowerLawKeys{keys}, matters);
}

GRAVICARTE_TARGET_AVX512 void MarkMatteringAvx512(const Box& box, const double* ux,
                                                  const double* uy, const double* weight,
                                                  std::size_t n, const ReillyKeys& keys,
                                                  char* matters)
{
    MarkMatteringAt<8>(box, ux, uy, weight, n, PowerLawKeys{keys}, matters);
}

/** The keys of DecayKeys under one law, and their limit. */
template <DecayKind Law>
struct DecayLawKeys {
    const DecayKeys& Keys;

    template <typename Doubles, typename Weights>
    [[gnu::always_inline]] Doubles operator()(Doubles d2, Weights weight) const
    {
        return Keys.Key<Law>(d2, weight);
    }
    double MatteringLimit(double bestHighest) const { return Keys.MatteringLimit(bestHighest); }
};

/** MarkMattering and FoldReillyKeys for DecayKeys, at each level's width. */
template <int Width>
[[gnu::always_inline]] inline void MarkDecayMatteringAt(const Box& box, const double* ux,
                                                        const double* uy, const double* weight,
                                                        std::size_t n, const DecayKeys& keys,
                                                        char* matters)
{
    switch (keys.Kind()) {
    case DecayKind::Power:
        MarkMatteringAt<Width>(box, ux, uy, weight, n, DecayLawKeys<DecayKind::Power>{keys}, matters);
        break;
    case DecayKind::Exponential:
        MarkMatteringAt<Width>(box, ux, uy, weight, n, DecayLawKeys<DecayKind::Exponential>{keys}, matters);
        break;
    case DecayKind::Pareto:
        MarkMatteringAt<Width>(box, ux, uy, weight, n, DecayLawKeys<DecayKind::Pareto>{keys}, matters);
        break;
    }
}

template <int Width>
[[gnu::always_inline]] inline void FoldDecayKeysAt(const KeyedUnits& units, const double* pointX,
                                                   const double* pointY, int pointCount,
                                                   double* smallest, double* second, int* best,
                                                   const DecayKeys& keys)
{
    switch (keys.Kind()) {
    case DecayKind::Power:
        FoldKeysInBlocks<Width, false>(units, pointX, pointY, 0, pointCount, smallest, second, best,
                                       DecayLawKeys<DecayKind::Power>{keys});
        break;
    case DecayKind::Exponential:
        FoldKeysInBlocks<Width, false>(units, pointX, pointY, 0, pointCount, smallest, second, best,
                                       DecayLawKeys<DecayKind::Exponential>{keys});
        break;
    case DecayKind::Pareto:
        FoldKeysInBlocks<Width, false>(units, pointX, pointY, 0, pointCount, smallest, second, best,
                                       DecayLawKeys<DecayKind::Pareto>{keys});
        break;
    }
}

void MarkDecayMatteringSse2(const Box& box, const double* ux, const double* uy,
                            const double* weight, std::size_t n, const DecayKeys& keys,
                            char* matters)
{
    MarkDecayMatteringAt<2>(box, ux, uy, weight, n, keys, matters);
}

GRAVICARTE_TARGET_AVX2 void MarkDecayMatteringAvx2(const Box& box, const double* ux,
                                                   const double* uy, const double* weight,
                                                   std::size_t n, const DecayKeys& keys,
                                                   char* matters)
{
    MarkDecayMatteringAt<4>(box, ux, uy, weight, n, keys, matters);
}

GRAVICARTE_TARGET_AVX512 void MarkDecayMatteringAvx512(const Box& box, const double* ux,
                                                       const double* uy, const double* weight,
                                                       std::size_t n, const DecayKeys& keys,
                                                       char* matters)
{
    MarkDecayMatteringAt<8>(box, ux, uy, weight, n, keys, matters);
}

void FoldDecayKeysSse2(const KeyedUnits& units, const double* pointX, const double* pointY,
                       int pointCount, double* smallest, double* second, int* best,
                       const DecayKeys& keys)
{
    FoldDecayKeysAt<2>(units, pointX, pointY, pointCount, smallest, second, best, keys);
}

GRAVICARTE_TARGET_AVX2 void FoldDecayKeysAvx2(const KeyedUnits& units, const double* pointX,
                                              const double* pointY, int pointCount,
                                              double* smallest, double* second, int* best,
                                              const DecayKeys& keys)
{
    FoldDecayKeysAt<4>(units, pointX, pointY, pointCount, smallest, second, best, keys);
}

GRAVICARTE_TARGET_AVX512 void FoldDecayKeysAvx512(const KeyedUnits& units, const double* pointX,
                                                  const double* pointY, int pointCount,
                                                  double* smallest, double* second, int* best,
                                                  const DecayKeys& keys)
{
    FoldDecayKeysAt<8>(units, pointX, pointY, pointCount, smallest, second, best, keys);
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

/** Reilly's order under the power law, for ReillyPruning: ReillyKeys and their folds. */
class PowerOrder {
public:
    PowerOrder(const ReillyKeys& keys, double thresholdKey) : keys(keys), thresholdKey(thresholdKey) {}

    void Mark(const Box& box, const KeyedArrays& units, char* matters) const
    {
        ForActiveLevel(MarkMatteringSse2, MarkMatteringAvx2, MarkMatteringAvx512)(
            box, units.X.data(), units.Y.data(), units.Weight.data(), units.Size(), keys, matters);
    }
    void Fold(const KeyedArrays& units, const double* pointX, const double* pointY, int count,
              double* smallest, double* second, int* best) const
    {
        FoldReillyKeys(units.Keyed(), pointX, pointY, 0, count, smallest, second, best);
    }
    ReillyKeys::Decision Decide(double smallest, double second) const
    {
        return keys.Decide(smallest, second, thresholdKey);
    }
    /** A cell the keys leave undecided goes to the literal computation. */
    std::optional<int> Resolve(double, double, const KeyedArrays&, double) const { return std::nullopt; }

private:
    const ReillyKeys& keys;
    double thresholdKey;
};

/**
 * Reilly's order under an exponential or Pareto function, for
 * ReillyPruning: DecayKeys and their folds. A cell the keys leave
 * undecided is decided literally among the units whose keys there lie
 * within the mattering limit of the smallest: every other unit attracts
 * strictly less than one of those, or at most the threshold, or 0.
 */
class DecayOrder {
public:
    DecayOrder(const DecayKeys& keys, const AttractingUnits& units, const Interaction& interaction,
               double minAttraction)
        : keys(keys), units(units), interaction(interaction), minAttraction(minAttraction)
    {
    }

    void Mark(const Box& box, const KeyedArrays& kept, char* matters) const
    {
        ForActiveLevel(MarkDecayMatteringSse2, MarkDecayMatteringAvx2, MarkDecayMatteringAvx512)(
            box, kept.X.data(), kept.Y.data(), kept.Weight.data(), kept.Size(), keys, matters);
    }
    void Fold(const KeyedArrays& kept, const double* pointX, const double* pointY, int count,
              double* smallest, double* second, int* best) const
    {
        ForActiveLevel(FoldDecayKeysSse2, FoldDecayKeysAvx2, FoldDecayKeysAvx512)(
            kept.Keyed(), pointX, pointY, count, smallest, second, best, keys);
    }
    ReillyKeys::Decision Decide(double smallest, double second) const
    {
        return keys.Decide(smallest, second);
    }
    std::optional<int> Resolve(double x, double y, const KeyedArrays& kept, double smallest) const
    {
        const double limit = keys.MatteringLimit(smallest);
        std::vector<int> candidates;
        for (std::size_t u = 0; u < kept.Size(); ++u) {
            const double dx = x - kept.X[u], dy = y - kept.Y[u];
            if (keys.Key(dx * dx + dy * dy, kept.Weight[u]) <= limit)
                candidates.push_back(kept.Number[u]);
        }
        // The literal loop over them, in increasing number.
        std::sort(candidates.begin(), candidates.end());
        double greatest = 0.0;
        int best = 0;
        for (const int k : candidates) {
            const double a = UnitAttraction(units, k, interaction, x, y);
            if (a > greatest) {
                greatest = a;
                best = k;
            }
        }
        return greatest > minAttraction ? best : 0;
    }

private:
    const DecayKeys& keys;
    const AttractingUnits& units;
    const Interaction& interaction;
    double minAttraction;
};

/**
 * Reilly's areas by branch and bound: a tile keeps only the units whose
 * lowest key over its box can still matter against the best highest key
 * (the order's MatteringLimit), then splits in four and prunes again, down
 * to tiles of a few cells, whose keys the fold computes for the units left.
 * Since a tile keeps little more than the units inside it and the heavy
 * ones around, each level of tiles costs about one test per unit.
 */
template <typename Order>
class ReillyPruning {
public:
    ReillyPruning(const RasterSetup& setup, const Order& order, int* cells,
                  std::vector<char>& undecided)
        : setup(setup), order(order), cells(cells), undecided(undecided)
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
        order.Mark(Box{*x0, *x1, *y0, *y1}, candidates, matters.data());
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
        order.Fold(kept, pointX.data(), pointY.data(), count, smallest.data(), second.data(),
                   best.data());
        const std::size_t rows = setup.RowY.size();
        int i = 0;
        for (int c = tile.Column0; c < tile.Column1; ++c)
            for (int r = tile.Row0; r < tile.Row1; ++r, ++i) {
                const std::size_t index = static_cast<std::size_t>(c) * rows + r;
                switch (order.Decide(smallest[i], second[i])) {
                case ReillyKeys::Decision::Keep:
                    cells[index] = best[i];
                    break;
                case ReillyKeys::Decision::KeepNone:
                    cells[index] = 0;
                    break;
                case ReillyKeys::Decision::Undecided:
                    if (const std::optional<int> unit = order.Resolve(pointX[i], pointY[i], kept, smallest[i]))
                        cells[index] = *unit;
                    else
                        undecided[index] = true;
                    break;
                }
            }
    }

    const RasterSetup& setup;
    const Order& order;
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
    // By chunks of units on all cores, about 40 keys a unit.
    constexpr int UnitsPerTask = 4096;
    std::vector<std::vector<std::size_t>> found((units.Count + UnitsPerTask - 1) / UnitsPerTask);
    ParallelFor(static_cast<int>(found.size()), 40.0 * UnitsPerTask, [&](int task) {
        for (int k = task * UnitsPerTask; k < std::min(units.Count, (task + 1) * UnitsPerTask); ++k)
            for (std::size_t c = LowerBoundNear(columns, units.X[k]);
                 c < columns.size() && columns[c] == units.X[k]; ++c)
                for (std::size_t r = LowerBoundNear(rows, units.Y[k]);
                     r < rows.size() && rows[r] == units.Y[k]; ++r)
                    found[task].push_back(columnIndex[c] * rows.size() + rowIndex[r]);
    });
    std::vector<std::size_t> cells;
    for (const std::vector<std::size_t>& some : found)
        cells.insert(cells.end(), some.begin(), some.end());
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

std::vector<int> ReillyCells(const CellGrid& grid, const AttractingUnits& units, double friction,
                             double minAttraction)
{
    // Outside the range of Reilly's keys (frictions beyond 16, negative
    // thresholds, attractions below the doubles' range), the keys in log2
    // where no attraction raises an error, else the literal computation.
    const auto outsideKeys = [&] {
        std::optional<std::vector<int>> cells =
            FastReillyCellsUnder(grid, units, PowerLaw(friction), minAttraction);
        return cells ? std::move(*cells) : ReillyCellsReference(grid, units, friction, minAttraction);
    };
    std::optional<RasterSetup> setup = SetUpRaster(grid, units, friction, minAttraction);
    if (!setup)
        return outsideKeys();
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
        return outsideKeys();
    const double thresholdKey = keys.ThresholdKey(minAttraction);

    std::vector<int> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    std::vector<char> undecided(cells.size());
    const PowerOrder order(keys, thresholdKey);
    const ReillyPruning pruning(*setup, order, cells.data(), undecided);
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

std::optional<std::vector<int>> FastReillyCellsUnder(const CellGrid& grid,
                                                     const AttractingUnits& units,
                                                     const Interaction& interaction,
                                                     double minAttraction)
{
    // The raster's checks without the power law's: the lowest fast friction
    // leaves only those of finite values and of the distances' range.
    const std::optional<RasterSetup> setup = SetUpRaster(grid, units, LowestFastFriction, 0.0);
    if (!setup || !(setup->MaxPositiveMass > 0))
        return std::nullopt;
    // The power law's steep frictions need the nearest distance itself.
    const double log2MinDist2 =
        interaction.IsPower() ? std::max(setup->Log2MinDist2, Log2NearestSampleDist2(*setup, units))
                              : setup->Log2MinDist2;
    const std::optional<DecayKeys> keys = DecayKeys::Make(
        interaction,
        {setup->MaxPositiveMass, setup->MinPositiveMass, setup->MaxAbsLog2Mass,
         setup->MaxAbsLog2Dist2, log2MinDist2},
        minAttraction, true);
    if (!keys)
        return std::nullopt;
    // Units of mass 0 or less never have the greatest attraction.
    KeyedArrays keyed;
    for (int k = 1; k <= units.Count; ++k)
        if (units.Mass[k - 1] > 0)
            keyed.Add(units.X[k - 1], units.Y[k - 1], units.Mass[k - 1], k);
    // Each weight costs a logarithm in extended precision: about 100 keys.
    constexpr int WeightChunk = 1024;
    ParallelFor(static_cast<int>((keyed.Size() + WeightChunk - 1) / WeightChunk), WeightChunk * 100.0,
                [&](int chunk) {
                    const std::size_t end = std::min(keyed.Size(), std::size_t{WeightChunk} * (chunk + 1));
                    for (std::size_t i = std::size_t{WeightChunk} * chunk; i < end; ++i)
                        keyed.Weight[i] = keys->Weight(keyed.Weight[i]);  // from the mass
                });
    std::vector<int> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    std::vector<char> undecided(cells.size());  // stays 0: the order decides every cell
    const DecayOrder order(*keys, units, interaction, minAttraction);
    const ReillyPruning pruning(*setup, order, cells.data(), undecided);
    std::vector<std::pair<Tile, KeyedArrays>> tiles;
    pruning.Split({0, grid.Columns, 0, grid.Rows}, keyed, 3, tiles);
    // A key costs about ten of the power law's.
    ParallelFor(static_cast<int>(tiles.size()), 1e5 + 640.0 * keyed.Size() / tiles.size(),
                [&](int t) { pruning.Decide(tiles[t].first, tiles[t].second); });
    // Under the power law a unit attracts its own place with 1e16: those
    // cells literally. No attraction raises an error here.
    if (interaction.IsPower())
        ComputeLiterally(CellsOnUnits(grid, units), LiteralAttractionCost * units.Count, cells.data(),
                         [&](std::size_t index) {
                             const double x = setup->ColumnX[index / grid.Rows];
                             const double y = setup->RowY[index % grid.Rows];
                             return ReillyCellsReferenceUnder(PointGrid(x, y), units, interaction,
                                                              minAttraction)[0];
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
    terms.Reserve(n);
    bool allPositive = true;
    for (int k = 1; k <= n; ++k) {
        const double mass = units.Mass[k - 1];
        if (mass != 0) {  // a mass of 0 adds exactly 0
            terms.Add(units.X[k - 1], units.Y[k - 1], mass, 0.0);
            allPositive = allPositive && mass > 0;
        }
    }
    // The logarithms in extended precision, on all cores: about 160 keys
    // each. The square law's terms have no logarithm, nor the tiles' table
    // of powers: only the whole tiles below friction 1 and the folds of all
    // the units need them.
    const auto withLog2Masses = [&](HuffTerms& all) {
        constexpr int MassesPerTask = 1024;
        if (!squareLaw)
            ParallelFor(static_cast<int>((all.Size() + MassesPerTask - 1) / MassesPerTask),
                        160.0 * MassesPerTask, [&](int task) {
                const std::size_t from = task * std::size_t{MassesPerTask};
                for (std::size_t k = from; k < std::min(all.Size(), from + MassesPerTask); ++k)
                    all.Log2Mass[k] = static_cast<double>(log2l(std::fabs(all.Mass[k])));
            });
    };

    // What is known of a cell: the fast terms of the near units, and bounds
    // on the exact terms of the far ones.
    struct Bounds {
        double GreatestNear, SumNear, AbsSumNear, FarLow, FarHigh, FarGreatest;
    };
    // termError: that of the near terms, termError or tableTermError.
    const auto decide = [&](const Bounds& b, double termError) -> std::optional<HuffClass> {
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
    // Decides the cell from its bounds, or marks it undecided.
    const auto settle = [&](std::size_t index, const Bounds& bounds) {
        const std::optional<HuffClass> decided = decide(bounds, termError);
        undecided[index] = !decided;
        if (decided)
            cells[index] = *decided;
    };
    // Folds the terms of all the units at the listed cells, in batches, and decides them.
    // Cells are folded in vectors of the active level's width: the few
    // cells left to the later passes are padded no further.
    const int width = SimdWidth(ActiveSimdLevel());
    const auto decideExactly = [&](const std::vector<std::size_t>& indices, const HuffTerms& all) {
        constexpr int Batch = 2 * WidestSimd;
        // A Huff term costs about 2 keys for the square law and 12 otherwise.
        const double batchCost = Batch * static_cast<double>(all.Size()) * (squareLaw ? 2 : 12);
        ParallelFor(static_cast<int>((indices.size() + Batch - 1) / Batch), batchCost, [&](int batch) {
            const std::size_t from = static_cast<std::size_t>(batch) * Batch;
            const int count = static_cast<int>(std::min<std::size_t>(Batch, indices.size() - from));
            // The batch padded with copies of its last cell to a vector's width.
            const int points = (count + width - 1) / width * width;
            double pointX[Batch], pointY[Batch], sum[Batch]{}, absSum[Batch]{}, greatest[Batch]{};
            for (int i = 0; i < points; ++i) {
                const std::size_t index = indices[from + std::min(i, count - 1)];
                pointX[i] = setup->ColumnX[index / rows];
                pointY[i] = setup->RowY[index % rows];
            }
            foldPoints(all, 0, all.Size(), pointX, pointY, points, sum, absSum, greatest);
            for (int i = 0; i < count; ++i)
                settle(indices[from + i], {greatest[i], sum[i], absSum[i], 0, 0, 0});
        });
    };
    const auto undecidedCells = [&] {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < undecided.size(); ++i)
            if (undecided[i])
                indices.push_back(i);
        return indices;
    };
    // The table of powers for the tiles: at the squared distances of the
    // units and of the groups' centres (within a factor 4 of the units'
    // bounds), for masses up to the count times the largest, and products
    // with the groups' factors (below 2^32) that stay within 2^+-1000.
    const double log2Count = std::log2(static_cast<double>(std::max<std::size_t>(terms.Size(), 1))) + 1;
    const std::optional<JoinedPowerTable> table =
        squareLaw ? std::nullopt
                  : JoinedPowerTable::For(halfFriction, static_cast<int>(std::floor(setup->Log2MinDist2)) - 2,
                                          static_cast<int>(std::ceil(setup->Log2MaxDist2)) + 2,
                                          setup->MaxAbsLog2Mass + log2Count + 32);
    // The tiles' passes take the powers beyond the square law from the
    // table, which adds its own error to the computation from d^2.
    const double tableError = table ? table->Error() : 0.0;
    const double tableTermError = termError + tableError;
    // The square law's terms are single divisions: folding them all is
    // faster than bounding them up to about 300 units. Ranges too wide for
    // a table are folded whole too.
    if (allPositive && !terms.X.empty() && !(squareLaw && terms.Size() < 300) && (squareLaw || table)) {
        if (friction < 1)
            withLog2Masses(terms);
        // Positive masses only: per tile of cells, the near units' terms and
        // bounds on the far groups' sums; the cells these leave undecided
        // are folded with all the units.
        // The square law's terms are cheap: larger leaves, fewer groups;
        // so are the near terms beside the walks and the groups of tens of
        // thousands of units, most of whose cells the bounds over a box decide.
        const int leafSize = squareLaw || terms.Size() >= 10000 ? 16 : 8;
        const UnitTree tree(std::move(terms), leafSize, true);
        const HuffTerms& ordered = tree.Units();
        const JoinedPowerTable* powerTable = table ? &*table : nullptr;
        // The bounds' own relative error: the fast terms' (Exp2 of a
        // logarithm that carries the roundings of its parts) at distances
        // within a factor 4 of the units', at masses and moments up to the
        // count times the largest mass and the largest squared distance,
        // and the roundings of the groups' totals. Four times that, and 32u
        // for the roundings of the groups' factors and of their products.
        const double boundError =
            4 * (std::numbers::ln2 * u *
                     (9 * (halfFriction + 1) + 3 * (halfFriction + 1) * (setup->MaxAbsLog2Dist2 + 2) +
                      3 * (setup->MaxAbsLog2Mass + log2Count + setup->MaxAbsLog2Dist2 + 2)) +
                 6 * u) +
            ordered.Size() * u + 32 * u + tableError;
        const auto foldTable = ForActiveLevel(FoldTableHuffTermsSse2, FoldTableHuffTermsAvx2,
                                              FoldTableHuffTermsAvx512);
        const auto boundFar = ForActiveLevel(BoundFarTermsSse2, BoundFarTermsAvx2, BoundFarTermsAvx512);
        const auto boundFarOver = ForActiveLevel(BoundFarOverBoxSse2, BoundFarOverBoxAvx2, BoundFarOverBoxAvx512);
        const auto boundHeavy = ForActiveLevel(BoundHeavyTermsSse2, BoundHeavyTermsAvx2, BoundHeavyTermsAvx512);
        const std::optional<ShrinkPowers> powers =
            squareLaw ? std::nullopt : std::optional<ShrinkPowers>(halfFriction);
        const TailFactors tails(friction);
        // The far groups' second orders: at most (b/2) (b + 1) / 2 times
        // their sums M D^-b, whose error they share, that of the tail's
        // bound added (see BoundFarTermsAt), twice over.
        const double secondOrders = halfFriction * (friction + 1);
        const double termSlack = 2 * boundError * (1 + secondOrders / 2);
        const double quadScale = halfFriction * (halfFriction + 1);
        // The tail's factor beyond F: the roundings of the second order
        // (a few tens of u) and those of the moments it takes, the moment
        // S within 2^-30 (from its widening) and Q within 2^-40 of S,
        // relative to its bound (b/2) (b + 1) (S / M) / D^2.
        const double tailRounding = 0x1p-28 * secondOrders;
        // What a task keeps from one set of cells to the next.
        struct Scratch {
            std::vector<int> NearLeaves;  // the leaves near the cells' box
            std::vector<std::pair<int, int>> Near;  // ranges of the tree's units, adjacent ones merged
            FarGroups Far, NearFar;  // groups far from the box, and near leaves far from a quarter
            std::vector<int> FarNodes, NearFarNodes, Pending;  // the nodes of Far and NearFar
            std::vector<double> FarD2;  // the squared distances of the nodes of Far, then of NearFar
            HuffTerms Heavy;  // far units that may hold a cell's greatest
            std::vector<double> HeavySum;
            std::vector<std::size_t> Indices, Quarter;
            std::vector<double> PointX, PointY, Sum, Greatest;
        };
        // A group of units is far from a box of cells when its radius is at
        // most separation / (1 + separation) times its centre's distance to
        // the box, at most 0.6 for the separations up to 1.5 the passes take.
        const auto distance2To = [](const Box& box, const UnitTree::Node& node) {
            const double dx = std::max({box.X0 - node.CentreX, 0.0, node.CentreX - box.X1});
            const double dy = std::max({box.Y0 - node.CentreY, 0.0, node.CentreY - box.Y1});
            return dx * dx + dy * dy;
        };
        // Compared squared, so that the choice waits for no root or
        // quotient. With reach >= 5/3 a far group's radius is below 0.6 (1 -
        // 2^-31) of the distance computed below, so that its gap exceeds 0.4
        // and its shrink 1/8 despite the roundings.
        const auto isFar = [](const UnitTree::Node& node, double d2, double reach) {
            return node.Radius * reach * (node.Radius * reach) < d2 * (1 - 0x1p-30);
        };
        // m d^-b rounded up: d^2 taken below d2 by far more than its roundings,
        // the power rounded up (see JoinedPowerTable::Above), and 2^-40 above
        // the products' roundings; infinite at 0.
        const auto above = [&](double mass, double d2) {
            const double lowered2 = d2 * (1 - 0x1p-40);
            return mass * (squareLaw ? 1 / lowered2 : powerTable->Above(lowered2)) * (1 + 0x1p-40);
        };
        const auto addFar = [&](FarGroups& far, const UnitTree::Node& node, double d2, const Box& box) {
            // The centre's distance to the cells, a little less than computed.
            const double distance = std::sqrt(d2) * (1 - 0x1p-40);
            const double gap = (1 - node.Radius / distance) * (1 - 0x1p-40);
            const double shrink = gap * gap;
            const double widen = 2 * friction * node.CentreError / distance;
            // At the square law (1 + 2^-50) lifts 1 / shrink above its two roundings.
            const double sumFactor = squareLaw ? 1 / shrink * (1 + 0x1p-50) : powers->Sum(shrink);
            // r / D at most, below 0.6; the tail's bound and the error of its sum M D^-b.
            const double tail = (node.Moment / node.Mass) * (tails.At(node.Radius / distance) + tailRounding) *
                                (1 + 4 * boundError);
            // Every term over the cells is at most M' (D - r)^-b <= M' (D^2 s)^-(b/2).
            const double most = above(sumFactor, d2);
            far.Add({node.CentreX, node.CentreY, shrink, termSlack + widen, node.Mass, sumFactor,
                     node.MaxMass / node.Mass * sumFactor, tail, halfFriction * halfFriction * (node.Moment / node.Mass),
                     quadScale * (node.SquareMomentX / node.Mass), 2 * quadScale * (node.SquareMomentY / node.Mass),
                     node.HeavyX, node.HeavyY, node.MaxMass, node.SecondMass,
                     squareLaw ? 0.0 : node.SecondMass * sumFactor, node.MaxMass * most});
            // The heaviest unit's term at every cell is at least that at the
            // box's farthest corner.
            const double fx = std::max(node.HeavyX - box.X0, box.X1 - node.HeavyX);
            const double fy = std::max(node.HeavyY - box.Y0, box.Y1 - node.HeavyY);
            const double farthest2 = (fx * fx + fy * fy) * (1 + 0x1p-40);
            far.Heavy = std::max(far.Heavy, node.MaxMass * (squareLaw ? 1 / farthest2 : powerTable->Below(farthest2)) *
                                                (1 - 0x1p-40));
        };
        // The far units that may hold the greatest term at a cell of the
        // box, those whose bound over it reaches the threshold, go to the
        // scratch's Heavy, to be counted as near ones; returns a bound on
        // the others' exact terms. The threshold, a term that every cell
        // reaches less the fast terms' error (the least of the cells'
        // greatest near ones, or a far heaviest unit's at the farthest
        // corner), leaves that bound below each cell's greatest. Groups whose
        // bound over the box stays below it count by that alone, the others
        // are opened down to their units. Beyond HeavyLimit units, none is
        // kept and the groups' bounds count.
        constexpr std::size_t HeavyLimit = 32;
        const auto heavyUnits = [&](Scratch& s, const Box& box, double leastNear) {
            s.Heavy.Clear();
            s.Heavy.SquareLaw = squareLaw;
            s.Heavy.HalfFriction = halfFriction;
            const double heavyLow = std::max(s.Far.Heavy, s.NearFar.Heavy) * (1 - 2 * tableTermError);
            const double threshold = std::max(leastNear, heavyLow) / (1 + boundError);
            double rest = 0, groups = 0;
            s.Pending.clear();
            for (const auto& [far, nodes] : {std::pair{&s.Far, &s.FarNodes}, std::pair{&s.NearFar, &s.NearFarNodes}})
                for (std::size_t g = 0; g < nodes->size(); ++g) {
                    groups = std::max(groups, far->BoxGreatest[g]);
                    if (far->BoxGreatest[g] < threshold)
                        rest = std::max(rest, far->BoxGreatest[g]);
                    else
                        s.Pending.push_back((*nodes)[g]);
                }
            while (!s.Pending.empty()) {
                const UnitTree::Node& node = tree.Nodes()[s.Pending.back()];
                s.Pending.pop_back();
                const double gap = (std::sqrt(distance2To(box, node)) * (1 - 0x1p-40) - node.Radius) * (1 - 0x1p-40);
                const double most = gap > 0 ? above(node.MaxMass, gap * gap) : INFINITY;
                if (most < threshold) {
                    rest = std::max(rest, most);
                } else if (node.SecondChild != 0) {
                    s.Pending.push_back(node.SecondChild);
                    s.Pending.push_back(static_cast<int>(&node - tree.Nodes().data()) + 1);
                } else {
                    for (int k = node.Begin; k < node.End; ++k) {
                        const double dx = std::max({box.X0 - ordered.X[k], 0.0, ordered.X[k] - box.X1});
                        const double dy = std::max({box.Y0 - ordered.Y[k], 0.0, ordered.Y[k] - box.Y1});
                        const double term = above(ordered.Mass[k], dx * dx + dy * dy);
                        if (term < threshold)
                            rest = std::max(rest, term);
                        else if (s.Heavy.Size() < HeavyLimit)
                            s.Heavy.Add(ordered.X[k], ordered.Y[k], ordered.Mass[k], 0.0);
                        else {
                            s.Heavy.Clear();
                            return groups;
                        }
                    }
                }
            }
            return rest;
        };
        const auto boxOf = [&](const std::vector<std::size_t>& indices) {
            Box box{INFINITY, -INFINITY, INFINITY, -INFINITY};
            for (const std::size_t index : indices) {
                const double x = setup->ColumnX[index / rows], y = setup->RowY[index % rows];
                box = {std::min(box.X0, x), std::max(box.X1, x), std::min(box.Y0, y), std::max(box.Y1, y)};
            }
            return box;
        };
        // Decides the listed cells, or marks them undecided, from the near
        // ranges' terms and the far groups' bounds, of both sets.
        const auto decideFromParts = [&](Scratch& s, const std::vector<std::size_t>& indices, const Box& part) {
            const int count = static_cast<int>(indices.size());
            const int padded = (count + width - 1) / width * width;
            s.PointX.resize(padded);
            s.PointY.resize(padded);
            for (int i = 0; i < padded; ++i) {  // padded with copies of the last cell
                const std::size_t index = indices[std::min(i, count - 1)];
                s.PointX[i] = setup->ColumnX[index / rows];
                s.PointY[i] = setup->RowY[index % rows];
            }
            s.Sum.assign(padded, 0.0);
            s.Greatest.assign(padded, 0.0);
            for (const auto& [from, to] : s.Near)
                foldTable(ordered, powerTable, from, to, s.PointX.data(), s.PointY.data(), padded, s.Sum.data(),
                          s.Greatest.data());
            // The far units whose terms may exceed the least of the cells'
            // greatest near ones count in the greatest (their sum is the groups').
            double least = INFINITY;
            for (int i = 0; i < count; ++i)
                least = std::min(least, s.Greatest[i]);
            const double farGreatest = heavyUnits(s, part, least);
            if (s.Heavy.Size() > 0) {
                s.HeavySum.assign(padded, 0.0);
                foldTable(s.Heavy, powerTable, 0, s.Heavy.Size(), s.PointX.data(), s.PointY.data(), padded,
                          s.HeavySum.data(), s.Greatest.data());
            }
            const FarGroups* const sets[] = {&s.Far, &s.NearFar};
            // The box's bounds cost two powers a group: over one or two cells
            // the bounds at each cost no more.
            const bool overBox = count > 2;
            double boxLow = 0, boxHigh = 0;
            for (const FarGroups* far : sets)
                if (overBox && far->Size() > 0)
                    boundFarOver(*far, powerTable, part.X0, part.X1, part.Y0, part.Y1, boxLow, boxHigh);
            // The groups' bounds hold their terms' errors but where M (D - r)^-b
            // caps them, from a fast term; the sums' roundings are within
            // count u of the high bound, below boundError. The near terms
            // are positive: their sum is that of their magnitudes.
            const auto boundsWith = [&](int i, double low, double high, double farGreatest) {
                return Bounds{s.Greatest[i], s.Sum[i], s.Sum[i], low - 2 * boundError * high - tinyTerms,
                              high * (1 + boundError) + tinyTerms, farGreatest * (1 + boundError)};
            };
            for (int i = 0; i < count; ++i) {
                // The box's bounds first: they decide most cells.
                if (const std::optional<HuffClass> decided =
                        overBox ? decide(boundsWith(i, boxLow, boxHigh, farGreatest), tableTermError) : std::nullopt) {
                    undecided[indices[i]] = 0;
                    cells[indices[i]] = *decided;
                    continue;
                }
                double low = 0, high = 0, greatest = 0;
                for (const FarGroups* far : sets)
                    if (far->Size() > 0)
                        boundFar(*far, powerTable, s.PointX[i], s.PointY[i], low, high, greatest);
                Bounds bounds = boundsWith(i, low, high, std::min(greatest, farGreatest));
                std::optional<HuffClass> decided = decide(bounds, tableTermError);
                // Where a group may hold the greatest, its heaviest unit's
                // term counts as a near one's and the others are bounded.
                if (!decided &&
                    !(bounds.FarGreatest * (1 + tableTermError) < bounds.GreatestNear * (1 - tableTermError))) {
                    double others = 0;
                    for (const FarGroups* far : sets)
                        if (far->Size() > 0)
                            boundHeavy(*far, powerTable, s.PointX[i], s.PointY[i], bounds.GreatestNear, others);
                    bounds.FarGreatest = others * (1 + boundError);
                    decided = decide(bounds, tableTermError);
                }
                undecided[indices[i]] = !decided;
                if (decided)
                    cells[indices[i]] = *decided;
            }
        };
        // Decides the listed cells, or marks them undecided, from the groups
        // far from their box and the near leaves: beyond the square law each
        // quarter of the box takes the near leaves far from it as groups of
        // its own, which halves the near terms of the clustered studies.
        const auto decideCells = [&](Scratch& s, const std::vector<std::size_t>& indices,
                                     double separation) {
            const Box box = boxOf(indices);
            s.NearLeaves.clear();
            s.Far.Clear();
            s.FarNodes.clear();
            s.FarD2.clear();
            s.Pending.assign(1, 0);
            const double reach = 1 + 1 / separation;
            while (!s.Pending.empty()) {
                const UnitTree::Node& node = tree.Nodes()[s.Pending.back()];
                s.Pending.pop_back();
                const double d2 = distance2To(box, node);
                if (isFar(node, d2, reach)) {
                    s.FarNodes.push_back(static_cast<int>(&node - tree.Nodes().data()));
                    s.FarD2.push_back(d2);
                } else if (node.SecondChild == 0)
                    s.NearLeaves.push_back(static_cast<int>(&node - tree.Nodes().data()));
                else {
                    s.Pending.push_back(node.SecondChild);
                    s.Pending.push_back(static_cast<int>(&node - tree.Nodes().data()) + 1);
                }
            }
            // Apart from the walk, so that the groups' roots and quotients overlap.
            for (std::size_t g = 0; g < s.FarNodes.size(); ++g)
                addFar(s.Far, tree.Nodes()[s.FarNodes[g]], s.FarD2[g], box);
            if (s.Far.Size() > 0)
                s.Far.Pad();
            // The square law's near terms, single divisions, cost less than
            // the groups they would make: its box stays whole, as does a box
            // of a few cells, the later passes', whose quarters' groups and
            // bounds would cost more than the near terms they save.
            const int parts = squareLaw || indices.size() <= 6 ? 1 : 4;
            const double middleX = (box.X0 + box.X1) / 2, middleY = (box.Y0 + box.Y1) / 2;
            for (int quarter = 0; quarter < parts; ++quarter) {
                s.Quarter.clear();
                for (const std::size_t index : indices)
                    if (parts == 1 || ((setup->ColumnX[index / rows] > middleX) == (quarter % 2 == 1) &&
                                       (setup->RowY[index % rows] > middleY) == (quarter / 2 == 1)))
                        s.Quarter.push_back(index);
                if (s.Quarter.empty())
                    continue;
                const Box part = boxOf(s.Quarter);
                s.Near.clear();
                s.NearFar.Clear();
                s.NearFarNodes.clear();
                s.FarD2.clear();
                for (const int leaf : s.NearLeaves) {
                    const UnitTree::Node& node = tree.Nodes()[leaf];
                    const double d2 = distance2To(part, node);
                    if (isFar(node, d2, reach)) {
                        s.NearFarNodes.push_back(leaf);
                        s.FarD2.push_back(d2);
                    } else if (!s.Near.empty() && s.Near.back().second == node.Begin)
                        s.Near.back().second = node.End;
                    else
                        s.Near.emplace_back(node.Begin, node.End);
                }
                for (std::size_t g = 0; g < s.NearFarNodes.size(); ++g)
                    addFar(s.NearFar, tree.Nodes()[s.NearFarNodes[g]], s.FarD2[g], part);
                if (s.NearFar.Size() > 0)
                    s.NearFar.Pad();
                decideFromParts(s, s.Quarter, part);
            }
        };
        // Below friction 1 the attractions change little across a tile, whose
        // cells often take one class: bounds that hold at all its sample
        // points, from the nearest and farthest distances of the groups far
        // from it (their radius at most half the nearest) and of the near
        // units (the nearest at least the study's smallest nonzero distance:
        // the cells on units are computed literally), decide the whole tile.
        // m d^-b from log2 m and d^2 with the library's log2 and exp2, each
        // within an ulp: within the bounds' error.
        const auto attraction = [&](double log2Mass, double d2) {
            return std::exp2(log2Mass - halfFriction * std::log2(d2));
        };
        const double nearest2 = std::exp2(setup->Log2MinDist2);  // with a factor 2 to spare
        const auto decideTile = [&](Scratch& s, const Box& box) {
            const auto distances2 = [&](double x, double y) {
                const double dx = std::max({box.X0 - x, 0.0, x - box.X1});
                const double dy = std::max({box.Y0 - y, 0.0, y - box.Y1});
                const double fx = std::max(std::fabs(x - box.X0), std::fabs(x - box.X1));
                const double fy = std::max(std::fabs(y - box.Y0), std::fabs(y - box.Y1));
                return std::pair{(dx * dx + dy * dy) * (1 - 0x1p-40), (fx * fx + fy * fy) * (1 + 0x1p-40)};
            };
            double low = 0, high = 0, greatestLow = 0, greatestHigh = 0;
            s.Pending.assign(1, 0);
            while (!s.Pending.empty()) {
                const UnitTree::Node& node = tree.Nodes()[s.Pending.back()];
                s.Pending.pop_back();
                const auto [near2, far2] = distances2(node.CentreX, node.CentreY);
                const double gap = (std::sqrt(near2) - node.Radius) * (1 - 0x1p-40);
                if (gap >= node.Radius) {
                    const double reach = (std::sqrt(far2) + node.Radius) * (1 + 0x1p-40);
                    low += attraction(node.Log2Mass, reach * reach * (1 + 0x1p-40));
                    high += attraction(node.Log2Mass, gap * gap * (1 - 0x1p-40));
                    greatestHigh = std::max(greatestHigh, attraction(node.Log2MaxMass, gap * gap * (1 - 0x1p-40)));
                } else if (node.SecondChild == 0) {
                    for (int k = node.Begin; k < node.End; ++k) {
                        const auto [unitNear2, unitFar2] = distances2(ordered.X[k], ordered.Y[k]);
                        const double least = attraction(ordered.Log2Mass[k], unitFar2);
                        const double most = attraction(ordered.Log2Mass[k], std::max(unitNear2, nearest2));
                        low += least;
                        high += most;
                        greatestLow = std::max(greatestLow, least);
                        greatestHigh = std::max(greatestHigh, most);
                    }
                } else {
                    s.Pending.push_back(node.SecondChild);
                    s.Pending.push_back(static_cast<int>(&node - tree.Nodes().data()) + 1);
                }
            }
            return decide({greatestLow * (1 - boundError), 0, 0, low * (1 - boundError) - tinyTerms,
                           high * (1 + boundError) + tinyTerms, greatestHigh * (1 + boundError)},
                          termError);
        };
        // Tiles of 12 x 12 cells where terms are cheap (the square law) or
        // whole tiles are decided (below friction 1), else of 8 x 8 cells, a
        // group being far when its radius is at most 0.6 of its centre's
        // distance to the tile, which the second orders make worth it: the
        // first pass then leaves a few percent of the cells at 50,000
        // clustered units; then the cells left, with groups about twice as
        // far, five times over (a cell folded with all the units costs as
        // much as a hundred in the first pass); then the cells still left,
        // with all the units. A task takes a column of tiles.
        const int TileSize = squareLaw || friction < 1 ? 12 : 8;
        const int tileColumns = (grid.Columns + TileSize - 1) / TileSize;
        const int tileRows = (grid.Rows + TileSize - 1) / TileSize;
        std::fill(undecided.begin(), undecided.end(), 1);
        const auto eachTile = [&](const std::function<void(Scratch&, int, int, int, int)>& visit) {
            ParallelFor(tileColumns, 1e5 * tileRows, [&](int tileColumn) {
                Scratch s;
                const int column0 = tileColumn * TileSize, column1 = std::min(column0 + TileSize, grid.Columns);
                for (int row0 = 0; row0 < rows; row0 += TileSize)
                    visit(s, column0, column1, row0, std::min(row0 + TileSize, rows));
            });
        };
        if (friction < 1)
            eachTile([&](Scratch& s, int column0, int column1, int row0, int row1) {
                const Box box{*std::min_element(setup->ColumnX.begin() + column0, setup->ColumnX.begin() + column1),
                              *std::max_element(setup->ColumnX.begin() + column0, setup->ColumnX.begin() + column1),
                              *std::min_element(setup->RowY.begin() + row0, setup->RowY.begin() + row1),
                              *std::max_element(setup->RowY.begin() + row0, setup->RowY.begin() + row1)};
                if (const std::optional<HuffClass> decided = decideTile(s, box))
                    for (int c = column0; c < column1; ++c)
                        for (int r = row0; r < row1; ++r) {
                            const std::size_t index = static_cast<std::size_t>(c) * rows + r;
                            cells[index] = *decided;
                            undecided[index] = 0;
                        }
            });
        for (const double separation : {1.5, 0.75, 0.375, 0.1875, 0.09375, 0.046875})
            eachTile([&](Scratch& s, int column0, int column1, int row0, int row1) {
                s.Indices.clear();
                for (int c = column0; c < column1; ++c)
                    for (int r = row0; r < row1; ++r) {
                        const std::size_t index = static_cast<std::size_t>(c) * rows + r;
                        if (undecided[index])
                            s.Indices.push_back(index);
                    }
                if (!s.Indices.empty())
                    decideCells(s, s.Indices, separation);
            });
        // The few cells left, with all the units' logarithms.
        const std::vector<std::size_t> left = undecidedCells();
        if (friction < 1) {
            decideExactly(left, ordered);
        } else if (!left.empty()) {
            HuffTerms all = ordered;
            withLog2Masses(all);
            decideExactly(left, all);
        }
    } else {
        std::vector<std::size_t> all(cells.size());
        std::iota(all.begin(), all.end(), 0);
        withLog2Masses(terms);
        decideExactly(all, terms);
    }
    ComputeLiterally(LiteralCells(undecided, CellsOnUnits(grid, units)),
                     LiteralAttractionCost * units.Count, cells.data(), [&](std::size_t index) {
                         const double x = setup->ColumnX[index / rows], y = setup->RowY[index % rows];
                         return HuffCellsReference(PointGrid(x, y), units, friction, minAttraction)[0];
                     });
    return cells;
}
