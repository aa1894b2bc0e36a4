#include "model/Interaction.h"

#include "model/util_vorla.h"

#include <cmath>

long double Interaction::Decay(double distance) const
{
    const long double ratio = static_cast<long double>(distance) / Span;
    if (Kind == DecayKind::Exponential)
        return exp2l(-powl(ratio, Beta));  // alpha d^beta = ln 2 (d / s)^beta
    // alpha d = (2^(1/beta) - 1) d / s; log1p keeps the small terms exact
    return expl(-Beta * log1pl(expm1l(logl(2.0L) / Beta) * ratio));
}

long double Interaction::Attraction(double mass, double distance) const
{
    if (IsPower())
        return ::Attraction(mass, Friction, distance);
    return mass * Decay(distance);
}
