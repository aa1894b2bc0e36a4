#pragma once

/** The interaction functions f(d): the attraction of a unit at distance d is Mass x f(d). */
enum class DecayKind { Power, Exponential, Pareto };

/**
 * The chosen interaction function and its parameters.
 *   Power:       f(d) = d^-Friction, Reilly's law (util_vorla's Attraction);
 *   Exponential: f(d) = exp(-alpha d^Beta), alpha = ln 2 / Span^Beta;
 *   Pareto:      f(d) = (1 + alpha d)^-Beta, alpha = (2^(1/Beta) - 1) / Span.
 * The last two have f(0) = 1 and f(Span) = 1/2, and need Span > 0 and Beta > 0.
 */
struct Interaction {
    DecayKind Kind = DecayKind::Power;
    double Friction = 2.0;
    double Span = 1.0;
    double Beta = 1.0;

    bool IsPower() const { return Kind == DecayKind::Power; }
    /** Mass x f(distance) in extended precision; the power law raises the errors Attraction raises, the others none. */
    long double Attraction(double mass, double distance) const;
    /** f(distance) of the exponential or Pareto function, in [0, 1], for distance >= 0. */
    long double Decay(double distance) const;
};

/** Reilly's law d^-friction. */
inline Interaction PowerLaw(double friction)
{
    return Interaction{DecayKind::Power, friction, 1.0, 1.0};
}
