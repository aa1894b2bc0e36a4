#include "model/InfluenceRaster.h"

#include "model/FastPaths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

// Both rasters run column by column on all cores. Reilly compares the units
// on Reilly's keys (FastPaths.h); Huff sums attractions computed in doubles
// with the vectorisable Log2 and Exp2 below, whose errors are bounded. A
// cell whose decision is not proven by the bounds, or whose sample point
// lies exactly on a unit, is computed literally by the reference itself on
// a one-cell grid; it is also the only kind of cell that can raise an error,
// and the column tasks report the first error of the first column, as the
// literal computation does.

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
    double Log2MaxDist2 = 0;
    double MaxAbsLog2Mass = 0;   // over the nonzero masses
    double MaxPositiveMass = 0, MinPositiveMass = INFINITY;
};

/** The smallest nonzero |value - s| over the sorted samples s; +inf when every sample equals value. */
long double NearestOtherSample(const std::vector<double>& sorted, double value)
{
    long double nearest = INFINITY;
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), value);
    if (below != sorted.begin())
        nearest = static_cast<long double>(value) - *(below - 1);
    const auto above = std::upper_bound(sorted.begin(), sorted.end(), value);
    if (above != sorted.end())
        nearest = std::min(nearest, static_cast<long double>(*above) - value);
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

    long double minX = sortedX.front(), maxX = sortedX.back();
    long double minY = sortedY.front(), maxY = sortedY.back();
    long double nearest = INFINITY;
    double maxAbsMass = 0;
    for (int k = 1; k <= units.Count; ++k) {
        const double x = units.X[k - 1], y = units.Y[k - 1], mass = units.Mass[k - 1];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(mass))
            return std::nullopt;
        minX = std::min<long double>(minX, x);
        maxX = std::max<long double>(maxX, x);
        minY = std::min<long double>(minY, y);
        maxY = std::max<long double>(maxY, y);
        // A nonzero distance is at least the nearest other sample in X or in Y.
        nearest = std::min({nearest, NearestOtherSample(sortedX, x), NearestOtherSample(sortedY, y)});
        if (mass != 0) {
            maxAbsMass = std::max(maxAbsMass, std::fabs(mass));
            setup.MaxAbsLog2Mass = std::max(setup.MaxAbsLog2Mass, std::fabs(std::log2(std::fabs(mass))));
        }
        if (mass > 0) {
            setup.MaxPositiveMass = std::max(setup.MaxPositiveMass, mass);
            setup.MinPositiveMass = std::min(setup.MinPositiveMass, mass);
        }
    }
    // Bounds with a factor 2 to spare.
    const long double spanX = maxX - minX, spanY = maxY - minY;
    setup.Log2MaxDist2 = static_cast<double>(log2l(2 * (spanX * spanX + spanY * spanY)));
    const double log2MinDist2 = static_cast<double>(log2l(nearest * nearest / 2));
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

/** Marks the rows of a column whose sample point lies exactly on a unit, whatever its mass. */
std::vector<bool> RowsOnUnits(const RasterSetup& setup, const AttractingUnits& units, double x)
{
    std::vector<bool> onUnit(setup.RowY.size());
    for (int k = 1; k <= units.Count; ++k)
        if (units.X[k - 1] == x)
            for (std::size_t r = 0; r < setup.RowY.size(); ++r)
                onUnit[r] = onUnit[r] || units.Y[k - 1] == setup.RowY[r];
    return onUnit;
}

/** Computes every column with decideColumn(x, cells of the column) on all cores; cellCost in Reilly keys. */
template <typename Cell, typename DecideColumn>
std::vector<Cell> MapColumns(const CellGrid& grid, const RasterSetup& setup, double cellCost,
                             DecideColumn decideColumn)
{
    std::vector<Cell> cells(static_cast<std::size_t>(grid.Columns) * grid.Rows);
    ParallelFor(grid.Columns, grid.Rows * cellCost, [&](int column) {
        decideColumn(setup.ColumnX[column], &cells[static_cast<std::size_t>(column) * grid.Rows]);
    });
    return cells;
}

// Log2 and Exp2 work on vectors of any width: branch-free, with no table.
// They are always inlined into functions of their vectors' instruction set,
// so no vector crosses a call and the compilers' notes on the vector ABI do
// not apply.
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
    const Integers bits = std::bit_cast<Integers>(v);
    // The exponent field of bits - SqrtHalfBits, kept nonnegative by the bias, is k + 1023.
    const Integers biasedK = (bits - SqrtHalfBits + ExponentBias) >> 52;
    const Doubles z = std::bit_cast<Doubles>(bits - ((biasedK << 52) - ExponentBias));
    // Adding the integer to the significand of 1.5 * 2^52 makes it a double exactly.
    constexpr double Shifter = 0x1.8p52;
    const Doubles k = std::bit_cast<Doubles>(std::bit_cast<std::uint64_t>(Shifter) + biasedK) -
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
    const Integers nBits = std::bit_cast<Integers>(shifted) - std::bit_cast<std::uint64_t>(Shifter);
    return power * std::bit_cast<Doubles>((nBits + 1023) << 52);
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

