#pragma once

// The far field of groups of units under the power law d^-b: the multipole
// moments of each node of a UnitTree, evaluated at points one by one, or
// translated once into a local expansion about the centre of a box of
// points, a polynomial that then gives the field of many groups at each
// point for a few operations.
//
// Multipoles. For a unit at c + delta and a point at c + w, D = |w|,
// rho = |delta| / D < 1, cos t the cosine of the angle between w and
// delta, and lambda = b / 2,
//   |w - delta|^-b = D^-b sum_n C_n(cos t) rho^n,
// C_n the Gegenbauer polynomials of parameter lambda (their generating
// function is (1 - 2 rho cos t + rho^2)^-lambda). With C_n(cos t) =
// sum_k a_k a_(n-k) cos((n - 2k) t), a_k = (lambda)_k / k!, the group's sum
// up to order P is
//   M D^-b Re sum_(m, k) c(m, k) Q(m + k, k) u^m |u|^(2k),  m + 2k <= P,
// with B >= r a radius that scales the moments, u = B conj(w) / D^2,
// Q(a, b) = sum_j (m_j / M) (delta_j / B)^a conj(delta_j / B)^b,
// c(0, k) = a_k^2, c(m, k) = 2 a_k a_(m+k): the moments Q of each node,
// shifted from its children's, hold the group once for every point. As
// |C_n(cos t)| <= C_n(1) = (b)_n / n! for lambda > 0, the terms beyond order
// P add at most
//   M D^-b sum_(n > P) C_n(1) rho^n <= M D^-b C_(P+1)(1) rho^(P+1) / (1 - q theta)
// for rho <= theta, q = max(1, (P + 1 + b) / (P + 2)) bounding the ratio of
// successive terms.
//
// Local expansions. For a point at t + v (t the centre of a box of points,
// |v| <= h) and the group about c, W = t - c: |W + s|^2 = |W|^2 (1 + s/W)
// (1 + conj(s/W)), so with s = v - delta
//   |W + s|^-b = |W|^-b sum_(a, b') a_a a_b' (-s/W)^a conj(-s/W)^b',
// whose terms of total degree n = a + b' sum in magnitude to
// C_n(1) (|s| / |W|)^n, |s| <= h + r. Expanding (-s)^a = (delta - v)^a
// binomially and summing over the units gives, for i + l + x + y <= P,
//   L(i, l) = M |W|^-b (-1)^(i+l) W^-i conj(W)^-l
//             sum_(x, y) A(i, x) A(l, y) Q(x, y) (B / W)^x conj(B / W)^y,
// A(i, x) = (lambda)_(i+x) / (i! x!), and the field at t + v is
// sum L(i, l) v^i conj(v)^l = Re sum_(m, k) c_m L(m + k, k) v^m |v|^(2k),
// c_0 = 1, c_m = 2: the same form as a multipole's, in v instead of u.
// Truncating at total degree P leaves the same tail as above with
// rho = (r + h) / |W|, and every product the translation and evaluation
// form is at most M |W|^-b (1 - (B + h) / |W|)^-b in magnitude in all, the
// sum of the series of magnitudes.

#include "model/FastRasterParts.h"

#include <complex>
#include <vector>

/** P; odd, so that rho^(P+1) is a power of rho^2. */
inline constexpr int ExpansionOrder = 9;
/** (m, k) with m + 2k <= ExpansionOrder, m from 0 up, then k from 0 up. */
inline constexpr int ExpansionTermCount = [] {
    int count = 0;
    for (int m = 0; m <= ExpansionOrder; ++m)
        count += (ExpansionOrder - m) / 2 + 1;
    return count;
}();

/** The index of (m, k) among the terms. */
constexpr int ExpansionTermIndex(int m, int k)
{
    int index = 0;
    for (int i = 0; i < m; ++i)
        index += (ExpansionOrder - i) / 2 + 1;
    return index + k;
}

// The moments' and the expansions' roundings: each moment is within about
// 60u per tree level of its exact value, all magnitudes being at most 1
// once scaled by M and B^n (B holds the children's discs); an evaluation's
// roundings, and a translation's (under 200 roundings in any product's
// chain), are a few hundred u of the sum of the products' magnitudes;
// 2^-36 is over a hundred times that.
inline constexpr double ExpansionRounding = 0x1p-36;

/** The expansion of each node of a tree: centre, radii, mass, moments and terms. */
struct Expansions {
    std::vector<double> X, Y, Radius, Mass, Log2Mass;
    std::vector<double> Reach, ReachRatio2;  // the true radius r <= Radius, and (r / Radius)^2
    std::vector<std::complex<double>> Moments;  // per node, Q(m + k, k) at ExpansionTermIndex(m, k)
    std::vector<double> Terms;  // per node, c(m, k) Q(m + k, k): the real parts, then the imaginary

