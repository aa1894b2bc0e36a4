#include "model/Isobands.h"

#include "model/FastPaths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// The work of one square of one class, in the units ParallelFor takes (a Reilly key).
constexpr double SquareCost = 4;

/** The class of a band and the sides of its two levels: which values lie inside each. */
struct Band {
    double Lower;
    double Upper;
    bool First;  // takes every value up to Upper
    bool Last;   // takes every value above Lower

    bool AboveLower(double v) const { return First || v > Lower; }
    bool BelowUpper(double v) const { return Last || v <= Upper; }
    bool Inside(double v) const { return AboveLower(v) && BelowUpper(v); }
    /** Whether v lies on the band's side of the level (0 the lower, 1 the upper). */
    bool OnBandSide(int level, double v) const { return level == 0 ? AboveLower(v) : BelowUpper(v); }
    double Level(int level) const { return level == 0 ? Lower : Upper; }
};

/** A point on a square's outline, in the order that runs round it. */
struct OutlinePoint {
    LatticePoint At;
    int Edge = 0;       // the square's edge it lies on, from its first corner on
    bool Corner = false;
    bool Inside = false;   // a corner within the band
    int Level = -1;        // a crossing: the level it crosses (0 lower, 1 upper)
    bool Entering = false; // a crossing: the band lies after it along the outline
    int Partner = -1;      // a crossing: the other end of its isoline segment
};

struct DirectedEdge {
    LatticePoint From;
    LatticePoint To;
};

struct PointHash {
    std::size_t operator()(const LatticePoint& p) const
    {
        const std::uint64_t a = std::bit_cast<std::uint64_t>(p.Column);
        const std::uint64_t b = std::bit_cast<std::uint64_t>(p.Row);
        return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6)));
    }
};

/**
 * The square of corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1),
 * in that order round it, and its edges 0..3 from each corner to the next.
 */
struct Square {
    int I, J;
    std::array<double, 4> V;  // the corners' values

    LatticePoint CornerAt(int k) const
    {
        static constexpr int di[] = {0, 1, 1, 0}, dj[] = {0, 0, 1, 1};
        return {static_cast<double>(I + di[k]), static_cast<double>(J + dj[k])};
    }

    /**
     * Where the level crosses edge k. The fraction runs from the edge's
     * lower-numbered lattice point, so that the two squares sharing an edge
     * find the very same point.
     */
    LatticePoint Crossing(int k, double level, double& along) const
    {
        // Edges 2 and 3 run against the lattice's order.
        const bool reversed = k >= 2;
        const int from = reversed ? (k + 1) % 4 : k;
        const int to = reversed ? k : (k + 1) % 4;
        const double t = std::clamp((level - V[from]) / (V[to] - V[from]), 0.0, 1.0);
        along = reversed ? 1.0 - t : t;
        const LatticePoint start = CornerAt(from);
        return k % 2 == 0 ? LatticePoint{start.Column + t, start.Row} : LatticePoint{start.Column, start.Row + t};
    }
};

/** At most the four corners and two crossings on each edge, kept without allocating: squares are many. */
struct SquareOutline {
    std::array<OutlinePoint, 12> Points;
    int Size = 0;

    void push_back(const OutlinePoint& point) { Points[Size++] = point; }
    std::size_t size() const { return static_cast<std::size_t>(Size); }
    OutlinePoint& operator[](int k) { return Points[k]; }
};

/** Up to four crossings of one level. */
struct Crossings {
    std::array<int, 4> At;
    std::size_t Count = 0;

    void push_back(int k) { At[Count++] = k; }
    std::size_t size() const { return Count; }
    int operator[](std::size_t k) const { return At[k]; }
};

