#pragma once

// (d^2)^-lambda for the fast potential's terms from two small tables and a
// short polynomial, with no logarithm, exponential or division: with
// d^2 = 2^k z, z in [1, 2), and z0 the middle of the 1/128 of [1, 2) that
// holds z,
//   (d^2)^-lambda = 2^(-lambda k) z0^-lambda (1 + t)^-lambda,  t = (z - z0) / z0,
// |t| <= 2^-8, and (1 + t)^-lambda by its binomial series to t^5, whose
// remainder is at most (lambda)_6 / 6! 2^-48 / (1 - 2^-7) <= 1.1e-11 for
// lambda <= 8 (the largest friction of the fast paths, 16).

#include "model/FastPaths.h"
#include "model/FastRasterParts.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

class PowerTable {
public:
    /**
     * The table for (d^2)^-lambda at squared distances within
     * [2^low, 2^(high + 1)), when every such power, times masses within
     * 2^+-maxLog2Mass, stays within 2^+-1000 (else none).
     */
    static std::optional<PowerTable> For(double lambda, int low, int high, double maxLog2Mass)
    {
        if (!(lambda * std::max(std::abs(low), std::abs(high) + 1) + maxLog2Mass <= 1000))
            return std::nullopt;
        return PowerTable(lambda, low, high);
    }

    /**
     * A bound on the relative error of mass * Power(d2): the remainder, the
     * roundings of the three table values (pow in extended precision, then
     * a double), of t (two), of Horner's scheme (at most 12u with |t| <=
     * 2^-8) and of the three products; doubled for safety.
     */
    static constexpr double Error = 2 * (1.1e-11 + 20 * DoubleRoundoff);

    /**
     * (d2)^-lambda for d2 within the range (held to it, so that a d2 of 0
     * reads the tables safely), Width lanes at a time. Always inlined into
     * the version of each level.
     */
    template <typename Doubles, typename Integers>
    [[gnu::always_inline]] inline Doubles Power(Doubles d2) const
    {
        constexpr int Width = sizeof(Doubles) / sizeof(double);
        constexpr std::uint64_t Mantissa = (std::uint64_t{1} << 52) - 1;
        constexpr std::uint64_t Top = Mantissa & ~((std::uint64_t{1} << 45) - 1);
        constexpr std::uint64_t One = std::bit_cast<std::uint64_t>(1.0);
        constexpr std::uint64_t HalfStep = std::uint64_t{1} << 44;  // 2^-8: the middle of a 1/128
        d2 = d2 < lowest ? lowest : d2;
        d2 = d2 > highest ? highest : d2;
        const Integers bits = __builtin_bit_cast(Integers, d2);
        const Integers exponentIndex = (bits >> 52) - bias;
        const Integers mantissaIndex = (bits & Top) >> 45;
        const Doubles z = __builtin_bit_cast(Doubles, (bits & Mantissa) | One);
        const Doubles z0 = __builtin_bit_cast(Doubles, (bits & Top) | One | HalfStep);
        double exponentPower[Width], middlePower[Width], inverse[Width];
        for (int lane = 0; lane < Width; ++lane) {
            exponentPower[lane] = exponent[exponentIndex[lane]];
            middlePower[lane] = middle[2 * mantissaIndex[lane]];
            inverse[lane] = middle[2 * mantissaIndex[lane] + 1];
        }
        Doubles e, m, r;
        Load(exponentPower, e);
        Load(middlePower, m);
        Load(inverse, r);
        const Doubles t = (z - z0) * r;  // z - z0 is exact
        Doubles series = Doubles{} + coefficient[5];
        for (int n = 4; n >= 0; --n)
            series = series * t + coefficient[n];
        return e * (m * series);
    }

private:
    PowerTable(double lambda, int low, int high)
        : lowest(std::ldexp(1.0, low)),
          highest(std::nextafter(std::ldexp(1.0, high + 1), 0.0)),
          bias(static_cast<std::uint64_t>(low + 1023))
    {
        for (int k = low; k <= high; ++k)
            exponent.push_back(static_cast<double>(exp2l(-lambda * static_cast<long double>(k))));
        for (int j = 0; j < 128; ++j) {
            const long double z0 = 1 + (j + 0.5L) / 128;
            middle[2 * j] = static_cast<double>(powl(z0, -lambda));
            middle[2 * j + 1] = static_cast<double>(1 / z0);
        }
        // binom(-lambda, n) = (-1)^n (lambda)_n / n!
        long double c = 1;
        for (int n = 0; n <= 5; ++n) {
            coefficient[n] = static_cast<double>(c);
            c *= -(lambda + n) / (n + 1);
        }
    }

