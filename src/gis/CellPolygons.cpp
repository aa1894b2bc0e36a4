#include "gis/CellPolygons.h"

#include <algorithm>
#include <cassert>
#include <map>

namespace {

/** A side of a cell on the boundary of its value, with the cell on its right (rows downwards). */
struct BoundaryEdge {
    std::int64_t from;
    std::int64_t to;
    int cell;
};

struct Direction {
    int dc;
    int dr;
};

}  // namespace

std::vector<CellPolygon> TraceCellPolygons(int columns, int rows, const std::vector<int>& values)
{
    assert(values.size() == static_cast<std::size_t>(columns) * rows);
    const auto valueAt = [&](int c, int r) {
        return c < 0 || r < 0 || c >= columns || r >= rows ? 0 : values[static_cast<std::size_t>(c) * rows + r];
    };
    const std::int64_t cornerColumns = columns + 1;
    const auto corner = [cornerColumns](int c, int r) { return std::int64_t{r} * cornerColumns + c; };

    // Pieces: cells of one value joined through their sides, found by flood fill.
    std::vector<int> piece(values.size(), -1);
    std::vector<int> pieceValue;
    std::vector<int> stack;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const int cell = c * rows + r;
            if (values[cell] == 0 || piece[cell] >= 0)
                continue;
            const int id = static_cast<int>(pieceValue.size());
            pieceValue.push_back(values[cell]);
            piece[cell] = id;
            stack.assign(1, cell);
            while (!stack.empty()) {
                const int current = stack.back();
                stack.pop_back();
                const int cc = current / rows, cr = current % rows;
                for (const Direction step : {Direction{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nc = cc + step.dc, nr = cr + step.dr;
                    const int neighbour = nc * rows + nr;
                    if (valueAt(nc, nr) == values[cell] && piece[neighbour] < 0) {
                        piece[neighbour] = id;
                        stack.push_back(neighbour);
                    }
                }
            }
        }

    // The sides between a cell and a neighbour of another value, clockwise around the cell.
    std::vector<BoundaryEdge> edges;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const int cell = c * rows + r;
            const int value = values[cell];
            if (value == 0)
                continue;
            if (valueAt(c, r - 1) != value)
                edges.push_back({corner(c, r), corner(c + 1, r), cell});
            if (valueAt(c + 1, r) != value)
                edges.push_back({corner(c + 1, r), corner(c + 1, r + 1), cell});
            if (valueAt(c, r + 1) != value)
                edges.push_back({corner(c + 1, r + 1), corner(c, r + 1), cell});
            if (valueAt(c - 1, r) != value)
                edges.push_back({corner(c, r + 1), corner(c, r), cell});
        }
    std::ranges::sort(edges, [](const BoundaryEdge& a, const BoundaryEdge& b) { return a.from < b.from; });

    const auto directionOf = [cornerColumns](const BoundaryEdge& edge) {
        const std::int64_t step = edge.to - edge.from;
        return step == 1 ? Direction{1, 0} : step == -1 ? Direction{-1, 0}
               : step > 0 ? Direction{0, 1} : Direction{0, -1};
    };
    // The edge that follows one ending at a corner: of the same value. Where
    // two cells of that value meet only at the corner, the boundary turns
    // round the same cell when they belong to different pieces, so that the
    // pieces keep apart, and goes on to the other cell when they belong to
    // one, so that the piece's outer ring and the hole that reaches the
    // corner only touch there: every ring is simple.
    const auto next = [&](std::size_t current) {
        const BoundaryEdge& edge = edges[current];
        std::size_t sameCell = edges.size(), otherCell = edges.size();
        const auto lower = std::ranges::lower_bound(edges, edge.to, {}, &BoundaryEdge::from);
        for (auto it = lower; it != edges.end() && it->from == edge.to; ++it) {
            if (values[it->cell] != values[edge.cell])
                continue;
            (it->cell == edge.cell ? sameCell : otherCell) = static_cast<std::size_t>(it - edges.begin());
        }
        if (sameCell == edges.size() || (otherCell < edges.size() && piece[edges[otherCell].cell] == piece[edge.cell]))
            return otherCell;
        return sameCell;
    };

    std::map<int, CellPolygon> polygons;  // by piece, in the order of their first cell
    std::vector<std::vector<std::vector<CellCorner>>> holes(pieceValue.size());
    std::vector<bool> used(edges.size(), false);
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (used[start])
            continue;
        std::vector<CellCorner> ring;
        long long twiceArea = 0;
        std::size_t current = start;
        do {
            used[current] = true;
            const std::size_t following = next(current);
            assert(following < edges.size());
            const Direction in = directionOf(edges[current]);
            const Direction out = directionOf(edges[following]);
            if (in.dc != out.dc || in.dr != out.dr) {
                const int c = static_cast<int>(edges[current].to % cornerColumns);
                const int r = static_cast<int>(edges[current].to / cornerColumns);
                ring.emplace_back(c, r);
            }
            const std::int64_t fc = edges[current].from % cornerColumns, fr = edges[current].from / cornerColumns;
            const std::int64_t tc = edges[current].to % cornerColumns, tr = edges[current].to / cornerColumns;
            twiceArea += fc * tr - tc * fr;
            current = following;
        } while (current != start);
        const int id = piece[edges[start].cell];
        // Clockwise with rows downwards: the outer ring of its piece.
        if (twiceArea > 0) {
            CellPolygon& polygon = polygons[id];
            polygon.Value = pieceValue[id];
            polygon.Rings.insert(polygon.Rings.begin(), std::move(ring));
        } else {
            holes[id].push_back(std::move(ring));
        }
    }

    std::vector<CellPolygon> result;
    result.reserve(polygons.size());
    for (auto& [id, polygon] : polygons) {
        for (auto& hole : holes[id])
            polygon.Rings.push_back(std::move(hole));
        result.push_back(std::move(polygon));
    }
    std::ranges::stable_sort(result, {}, &CellPolygon::Value);
    return result;
}
