#pragma once

// What the fast rasters, the fast attachment and the fast potential share:
// the instruction-set levels, the pool of threads, the k-d tree of the
// units. The rasters and the attachment decide a cell or a unit on
// approximate values only when every value within a proven error bound
// leads to the same decision as the literal arithmetic; any other cell or
// unit is computed literally. The results are therefore exactly those of
// the literal computation. Bounds are stated for round-to-nearest, u being
// the unit roundoff of the format; each is then doubled for safety.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

inline constexpr double DoubleRoundoff = 0x1p-53;
inline constexpr double ExtendedRoundoff = 0x1p-64;

// The fast paths take studies whose squared distances, when not 0, lie in
// 2^-900..2^900: normal doubles, with room for the weights applied to them.
inline constexpr double SquaredDistanceLog2Limit = 900.0;

// Frictions from 2^-20 to 16 keep every power of a distance in that range
// far inside the extended range, and the margins below small.
inline constexpr double LowestFastFriction = 0x1p-20;
inline constexpr double HighestFastFriction = 16.0;

/**
 * A bound on the relative error of the literal attraction
 * mass / PosPower(friction, Dist(...)) against the exact one, for distances
 * d with |log2 d^2| <= maxAbsLog2Dist2; roundedToDouble when the result is
 * then rounded to a double.
 */
double LiteralAttractionError(double friction, double maxAbsLog2Dist2, bool roundedToDouble);

/**
 * Reilly's order without powers: for positive masses, mass / d^b is
 * greatest where the key d^2 * (maxMass / mass)^(2/b) is smallest.
 */
class ReillyKeys {
public:
    /** literalError bounds the literal attractions' relative error (LiteralAttractionError). */
    ReillyKeys(double friction, double maxMass, double literalError);

    /** (maxMass / mass)^(2/b) for 0 < mass <= maxMass, at least 1. */
    double Weight(double mass) const;
    /** log2 of Weight(mass), for range checks. */
    double Log2Weight(double mass) const;
    /** The key at which the attraction equals minAttraction >= 0: +inf for 0, 0 or +inf beyond 2^+-1010. */
    double ThresholdKey(double minAttraction) const;

    /** What the smallest and second smallest key decide: keep the smallest's unit, keep none, or undecided. */
    enum class Decision { Keep, KeepNone, Undecided };
    /** Keys computed as fl(fl(d^2) * Weight) with at most 6 roundings, all terms positive. */
    Decision Decide(double smallest, double second, double thresholdKey) const;
    /**
     * Keys above this bound belong to attractions strictly weaker than the
     * one of this key (a unit's key, or the threshold key): the only keys
     * that can compete with it lie at or below.
     */
    double RivalLimit(double key) const { return key * RivalFactor(); }
    /** The factor of RivalLimit, for vectors of keys. */
    double RivalFactor() const { return 1 + margin; }

    /**
     * Where some unit's keys over a set of points are at most bestHighest,
     * a unit whose keys there are all above this limit changes nothing
     * that Decide says at any of them: bounds computed with a few roundings.
     */
    double MatteringLimit(double bestHighest) const
    {
        return bestHighest * (1 + margin) * (1 + 0x1p-30);
    }

private:
    long double exponent;  // 2 / b
    double maxMass;
    double margin;    // relative gap between keys that orders the literal attractions strictly
};

/**
 * The vector instruction sets the folds are compiled for, from the
 * narrowest: SSE2, which every x86-64 processor runs, two doubles a vector;
 * AVX2 with FMA, four; AVX-512 (F, DQ, VL, BW), eight.
 */
enum class SimdLevel { Sse2, Avx2, Avx512 };
inline constexpr SimdLevel SimdLevels[] = {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512};

/** "sse2", "avx2" or "avx512". */
const char* SimdLevelName(SimdLevel level);
/** The doubles in a vector of that level: 2, 4 or 8. */
constexpr int SimdWidth(SimdLevel level)
{
    return 2 << static_cast<int>(level);
}
/** The widest level this processor and its system run. */
SimdLevel HighestSimdLevel();
/**
 * The level the folds run at: the one last given to UseSimdLevel, else the
 * one the environment variable GRAVICARTE_SIMD names (sse2, avx2 or avx512)
 * when the processor runs it, else the highest.
 */