    double lowest, highest;
    std::uint64_t bias;
    std::vector<double> exponent;     // 2^(-lambda k), k from low
    std::array<double, 256> middle;   // z0^-lambda and 1 / z0 of each 1/128
    std::array<double, 6> coefficient;
};

/**
 * (d^2)^-lambda for Huff's tiles from one table, read once a lane, and a
 * cubic: the pair (2^(-lambda k) z0^-lambda, 1 / z0) for each exponent k
 * and each 1/128 of [1, 2), indexed by the top bits of d^2 = 2^k z, and
 * (1 + t)^-lambda to t^3, t = (z - z0) / z0, |t| <= 2^-8. Coarser than
 * PowerTable, which the potential keeps for its low bits, and as much as
 * Huff's bounds need.
 */
class JoinedPowerTable {
public:
    /**
     * The table for (d^2)^-lambda at squared distances within
     * [2^low, 2^(high + 1)), when every such power, times masses within
     * 2^+-maxLog2Mass, stays within 2^+-1000, and the range spans at most
     * 512 exponents, 1 MB (else none).
     */
    static std::optional<JoinedPowerTable> For(double lambda, int low, int high, double maxLog2Mass)
    {
        if (!(lambda * std::max(std::abs(low), std::abs(high) + 1) + maxLog2Mass <= 1000 && high - low < 512))
            return std::nullopt;
        return JoinedPowerTable(lambda, low, high);
    }

    /**
     * A bound on the relative error of mass * Power(d2): the remainder,
     * sum over n >= 4 of (lambda)_n / n! |t|^n, at most (lambda)_4 / 4!
     * 2^-32 / (1 - (lambda + 4) / 5 2^-8), the terms' ratio falling; the
     * roundings of the pair (a product in extended precision, then a
     * double; a quotient), of t (whose error moves the power by lambda
     * |t| / (1 - |t|) times as much, below lambda u), of Horner's scheme
     * (4u, the inner terms at most 2^-7 of the sum) and of the two
     * products; doubled for safety.
     */
    double Error() const { return error; }

    /**
     * (d2)^-lambda for d2 within the range (held to it, so that a d2 of 0
     * reads the table safely), Width lanes at a time. Always inlined into
     * the version of each level.
     */
    template <typename Doubles, typename Integers>
    [[gnu::always_inline]] inline Doubles Power(Doubles d2) const
    {
        constexpr int Width = sizeof(Doubles) / sizeof(double);
        constexpr std::uint64_t Low = (std::uint64_t{1} << 45) - 1;  // below the 1/128
        constexpr std::uint64_t One = std::bit_cast<std::uint64_t>(1.0);
        d2 = d2 < Lanes<Doubles>(lowestLanes) ? Lanes<Doubles>(lowestLanes) : d2;
        d2 = d2 > Lanes<Doubles>(highestLanes) ? Lanes<Doubles>(highestLanes) : d2;
        const Integers bits = __builtin_bit_cast(Integers, d2);
        // The exponent and the top 7 bits of the significand.
        const Integers index = (bits >> 45) - Lanes<Integers>(biasLanes);
        double power[Width], inverse[Width];
        for (int lane = 0; lane < Width; ++lane) {  // each pair in one load
            SimdVectors<2>::Double pair;
            Load(pairs.data() + 2 * index[lane], pair);
            power[lane] = pair[0];
            inverse[lane] = pair[1];
        }
        Doubles p, r;
        Load(power, p);
        Load(inverse, r);
        // z - z0, exact: both lie in [1, 1 + 2^-7) once the top bits are cleared.
        const Doubles offset = __builtin_bit_cast(Doubles, (bits & Low) | One) - (1 + 0x1p-8);
        const Doubles t = offset * r;
        return p * (1 + t * (Lanes<Doubles>(coefficientLanes[1]) +
                             t * (Lanes<Doubles>(coefficientLanes[2]) + t * Lanes<Doubles>(coefficientLanes[3]))));
    }