/** The units of a Huff raster with a nonzero mass, and the law of their terms. */
struct HuffTerms {
    std::vector<double> X, Y, Mass, Log2Mass;  // Log2Mass: log2 |mass|
    bool SquareLaw;                            // friction 2: a term is mass / d^2
    double HalfFriction;
};

/**
 * Adds the term of every unit to the sum, the sum of magnitudes and the
 * greatest of each row of the column at x, Width rows at a time: the arrays
 * are padded to a multiple of WidestSimd rows. Always inlined into the
 * version of each level.
 */
template <int Width, bool SquareLaw>
[[gnu::always_inline]] inline void FoldHuffTermsAt(const HuffTerms& terms, double x,
                                                   const double* rowY, int rows, double* sum,
                                                   double* absSum, double* greatest)
{
    using Doubles = typename SimdVectors<Width>::Double;
    using Integers = typename SimdVectors<Width>::Integer;
    constexpr std::uint64_t MagnitudeBits = ~(std::uint64_t{1} << 63);
    for (std::size_t p = 0; p < terms.X.size(); ++p) {
        const double dx = terms.X[p] - x, unitY = terms.Y[p];
        const double mass = terms.Mass[p], log2Mass = terms.Log2Mass[p];
        const double sign = mass > 0 ? 1.0 : -1.0;
        const double dx2 = dx * dx;
        for (int r = 0; r < rows; r += Width) {
            Doubles y, total, magnitudes, greatestHere;
            Load(rowY + r, y);
            const Doubles dy = unitY - y;
            const Doubles d2 = dy * dy + dx2;
            Doubles a;
            if constexpr (SquareLaw) {
                a = mass / d2;
            } else {
                // Attractions below 2^-1000 only count in the sum, where the bound allows for them.
                Doubles power = log2Mass - terms.HalfFriction * Log2<Doubles, Integers>(d2);
                power = power < -1000.0 ? -1000.0 : power;
                power = power > 1000.0 ? 1000.0 : power;
                a = sign * Exp2<Doubles, Integers>(power);
            }
            Load(sum + r, total);
            Store(sum + r, total + a);
            Load(absSum + r, magnitudes);
            Store(absSum + r, magnitudes + std::bit_cast<Doubles>(std::bit_cast<Integers>(a) & MagnitudeBits));
            Load(greatest + r, greatestHere);
            Store(greatest + r, a > greatestHere ? a : greatestHere);
        }
    }
}

template <int Width>
[[gnu::always_inline]] inline void FoldHuffColumnAt(const HuffTerms& terms, double x,
                                                    const double* rowY, int rows, double* sum,
                                                    double* absSum, double* greatest)
{
    if (terms.SquareLaw)
        FoldHuffTermsAt<Width, true>(terms, x, rowY, rows, sum, absSum, greatest);
    else
        FoldHuffTermsAt<Width, false>(terms, x, rowY, rows, sum, absSum, greatest);
}

