/*
 * Builds the moments and weighted terms of each node of a unit tree, and the bounds on what their
 * evaluation leaves out. ExpandNodes sizes the arrays, has NodeMoments fill in centres, masses,
 * radii and moments from the bottom up, then multiplies the moments by coefficients of the
 * friction. The moments themselves do not depend on the friction. A node too large to be summed
 * directly reads its children's radii and moments, so those must be finished first.
 */
#include "model/FarField.h"

#include "model/FastPaths.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace {

using Complex = std::complex<double>;

/** The product without the checks for infinities that std::complex makes. */
inline Complex Times(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

/** Q(a, b) for any a, b with a + b <= ExpansionOrder, from the stored a >= b. */
Complex MomentOf(const Complex* q, int a, int b)
{
    // Swapping a and b conjugates a moment, the weights being real: Q(1, 3) is the conjugate of
    // Q(3, 1), stored at m = 2, k = 1.
    return a >= b ? q[ExpansionTermIndex(a - b, b)] : std::conj(q[ExpansionTermIndex(b - a, a)]);
}

// Leaves, and nodes of at most this many units, take their moments from their units,
// larger ones from their children's shifted: the cheaper way for each.
constexpr std::size_t DirectMomentUnits = 24;

/** The moments Q(a, b) (a >= b) of every node, normalised by its mass and radius, on all cores. */
class NodeMoments {
public:
    // The arrays of e must already hold one entry per node, as Expand writes by index. The moments
    // start at 0 and are added to, so a node must be expanded exactly once.
    NodeMoments(const UnitTree& tree, Expansions& e)
        : nodes(tree.Nodes()), units(tree.Units()), e(e), moments(nodes.size() * ExpansionTermCount)
    {
        factorial[0] = 1;
        for (int n = 1; n <= ExpansionOrder; ++n)
            factorial[n] = factorial[n - 1] * n;
        // The subtrees below the third level on all cores, then the nodes above them.
        std::vector<int> top{0}, subtrees;
        // Breadth first, top takes up to 7 nodes (1 + 2 + 4 in a full tree) and their other
        // children become at most 8 subtrees. The loop goes by index because top grows under it.
        for (std::size_t t = 0; t < top.size(); ++t) {
            const UnitTree::Node& node = nodes[top[t]];
            if (node.SecondChild == 0)
                continue;
            for (const int child : {top[t] + 1, node.SecondChild})
                (top.size() < 7 ? top : subtrees).push_back(child);
        }
        // The subtrees share no node, so the parallel calls write to separate entries.
        ParallelFor(static_cast<int>(subtrees.size()), 1e6,
                    [&](int t) { Expand(subtrees[t], true); });
        // Backwards, because top lists parents before their children.
        for (std::size_t t = top.size(); t-- > 0;)
            Expand(top[t], false);
    }

    const Complex* Of(int node) const
    {
        return moments.data() + static_cast<std::size_t>(node) * ExpansionTermCount;
    }
    // Moves the moments out, so Of must not be called afterwards.
    std::vector<Complex> Take() { return std::move(moments); }

private:
    /** The node's moments, after its descendants' when deep. */
    void Expand(int at, bool deep)
    {
        const UnitTree::Node& node = nodes[at];
        // The descendants are expanded even where this node then sums its own units, as each needs
        // an expansion of its own.
        if (deep && node.SecondChild != 0) {
            Expand(at + 1, true);
            Expand(node.SecondChild, true);
        }
        e.X[at] = node.CentreX;
        e.Y[at] = node.CentreY;
        e.Mass[at] = node.Mass;
        e.Log2Mass[at] = node.Log2Mass;
        e.Reach[at] = node.Radius;
        Complex* q = moments.data() + static_cast<std::size_t>(at) * ExpansionTermCount;
        if (node.SecondChild == 0 ||
            static_cast<std::size_t>(node.End - node.Begin) <= DirectMomentUnits) {
            // With a node radius of 0, a unit at the centre would give 0 / 0; the floor makes its
            // offset 0.
            const double radius = e.Radius[at] = std::max(node.Radius, 0x1p-1000);
            for (int j = node.Begin; j < node.End; ++j) {
                const Complex delta((units.X[j] - node.CentreX) / radius,
                                    (units.Y[j] - node.CentreY) / radius);
                const double weight = units.Mass[j] / node.Mass;
                Complex power[ExpansionOrder + 1];
                power[0] = 1;
                for (int i = 1; i <= ExpansionOrder; ++i)
                    power[i] = Times(power[i - 1], delta);
                // A unit with half the node's mass at delta = 0.5 adds 0.5 x 0.5 x 0.5 = 0.125 to
                // Q(1, 1), the term m = 0, k = 1.
                for (int m = 0; m <= ExpansionOrder; ++m)
                    for (int k = 0; m + 2 * k <= ExpansionOrder; ++k)
                        q[ExpansionTermIndex(m, k)] += weight * Times(power[m + k], std::conj(power[k]));
            }
            return;
        }
        // The radius holds the children's discs, so that every shifted
        // moment stays at most 1 in magnitude.
        double radius = 0;
        for (const int child : {at + 1, node.SecondChild})
            radius = std::max(radius, e.Radius[child] + std::hypot(e.X[child] - node.CentreX,
                                                                   e.Y[child] - node.CentreY));
        // A child of radius 3 centred 4 away needs a radius of 7; the factor just above 1 covers
        // the roundings. This may exceed the node's true radius, which stays in Reach.
        radius = e.Radius[at] = std::max(radius * (1 + 0x1p-40), 0x1p-1000);
        for (const int child : {at + 1, node.SecondChild}) {
            // With d the child's points about its centre and s its centre's
            // offset, (d + s)^a conj(d + s)^b = a! b! sum (d^i conj(d)^j / (i! j!))
            // (s^(a-i) conj(s)^(b-j) / ((a-i)! (b-j)!)): both factors below.
            const Complex s((e.X[child] - node.CentreX) / radius,
                            (e.Y[child] - node.CentreY) / radius);
            const double scale = e.Radius[child] / radius;
            const double weight = e.Mass[child] / node.Mass;
            Complex scaled[ExpansionOrder + 1][ExpansionOrder + 1], shift[ExpansionOrder + 1][ExpansionOrder + 1];
            double scalePower[ExpansionOrder + 1];
            Complex power[ExpansionOrder + 1];
            // The weight enters here once and so reaches each power. A child with a quarter of the
            // mass and radius 2 in a node of radius 8 has its second-order moments multiplied by
            // 0.25 x 0.25^2 = 1/64.
            scalePower[0] = weight;
            power[0] = 1;
            for (int i = 1; i <= ExpansionOrder; ++i) {
                scalePower[i] = scalePower[i - 1] * scale;
                power[i] = Times(power[i - 1], s);
            }
            const Complex* childMoments = Of(child);
            for (int i = 0; i <= ExpansionOrder; ++i)
                for (int j = 0; i + j <= ExpansionOrder; ++j) {
                    scaled[i][j] = MomentOf(childMoments, i, j) *
                                   (scalePower[i + j] / (factorial[i] * factorial[j]));
                    shift[i][j] =
                        Times(power[i], std::conj(power[j])) / (factorial[i] * factorial[j]);
                }
            for (int m = 0; m <= ExpansionOrder; ++m)
                for (int k = 0; m + 2 * k <= ExpansionOrder; ++k) {
                    const int a = m + k, b = k;
                    Complex sum = 0;
                    // Both index pairs sum to at most a + b = m + 2k <= ExpansionOrder, so only
                    // the filled triangles of shift and scaled are read.
                    for (int i = 0; i <= a; ++i)
                        for (int j = 0; j <= b; ++j)
                            sum += Times(shift[a - i][b - j], scaled[i][j]);
                    q[ExpansionTermIndex(m, k)] += sum * (factorial[a] * factorial[b]);
                }
        }
    }

    // The tree and the expansions are held by reference and must outlive this object.
    const std::vector<UnitTree::Node>& nodes;
    const HuffTerms& units;
    Expansions& e;
    std::vector<Complex> moments;
    double factorial[ExpansionOrder + 1];
};
}  // namespace

