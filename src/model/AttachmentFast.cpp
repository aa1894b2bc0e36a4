#include "model/Attachment.h"

#include "model/DecayKeys.h"
#include "model/FastPaths.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

// The attachment compares the heavier units of a unit on Reilly's keys
// (FastPaths.h): the smallest key d^2 * weight is the greatest attraction.
// A k-d tree over the units bounds, in each node, the places, the weights
// and the heaviest of its units, so that the search for a unit's smallest
// key among the heavier units skips every node that cannot hold a key that
// could change the decision, by a bound that covers every rounding. A unit
// whose choice or threshold lies within the keys' margin is computed
// literally among the heavier units whose keys lie within the margin: all
// others attract it strictly less. A literal attraction is an error only
// where a heavier unit lies at the same place: the units from the first such
// one on are computed literally, in order, so that the same unit raises the
// same error.

namespace {

/** The smallest nonzero difference between the values; +inf when they are all equal. */
double SmallestGap(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double gap = INFINITY;
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k] != values[k - 1])
            gap = std::min(gap, values[k] - values[k - 1]);
    return gap;
}

/**
 * A lower bound of the nonzero differences between the values, found
 * without sorting them: two different doubles of the same sign are
 * multiples of the unit in the last place of the smaller, and of opposite
 * signs or with a zero they differ by at least the larger magnitude; so
 * they differ by at least the unit in the last place of the smallest
 * nonzero magnitude among the values.
 */
double SmallestGapBound(const double* values, int count)
{
    double smallest = INFINITY;
    for (int k = 0; k < count; ++k)
        if (values[k] != 0.0)
            smallest = std::min(smallest, std::fabs(values[k]));
    if (smallest == INFINITY)
        return INFINITY;
    return smallest < DBL_MIN ? 0x1p-1074 : std::ldexp(1.0, std::ilogb(smallest) - 52);
}

/** The first of the given units that has a heavier one of them at the same place; INT_MAX if none has. */
int FirstFailingUnit(const std::vector<int>& units, const UnitArray<double>& XCoord,
                     const UnitArray<double>& YCoord, const UnitArray<double>& Mass)
{
    struct Place {
        double X, Y;
        int Unit;
        auto operator<=>(const Place&) const = default;
    };
    std::vector<Place> byPlace;
    // Adding 0 makes -0 and +0 one place, as the distance between them is 0.
    for (const int unit : units)
        byPlace.push_back({XCoord[unit] + 0.0, YCoord[unit] + 0.0, unit});
    std::sort(byPlace.begin(), byPlace.end());
    int first = std::numeric_limits<int>::max();
    for (auto group = byPlace.begin(); group != byPlace.end();) {
        const auto end = std::find_if(group, byPlace.end(), [&](const Place& place) {
            return place.X != group->X || place.Y != group->Y;
        });
        double heaviest = -INFINITY;
        for (auto it = group; it != end; ++it)
            heaviest = std::max(heaviest, Mass[it->Unit]);
        for (auto it = group; it != end; ++it)
            if (Mass[it->Unit] < heaviest)
                first = std::min(first, it->Unit);
        group = end;
    }
    return first;
}

/** What the fast attachment needs to know of a study's range. */
struct FastRange {
    double MaxAbsLog2Dist2;  // the largest |log2 d^2| over the nonzero squared distances
    double Log2MaxDist2, Log2MinDist2;  // bounds on them, with a factor 2 to spare
    double MaxMass;
    double MinPositiveMass;  // +inf when no mass is positive
    double MaxAbsLog2Mass;   // over the nonzero masses
};

/**
 * The study's range when the fast paths' bounds hold for it: at least two
 * units, finite values and squared distances in range.
 */