    const double* TermsOf(int node) const
    {
        return Terms.data() + static_cast<std::size_t>(node) * 2 * ExpansionTermCount;
    }
    const std::complex<double>* MomentsOf(int node) const
    {
        return Moments.data() + static_cast<std::size_t>(node) * ExpansionTermCount;
    }
};

/** The expansions of every node of the tree under d^-friction, on all cores. */
Expansions ExpandNodes(const UnitTree& tree, double friction);

/** Bounds on a group's value beyond its expansion: Tail * rho^(P+1) + Rounding, times M D^-b. */
struct GroupErrors {
    double Tail, Rounding;
};

/**
 * The bounds for groups with rho at most theta and the moments' scaled
 * ratio (B / D, or (B + h) / |W|) at most scaleLimit, each M D^-b computed
 * within fastError, relative.
 */
GroupErrors ExpansionErrors(double friction, double theta, double scaleLimit, double fastError);

/** q = max(1, (P + 1 + b) / (P + 2)): the passes' theta is a fraction of 1 / q. */
double ExpansionTailRatio(double friction);

/**
 * Re sum c(m, k) (re + i im)[m, k] u^m rho2^k for the terms of an
 * expansion (ExpansionTermCount real parts, then as many imaginary),
 * rho2 = |u|^2, by Horner's scheme in u over m, each coefficient a
 * polynomial in rho2. Always inlined into the version of each level.
 */
template <typename Doubles>
[[gnu::always_inline]] inline Doubles EvaluateExpansion(const double* re, const double* im,
                                                        Doubles ur, Doubles ui, Doubles rho2)
{
    Doubles accR{}, accI{};
#pragma GCC unroll 32
    for (int m = ExpansionOrder; m >= 0; --m) {
        const int first = ExpansionTermIndex(m, 0), last = first + (ExpansionOrder - m) / 2;
        Doubles hr = Doubles{} + re[last], hi = Doubles{} + im[last];
#pragma GCC unroll 32
        for (int index = last - 1; index >= first; --index) {
            hr = hr * rho2 + re[index];
            hi = hi * rho2 + im[index];
        }
        const Doubles nextR = accR * ur - accI * ui + hr;
        accI = accR * ui + accI * ur + hi;
        accR = nextR;
    }
    return accR;
}

/** The factors A(i, x) = (lambda)_(i+x) / (i! x!) of the translation into local expansions under d^-friction. */
class LocalTranslation {
public:
    explicit LocalTranslation(double friction);

    double Factor(int i, int x) const { return factor[i][x]; }

private:
    double factor[ExpansionOrder + 1][ExpansionOrder + 1];
};

/** (r + i im) times (byR + i byI), in place. */
template <typename Doubles>
[[gnu::always_inline]] inline void MultiplyBy(Doubles& r, Doubles& im, Doubles byR, Doubles byI)
{
    const Doubles product = r * byR - im * byI;
    im = r * byI + im * byR;
    r = product;
}

/** Adds the lanes of each term's vectors (accR, accI) to the terms (re, im) of an expansion. */
template <int Width>
[[gnu::always_inline]] inline void AddLanes(const typename SimdVectors<Width>::Double* accR,
                                            const typename SimdVectors<Width>::Double* accI,
                                            double* re, double* im)
{
    for (int index = 0; index < ExpansionTermCount; ++index) {
        double lanes[Width];
        Store(lanes, accR[index]);
        for (const double lane : lanes)
            re[index] += lane;
        Store(lanes, accI[index]);
        for (const double lane : lanes)
            im[index] += lane;
    }
}

/**
 * Adds the local expansions about (tx, ty), in v / h, of Width nodes, one
 * a lane, whose M |W|^-b are power (0 for a lane left out), to the terms
 * (accR, accI: ExpansionTermCount vectors each, the lanes summed later).
 * Each node's B + h must lie below |W|. Always inlined into the version of
 * each level.
 */