SimdLevel ActiveSimdLevel();
/** Makes the folds run at this level, or at the highest if the processor does not run it. */
void UseSimdLevel(SimdLevel level);

// Each fold is a template over its vector width, compiled once per level in
// a function for that level's instruction set; ForActiveLevel picks one.
#define GRAVICARTE_TARGET_AVX2 [[gnu::target("avx2,fma")]]
#define GRAVICARTE_TARGET_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma")]]

/** The vectors of Width doubles and of Width 64-bit integers. */
template <int Width>
struct SimdVectors;
template <>
struct SimdVectors<2> {
    using Double = double __attribute__((vector_size(16)));
    using Integer = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct SimdVectors<4> {
    using Double = double __attribute__((vector_size(32)));
    using Integer = std::uint64_t __attribute__((vector_size(32)));
};
template <>
struct SimdVectors<8> {
    using Double = double __attribute__((vector_size(64)));
    using Integer = std::uint64_t __attribute__((vector_size(64)));
};
/** The widest vector, in doubles: arrays padded to a multiple of it suit every level. */
inline constexpr int WidestSimd = 8;

/** The version of a function for the active level. */
template <typename Function>
Function* ForActiveLevel(Function* sse2, Function* avx2, Function* avx512)
{
    switch (ActiveSimdLevel()) {
    case SimdLevel::Avx512:
        return avx512;
    case SimdLevel::Avx2:
        return avx2;
    default:
        return sse2;
    }
}

/** The attracting units of Reilly's keys. */
struct KeyedUnits {
    const double* X;
    const double* Y;
    const double* Weight;
    const int* Number;      // the unit's number, reported as the best
    const int* FirstPoint;  // when not null, the first point each unit attracts, nondecreasing
    int Count;
};

// The keys' laws take and return vectors: always inlined into a function
// of their instruction set, so no vector crosses a call and the compilers'
// notes on the vector ABI do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

/** Reilly's keys under the power law: d^2 times the unit's weight. */
struct SquaredDistanceKeys {
    template <typename Lanes>
    [[gnu::always_inline]] Lanes operator()(Lanes d2, double weight) const
    {
        return d2 * weight;
    }
};

/**
 * FoldReillyKeys at one vector width, with or without each unit's first
 * point, so that the check costs nothing when there is none, for keys
 * keyOf(d^2, the unit's weight) of any law that grows with d^2. Always
 * inlined into the version of each level.
 */
template <int Width, bool FromFirstPoint, typename KeyOf>
[[gnu::always_inline]] inline void FoldKeysInBlocks(const KeyedUnits& units, const double* pointX,
                                                    const double* pointY, int firstPoint,
                                                    int pointCount, double* smallest,
                                                    double* second, int* bestUnit,
                                                    const KeyOf& keyOf)
{
    using Lanes = typename SimdVectors<Width>::Double;
    // Blocks of points keep their keys in registers while all the units go
    // by: two vectors of each where there are 16 registers, four with 32.
    constexpr int Vectors = Width == 8 ? 4 : 2;
    constexpr int BlockSize = Vectors * Width;
    for (int block = 0; block < pointCount; block += BlockSize) {
        const int size = std::min(BlockSize, pointCount - block);
        // Points past the end get NaN places; their results are not stored.
        Lanes px[Vectors]{}, py[Vectors]{}, index[Vectors]{}, first[Vectors], next[Vectors], best[Vectors];
        for (int v = 0; v < Vectors; ++v) {
            for (int lane = 0; lane < Width; ++lane) {
                const int i = v * Width + lane;
                px[v][lane] = i < size ? pointX[block + i] : NAN;
                py[v][lane] = i < size ? pointY[block + i] : NAN;
                index[v][lane] = firstPoint + block + i;
            }
            first[v] = next[v] = Lanes{} + INFINITY;
            best[v] = Lanes{};
        }
        for (int u = 0; u < units.Count; ++u) {
            if (FromFirstPoint && units.FirstPoint[u] >= firstPoint + block + size)
                break;  // nor do the following units attract any point of the block
            const double ux = units.X[u], uy = units.Y[u], weight = units.Weight[u];
            const double number = units.Number[u];
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                const Lanes dx = px[v] - ux;
                const Lanes dy = py[v] - uy;
                Lanes key = keyOf(dx * dx + dy * dy, weight);
                if (FromFirstPoint)
                    key = index[v] >= units.FirstPoint[u] ? key : INFINITY;
                // The second smallest is the smaller of the old second and
                // of the key or the old smallest, whichever is larger.
                const auto isFirst = key < first[v];
                const Lanes larger = isFirst ? first[v] : key;
                next[v] = larger < next[v] ? larger : next[v];
                first[v] = isFirst ? key : first[v];
                best[v] = isFirst ? number : best[v];
            }
        }
        for (int i = 0; i < size; ++i) {
            smallest[block + i] = first[i / Width][i % Width];
            second[block + i] = next[i / Width][i % Width];
            bestUnit[block + i] = static_cast<int>(best[i / Width][i % Width]);
        }
    }
}

