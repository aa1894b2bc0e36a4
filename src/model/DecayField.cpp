#include "model/DecayField.h"

#include "model/DecayKeys.h"
#include "model/FastPaths.h"
#include "model/FastRasterParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int Order = ExpansionOrder;

constexpr std::array<double, 2 * Order + 1> Factorials = [] {
    std::array<double, 2 * Order + 1> factorial{};
    factorial[0] = 1;
    for (int n = 1; n <= 2 * Order; ++n)
        factorial[n] = factorial[n - 1] * n;
    return factorial;
}();

/** a! b! (a + b - r)! / ((a - r)! (b - r)! r!): eps^(a+b-r)'s multinomial for s^a conj(s)^b, times a! b!. */
struct Multinomials {
    double Of[Order + 1][Order + 1][Order + 1]{};
    constexpr Multinomials()
    {
        for (int a = 0; a <= Order; ++a)
            for (int b = 0; a + b <= Order; ++b)
                for (int r = 0; r <= std::min(a, b); ++r)
                    Of[a][b][r] = Factorials[a] * Factorials[b] * Factorials[a + b - r] /
                                  (Factorials[a - r] * Factorials[b - r] * Factorials[r]);
    }
};
constexpr Multinomials Multinomial;

}  // namespace

DecayExpansion::DecayExpansion(const Interaction& f)
    : kind(f.Kind),
      gaussian(f.Kind == DecayKind::Exponential && f.Beta == 2),
      beta(f.Beta),
      span(f.Span),
      log2Span(std::log2(f.Span)),
      alpha(f.Kind == DecayKind::Pareto ? ParetoAlpha(f) : 0)
{
    const double power = kind == DecayKind::Exponential ? beta / 2 : 0.5;
    binomial[0] = 1;
    for (int j = 1; j <= Order; ++j)
        binomial[j] = binomial[j - 1] * (power - j + 1) / j;
}

double DecayExpansion::Log2Remainder(double d, double rho) const
{
    double best = INFINITY, magnitude = 0;
    // -log2(1 - 1/R) <= (1/R) / ((1 - 1/R) ln 2), from -ln(1 - x) <= x / (1 - x).
    const auto log2Tail = [](double log2Radius, double radius) {
        return -(Order + 1) * log2Radius + std::numbers::log2e / (radius - 1);
    };
    const double log2Ratio = std::log2(d / rho);
    const auto consider = [&](double radius, double log2Radius) {
        if (!(radius > 1.001) || !std::isfinite(radius))
            return;
        const double reach = radius * rho;
        const double realPart = reach <= d / 2 ? (d - reach) * (d - reach) : d * d / 2 - reach * reach;
        double log2Phi, parts;  // and the magnitude of its parts, which bounds their roundings
        if (gaussian) {
            log2Phi = -realPart / (span * span);
            parts = (d * d + 2 * reach * reach) / (span * span);
        } else if (!(realPart > 0)) {
            return;  // the disc would meet phi's branch cut
        } else if (kind == DecayKind::Exponential) {
            const double angle = std::atan(2 * reach * (d + reach) / realPart);
            log2Phi = beta * angle <= std::numbers::pi
                          ? -std::exp2(beta * (0.5 * std::log2(realPart) - log2Span)) *
                                std::cos(beta * angle / 2)
                          : std::exp2(beta * (std::log2(d + reach) - log2Span));
            parts = std::exp2(beta * (std::log2(d + reach) - log2Span));
        } else {
            log2Phi = -beta * std::log2(1 + alpha * std::sqrt(realPart));
            parts = std::fabs(log2Phi);
        }
        const double bound = log2Phi + log2Tail(log2Radius, radius);
        if (bound < best)
            best = bound, magnitude = parts + std::fabs(bound);
    };
    // Up to below D / (sqrt(2) rho), where Re z stays positive.
    constexpr double Fractions[] = {0.3, 0.45, 0.6, 0.7};
    static const double log2Fractions[] = {std::log2(0.3), std::log2(0.45), std::log2(0.6), std::log2(0.7)};
    for (int k = 0; k < 4; ++k)
        consider(Fractions[k] * d / rho, log2Fractions[k] + log2Ratio);
    if (gaussian) {
        constexpr double Radii[] = {2, 3, 4, 6, 8, 12, 16};
        static const double log2Radii[] = {1, std::log2(3.0), 2, std::log2(6.0), 3, std::log2(12.0), 4};
        for (int k = 0; k < 7; ++k)
            consider(Radii[k], log2Radii[k]);
    }
    // Pareto's |phi| and the exponential's at beta <= 1 are at most 1
    // wherever z avoids (-inf, 0]: z is real and positive where Im z = 0,
    // tau real or s.(W + x s) = 0 (tau = x + iy), until |tau| = D / |s|.
    if (!gaussian && (kind == DecayKind::Pareto || beta <= 1)) {
        constexpr double Near[] = {0.8, 0.9, 0.95};
        static const double log2Near[] = {std::log2(0.8), std::log2(0.9), std::log2(0.95)};
        for (int k = 0; k < 3; ++k) {
            const double radius = Near[k] * d / rho;
            if (radius > 1.001) {
                const double bound = log2Tail(log2Near[k] + log2Ratio, radius);
                if (bound < best)
                    best = bound, magnitude = std::fabs(bound);
            }
        }
    }
    // The roundings of the bound's own terms, each a few u of their magnitudes.
    return best + 0x1p-30 * (magnitude + Order + 1);
}