std::optional<FastRange> FastAttachmentRange(const UnitArray<double>& XCoord,
                                             const UnitArray<double>& YCoord,
                                             const UnitArray<double>& Mass, int unitCount)
{
    if (unitCount < 2)
        return std::nullopt;
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    double maxMass = -INFINITY, minPositive = INFINITY, maxAbs = 0.0, minAbs = INFINITY;
    for (int i = 1; i <= unitCount; ++i) {
        if (!std::isfinite(XCoord[i]) || !std::isfinite(YCoord[i]) || !std::isfinite(Mass[i]))
            return std::nullopt;
        minX = std::min(minX, XCoord[i]);
        maxX = std::max(maxX, XCoord[i]);
        minY = std::min(minY, YCoord[i]);
        maxY = std::max(maxY, YCoord[i]);
        maxMass = std::max(maxMass, Mass[i]);
        if (Mass[i] > 0)
            minPositive = std::min(minPositive, Mass[i]);
        if (Mass[i] != 0) {
            maxAbs = std::max(maxAbs, std::fabs(Mass[i]));
            minAbs = std::min(minAbs, std::fabs(Mass[i]));
        }
    }
    maxMass = std::max(maxMass, 0.0);
    const double maxAbsLog2Mass =
        maxAbs > 0 ? std::max(std::fabs(std::log2(maxAbs)), std::fabs(std::log2(minAbs))) : 0.0;
    // Bounds with a factor 2 to spare: d^2 <= spanX^2 + spanY^2, and a
    // nonzero d is at least the smallest nonzero gap in X or in Y; the
    // gaps are sorted out only when their cheap bound is out of range.
    const long double spanX = static_cast<long double>(maxX) - minX;
    const long double spanY = static_cast<long double>(maxY) - minY;
    if (spanX == 0 && spanY == 0)  // one place: no key is ever formed
        return FastRange{0.0, 0.0, 0.0, maxMass, minPositive, maxAbsLog2Mass};
    const double log2MaxDist2 = static_cast<double>(log2l(2 * (spanX * spanX + spanY * spanY)));
    const auto log2MinDist2 = [](long double gap) {
        return static_cast<double>(log2l(gap * gap / 2));
    };
    double log2Min = log2MinDist2(std::min(SmallestGapBound(XCoord.Data(), unitCount),
                                           SmallestGapBound(YCoord.Data(), unitCount)));
    if (!(std::fabs(log2Min) <= SquaredDistanceLog2Limit)) {
        const std::vector<double> xs(XCoord.Data(), XCoord.Data() + unitCount);
        const std::vector<double> ys(YCoord.Data(), YCoord.Data() + unitCount);
        log2Min = log2MinDist2(std::min(SmallestGap(xs), SmallestGap(ys)));
    }
    if (!(std::fabs(log2MaxDist2) <= SquaredDistanceLog2Limit &&
          std::fabs(log2Min) <= SquaredDistanceLog2Limit))
        return std::nullopt;
    return FastRange{std::max(std::fabs(log2MaxDist2), std::fabs(log2Min)), log2MaxDist2, log2Min,
                     maxMass, minPositive, maxAbsLog2Mass};
}

/**
 * The floor of the candidates of Reilly's keys (FastPaths.h) when their
 * bounds hold for the study: frictions in the fast range, a threshold of
 * at least 0, and the keys of the candidates below 2^1000. Positive masses
 * below this one never attract a unit more than a unit of the largest
 * mass does, by far: they are nobody's candidates.
 */
std::optional<double> CandidateFloor(const FastRange& range, const UnitArray<double>& Mass,
                                     double Friction, double MinAttraction, int unitCount)
{
    if (!(Friction >= LowestFastFriction && Friction <= HighestFastFriction && MinAttraction >= 0))
        return std::nullopt;
    if (range.MaxAbsLog2Dist2 == 0.0 || range.MaxMass <= 0.0)  // one place, or no positive mass
        return 0.0;
    // A weight above 2^(log2MaxDist2 - log2Min + 1) puts a unit's keys
    // everywhere above twice the largest key of a unit of the largest mass,
    // whose weight is 1, and far above its rival limit: at a low friction,
    // most units. The floor keeps one more unit of log2 to spare for its
    // own roundings.
    const double log2Spread = range.Log2MaxDist2 - range.Log2MinDist2;
    const double floor = range.MaxMass * std::exp2(-(log2Spread + 2) * Friction / 2);
    double minCandidateMass = INFINITY;
    for (int i = 1; i <= unitCount; ++i)
        if (Mass[i] > 0 && Mass[i] >= floor)
            minCandidateMass = std::min(minCandidateMass, Mass[i]);
    const ReillyKeys keys(Friction, range.MaxMass, 0.0);
    if (!(range.Log2MaxDist2 + keys.Log2Weight(minCandidateMass) < 1000.0))
        return std::nullopt;
    return floor;
}

/**
 * The units in a k-d tree, for the search of the smallest keys among the
 * units heavier than a given one: the units of mass above a point's floor.
 */