void FoldHuffColumnSse2(const HuffTerms& terms, double x, const double* rowY, int rows,
                        double* sum, double* absSum, double* greatest)
{
    FoldHuffColumnAt<2>(terms, x, rowY, rows, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX2 void FoldHuffColumnAvx2(const HuffTerms& terms, double x,
                                               const double* rowY, int rows, double* sum,
                                               double* absSum, double* greatest)
{
    FoldHuffColumnAt<4>(terms, x, rowY, rows, sum, absSum, greatest);
}

GRAVICARTE_TARGET_AVX512 void FoldHuffColumnAvx512(const HuffTerms& terms, double x,
                                                   const double* rowY, int rows, double* sum,
                                                   double* absSum, double* greatest)
{
    FoldHuffColumnAt<8>(terms, x, rowY, rows, sum, absSum, greatest);
}

}  // namespace

std::vector<int> ReillyCells(const CellGrid& grid, const AttractingUnits& units, double friction,
                             double minAttraction)
{
    std::optional<RasterSetup> setup = SetUpRaster(grid, units, friction, minAttraction);
    // Keys d^2 * weight must stay below 2^1000: the largest d^2 times the largest weight.
    if (setup && setup->MaxPositiveMass > 0 &&
        setup->Log2MaxDist2 +
                ReillyKeys(friction, setup->MaxPositiveMass, 0).Log2Weight(setup->MinPositiveMass) >=
            1000.0)
        setup.reset();
    if (!setup)
        return ReillyCellsReference(grid, units, friction, minAttraction);

    const ReillyKeys keys(friction, setup->MaxPositiveMass,
                          LiteralAttractionError(friction, setup->MaxAbsLog2Dist2, true));
    const double thresholdKey = keys.ThresholdKey(minAttraction);
    std::vector<double> unitX, unitY, weight;
    std::vector<int> unitNumber;
    for (int k = 1; k <= units.Count; ++k) {
        if (units.Mass[k - 1] > 0) {  // the others never have the greatest attraction
            unitX.push_back(units.X[k - 1]);
            unitY.push_back(units.Y[k - 1]);
            weight.push_back(keys.Weight(units.Mass[k - 1]));
            unitNumber.push_back(k);
        }
    }
    const KeyedUnits keyedUnits{unitX.data(), unitY.data(), weight.data(), unitNumber.data(),
                                nullptr, static_cast<int>(unitX.size())};
    const int rows = grid.Rows;
    return MapColumns<int>(grid, *setup, static_cast<double>(unitX.size()), [&](double x, int* cells) {
        const std::vector<double> rowX(rows, x);
        std::vector<double> smallest(rows), second(rows);
        std::vector<int> best(rows);
        FoldReillyKeys(keyedUnits, rowX.data(), setup->RowY.data(), 0, rows, smallest.data(),
                       second.data(), best.data());
        const std::vector<bool> onUnit = RowsOnUnits(*setup, units, x);
        for (int r = 0; r < rows; ++r) {
            const ReillyKeys::Decision decision =
                onUnit[r] ? ReillyKeys::Decision::Undecided
                          : keys.Decide(smallest[r], second[r], thresholdKey);
            if (decision == ReillyKeys::Decision::Keep)
                cells[r] = best[r];
            else if (decision == ReillyKeys::Decision::KeepNone)
                cells[r] = 0;
            else
                cells[r] = ReillyCellsReference(PointGrid(x, setup->RowY[r]), units, friction,
                                                minAttraction)[0];
        }
    });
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
    for (int k = 1; k <= n; ++k) {
        if (units.Mass[k - 1] != 0) {  // a mass of 0 adds exactly 0
            terms.X.push_back(units.X[k - 1]);
            terms.Y.push_back(units.Y[k - 1]);
            terms.Mass.push_back(units.Mass[k - 1]);
            terms.Log2Mass.push_back(static_cast<double>(log2l(std::fabs(units.Mass[k - 1]))));
        }
    }

    const int rows = grid.Rows;
    const auto decide = [&](double greatest, double sum, double absSum) -> std::optional<HuffClass> {
        // The literal greatest lies within termError of the fast one; the
        // greatest is 0 only when no mass is positive.
        if (greatest == 0 || greatest * (1 + termError) < minAttraction)
            return 0;
        if (!(greatest * (1 - termError) > minAttraction))
            return std::nullopt;
        // Both the literal and the fast sums are within gamma of the sum of
        // magnitudes from the exact sum of their terms, which differ by termError.
        const double sumError = (2 * gamma + termError) * (1 + termError) * absSum / (1 - gamma) + tinyTerms;
        if (sum + sumError < 0)
            return 4;  // a negative share
        if (!(sum - sumError > 0))
            return std::nullopt;
        // 8u covers the roundings of these bounds and of the literal share.
        const double lowest = greatest * (1 - termError) / (sum + sumError) * (1 - 8 * u);
        const double highest = greatest * (1 + termError) / (sum - sumError) * (1 + 8 * u);
        const HuffClass lowestClass = ClassOfShare(lowest);
        if (ClassOfShare(highest) != lowestClass)
            return std::nullopt;
        return lowestClass;
    };
    // A Huff term costs about 2 keys for the square law and 12 otherwise.
    const double cellCost = static_cast<double>(terms.X.size()) * (squareLaw ? 2 : 12);
    // The rows padded to whole vectors with copies of the last one.
    const int paddedRows = (rows + WidestSimd - 1) / WidestSimd * WidestSimd;
    std::vector<double> paddedRowY = setup->RowY;
    paddedRowY.resize(paddedRows, setup->RowY.back());
    const auto foldColumn = ForActiveLevel(FoldHuffColumnSse2, FoldHuffColumnAvx2, FoldHuffColumnAvx512);
    return MapColumns<HuffClass>(grid, *setup, cellCost, [&](double x, HuffClass* cells) {
        std::vector<double> sum(paddedRows, 0.0), absSum(paddedRows, 0.0), greatest(paddedRows, 0.0);
        foldColumn(terms, x, paddedRowY.data(), paddedRows, sum.data(), absSum.data(), greatest.data());
        const std::vector<bool> onUnit = RowsOnUnits(*setup, units, x);
        for (int r = 0; r < rows; ++r) {
            const std::optional<HuffClass> decided =
                onUnit[r] ? std::nullopt : decide(greatest[r], sum[r], absSum[r]);
            cells[r] = decided ? *decided
                               : HuffCellsReference(PointGrid(x, setup->RowY[r]), units, friction,
                                                    minAttraction)[0];
        }
    });
}