DecayExpansion::Series DecayExpansion::SeriesAt(double d, double rho) const
{
    Series series{};
    double magnitude[Order + 1];
    series.Term[0] = magnitude[0] = 1;
    const double e = rho * (2 * d + rho);
    if (gaussian) {
        // phi(z) = exp(-a z), a = ln 2 / s^2: (-a E)^k / k!.
        const double x = std::numbers::ln2 * (e / span) / span;
        for (int k = 1; k <= Order; ++k) {
            magnitude[k] = magnitude[k - 1] * x / k;
            series.Term[k] = -series.Term[k - 1] * x / k;
        }
    } else {
        // The series in e-hat = eps / E of the inner function, (1 + e)^power
        // less 1 times its factor, then exp of it or its power -beta.
        const double t = e / (d * d);
        const double factor = kind == DecayKind::Exponential
                                  ? -std::numbers::ln2 * std::exp2(beta * (std::log2(d) - log2Span))
                                  : alpha * d / (1 + alpha * d);
        double inner[Order + 1]{}, tPower = 1;
        for (int j = 1; j <= Order; ++j) {
            tPower *= t;
            inner[j] = factor * binomial[j] * tPower;
        }
        for (int k = 1; k <= Order; ++k) {
            double sum = 0, bound = 0;
            for (int j = 1; j <= k; ++j) {
                const double weight =
                    kind == DecayKind::Exponential ? j : (1 - beta) * j - k;  // exp, or (1 + H)^-beta
                sum += weight * inner[j] * series.Term[k - j];
                bound += std::fabs(weight * inner[j]) * magnitude[k - j];
            }
            series.Term[k] = sum / k;
            magnitude[k] = bound / k;
        }
    }
    // The products of eps^k's expansion sum to |term k| (2 |omega| + kappa)^k = |term k|.
    series.Magnitude = 0;
    for (int k = 0; k <= Order; ++k)
        series.Magnitude += magnitude[k];
    return series;
}

double DecayExpansion::RoundingError(double d, double rho, double h, double fastError) const
{
    const double u = DoubleRoundoff;
    // The coefficients' factors from pow and exp2 within (beta + 30) u, each
    // term of the recurrences adding them once.
    const double coefficients = (Order + 1) * (std::fabs(beta) + 30) * u;
    // |(log f)'| over the distances, times their shift.
    double slope;
    if (kind == DecayKind::Pareto) {
        slope = beta * alpha;
    } else {
        const double near = beta >= 1 ? d + rho : d - rho;
        if (!(near > 0))
            return INFINITY;
        slope = std::numbers::ln2 * beta * std::exp2((beta - 1) * std::log2(near) - beta * log2Span);
    }
    const double shift = 1.01 * slope * 2 * u * (d + h);
    return (ExpansionRounding + 1.01 * fastError + coefficients + shift) * (1 + 0x1p-20);
}