Expansions ExpandNodes(const UnitTree& tree, double friction)
{
    constexpr int Order = ExpansionOrder, TermCount = ExpansionTermCount;
    const std::size_t count = tree.Nodes().size();
    Expansions e;
    for (std::vector<double>* values :
         {&e.X, &e.Y, &e.Radius, &e.Mass, &e.Log2Mass, &e.Reach, &e.ReachRatio2})
        values->resize(count);
    {
        NodeMoments nodeMoments(tree, e);
        e.Moments = nodeMoments.Take();
    }
    // Rounded up, then capped at 1, since Reach is at most Radius: 3 within 4 gives 0.75, squared
    // below to 0.5625.
    for (std::size_t at = 0; at < count; ++at)
        e.ReachRatio2[at] = std::min(1.0, e.Reach[at] / e.Radius[at] * (1 + 0x1p-40));
    for (double& ratio : e.ReachRatio2)
        ratio *= ratio;
    // a_k = (lambda)_k / k!, then the coefficients c(m, k) applied.
    const double lambda = friction / 2;
    double a[Order + 1];
    a[0] = 1;
    // For friction 4, lambda is 2 and a runs 1, 2, 3, 4, so c(0, 1) = 4 and c(1, 1) = 2 x 2 x 3 =
    // 12.
    for (int k = 1; k <= Order; ++k)
        a[k] = a[k - 1] * (lambda + k - 1) / k;
    e.Terms.resize(count * 2 * TermCount);
    for (std::size_t at = 0; at < count; ++at) {
        double* terms = e.Terms.data() + at * 2 * TermCount;
        for (int m = 0; m <= Order; ++m)
            for (int k = 0; m + 2 * k <= Order; ++k) {
                const int index = ExpansionTermIndex(m, k);
                // The 2 stands for the conjugate term of -m, which has the same real part.
                const Complex c = e.MomentsOf(static_cast<int>(at))[index] *
                                  (m == 0 ? a[k] * a[k] : 2 * a[k] * a[m + k]);
                terms[index] = c.real();
                terms[TermCount + index] = c.imag();
            }
    }
    return e;
}