template <int Width>
[[gnu::always_inline]] inline void TranslateNodes(const LocalTranslation& translation,
                                                  const Expansions& e, const int* nodes,
                                                  const double* power, double tx, double ty,
                                                  double h,
                                                  typename SimdVectors<Width>::Double* accR,
                                                  typename SimdVectors<Width>::Double* accI)
{
    using Doubles = typename SimdVectors<Width>::Double;
    constexpr int Order = ExpansionOrder, TermCount = ExpansionTermCount;
    double wx[Width], wy[Width], radius[Width];
    double moment[2][TermCount][Width];
    for (int lane = 0; lane < Width; ++lane) {
        const int node = nodes[lane];
        wx[lane] = tx - e.X[node];
        wy[lane] = ty - e.Y[node];
        radius[lane] = e.Radius[node];
        const std::complex<double>* q = e.MomentsOf(node);
        for (int index = 0; index < TermCount; ++index) {
            moment[0][index][lane] = q[index].real();
            moment[1][index][lane] = q[index].imag();
        }
    }
    Doubles wR, wI, b, p;
    Load(wx, wR);
    Load(wy, wI);
    Load(radius, b);
    Load(power, p);
    // 1 / W = conj(W) / |W|^2; G(x, y) = Q(x, y) g^(x-y) |g|^(2y) for x >= y, g = B / W.
    const Doubles inverse2 = 1.0 / (wR * wR + wI * wI);
    const Doubles invR = wR * inverse2, invI = -wI * inverse2;
    const Doubles gR = b * invR, gI = b * invI, g2 = gR * gR + gI * gI;
    Doubles sourceR[TermCount], sourceI[TermCount];
    Doubles powerR = Doubles{} + 1.0, powerI{};
#pragma GCC unroll 32
    for (int m = 0; m <= Order; ++m) {
        Doubles scale = Doubles{} + 1.0;
#pragma GCC unroll 32
        for (int k = 0; m + 2 * k <= Order; ++k) {
            const int index = ExpansionTermIndex(m, k);
            Doubles qR, qI;
            Load(moment[0][index], qR);
            Load(moment[1][index], qI);
            sourceR[index] = (qR * powerR - qI * powerI) * scale;
            sourceI[index] = (qR * powerI + qI * powerR) * scale;
            scale *= g2;
        }
        MultiplyBy(powerR, powerI, gR, gI);
    }
    // G(x, y) for every x + y <= P: conj(G(y, x)) for x < y.
    Doubles fullR[Order + 1][Order + 1], fullI[Order + 1][Order + 1];
#pragma GCC unroll 32
    for (int x = 0; x <= Order; ++x)
#pragma GCC unroll 32
        for (int y = 0; x + y <= Order; ++y) {
            const int index = x >= y ? ExpansionTermIndex(x - y, y) : ExpansionTermIndex(y - x, x);
            fullR[x][y] = sourceR[index];
            fullI[x][y] = x >= y ? sourceI[index] : -sourceI[index];
        }
    // (h / W)^m and |h / W|^(2k).
    const Doubles oR = h * invR, oI = h * invI, o2 = oR * oR + oI * oI;
    Doubles shiftR[Order + 1], shiftI[Order + 1], shift2[Order / 2 + 1];
    shiftR[0] = p;
    shiftI[0] = Doubles{};
    shift2[0] = Doubles{} + 1.0;
#pragma GCC unroll 32
    for (int m = 1; m <= Order; ++m) {
        shiftR[m] = shiftR[m - 1];
        shiftI[m] = shiftI[m - 1];
        MultiplyBy(shiftR[m], shiftI[m], oR, oI);
    }
#pragma GCC unroll 32
    for (int k = 1; k <= Order / 2; ++k)
        shift2[k] = shift2[k - 1] * o2;
    // L(i, l) = c_m (-1)^(i+l) sum_x A(i, x) S(x, P - i - l - x) for i = m + l,
    // S(x, Y) = sum_(y <= Y) A(l, y) G(x, y) by prefix sums for each l.
#pragma GCC unroll 32
    for (int l = 0; 2 * l <= Order; ++l) {
        Doubles prefixR[Order + 1][Order + 1], prefixI[Order + 1][Order + 1];
#pragma GCC unroll 32
        for (int x = 0; x + l <= Order; ++x) {
            Doubles sumR{}, sumI{};
#pragma GCC unroll 32
            for (int y = 0; x + y + l <= Order; ++y) {
                const double a = translation.Factor(l, y);
                sumR += a * fullR[x][y];
                sumI += a * fullI[x][y];
                prefixR[x][y] = sumR;
                prefixI[x][y] = sumI;
            }
        }
#pragma GCC unroll 32
        for (int m = 0; m + 2 * l <= Order; ++m) {
            const int i = m + l, last = Order - i - l;
            Doubles sumR{}, sumI{};
#pragma GCC unroll 32
            for (int x = 0; x <= last; ++x) {
                const double a = translation.Factor(i, x);
                sumR += a * prefixR[x][last - x];
                sumI += a * prefixI[x][last - x];
            }
            const double c = (m == 0 ? 1.0 : 2.0) * ((i + l) % 2 == 0 ? 1.0 : -1.0);
            MultiplyBy(sumR, sumI, shiftR[m], shiftI[m]);
            const int index = ExpansionTermIndex(m, l);
            accR[index] += (c * sumR) * shift2[l];
            accI[index] += (c * sumI) * shift2[l];
        }
    }
}