class AttachmentTree {
public:
    /** A unit: its place, its weight (+inf for a unit that is nobody's candidate), its mass and its number. */
    struct Unit {
        double X, Y, Weight, Mass;
        int Number;
    };
    struct Box {
        double MinX, MaxX, MinY, MaxY;

        void Add(double x, double y)
        {
            MinX = std::min(MinX, x);
            MaxX = std::max(MaxX, x);
            MinY = std::min(MinY, y);
            MaxY = std::max(MaxY, y);
        }
        void Add(const Box& box)
        {
            Add(box.MinX, box.MinY);
            Add(box.MaxX, box.MaxY);
        }
    };
    /** Nodes come in depth-first order: a node's first child follows it. */
    struct Node {
        Box Bounds;
        double MinWeight;
        double MaxMass;
        int Heaviest;      // the position of a unit of that mass
        int Begin, End;    // its units' positions
        int SecondChild;   // 0 for a leaf
    };
    static constexpr int LeafSize = 8;
    /** The tree's depth stays within log2 of the count: a search's stack never holds more nodes. */
    static constexpr int MaxDepth = 64;

    /** The units, in any order. */
    explicit AttachmentTree(std::vector<Unit> units);

    /** The unit at position p of the tree's order. */
    const Unit& At(int p) const { return units[p]; }
    const std::vector<Node>& Nodes() const { return nodes; }
    /** The leaves' nodes, in the tree's order. */
    std::vector<int> Leaves() const;

    /**
     * Offers the visitor, by visitor.Offer(position), every unit of mass
     * above the floor whose key at (px, py) (the law's: PowerSearch or
     * DecaySearch) lies at or below visitor.Limit.
     */
    template <typename Law, typename Visitor>
    void Search(const Law& law, double px, double py, double floor, Visitor& visitor) const;

private:
    std::vector<Unit> units;
    std::vector<Node> nodes;
};

AttachmentTree::AttachmentTree(std::vector<Unit> units) : units(std::move(units))
{
    const std::vector<KdNode> tree = BuildKdTree(this->units, LeafSize);
    nodes.resize(tree.size());
    // From the leaves up, children following their parent: a node's bounds
    // are its children's together.
    for (int index = static_cast<int>(tree.size()) - 1; index >= 0; --index) {
        const KdNode& kd = tree[index];
        Node node{{INFINITY, -INFINITY, INFINITY, -INFINITY}, INFINITY, -INFINITY, kd.Begin,
                  kd.Begin, kd.End, kd.SecondChild};
        if (kd.SecondChild == 0) {
            for (int p = kd.Begin; p < kd.End; ++p) {
                const Unit& unit = this->units[p];
                node.Bounds.Add(unit.X, unit.Y);
                node.MinWeight = std::min(node.MinWeight, unit.Weight);
                if (unit.Mass > node.MaxMass) {
                    node.MaxMass = unit.Mass;
                    node.Heaviest = p;
                }
            }
        } else {
            const Node& a = nodes[index + 1];
            const Node& b = nodes[kd.SecondChild];
            const Node& heavier = a.MaxMass >= b.MaxMass ? a : b;
            node.Bounds = a.Bounds;
            node.Bounds.Add(b.Bounds);
            node.MinWeight = std::min(a.MinWeight, b.MinWeight);
            node.MaxMass = heavier.MaxMass;
            node.Heaviest = heavier.Heaviest;
        }
        nodes[index] = node;
    }
}

std::vector<int> AttachmentTree::Leaves() const
{
    std::vector<int> leaves;
    for (int n = 0; n < static_cast<int>(nodes.size()); ++n)
        if (nodes[n].SecondChild == 0)
            leaves.push_back(n);
    return leaves;
}

// A node's bound is formed like a key, from the distance to its box and its
// smallest weight, then lowered by 2^-45: the distance's and the key's few
// roundings move them by at most 2^-53 relative each, so the bound lies
// below the key of every unit of the node, as the searches compute it.
// Where the squared distance to the box falls below the normal range the
// bound stays below 2^-1022 times the weight, under every key of a unit at
// a nonzero squared distance, which is at least 2^-900.
constexpr double BoundShrink = 1 - 0x1p-45;

// The laws of the searches' keys, for single doubles or vectors of them:
// a unit's key at squared distance d2, a node's bound at its box's squared
// distance (at most the key of each of its units, as computed), and the
// rival limit of a key (ReillyKeys::RivalLimit, DecayKeys::RivalLimit).