/** The outline of the square through its corners and the band's crossings, each isoline segment's ends paired. */
SquareOutline Outline(const Square& square, const Band& band)
{
    SquareOutline outline;
    std::array<Crossings, 2> crossings;  // per level, in the outline's order
    for (int k = 0; k < 4; ++k) {
        const double from = square.V[k], to = square.V[(k + 1) % 4];
        outline.push_back({square.CornerAt(k), k, true, band.Inside(from)});
        std::array<std::pair<double, OutlinePoint>, 2> onEdge;
        int count = 0;
        for (int level = 0; level < 2; ++level) {
            if (band.OnBandSide(level, from) == band.OnBandSide(level, to))
                continue;
            double along = 0.0;
            const LatticePoint at = square.Crossing(k, band.Level(level), along);
            onEdge[count++] = {along, OutlinePoint{at, k, false, false, level, band.OnBandSide(level, to)}};
        }
        // Along one edge the band is entered before it is left.
        if (count == 2 && (onEdge[1].first < onEdge[0].first ||
                           (onEdge[1].first == onEdge[0].first && onEdge[1].second.Entering)))
            std::swap(onEdge[0], onEdge[1]);
        for (int c = 0; c < count; ++c) {
            crossings[onEdge[c].second.Level].push_back(static_cast<int>(outline.size()));
            outline.push_back(onEdge[c].second);
        }
    }

    const double mean = (square.V[0] + square.V[1] + square.V[2] + square.V[3]) / 4;
    const auto pair = [&outline](int a, int b) {
        outline[a].Partner = b;
        outline[b].Partner = a;
    };
    for (int level = 0; level < 2; ++level) {
        const Crossings& ends = crossings[level];
        if (ends.size() == 2) {
            pair(ends[0], ends[1]);
        } else if (ends.size() == 4) {
            // A saddle: each segment cuts off a corner on the other side than the square's mean,
            // pairing the crossings of the two edges that meet at it (one crossing per edge).
            const bool meanSide = band.OnBandSide(level, mean);
            for (int k = 0; k < 4; ++k)
                if (band.OnBandSide(level, square.V[k]) != meanSide)
                    pair(ends[(k + 3) % 4], ends[k]);
        }
    }
    return outline;
}

/**
 * The band's outline edges in one square: its isoline segments, and the
 * stretches of the square's outline that lie on the lattice's border (the
 * others are shared with a neighbour, inside the band's union).
 */
void AddSquareEdges(const Square& square, const Band& band, const std::array<bool, 4>& border,
                    std::vector<DirectedEdge>& edges)
{
    const int inside = static_cast<int>(std::ranges::count_if(square.V, [&](double v) { return band.Inside(v); }));
    bool crossed = false;
    for (int level = 0; level < 2 && !crossed; ++level)
        for (int k = 0; k < 4 && !crossed; ++k)
            crossed = band.OnBandSide(level, square.V[k]) != band.OnBandSide(level, square.V[(k + 1) % 4]);
    if (!crossed) {
        if (inside == 4)
            for (int k = 0; k < 4; ++k)
                if (border[k])
                    edges.push_back({square.CornerAt(k), square.CornerAt((k + 1) % 4)});
        return;
    }

    SquareOutline outline = Outline(square, band);
    const int size = outline.Size;
    std::array<bool, 12> visited{};
    for (int start = 0; start < size; ++start) {
        const OutlinePoint& first = outline[start];
        if (visited[start] || !(first.Corner ? first.Inside : first.Entering))
            continue;
        int current = start;
        do {
            visited[current] = true;
            const OutlinePoint& point = outline[current];
            const bool leaving = !point.Corner && !point.Entering;
            const int next = leaving ? point.Partner : (current + 1) % size;
            assert(next >= 0);
            if (leaving || border[point.Edge])
                edges.push_back({point.At, outline[next].At});
            current = next;
        } while (current != start);
    }
}

/** Joins the edges head to tail into closed rings, dropping points on straight runs along the lattice. */
std::vector<LatticeRing> LinkRings(std::vector<DirectedEdge> edges)
{
    std::erase_if(edges, [](const DirectedEdge& e) { return e.From == e.To; });
    // The edges leaving each point, as a list threaded through the edges, in their order.
    std::unordered_map<LatticePoint, int, PointHash> firstLeaving;
    firstLeaving.reserve(edges.size());
    std::vector<int> nextLeaving(edges.size(), -1);
    for (int e = static_cast<int>(edges.size()) - 1; e >= 0; --e) {
        const auto [at, fresh] = firstLeaving.try_emplace(edges[e].From, e);
        if (!fresh) {
            nextLeaving[e] = at->second;
            at->second = e;
        }
    }
    std::vector<bool> used(edges.size(), false);

    std::vector<LatticeRing> rings;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (used[first])
            continue;
        LatticeRing ring;
        int edge = static_cast<int>(first);
        while (true) {
            used[edge] = true;
            ring.push_back(edges[edge].From);
            const LatticePoint to = edges[edge].To;
            if (to == edges[first].From)
                break;
            int& next = firstLeaving[to];
            while (next >= 0 && used[next])
                next = nextLeaving[next];
            if (next < 0)
                break;  // cannot happen: every point is left as often as it is reached
            edge = next;
        }

        // Three points in a row on one lattice line: the middle one adds nothing.
        LatticeRing simple;
        const std::size_t n = ring.size();
        for (std::size_t k = 0; k < n; ++k) {
            const LatticePoint& a = ring[(k + n - 1) % n];
            const LatticePoint& b = ring[k];
            const LatticePoint& c = ring[(k + 1) % n];
            const bool straight = (a.Column == b.Column && b.Column == c.Column) || (a.Row == b.Row && b.Row == c.Row);
            if (!straight)
                simple.push_back(b);
        }
        if (simple.size() >= 3 && RingArea(simple) != 0.0)
            rings.push_back(std::move(simple));
    }
    return rings;
}

