#pragma once

// Local expansions of groups of units under the exponential and Pareto
// functions: the field of a node of a UnitTree (its moments from
// FarField.h) about the centre of a box of points, a polynomial of degree
// ExpansionOrder in the point's offset, with a proven bound on its
// remainder.
//
// With f(d) = phi(d^2), W = t - c the tile's centre from the node's, s =
// v - delta (v the point's offset from t, delta the unit's from c, |s| <=
// rho = h + B), |W + s|^2 = |W|^2 + eps, eps = conj(W) s + W conj(s) + |s|^2,
// so that f(|W + s|) = sum_k phi^(k)(|W|^2) / k! eps^k. Its terms of total
// degree at most P in (s, conj s) are the Taylor polynomial of degree P of
// gamma(tau) = f(|W + tau s|) at tau = 1, whose remainder is at most
//   sup_(|tau| = R) |phi(z(tau))| R^-(P+1) / (1 - 1/R),  R > 1,
// by Cauchy's estimates, z(tau) = (W + tau s).(W + tau s) (no conjugate) and
// phi analytic on the disc. With D = |W|: Re z >= (D - R rho)^2 while R rho
// <= D / 2, else D^2 / 2 - (R rho)^2; |Im z| <= 2 R rho (D + R rho);
// |z| <= (D + R rho)^2. The exponential phi(z) = 2^-(z^(beta/2) / s^beta)
// is entire at beta 2 (|phi| <= 2^-(Re z / s^2)); otherwise it and
// Pareto's (1 + alpha z^(1/2))^-beta need Re z > 0, where |arg z| <= A =
// atan(|Im z| / Re z) bounds Re z^(beta/2) >= (Re z)^(beta/2) cos(beta A / 2)
// while beta A <= pi, and |1 + alpha sqrt z| >= 1 + alpha sqrt(Re z).
// phi^(k) / k! comes from the series of (1 + e)^(beta/2) or (1 + e)^(1/2),
// e = eps / |W|^2, by the recurrences of exp and of powers of series; the
// multinomial expansion of eps^k, the binomial one of s = v - delta and
// the moments then give the local expansion, in the form of FarField.h's.

#include "model/FarField.h"
#include "model/Interaction.h"

#include <vector>

/** The expansions of one exponential or Pareto function. */
class DecayExpansion {
public:
    explicit DecayExpansion(const Interaction& f);

    /** log2 of a bound on the remainder of f(|W + s|)'s expansion over |s| <= rho, |W| = d. */
    double Log2Remainder(double d, double rho) const;

    /**
     * phi^(k)(d^2) / k! E^k over phi(d^2), E = rho (2d + rho), and the sum of
     * the magnitudes of every product the expansion forms (in units of
     * phi(d^2)); d > 0 unless the function is a Gaussian.
     */
    struct Series {
        double Term[ExpansionOrder + 1];
        double Magnitude;
    };
    Series SeriesAt(double d, double rho) const;

    /**
     * A bound on the expansion's relative error, beyond the remainder, as
     * a fraction of Magnitude: the roundings of the moments, coefficients,
     * translation and evaluation, of the offsets (u of the centres' and
     * 2u of the points', moving each distance by at most 2u (d + h)), and
     * phi(d^2)'s own fastError.
     */
    double RoundingError(double d, double rho, double h, double fastError) const;

    /** A node's expansion waiting to be translated: its term phi(d^2) at the centre, rho and its series. */
    struct Translation {
        int Node;
        double Value, Rho;
        Series Coefficients;
    };

    /**
     * Adds the listed nodes' local expansions about (tx, ty), in v / h, to
     * (re, im) (ExpansionTermCount each, as EvaluateExpansion reads them),
     * a vector of nodes at a time at the active level.
     */
    static void Translate(const Expansions& e, const std::vector<Translation>& list, double tx,
                          double ty, double h, double* re, double* im);

private:
    DecayKind kind;
    bool gaussian;
    double beta, span, log2Span, alpha;
    // binomial(beta / 2, j) for the exponential, binomial(1 / 2, j) for Pareto's.
    double binomial[ExpansionOrder + 1];
};