/** The power law's keys, d^2 x weight (ReillyKeys). */
struct PowerSearch {
    double RivalFactor;

    template <typename Doubles>
    [[gnu::always_inline]] Doubles Key(Doubles d2, double weight) const
    {
        return d2 * weight;
    }
    template <typename Doubles>
    [[gnu::always_inline]] Doubles Bound(Doubles d2, double minWeight) const
    {
        return d2 * (minWeight * BoundShrink);
    }
    template <typename Doubles>
    [[gnu::always_inline]] Doubles Rival(Doubles key) const
    {
        return key * RivalFactor;
    }
};

/**
 * The keys in log2 of any function (DecayKeys): the exponential and Pareto
 * functions', and the power law's beyond Reilly's keys; a node's bound
 * lowered by the keys' gap, which exceeds the difference between two fast
 * keys whose exact values are in order.
 */
template <DecayKind Law>
struct DecaySearch {
    const DecayKeys& Keys;

    template <typename Doubles>
    [[gnu::always_inline]] Doubles Key(Doubles d2, double weight) const
    {
        return Keys.Key<Law>(d2, weight);
    }
    template <typename Doubles>
    [[gnu::always_inline]] Doubles Bound(Doubles d2, double minWeight) const
    {
        return Keys.Key<Law>(d2, minWeight) - Keys.Gap();
    }
    template <typename Doubles>
    [[gnu::always_inline]] Doubles Rival(Doubles key) const
    {
        return key + Keys.Gap();
    }
};

template <typename Law, typename Visitor>
void AttachmentTree::Search(const Law& law, double px, double py, double floor, Visitor& visitor) const
{
    int pending[MaxDepth];
    int count = 0;
    if (!nodes.empty())
        pending[count++] = 0;
    while (count > 0) {
        const Node& node = nodes[pending[--count]];
        const Box& box = node.Bounds;
        const double dx = std::max({box.MinX - px, px - box.MaxX, 0.0});
        const double dy = std::max({box.MinY - py, py - box.MaxY, 0.0});
        if (!(node.MaxMass > floor) || !(law.Bound(dx * dx + dy * dy, node.MinWeight) <= visitor.Limit))
            continue;
        if (node.SecondChild != 0) {
            pending[count++] = node.SecondChild;
            pending[count++] = static_cast<int>(&node - nodes.data()) + 1;
            continue;
        }
        for (int p = node.Begin; p < node.End; ++p) {
            const Unit& unit = units[p];
            const double ux = px - unit.X;
            const double uy = py - unit.Y;
            if (unit.Mass > floor && law.Key(ux * ux + uy * uy, unit.Weight) <= visitor.Limit)
                visitor.Offer(p);
        }
    }
}

/** The positions of the units whose keys lie at or below a limit. */
struct KeysWithin {
    double Limit;
    std::vector<int> Positions;

    void Offer(int position) { Positions.push_back(position); }
};

/**
 * Up to LeafSize points searched together: per point, the smallest and the
 * second smallest key among the units of mass above its floor, and the
 * position of the smallest. Unused points have a floor of +inf.
 */
struct PointGroup {
    double X[AttachmentTree::LeafSize], Y[AttachmentTree::LeafSize], Floor[AttachmentTree::LeafSize];
    double Smallest[AttachmentTree::LeafSize], Second[AttachmentTree::LeafSize], Best[AttachmentTree::LeafSize];
};

/** The law of a search: the power law's rival factor, or the keys of another function. */
struct SearchLaws {
    double RivalFactor;
    const DecayKeys* Decay;
};

/**
 * The search of a group at one vector width. The points go in vectors:
 * a node is searched when it may hold a key under the limit of any point,
 * and every key of its units then goes to every point, where only the real
 * candidates count; the heaviest unit of a node goes as soon as the node is
 * reached, as it often holds the smallest key. Per point, keys above the
 * rival limit of the smallest, the second smallest or the threshold cannot
 * change the decision, and nodes whose bound lies above them are skipped.
 * A unit offered again leaves a point's keys unchanged.
 */
