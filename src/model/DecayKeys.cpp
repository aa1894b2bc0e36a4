#include "model/DecayKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

double ParetoAlpha(const Interaction& f)
{
    return static_cast<double>(expm1l(logl(2.0L) / f.Beta) / f.Span);
}

DecayErrors DecayTermErrors(const Interaction& f, double maxAbsLog2Dist2, double maxAbsLog2Mass)
{
    const double u = DoubleRoundoff, v = ExtendedRoundoff, beta = f.Beta;
    const double log2Span = std::fabs(std::log2(f.Span));
    // The largest d: a term counts while its exponent of 2 lies above -1000.
    const double log2MaxD = maxAbsLog2Dist2 / 2;
    // Log2 of d^2 within 3.1u + u |log2 d^2| absolutely, d^2 itself within
    // 4u (so 4u / ln 2 more); Exp2 within 6u relatively.
    const double log2D2Error = 3.1 * u + u * maxAbsLog2Dist2 + 4 * u / std::numbers::ln2;
    double fast, literal, sensitivity;
    if (f.Kind == DecayKind::Exponential) {
        // p = (d/s)^beta, counting only while p <= log2 m + 1000.
        const double p = std::min(std::exp2(beta * (log2MaxD + log2Span)), maxAbsLog2Mass + 1000);
        const double y1 = beta * (log2MaxD + log2Span);
        const double y1Error = beta / 2 * log2D2Error + 3 * u * (std::fabs(y1) + beta * log2Span);
        const double pError = 6 * u + std::numbers::ln2 * y1Error;  // relative
        const double y2Error = p * pError + 2 * u * (maxAbsLog2Mass + p);
        fast = 6 * u + std::numbers::ln2 * y2Error;
        // The literal: the exponent p within (beta + 4) v of it relative, 2^-p then within ln 2 p of
        // that and 4v; the distance's rounding moves p by beta (u + 3v) relative.
        sensitivity = beta * std::numbers::ln2 * p;
        literal = std::numbers::ln2 * p * (beta + 4) * v + 4 * v;
    } else {
        // z = log2(1 + alpha d) <= log2(1 + alpha dmax); alpha d from Exp2
        // of log2 alpha + (1/2) log2 d^2, the sum with 1 one more rounding.
        const double log2Alpha = std::fabs(std::log2(ParetoAlpha(f)));
        const double z = std::log2(1 + ParetoAlpha(f) * std::exp2(log2MaxD));
        const double sumError =
            6 * u + std::numbers::ln2 * (log2D2Error / 2 + 2 * u * (log2Alpha + log2MaxD)) + u;
        const double zError = 3.1 * u + u * z + sumError / std::numbers::ln2;
        const double y2Error = beta * zError + 2 * u * (maxAbsLog2Mass + beta * z);
        fast = 6 * u + std::numbers::ln2 * y2Error;
        // The literal: log1p and exp with their arguments' roundings, the
        // exponent beta ln(1 + alpha d) within 8v of it and 4v absolute.
        sensitivity = beta;
        literal = beta * z * std::numbers::ln2 * 8 * v + 12 * v;
    }
    literal +=
        sensitivity * (u + 3 * v) + v + u;  // the distance's rounding, the product, the rounding
    return {2 * 1.01 * fast, 2 * 1.01 * literal};
}