/**
 * Folds the keys of all units into points firstPoint .. firstPoint +
 * pointCount - 1, whose places are pointX[0..], pointY[0..]: per point, the
 * smallest and second smallest key and the number of the unit of the
 * smallest (the earlier unit on equal keys).
 */
void FoldReillyKeys(const KeyedUnits& units, const double* pointX, const double* pointY,
                    int firstPoint, int pointCount, double* smallest, double* second,
                    int* bestUnit);

/** The number of cores the process may run on: its CPU affinity, at least 1. */
int UsableCores();

/**
 * Runs task(0) .. task(taskCount - 1) on as many of the usable cores as the
 * work is worth (taskCost: the work of a task, in Reilly keys), on threads
 * kept alive between calls, and returns when all are done. When tasks throw,
 * rethrows the exception of the lowest-numbered one, so that the outcome
 * never depends on the number of threads.
 */
void ParallelFor(int taskCount, double taskCost, const std::function<void(int)>& task);

/**
 * The nice value of background threads. Beside a thread of the program's
 * own they get about a tenth of a core (1024 against 110 in Linux's
 * weights); a lower one (19, 15 against 1024) would also leave them that
 * little of their process's share against other programs whenever the
 * window's thread is busy, so that a loaded machine could hold them back
 * for minutes.
 */
constexpr int BackgroundPriority = 10;

/**
 * Makes the calling thread a background one for good: it runs at
 * BackgroundPriority, and its ParallelFor calls run on threads of their own
 * at that priority, so that the other threads' computations never wait for
 * its work or its threads, and take the cores first.
 */
void RunInBackground();

/**
 * A node of a k-d tree over units kept in the tree's order: the units at
 * positions Begin .. End - 1. Nodes come in depth-first order, a node's
 * first child following it; SecondChild is 0 for a leaf.
 */
struct KdNode {
    int Begin, End, SecondChild;
};

/**
 * Reorders [first, last) as std::nth_element does, by key(element) (a
 * number): no element before nth has a greater key than nth's, none after
 * it a smaller one. Each pass partitions without a branch on the keys; a
 * second one sets the keys equal to the pivot apart when nth lies among or
 * beyond them, so that many equal keys cost one pass more, not a pass a
 * key. A tree of units builds twice as fast as with std::nth_element, its
 * units in another order.
 */