namespace {

/**
 * Adds the local expansions of Width translations, one a lane (value 0 for
 * a lane left out), about (tx, ty) in v / h, to the terms (accR, accI:
 * ExpansionTermCount vectors each, the lanes summed later). Always inlined
 * into the version of each level.
 */
template <int Width>
[[gnu::always_inline]] inline void TranslateLanes(const Expansions& e,
                                                  const DecayExpansion::Translation* batch,
                                                  int count, double tx, double ty, double h,
                                                  typename SimdVectors<Width>::Double* accR,
                                                  typename SimdVectors<Width>::Double* accI)
{
    using Doubles = typename SimdVectors<Width>::Double;
    constexpr int TermCount = ExpansionTermCount;
    // Per lane: omega = |W| / (2D + rho), kappa = rho / (2D + rho) (eps / E =
    // conj(omega) sigma + omega conj(sigma) + kappa |sigma|^2 with omega's
    // direction c = conj(W) / D taken out), h / rho, -B / rho, the series
    // and the moments.
    double omegaLane[Width], kappaLane[Width], crLane[Width], ciLane[Width], etaLane[Width],
        ratioLane[Width], valueLane[Width], termLane[Order + 1][Width], momentLane[2][TermCount][Width];
    for (int lane = 0; lane < Width; ++lane) {
        const DecayExpansion::Translation& t = batch[std::min(lane, count - 1)];
        const int node = t.Node;
        const double wx = tx - e.X[node], wy = ty - e.Y[node];
        const double d = std::sqrt(wx * wx + wy * wy);
        const double scale = 1 / (2 * d + t.Rho);
        omegaLane[lane] = d * scale;
        kappaLane[lane] = t.Rho * scale;
        crLane[lane] = d > 0 ? wx / d : 1;
        ciLane[lane] = d > 0 ? -wy / d : 0;
        etaLane[lane] = h / t.Rho;
        ratioLane[lane] = -e.Radius[node] / t.Rho;
        valueLane[lane] = lane < count ? t.Value : 0;
        for (int k = 0; k <= Order; ++k)
            termLane[k][lane] = t.Coefficients.Term[k];
        const std::complex<double>* q = e.MomentsOf(node);
        for (int index = 0; index < TermCount; ++index) {
            momentLane[0][index][lane] = q[index].real();
            momentLane[1][index][lane] = q[index].imag();
        }
    }
    Doubles omega, kappa, cr, ci, eta, ratio, value, term[Order + 1];
    Load(omegaLane, omega);
    Load(kappaLane, kappa);
    Load(crLane, cr);
    Load(ciLane, ci);
    Load(etaLane, eta);
    Load(ratioLane, ratio);
    Load(valueLane, value);
    for (int k = 0; k <= Order; ++k)
        Load(termLane[k], term[k]);
    Doubles omegaPower[Order + 1], kappaPower[Order + 1], phaseR[Order + 1], phaseI[Order + 1],
        ratioPower[Order + 1], etaPower[Order + 1];
    omegaPower[0] = kappaPower[0] = phaseR[0] = ratioPower[0] = Doubles{} + 1.0;
    phaseI[0] = Doubles{};
    etaPower[0] = value;
#pragma GCC unroll 16
    for (int n = 1; n <= Order; ++n) {
        omegaPower[n] = omegaPower[n - 1] * omega;
        kappaPower[n] = kappaPower[n - 1] * kappa;
        phaseR[n] = phaseR[n - 1] * cr - phaseI[n - 1] * ci;
        phaseI[n] = phaseR[n - 1] * ci + phaseI[n - 1] * cr;
        ratioPower[n] = ratioPower[n - 1] * ratio;
        etaPower[n] = etaPower[n - 1] * eta;
    }
    // G(a, b) = a! b! [sigma^a conj(sigma)^b] = c^(a-b) g(a, b), g real and symmetric.
    Doubles g[Order + 1][Order + 1];
#pragma GCC unroll 16
    for (int a = 0; a <= Order; ++a)
        for (int b = 0; b <= std::min(a, Order - a); ++b) {
            Doubles sum{};
#pragma GCC unroll 16
            for (int r = 0; r <= b; ++r)
                sum += term[a + b - r] * Multinomial.Of[a][b][r] * omegaPower[a + b - 2 * r] * kappaPower[r];
            g[a][b] = g[b][a] = sum;
        }
    // Q-tilde(x, y) = c^(x-y) (-B / rho)^(x+y) Q(x, y) / (x! y!), conj(Q-tilde(y, x)):
    // the moments turned by c^(x-y) leave real factors g.
    Doubles qR[Order + 1][Order + 1], qI[Order + 1][Order + 1];
#pragma GCC unroll 16
    for (int x = 0; x <= Order; ++x)
        for (int y = 0; y <= std::min(x, Order - x); ++y) {
            const int index = ExpansionTermIndex(x - y, y);
            Doubles mr, mi;
            Load(momentLane[0][index], mr);
            Load(momentLane[1][index], mi);
            const Doubles factor = ratioPower[x + y] * (1 / (Factorials[x] * Factorials[y]));
            const Doubles pr = phaseR[x - y] * factor, pi = phaseI[x - y] * factor;
            qR[x][y] = qR[y][x] = mr * pr - mi * pi;
            qI[x][y] = mr * pi + mi * pr;
            qI[y][x] = -qI[x][y];
        }
    // L(i, l) = value (h / rho)^(i+l) / (i! l!) c^(i-l) sum g(i + x, l + y) Q-tilde(x, y), i >= l.
#pragma GCC unroll 16
    for (int l = 0; 2 * l <= Order; ++l)
#pragma GCC unroll 16
        for (int i = l; i + l <= Order; ++i) {
            Doubles sumR{}, sumI{};
#pragma GCC unroll 16
            for (int x = 0; i + l + x <= Order; ++x)
#pragma GCC unroll 16
                for (int y = 0; i + l + x + y <= Order; ++y) {
                    sumR += g[i + x][l + y] * qR[x][y];
                    sumI += g[i + x][l + y] * qI[x][y];
                }
            const Doubles c = etaPower[i + l] * ((i == l ? 1.0 : 2.0) / (Factorials[i] * Factorials[l]));
            const int index = ExpansionTermIndex(i - l, l);
            accR[index] += c * (sumR * phaseR[i - l] - sumI * phaseI[i - l]);
            accI[index] += c * (sumR * phaseI[i - l] + sumI * phaseR[i - l]);
        }
}

template <int Width>
[[gnu::always_inline]] inline void TranslateDecayAt(const Expansions& e,
                                                    const DecayExpansion::Translation* list,
                                                    int count, double tx, double ty, double h,
                                                    double* re, double* im)
{
    using Doubles = typename SimdVectors<Width>::Double;
    Doubles accR[ExpansionTermCount]{}, accI[ExpansionTermCount]{};
    for (int first = 0; first < count; first += Width)
        TranslateLanes<Width>(e, list + first, std::min(Width, count - first), tx, ty, h, accR, accI);
    AddLanes<Width>(accR, accI, re, im);
}

void TranslateDecaySse2(const Expansions& e, const DecayExpansion::Translation* list, int count,
                        double tx, double ty, double h, double* re, double* im)
{
    TranslateDecayAt<2>(e, list, count, tx, ty, h, re, im);
}

GRAVICARTE_TARGET_AVX2 void TranslateDecayAvx2(const Expansions& e,
                                               const DecayExpansion::Translation* list, int count,
                                               double tx, double ty, double h, double* re,
                                               double* im)
{
    TranslateDecayAt<4>(e, list, count, tx, ty, h, re, im);
}

GRAVICARTE_TARGET_AVX512 void TranslateDecayAvx512(const Expansions& e,
                                                   const DecayExpansion::Translation* list,
                                                   int count, double tx, double ty, double h,
                                                   double* re, double* im)
{
    TranslateDecayAt<8>(e, list, count, tx, ty, h, re, im);
}

}  // namespace

void DecayExpansion::Translate(const Expansions& e, const std::vector<Translation>& list, double tx,
                               double ty, double h, double* re, double* im)
{
    if (list.empty())
        return;
    ForActiveLevel(TranslateDecaySse2, TranslateDecayAvx2, TranslateDecayAvx512)(
        e, list.data(), static_cast<int>(list.size()), tx, ty, h, re, im);
}