std::optional<DecayKeys> DecayKeys::Make(const Interaction& f, const KeyRange& range,
                                         double minAttraction, bool roundedToDouble)
{
    const double maxAbsLog2Dist2 = range.MaxAbsLog2Dist2;
    if (std::isnan(minAttraction) || !(range.MinMass > 0 && range.MinMass <= range.MaxMass) ||
        !std::isfinite(range.MaxMass) || !(maxAbsLog2Dist2 <= SquaredDistanceLog2Limit))
        return std::nullopt;
    DecayKeys keys;
    keys.kind = f.Kind;
    keys.maxMass = range.MaxMass;
    const double u = DoubleRoundoff;
    const double log2MaxMass = static_cast<double>(log2l(range.MaxMass));
    const double spread = static_cast<double>(log2l(static_cast<long double>(range.MaxMass) / range.MinMass));
    // Attractions of at least 2^-normal are normal numbers of the literal's
    // format, those below 2^-zero round to 0.
    const double normal = roundedToDouble ? 1000 : 16000;
    const double zero = roundedToDouble ? 1075 : 16446;
    // log2 of the attraction of key 0, and bounds on the fast keys' and
    // the literal attractions' errors in log2, for keys up to cap.
    double log2Top = log2MaxMass, cap, fast, literal;
    if (f.IsPower()) {
        const double halfFriction = f.Friction / 2;
        keys.beta = halfFriction;
        keys.log2Scale = range.Log2MinDist2;
        // The powers of the distances and the attractions within the
        // extended range, the attractions also within the doubles' when
        // rounded to them.
        if (!(std::isfinite(halfFriction) && halfFriction >= 0 && halfFriction * maxAbsLog2Dist2 <= 16000 &&
              range.MaxAbsLog2Mass - halfFriction * range.Log2MinDist2 < (roundedToDouble ? 1020 : 16000)))
            return std::nullopt;
        log2Top -= halfFriction * range.Log2MinDist2;
        cap = spread + 2 * halfFriction * maxAbsLog2Dist2;
        // Log2 of d^2 within 3.1u + u |log2 d^2|, d^2 within 4u (4u / ln 2 in
        // log2); the difference, the product and the sum with the weight
        // one rounding each.
        fast = halfFriction * (3.1 * u + u * maxAbsLog2Dist2 + 4 * u / std::numbers::ln2) + 3 * u * cap;
        literal = 1.01 * LiteralAttractionError(f.Friction, maxAbsLog2Dist2, true) / std::numbers::ln2;
    } else {
        if (!(std::isfinite(f.Span) && f.Span > 0) || !(std::isfinite(f.Beta) && f.Beta > 0))
            return std::nullopt;
        keys.beta = f.Beta;
        keys.log2Scale = f.Kind == DecayKind::Exponential ? std::log2(f.Span) : std::log2(ParetoAlpha(f));
        // d^2 within 4u and 1/s^2 within u + 2v, their product one more
        // rounding: inside the general exponent's 10u and more.
        if (f.Kind == DecayKind::Exponential && f.Beta == 2 && std::fabs(keys.log2Scale) <= 100)
            keys.squareScale = static_cast<double>(1.0L / (static_cast<long double>(f.Span) * f.Span));
        // Pareto's alpha d must stay below 2^1000, where Exp2's bound holds.
        if (f.Kind == DecayKind::Pareto && !(keys.log2Scale + maxAbsLog2Dist2 / 2 < 1000))
            return std::nullopt;
        // The terms' bounds at masses far enough apart that every key up to
        // the attractions of 2^-zero lies within their range.
        const double massRange =
            std::max({std::fabs(log2MaxMass), std::fabs(std::log2(range.MinMass)), spread}) + normal;
        cap = massRange + 1100;
        const DecayErrors errors = DecayTermErrors(f, maxAbsLog2Dist2, massRange);
        // A relative error r is within 1.01 r / ln 2 in log2.
        fast = 1.01 * errors.Fast / std::numbers::ln2;
        literal = 1.01 * errors.Literal / std::numbers::ln2;
    }
    // The weights, the keys' sums and the limits below round by u of keys
    // up to the cap and of log2Top.
    cap += std::fabs(log2Top) + spread + 16500;
    const double bound = fast + literal + 4 * u * (spread + cap);
    keys.gap = 2 * bound * (1 + 0x1p-20) + 4 * u * cap;
    if (!(keys.gap <= 0x1p-10))  // the keys would hardly ever decide
        return std::nullopt;
    keys.normalKey = log2Top + normal;
    double zeroKey = log2Top + zero;
    // In long double the literal forms f(d) before its product with the
    // mass: f is a normal number only while E <= 16382, whatever the mass,
    // and certainly 0 from E = 16500 (E at most the key); in doubles f
    // stays far inside the extended range wherever the product counts.
    if (!roundedToDouble && !f.IsPower()) {
        keys.normalKey = std::min(log2Top, 0.0) + normal;
        zeroKey = spread + 16500;
    }
    const double threshold =
        minAttraction > 0 ? log2Top - static_cast<double>(log2l(minAttraction)) : INFINITY;
    keys.keepKey = std::min(threshold, keys.normalKey);
    keys.dropKey = threshold <= keys.normalKey ? threshold : zeroKey;
    return keys;
}

double DecayKeys::Weight(double mass) const
{
    return static_cast<double>(log2l(static_cast<long double>(maxMass) / mass));
}

double DecayKeys::Key(double d2, double weight) const
{
    switch (kind) {
    case DecayKind::Power:
        return Key<DecayKind::Power>(d2, weight);
    case DecayKind::Exponential:
        return Key<DecayKind::Exponential>(d2, weight);
    default:
        return Key<DecayKind::Pareto>(d2, weight);
    }
}

double DecayKeys::MatteringLimit(double bestHighest) const
{
    const double beyondDrop = RivalLimit(RivalLimit(dropKey));
    // The best unit's attraction is then a normal double, whose bound holds.
    if (RivalLimit(bestHighest) <= normalKey)
        return std::min(RivalLimit(RivalLimit(bestHighest)), beyondDrop);
    return beyondDrop;
}

ReillyKeys::Decision DecayKeys::Decide(double smallest, double second) const
{
    if (smallest > RivalLimit(dropKey))  // also when no unit was left: +inf
        return ReillyKeys::Decision::KeepNone;
    if (second > RivalLimit(smallest) && RivalLimit(smallest) <= keepKey)
        return ReillyKeys::Decision::Keep;
    return ReillyKeys::Decision::Undecided;
}