template <int Width, typename Law>
[[gnu::always_inline]] inline void SearchGroupAt(const AttachmentTree& tree, PointGroup& group,
                                                 const Law& law, double thresholdLimit)
{
    using Lanes = typename SimdVectors<Width>::Double;
    constexpr int V = AttachmentTree::LeafSize / Width;
    const std::vector<AttachmentTree::Node>& nodes = tree.Nodes();
    Lanes x[V], y[V], floor[V], smallest[V], second[V], best[V], limit[V];
    for (int v = 0; v < V; ++v) {
        std::memcpy(&x[v], group.X + v * Width, sizeof(Lanes));
        std::memcpy(&y[v], group.Y + v * Width, sizeof(Lanes));
        std::memcpy(&floor[v], group.Floor + v * Width, sizeof(Lanes));
        smallest[v] = second[v] = Lanes{} + INFINITY;
        best[v] = Lanes{} - 1;
        limit[v] = Lanes{} + thresholdLimit;
    }
    const auto offer = [&](int p) {
        const AttachmentTree::Unit& unit = tree.At(p);
        const double position = p;
        for (int v = 0; v < V; ++v) {
            const Lanes dx = x[v] - unit.X;
            const Lanes dy = y[v] - unit.Y;
            Lanes key = law.Key(dx * dx + dy * dy, unit.Weight);
            key = ((unit.Mass > floor[v]) & (position != best[v])) ? key : INFINITY;
            const auto isFirst = key < smallest[v];
            const Lanes larger = isFirst ? smallest[v] : key;
            second[v] = larger < second[v] ? larger : second[v];
            best[v] = isFirst ? position : best[v];
            smallest[v] = isFirst ? key : smallest[v];
            const Lanes rival = law.Rival(smallest[v]);
            const Lanes lower = second[v] < rival ? second[v] : rival;
            limit[v] = lower < thresholdLimit ? lower : thresholdLimit;
        }
    };
    struct Pending {
        int Node;
        Lanes LowestKey[V];
    };
    const auto bound = [&](Pending& pending) {
        const AttachmentTree::Node& node = nodes[pending.Node];
        const AttachmentTree::Box& box = node.Bounds;
        for (int v = 0; v < V; ++v) {
            Lanes dx = box.MinX - x[v] > x[v] - box.MaxX ? box.MinX - x[v] : x[v] - box.MaxX;
            Lanes dy = box.MinY - y[v] > y[v] - box.MaxY ? box.MinY - y[v] : y[v] - box.MaxY;
            dx = dx > 0 ? dx : 0;
            dy = dy > 0 ? dy : 0;
            pending.LowestKey[v] = law.Bound(dx * dx + dy * dy, node.MinWeight);
        }
    };
    // Whether the node may hold a candidate's key under the limit of a point.
    const auto needed = [&](const Pending& pending) {
        const double heaviest = nodes[pending.Node].MaxMass;
        auto any = (pending.LowestKey[0] <= limit[0]) & (heaviest > floor[0]);
        for (int v = 1; v < V; ++v)
            any |= (pending.LowestKey[v] <= limit[v]) & (heaviest > floor[v]);
        for (int lane = 1; lane < Width; ++lane)
            any[0] |= any[lane];
        return any[0] != 0;
    };

    Pending pending[AttachmentTree::MaxDepth];
    int count = 0;
    if (!nodes.empty()) {
        pending[0].Node = 0;
        bound(pending[0]);
        count = 1;
    }
    while (count > 0) {
        --count;
        if (!needed(pending[count]))
            continue;
        const int index = pending[count].Node;
        const AttachmentTree::Node& node = nodes[index];
        if (node.SecondChild == 0) {
            for (int p = node.Begin; p < node.End; ++p)
                offer(p);
            continue;
        }
        offer(node.Heaviest);
        // The farther child goes first on the stack, so that the nearer,
        // whose keys lower the limits soonest, is searched first; the
        // points lie close, the first one tells.
        Pending& low = pending[count];
        Pending& high = pending[count + 1];
        low.Node = index + 1;
        high.Node = node.SecondChild;
        bound(low);
        bound(high);
        if (low.LowestKey[0][0] < high.LowestKey[0][0])
            std::swap(low, high);
        count += 2;
    }
    for (int v = 0; v < V; ++v) {
        std::memcpy(group.Smallest + v * Width, &smallest[v], sizeof(Lanes));
        std::memcpy(group.Second + v * Width, &second[v], sizeof(Lanes));
        std::memcpy(group.Best + v * Width, &best[v], sizeof(Lanes));
    }
}