bool Contains(const LatticeRing& ring, LatticePoint p)
{
    bool inside = false;
    for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
        const LatticePoint& a = ring[k];
        const LatticePoint& b = ring[j];
        if ((a.Row > p.Row) != (b.Row > p.Row) &&
            p.Column < (b.Column - a.Column) * (p.Row - a.Row) / (b.Row - a.Row) + a.Column)
            inside = !inside;
    }
    return inside;
}

struct Box {
    LatticePoint Low, High;

    bool Holds(LatticePoint p) const
    {
        return p.Column >= Low.Column && p.Column <= High.Column && p.Row >= Low.Row && p.Row <= High.Row;
    }
};

Box BoxOf(const LatticeRing& ring)
{
    Box box{ring[0], ring[0]};
    for (const LatticePoint& p : ring) {
        box.Low = {std::min(box.Low.Column, p.Column), std::min(box.Low.Row, p.Row)};
        box.High = {std::max(box.High.Column, p.Column), std::max(box.High.Row, p.Row)};
    }
    return box;
}

/** Each outer ring a polygon, each hole in the smallest outer ring around it. */
std::vector<BandPolygon> GroupRings(std::vector<LatticeRing> rings)
{
    std::vector<std::pair<double, LatticeRing>> outers;
    std::vector<LatticeRing> holes;
    for (LatticeRing& ring : rings) {
        const double area = RingArea(ring);
        if (area > 0)
            outers.emplace_back(area, std::move(ring));
        else
            holes.push_back(std::move(ring));
    }
    // Smallest first: the first ring around a hole is the one it belongs to.
    std::ranges::stable_sort(outers, {}, [](const auto& outer) { return outer.first; });
    std::vector<BandPolygon> polygons;
    std::vector<Box> boxes;
    for (auto& [area, ring] : outers) {
        boxes.push_back(BoxOf(ring));
        polygons.push_back({{std::move(ring)}});
    }
    for (LatticeRing& hole : holes) {
        // The middle of the hole's first edge lies within every ring around the hole.
        const LatticePoint a = hole[0], b = hole[1];
        const LatticePoint probe{(a.Column + b.Column) / 2, (a.Row + b.Row) / 2};
        for (std::size_t p = 0; p < polygons.size(); ++p)
            if (boxes[p].Holds(probe) && Contains(polygons[p].Rings[0], probe)) {
                polygons[p].Rings.push_back(std::move(hole));
                break;
            }
    }
    return polygons;
}

}  // namespace

double RingArea(const LatticeRing& ring)
{
    double twice = 0.0;
    for (std::size_t k = 0, n = ring.size(); k < n; ++k) {
        const LatticePoint& a = ring[k];
        const LatticePoint& b = ring[(k + 1) % n];
        twice += a.Column * b.Row - b.Column * a.Row;
    }
    return twice / 2;
}

std::vector<Isoband> TraceIsobands(int columns, int rows, const std::vector<double>& values,
                                   const std::vector<double>& breaks)
{
    assert(values.size() == static_cast<std::size_t>(columns) * rows);
    const int classes = std::max(static_cast<int>(breaks.size()) - 1, 0);
    std::vector<Isoband> bands(classes);
    const auto at = [&](int i, int j) { return values[static_cast<std::size_t>(i) * rows + j]; };
    // The classes are traced apart, a task each.
    ParallelFor(classes, SquareCost * columns * rows, [&](int task) {
        const std::size_t k = static_cast<std::size_t>(task) + 1;
        const Band band{breaks[k - 1], breaks[k], k == 1, k + 1 == breaks.size()};
        Isoband& isoband = bands[task];
        isoband = {static_cast<int>(k), band.Lower, band.Upper, {}};
        if (band.Lower >= band.Upper && !band.First && !band.Last)
            return;  // an empty class
        std::vector<DirectedEdge> edges;
        for (int i = 0; i + 1 < columns; ++i)
            for (int j = 0; j + 1 < rows; ++j) {
                const Square square{i, j, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}};
                const std::array<bool, 4> border = {j == 0, i + 2 == columns, j + 2 == rows, i == 0};
                AddSquareEdges(square, band, border, edges);
            }
        isoband.Polygons = GroupRings(LinkRings(std::move(edges)));
    });
    return bands;
}
