#pragma once

// The exponential and Pareto functions on the fast paths: their fast
// exponents -log2 f(d) from d^2 (Log2 and Exp2 on vectors), the bounds on
// the errors of their terms, and the order of attractions they give as
// keys in log2, which Reilly's areas and the attachment share, and which
// serve the power law too beyond the range of Reilly's keys.

#include "model/FastPaths.h"
#include "model/FastRasterParts.h"
#include "model/Interaction.h"

#include <cstdint>
#include <optional>

/** Pareto's alpha = (2^(1/beta) - 1) / s, as Interaction::Decay forms it. */
double ParetoAlpha(const Interaction& f);

/**
 * -log2 f(d) from d^2 >= 2^-900: (d/s)^beta = 2^(beta ((1/2) log2 d^2 -
 * log2 s)) for the exponential function, log2Scale = log2 s; beta log2(1 +
 * alpha d), alpha d = 2^(log2 alpha + (1/2) log2 d^2), for Pareto's,
 * log2Scale = log2 alpha; the powers of 2 kept within 2^+-1000.
 */
template <bool Exponential, typename Doubles, typename Integers>
[[gnu::always_inline]] inline Doubles DecayExponent(Doubles d2, double beta, double log2Scale)
{
    if constexpr (Exponential)
        return ClampedExp2<Doubles, Integers>(beta * (0.5 * Log2<Doubles, Integers>(d2) - log2Scale));
    else
        return beta * Log2<Doubles, Integers>(
                          1.0 + ClampedExp2<Doubles, Integers>(log2Scale + 0.5 * Log2<Doubles, Integers>(d2)));
}

/**
 * Bounds on the relative errors of the fast decay terms (2^(log2 m -
 * DecayExponent)) and of the literal ones (Interaction::Decay of Dist
 * rounded to a double, times the mass, rounded to a double) against the
 * exact term, for terms of at least 2^-1000 (the others err by 2^-1000 at
 * most, absolutely), d^2 with |log2 d^2| <= maxAbsLog2Dist2 and masses with
 * |log2 m| <= maxAbsLog2Mass. Doubled for safety.
 */
struct DecayErrors {
    double Fast, Literal;
};
DecayErrors DecayTermErrors(const Interaction& f, double maxAbsLog2Dist2, double maxAbsLog2Mass);

/** The vector of 64-bit integers beside a vector of doubles, or beside one double. */
template <typename Doubles>
struct IntegersFor {
    using Type = typename SimdVectors<sizeof(Doubles) / sizeof(double)>::Integer;
};
template <>
struct IntegersFor<double> {
    using Type = std::uint64_t;
};

/** What DecayKeys need to know of a study's range. */
struct KeyRange {
    double MaxMass, MinMass;  // over the positive masses: 0 < MinMass <= MaxMass
    double MaxAbsLog2Mass;    // over the nonzero masses (the power law's checks)
    double MaxAbsLog2Dist2;   // over the nonzero squared distances
    double Log2MinDist2;      // at most log2 of the smallest one (the power law's)
};

/**
 * Reilly's order in log2, for positive masses: Mass x f(d) is greatest
 * where the key E(d^2) + log2(maxMass / Mass) is smallest, E(0) = 0. Under
 * an exponential or Pareto function E is DecayExponent, -log2 f; under the
 * power law of friction b, E = (b/2) (log2 d^2 - log2 of the smallest
 * nonzero d^2), which leaves the cells on a unit (f = 1e16 there) to the
 * caller. Keys are compared with an absolute gap that covers the fast keys'
 * errors and the literal attractions' (their long double values, before
 * any rounding to a double). A literal attraction proven below half the
 * smallest subnormal of its format (2^-1075 rounded to a double, 2^-16446
 * kept in long double) is 0, and one proven at most the threshold (from
 * 2^-1000, or 2^-16000, up) changes no decision, so keys beyond those
 * limits only count as "no unit". Under the power law the keys serve only
 * where no literal attraction at a nonzero distance can raise an error:
 * the powers and the attractions within the extended range, and within the
 * doubles' when rounded to them.
 */
class DecayKeys {
public:
    /**
     * The order for the study's range, the threshold minAttraction (not
     * NaN), and literal attractions rounded to doubles or kept in long
     * double; null where its bounds do not hold.
     */
    static std::optional<DecayKeys> Make(const Interaction& f, const KeyRange& range,
                                         double minAttraction, bool roundedToDouble);

    DecayKind Kind() const { return kind; }
    /** log2(maxMass / mass), at least 0. */
    double Weight(double mass) const;

    /** The key at squared distance d2 of a unit of that weight, for vectors or single doubles. */
    template <DecayKind Law, typename Doubles, typename Weight>
    [[gnu::always_inline]] Doubles Key(Doubles d2, Weight weight) const
    {
        using Integers = typename IntegersFor<Doubles>::Type;
        Doubles exponent;
        if constexpr (Law == DecayKind::Power)
            exponent = beta * (Log2<Doubles, Integers>(d2) - log2Scale);
        else if (Law == DecayKind::Exponential && squareScale > 0)
            exponent = d2 * squareScale;
        else
            exponent = DecayExponent<Law == DecayKind::Exponential, Doubles, Integers>(d2, beta, log2Scale);
        return (d2 > 0.0 ? exponent : Doubles{}) + weight;
    }
    /** The same, for one distance. */
    double Key(double d2, double weight) const;

    /** Keys above this one belong to literal attractions strictly weaker than that of this key's unit. */
    double RivalLimit(double key) const { return key + gap; }
    /** The gap of RivalLimit, for vectors of keys. */
    double Gap() const { return gap; }
    /** Keys above this one are attractions at most the threshold, or 0. */
    double DropLimit() const { return RivalLimit(dropKey); }
    /**
     * Where some unit's keys over a set of points are at most bestHighest,
     * a unit whose keys there all lie above this limit is strictly weaker
     * at each of them than that unit, or its attraction is at most the
     * threshold or 0: it changes no decision.
     */
    double MatteringLimit(double bestHighest) const;
    /** What the smallest and second smallest key at a point decide. */
    ReillyKeys::Decision Decide(double smallest, double second) const;

private:
    DecayKind kind = DecayKind::Exponential;
    // beta and log2 s, or log2 alpha; under the power law b/2 and log2 of
    // the smallest nonzero d^2.
    double beta = 1, log2Scale = 0;
    // Beta 2, exponential: (d/s)^2 is d^2 times 1/s^2, within the bounds of
    // the general exponent; 0 otherwise.
    double squareScale = 0;
    double maxMass = 1;
    double gap = 0;  // twice the bound on a key's distance to its literal attraction's, and more
    // Keys up to normalKey are attractions of at least 2^-1000; up to
    // keepKey, also above the threshold; beyond dropKey, at most the
    // threshold, or 0.
    double normalKey = 0, keepKey = 0, dropKey = 0;
};