double ExpansionTailRatio(double friction)
{
    // Up to friction 1 the ratio is 1; friction 12 gives 22 / 11 = 2, and theta must then stay
    // below 1/2.
    return std::max(1.0, (ExpansionOrder + 1 + friction) / (ExpansionOrder + 2));
}

GroupErrors ExpansionErrors(double friction, double theta, double scaleLimit, double fastError)
{
    // For friction 2 the product of (k + 1) / k up to k = 10 is 11.
    double a = 1;  // (b)_(P+1) / (P+1)!
    for (int k = 1; k <= ExpansionOrder + 1; ++k)
        a *= (friction + k - 1) / k;
    // The tail sums a geometric series, so ratio x theta must be below 1, and scaleLimit too. The
    // rounding grows with the sum of magnitudes: a scaleLimit of 0.5 under friction 2 multiplies
    // it by 4.
    return {a / (1 - ExpansionTailRatio(friction) * theta) * (1 + 0x1p-30),
            (ExpansionRounding + 1.01 * fastError) * std::pow(1 - scaleLimit, -friction)};
}

LocalTranslation::LocalTranslation(double friction)
{
    constexpr int Order = ExpansionOrder;
    const double lambda = friction / 2;
    double pochhammer[2 * Order + 1], factorial[Order + 1];
    pochhammer[0] = factorial[0] = 1;
    // Runs to twice the order because i + x does. For friction 2, lambda is 1 and the factors are
    // binomials: Factor(2, 1) = 3! / (2! 1!) = 3.
    for (int n = 1; n <= 2 * Order; ++n)
        pochhammer[n] = pochhammer[n - 1] * (lambda + n - 1);
    for (int n = 1; n <= Order; ++n)
        factorial[n] = factorial[n - 1] * n;
    for (int i = 0; i <= Order; ++i)
        for (int x = 0; x <= Order; ++x)
            factor[i][x] = pochhammer[i + x] / (factorial[i] * factorial[x]);
}