template <typename Iterator, typename Key>
void SelectNth(Iterator first, Iterator nth, Iterator last, Key key)
{
    // Moves the elements whose keys pass the test to the front, in one
    // pass of unconditional swaps; returns the end of those.
    const auto partition = [&](Iterator from, Iterator to, auto passes) {
        Iterator front = from;
        for (Iterator p = from; p != to; ++p) {
            auto held = std::move(*p);
            const bool moves = passes(key(held));
            *p = std::move(*front);
            *front = std::move(held);
            front += moves;
        }
        return front;
    };
    while (last - first > 8) {
        // The median of three keys: the first, the middle and the last one.
        const auto a = key(*first), b = key(first[(last - first) / 2]), c = key(last[-1]);
        const auto pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        const Iterator lower = partition(first, last, [&](auto k) { return k < pivot; });
        if (nth < lower) {
            last = lower;
            continue;
        }
        const Iterator upper = partition(lower, last, [&](auto k) { return !(pivot < k); });
        if (nth < upper)
            return;
        first = upper;
    }
    for (Iterator i = first + 1; i < last; ++i)
        for (Iterator j = i; j != first && key(*j) < key(j[-1]); --j)
            std::iter_swap(j, j - 1);
}

/**
 * Orders the units (anything with members X and Y) as a k-d tree and
 * returns its nodes: each node's cell halved across its longer side at its
 * median unit, the cells staying compact, down to leaves of at most
 * leafSize units; the root's two halves are built on two cores when that is
 * worth it. Halving keeps the depth within log2 of the count. The medians
 * come from std::nth_element, or with quickSelect from SelectNth, which
 * puts the same units in each half, but for ties with the median, in
 * another order: for the trees whose uses depend on no order of the units.
 */
template <typename Unit>
std::vector<KdNode> BuildKdTree(std::vector<Unit>& units, int leafSize, bool quickSelect = false)
{
    struct Cell {
        double MinX, MaxX, MinY, MaxY;
    };
    std::vector<KdNode> nodes;
    nodes.reserve(4 * units.size() / leafSize + 1);
    const auto build = [&](auto& self, std::vector<KdNode>& into, int begin, int end, const Cell& cell) -> int {
        const int index = static_cast<int>(into.size());
        into.push_back({begin, end, 0});
        if (end - begin <= leafSize)
            return index;
        const int middle = begin + (end - begin) / 2;
        const auto first = units.begin() + begin, nth = units.begin() + middle, last = units.begin() + end;
        Cell low = cell, high = cell;
        if (cell.MaxX - cell.MinX >= cell.MaxY - cell.MinY) {
            if (quickSelect)
                SelectNth(first, nth, last, [](const Unit& a) { return a.X; });
            else
                std::nth_element(first, nth, last, [](const Unit& a, const Unit& b) { return a.X < b.X; });
            low.MaxX = high.MinX = nth->X;
        } else {
            if (quickSelect)
                SelectNth(first, nth, last, [](const Unit& a) { return a.Y; });
            else
                std::nth_element(first, nth, last, [](const Unit& a, const Unit& b) { return a.Y < b.Y; });
            low.MaxY = high.MinY = nth->Y;
        }
        // Halving n units costs about 25 ns per unit and level, 50 keys, a third of that by SelectNth.
        const double halfCost = (quickSelect ? 16.0 : 50.0) * (end - begin) / 2 * std::log2(std::max(end - begin, 2));
        int second;
        if (&into == &nodes && index == 0 && halfCost > 4e6) {
            std::vector<KdNode> halves[2];
            ParallelFor(2, halfCost, [&](int half) {
                if (half == 0)
                    self(self, halves[0], begin, middle, low);
                else
                    self(self, halves[1], middle, end, high);
            });
            // Each half's nodes follow on, their second children shifted with them.
            for (const std::vector<KdNode>& half : halves) {
                const int shift = static_cast<int>(into.size());
                second = shift;
                for (KdNode node : half) {
                    if (node.SecondChild != 0)
                        node.SecondChild += shift;
                    into.push_back(node);
                }
            }
        } else {
            self(self, into, begin, middle, low);
            second = self(self, into, middle, end, high);
        }
        into[index].SecondChild = second;
        return index;
    };
    if (!units.empty()) {
        Cell all{INFINITY, -INFINITY, INFINITY, -INFINITY};
        for (const Unit& unit : units)
            all = {std::min(all.MinX, unit.X), std::max(all.MaxX, unit.X), std::min(all.MinY, unit.Y),
                   std::max(all.MaxY, unit.Y)};
        build(build, nodes, 0, static_cast<int>(units.size()), all);
    }
    return nodes;
}