    /**
     * At least (d2)^-lambda from the pair alone: z lies at most 2^-8 below
     * z0, where (1 + t)^-lambda <= (1 - 2^-8)^-lambda, which step holds
     * rounded up, with the pair's rounding. Beyond the range, the power at
     * its top, or below it infinity.
     */
    double Above(double d2) const
    {
        if (!(d2 >= lowest))
            return INFINITY;
        return pairs[2 * ((std::bit_cast<std::uint64_t>(std::min(d2, highest)) >> 45) - bias)] * step;
    }

    /**
     * At most (d2)^-lambda from the pair alone: z lies at most 2^-8 above
     * z0, where (1 + t)^-lambda >= (1 + 2^-8)^-lambda, which stepDown holds
     * rounded down, with the pair's rounding. Beyond the range, 0, or below
     * it the power at its bottom.
     */
    double Below(double d2) const
    {
        if (!(d2 <= highest))
            return 0;
        return pairs[2 * ((std::bit_cast<std::uint64_t>(std::max(d2, lowest)) >> 45) - bias)] * stepDown;
    }

private:
    JoinedPowerTable(double lambda, int low, int high)
        : lowest(std::ldexp(1.0, low)),
          highest(std::nextafter(std::ldexp(1.0, high + 1), 0.0)),
          bias(static_cast<std::uint64_t>(low + 1023) << 7)
    {
        const long double l = lambda;
        std::array<long double, 128> middle;
        for (int j = 0; j < 128; ++j)
            middle[j] = powl(1 + (j + 0.5L) / 128, -l);
        for (int k = low; k <= high; ++k) {
            const long double exponent = exp2l(-l * k);
            for (int j = 0; j < 128; ++j) {
                pairs.push_back(static_cast<double>(exponent * middle[j]));
                pairs.push_back(static_cast<double>(1 / (1 + (j + 0.5L) / 128)));
            }
        }
        // binom(-lambda, n) = (-1)^n (lambda)_n / n!
        long double c = 1;
        for (int n = 0; n <= 3; ++n) {
            coefficientLanes[n].fill(static_cast<double>(c));
            c *= -(l + n) / (n + 1);
        }
        lowestLanes.fill(lowest);
        highestLanes.fill(highest);
        biasLanes.fill(bias);
        const double remainder = static_cast<double>(std::fabs(c) * 0x1p-32L / (1 - (l + 4) / 5 * 0x1p-8L));
        error = 2 * (remainder + (10 + lambda) * DoubleRoundoff);
        step = static_cast<double>(powl(1 - 0x1p-8L, -l)) * (1 + 4 * DoubleRoundoff);
        stepDown = static_cast<double>(powl(1 + 0x1p-8L, -l)) * (1 - 4 * DoubleRoundoff);
    }

    double lowest, highest;
    std::uint64_t bias;
    std::vector<double> pairs;  // 2^(-lambda k) z0^-lambda and 1 / z0, k from low, then z0

    /**
     * A constant read as a vector from its copies: one load, which the
     * arithmetic takes as its operand, where a broadcast from one double
     * costs a shuffle more at SSE2 on every use. Always inlined, so that
     * the vector never crosses a call between code of different levels.
     */
    template <typename Vector, typename Copies>
    [[gnu::always_inline]] static inline Vector Lanes(const Copies& copies)
    {
        Vector vector;
        std::memcpy(&vector, copies.data(), sizeof vector);
        return vector;
    }

    // Each constant of Power in WidestSimd copies.
    alignas(64) std::array<std::array<double, WidestSimd>, 4> coefficientLanes;
    alignas(64) std::array<double, WidestSimd> lowestLanes, highestLanes;
    alignas(64) std::array<std::uint64_t, WidestSimd> biasLanes;
    double error, step, stepDown;
};
