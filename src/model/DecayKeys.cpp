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

std::optional<DecayKeys> DecayKeys::Make(const Interaction& f, double maxMass, double minMass,
                                         double maxAbsLog2Dist2, double minAttraction,
                                         bool roundedToDouble)
{
    if (f.IsPower() || std::isnan(minAttraction) || !(std::isfinite(f.Span) && f.Span > 0) ||
        !(std::isfinite(f.Beta) && f.Beta > 0) || !(minMass > 0 && minMass <= maxMass) ||
        !std::isfinite(maxMass) || !(maxAbsLog2Dist2 <= SquaredDistanceLog2Limit))
        return std::nullopt;
    DecayKeys keys;
    keys.exponential = f.Kind == DecayKind::Exponential;
    keys.beta = f.Beta;
    keys.log2Scale = keys.exponential ? std::log2(f.Span) : std::log2(ParetoAlpha(f));
    // Pareto's alpha d must stay below 2^1000, where Exp2's bound holds.
    if (!keys.exponential && !(keys.log2Scale + maxAbsLog2Dist2 / 2 < 1000))
        return std::nullopt;
    keys.maxMass = maxMass;
    keys.log2MaxMass = static_cast<double>(log2l(maxMass));
    const double spread = static_cast<double>(log2l(static_cast<long double>(maxMass) / minMass));
    // Attractions of at least 2^-normal are normal numbers of the literal's
    // format, those below 2^-zero round to 0.
    const double normal = roundedToDouble ? 1000 : 16000;
    const double zero = roundedToDouble ? 1075 : 16446;
    // The terms' bounds at masses far enough apart that every key up to the
    // attractions of 2^-zero lies within their range, exponents up to cap.
    const double massRange =
        std::max({std::fabs(keys.log2MaxMass), std::fabs(std::log2(minMass)), spread}) + normal;
    const double cap = massRange + 1100;
    const DecayErrors errors = DecayTermErrors(f, maxAbsLog2Dist2, massRange);
    // A relative error r is within 1.01 r / ln 2 in log2; the weights, the
    // keys' sums and the limits below round by u of keys below the cap.
    const double u = DoubleRoundoff;
    const double bound =
        1.01 * (errors.Fast + errors.Literal) / std::numbers::ln2 + 4 * u * (spread + cap);
    keys.gap = 2 * bound * (1 + 0x1p-20) + 4 * u * cap;
    if (!(keys.gap <= 0x1p-10))  // the keys would hardly ever decide
        return std::nullopt;
    keys.normalKey = keys.log2MaxMass + normal;
    const double threshold =
        minAttraction > 0
            ? static_cast<double>(log2l(static_cast<long double>(maxMass) / minAttraction))
            : INFINITY;
    keys.keepKey = std::min(threshold, keys.normalKey);
    keys.dropKey = threshold <= keys.normalKey ? threshold : keys.log2MaxMass + zero;
    return keys;
}

double DecayKeys::Weight(double mass) const
{
    return static_cast<double>(log2l(static_cast<long double>(maxMass) / mass));
}

double DecayKeys::Key(double d2, double weight) const
{
    return exponential ? Key<true>(d2, weight) : Key<false>(d2, weight);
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