/** The search of a group under any law, at each level's width: Reilly's keys, or DecayKeys'. */
template <int Width>
[[gnu::always_inline]] inline void SearchGroupUnder(const AttachmentTree& tree, PointGroup& group,
                                                    const SearchLaws& laws, double thresholdLimit)
{
    if (!laws.Decay)
        SearchGroupAt<Width>(tree, group, PowerSearch{laws.RivalFactor}, thresholdLimit);
    else if (laws.Decay->Kind() == DecayKind::Power)
        SearchGroupAt<Width>(tree, group, DecaySearch<DecayKind::Power>{*laws.Decay}, thresholdLimit);
    else if (laws.Decay->Kind() == DecayKind::Exponential)
        SearchGroupAt<Width>(tree, group, DecaySearch<DecayKind::Exponential>{*laws.Decay}, thresholdLimit);
    else
        SearchGroupAt<Width>(tree, group, DecaySearch<DecayKind::Pareto>{*laws.Decay}, thresholdLimit);
}

void SearchGroupSse2(const AttachmentTree& tree, PointGroup& group, const SearchLaws& laws,
                     double thresholdLimit)
{
    SearchGroupUnder<2>(tree, group, laws, thresholdLimit);
}

GRAVICARTE_TARGET_AVX2 void SearchGroupAvx2(const AttachmentTree& tree, PointGroup& group,
                                            const SearchLaws& laws, double thresholdLimit)
{
    SearchGroupUnder<4>(tree, group, laws, thresholdLimit);
}

GRAVICARTE_TARGET_AVX512 void SearchGroupAvx512(const AttachmentTree& tree, PointGroup& group,
                                                const SearchLaws& laws, double thresholdLimit)
{
    SearchGroupUnder<8>(tree, group, laws, thresholdLimit);
}

/**
 * The units in a k-d tree with their weights (weight(mass), +inf for the
 * units that are nobody's candidate), computed on all cores.
 */
template <typename Weight>
AttachmentTree WeighedTree(int unitCount, const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                     const UnitArray<double>& Mass, Weight weight)
{
    std::vector<AttachmentTree::Unit> units(unitCount);
    constexpr int UnitsPerTask = 256;
    constexpr double KeysPerWeight = 200;
    ParallelFor((unitCount + UnitsPerTask - 1) / UnitsPerTask, UnitsPerTask * KeysPerWeight,
                [&](int task) {
        for (int i = task * UnitsPerTask + 1; i <= std::min(unitCount, (task + 1) * UnitsPerTask); ++i)
            units[i - 1] = {XCoord[i], YCoord[i], weight(Mass[i]), Mass[i], i};
    });
    return AttachmentTree(std::move(units));
}

/**
 * Searches the units of each leaf together, on all cores: they lie close
 * and meet the same nodes. A unit's candidates are the units of mass above
 * its floor: its own mass, or candidateFloor where that is higher. Each
 * unit then gets decide(unit, floor, smallest key, second key, position of
 * the smallest's unit).
 */
template <typename Decide>
void SearchLeaves(const AttachmentTree& tree, const SearchLaws& laws, double thresholdLimit,
                  double candidateFloor, Decide decide)
{
    const std::vector<int> leaves = tree.Leaves();
    const auto searchGroup = ForActiveLevel(SearchGroupSse2, SearchGroupAvx2, SearchGroupAvx512);
    constexpr int LeavesPerTask = 32;
    const double keysPerLeaf = laws.Decay ? 30000 : 3000;
    const int leafCount = static_cast<int>(leaves.size());
    ParallelFor((leafCount + LeavesPerTask - 1) / LeavesPerTask, LeavesPerTask * keysPerLeaf,
                [&](int task) {
        for (int leaf = task * LeavesPerTask; leaf < std::min(leafCount, (task + 1) * LeavesPerTask); ++leaf) {
            const AttachmentTree::Node& node = tree.Nodes()[leaves[leaf]];
            const int size = node.End - node.Begin;
            PointGroup group;
            for (int l = 0; l < AttachmentTree::LeafSize; ++l) {
                const AttachmentTree::Unit& unit = tree.At(node.Begin + std::min(l, size - 1));
                group.X[l] = unit.X;
                group.Y[l] = unit.Y;
                group.Floor[l] = l < size ? std::max(unit.Mass, candidateFloor) : INFINITY;
            }
            searchGroup(tree, group, laws, thresholdLimit);
            for (int l = 0; l < size; ++l)
                decide(tree.At(node.Begin + l), group.Floor[l], group.Smallest[l], group.Second[l],
                       static_cast<int>(group.Best[l]));
        }
    });
}

/**
 * The unit a decision gives unit i: that of the smallest key, at position
 * best of the tree, itself, or the literal choice near a tie or the
 * threshold.
 */
template <typename Literal>
int ChosenUnit(const AttachmentTree& tree, ReillyKeys::Decision decision, int i, int best, Literal literal)
{
    switch (decision) {
    case ReillyKeys::Decision::Keep:
        return tree.At(best).Number;
    case ReillyKeys::Decision::KeepNone:
        return i;
    default:
        return literal();
    }
}

/** The numbers of the units the tree offers a search, sorted. */
std::vector<int> Numbers(const AttachmentTree& tree, const std::vector<int>& positions)
{
    std::vector<int> numbers;
    for (const int position : positions)
        numbers.push_back(tree.At(position).Number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

/**
 * The attachment on DecayKeys (keys in log2) in the tree, for any function:
 * false, with Dominant untouched, where their bounds do not hold for the
 * study. Under the power law, from the first unit with a heavier one at
 * its place, whose literal attraction raises an error, the literal loop.
 */
bool AttachByKeysInLog2(int unitCount, const FastRange& range, const UnitArray<double>& XCoord,
                        const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                        const Interaction& interaction, double MinAttraction,
                        UnitArray<int>& Dominant)
{
    if (!(range.MaxMass > 0))
        return false;
    // The literal attractions are compared in long double.
    const std::optional<DecayKeys> keys = DecayKeys::Make(
        interaction,
        {range.MaxMass, range.MinPositiveMass, range.MaxAbsLog2Mass, range.MaxAbsLog2Dist2,
         range.Log2MinDist2},
        MinAttraction, false);
    if (!keys)
        return false;
    // Units of mass 0 or less attract no unit more than 0.
    const AttachmentTree tree = WeighedTree(unitCount, XCoord, YCoord, Mass, [&](double mass) {
        return mass > 0 ? keys->Weight(mass) : INFINITY;
    });
    const auto search = [&](double x, double y, double floor, KeysWithin& visitor) {
        switch (keys->Kind()) {
        case DecayKind::Power:
            return tree.Search(DecaySearch<DecayKind::Power>{*keys}, x, y, floor, visitor);
        case DecayKind::Exponential:
            return tree.Search(DecaySearch<DecayKind::Exponential>{*keys}, x, y, floor, visitor);
        case DecayKind::Pareto:
            return tree.Search(DecaySearch<DecayKind::Pareto>{*keys}, x, y, floor, visitor);
        }
    };
    std::vector<int> all(unitCount);
    std::iota(all.begin(), all.end(), 1);
    const int firstFailing = interaction.IsPower()
                                 ? std::min(unitCount + 1, FirstFailingUnit(all, XCoord, YCoord, Mass))
                                 : unitCount + 1;
    // A unit near a tie or the threshold is chosen literally among the
    // heavier units whose keys lie within the mattering limit of the
    // smallest: every other attracts strictly less than one of them, or at
    // most the threshold, or 0.
    std::vector<int> chosen(unitCount + 1);
    SearchLeaves(tree, {0.0, &*keys}, keys->DropLimit(), -INFINITY,
                 [&](const AttachmentTree::Unit& unit, double floor, double smallest, double second, int best) {
        const int i = unit.Number;
        if (i >= firstFailing)
            return;
        chosen[i] = ChosenUnit(tree, keys->Decide(smallest, second), i, best, [&] {
            KeysWithin rivals{keys->MatteringLimit(smallest), {}};
            search(unit.X, unit.Y, floor, rivals);
            return LiteralDominantAmong(i, Numbers(tree, rivals.Positions), XCoord, YCoord, Mass,
                                        interaction, MinAttraction);
        });
    });
    for (int i = 1; i < firstFailing; ++i)
        Dominant[i] = chosen[i];
    // So that the error comes from the same unit with the same Dominant.
    for (int i = firstFailing; i <= unitCount; ++i)
        Dominant[i] = LiteralDominantUnder(i, XCoord, YCoord, Mass, interaction, MinAttraction, unitCount);
    return true;
}

}  // namespace

void AttachUnits(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                 const UnitArray<double>& Mass, double Friction, double MinAttraction,
                 UnitArray<int>& Dominant)
{
    AttachUnitsUpTo(TheStudy().UnitCount, XCoord, YCoord, Mass, Friction, MinAttraction, Dominant);
}

void AttachUnitsUpTo(int unitCount, const UnitArray<double>& XCoord,
                     const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                     double Friction, double MinAttraction, UnitArray<int>& Dominant)
{
    const std::optional<FastRange> range = FastAttachmentRange(XCoord, YCoord, Mass, unitCount);
    const std::optional<double> floor =
        range ? CandidateFloor(*range, Mass, Friction, MinAttraction, unitCount) : std::nullopt;
    if (!floor) {
        // Outside the range of Reilly's keys, the keys in log2 where they
        // hold, else the literal loop.
        if (!range || !AttachByKeysInLog2(unitCount, *range, XCoord, YCoord, Mass, PowerLaw(Friction),
                                          MinAttraction, Dominant))
            AttachUnitsReferenceUpTo(unitCount, XCoord, YCoord, Mass, Friction, MinAttraction, Dominant);
        return;
    }

    const ReillyKeys keys(Friction, range->MaxMass > 0 ? range->MaxMass : 1.0,
                          LiteralAttractionError(Friction, range->MaxAbsLog2Dist2, false));
    // The candidates of a unit are the units of mass above its floor: its
    // own mass, or the floor of all candidates where that is higher.
    const double candidateFloor = std::nextafter(*floor, 0.0);
    const auto isCandidate = [&](double mass) { return mass > candidateFloor; };
    const AttachmentTree tree = WeighedTree(unitCount, XCoord, YCoord, Mass, [&](double mass) {
        return isCandidate(mass) ? keys.Weight(mass) : INFINITY;
    });
    const double thresholdKey = keys.ThresholdKey(MinAttraction);

    // A smallest key of 0 is a heavier unit at the same place: the unit
    // fails, and only the first failing one counts. A unit near a tie or
    // the threshold is chosen literally among the heavier units whose keys
    // lie within the margin of the smallest.
    std::vector<int> chosen(unitCount + 1);
    std::vector<int> failing(unitCount + 1);
    const PowerSearch law{keys.RivalFactor()};
    SearchLeaves(tree, {keys.RivalFactor(), nullptr}, keys.RivalLimit(thresholdKey), candidateFloor,
                 [&](const AttachmentTree::Unit& unit, double floor, double smallest, double second, int best) {
        const int i = unit.Number;
        if (smallest == 0.0) {
            failing[i] = true;
            return;
        }
        chosen[i] = ChosenUnit(tree, keys.Decide(smallest, second, thresholdKey), i, best, [&] {
            KeysWithin rivals{keys.RivalLimit(smallest), {}};
            tree.Search(law, unit.X, unit.Y, floor, rivals);
            return LiteralDominantAmong(i, Numbers(tree, rivals.Positions), XCoord, YCoord, Mass,
                                        Friction, MinAttraction);
        });
    });
    // A heavier unit at the same place that is no candidate, of a mass of 0
    // or less or below the floor, is looked for among those units: the
    // units lighter than one of them are among them too.
    std::vector<int> others;
    for (int i = 1; i <= unitCount; ++i)
        if (!isCandidate(Mass[i]))
            others.push_back(i);
    const int firstFailing = std::min(
        {unitCount + 1, FirstFailingUnit(others, XCoord, YCoord, Mass),
         static_cast<int>(std::find(failing.begin() + 1, failing.end(), true) - failing.begin())});

    for (int i = 1; i < firstFailing; ++i)
        Dominant[i] = chosen[i];
    // From the first unit with a heavier one at its place: literally, unit by
    // unit, so that the error comes from the same unit with the same Dominant.
    for (int i = firstFailing; i <= unitCount; ++i)
        Dominant[i] = LiteralDominant(i, XCoord, YCoord, Mass, Friction, MinAttraction, unitCount);
}

bool AttachUnitsByTreeUnder(int unitCount, const UnitArray<double>& XCoord,
                            const UnitArray<double>& YCoord, const UnitArray<double>& Mass,
                            const Interaction& interaction, double MinAttraction,
                            UnitArray<int>& Dominant)
{
    if (interaction.IsPower())
        return false;
    const std::optional<FastRange> range = FastAttachmentRange(XCoord, YCoord, Mass, unitCount);
    return range && AttachByKeysInLog2(unitCount, *range, XCoord, YCoord, Mass, interaction,
                                       MinAttraction, Dominant);
}
