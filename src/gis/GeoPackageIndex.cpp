/*
 * Builds a GeoPackage layer's R-tree in bulk instead of row by row. Create has GDAL make the
 * index, then takes away the trigger that would feed it on each insert; Add gathers the boxes in
 * memory; Finish packs them into nodes from the leaves up, writes the node, rowid and parent
 * tables directly and puts the trigger back. The calls must come in that order, on a dataset that
 * stays open throughout. Failures are reported as false.
 */
#include "gis/GeoPackageIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// A quote inside the name is doubled, as SQL asks: a"b becomes "a""b" as an identifier. The same
// helper serves string literals with a single quote.
std::string Quoted(const std::string& name, char quote)
{
    std::string text(1, quote);
    for (const char c : name)
        text += c == quote ? std::string(2, c) : std::string(1, c);
    return text + quote;
}

// SQLite's R-tree holds a box in floats that contain it, rounded so.
constexpr double RoundTowards = 1.0 - 1.0 / 8388608.0;
constexpr double RoundAway = 1.0 + 1.0 / 8388608.0;

// The cast rounds to the nearest float, which may lie above the value: 0.1 becomes about
// 0.1000000015, so it is scaled by 1 - 2^-23 and cast again to end below 0.1. A negative value
// needs a larger magnitude to go down, hence the other factor.
float Down(double value)
{
    const float rounded = static_cast<float>(value);
    return rounded > value ? static_cast<float>(value * (value < 0 ? RoundAway : RoundTowards)) : rounded;
}

float Up(double value)
{
    const float rounded = static_cast<float>(value);
    return rounded < value ? static_cast<float>(value * (value < 0 ? RoundTowards : RoundAway)) : rounded;
}

// Owns a prepared statement and finalizes it on leaving scope. When preparing fails the handle
// stays null, and the failure shows at the first step.
struct Statement {
    Statement(sqlite3* database, const std::string& sql)
    {
        sqlite3_prepare_v2(database, sql.c_str(), -1, &handle, nullptr);
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // For statements that return no rows. The reset lets the same statement be bound and run
    // again; the result is read before it.
    bool Step()
    {
        const int result = sqlite3_step(handle);
        sqlite3_reset(handle);
        return result == SQLITE_DONE;
    }

    sqlite3_stmt* handle = nullptr;
};

using Pairs = std::vector<std::pair<sqlite3_int64, sqlite3_int64>>;

/** Writes the pairs as rows of the table's two columns, many rows a statement: one a statement took twice as long. */
bool InsertRows(sqlite3* database, const std::string& table, const Pairs& rows)
{
    constexpr std::size_t Batch = 250;  // 500 values, under SQLite's limit
    const auto insert = [&](std::size_t count) {
        std::string sql = "INSERT INTO " + table + " VALUES (?, ?)";
        for (std::size_t row = 1; row < count; ++row)
            sql += ", (?, ?)";
        return std::make_unique<Statement>(database, sql);
    };
    const std::unique_ptr<Statement> full = insert(Batch);
    for (std::size_t first = 0; first < rows.size(); first += Batch) {
        const std::size_t count = std::min(Batch, rows.size() - first);
        // A last short batch needs a statement with fewer rows: 600 pairs run the full one twice,
        // then one of 100. Parameters count from 1, so row 0 binds 1 and 2.
        const std::unique_ptr<Statement> last = count < Batch ? insert(count) : nullptr;
        Statement& statement = last ? *last : *full;
        for (std::size_t row = 0; row < count; ++row) {
            sqlite3_bind_int64(statement.handle, static_cast<int>(2 * row + 1), rows[first + row].first);
            sqlite3_bind_int64(statement.handle, static_cast<int>(2 * row + 2), rows[first + row].second);
        }
        if (!statement.Step())
            return false;
    }
    return true;
}

// Writes the low byte last and drops what does not fit in size bytes: 258 in two bytes gives 1, 2.
void PutBigEndian(unsigned char* bytes, std::uint64_t value, int size)
{
    for (int k = size - 1; k >= 0; --k, value >>= 8)
        bytes[k] = static_cast<unsigned char>(value);
}

/**
 * The items in groups of at most capacity, near ones together (sort-tile-
 * recursive packing): slices along x, then runs along y within each, the
 * items shared evenly so that no node is nearly empty.
 */
template <typename Item>
std::vector<std::vector<Item>> Pack(std::vector<Item> items, std::size_t capacity)
{
    // Twice the centre, which sorts the same as the centre.
    const auto centre = [](const Item& item, int axis) { return item.Box[2 * axis] + item.Box[2 * axis + 1]; };
    const std::size_t groups = (items.size() + capacity - 1) / capacity;
    // With 1000 items and a capacity of 51: 20 groups, so 5 slices of 200, each cut into 4 runs of
    // 50. No items give no slices and an empty result.
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(groups))));
    std::ranges::sort(items, {}, [&](const Item& item) { return centre(item, 0); });
    std::vector<std::vector<Item>> packed;
    for (std::size_t s = 0; s < slices; ++s) {
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(s * items.size() / slices);
        const auto last = items.begin() + static_cast<std::ptrdiff_t>((s + 1) * items.size() / slices);
        std::sort(first, last, [&](const Item& a, const Item& b) { return centre(a, 1) < centre(b, 1); });
        const auto size = static_cast<std::size_t>(last - first);
        const std::size_t runs = (size + capacity - 1) / capacity;
        for (std::size_t r = 0; r < runs; ++r)
            packed.emplace_back(first + static_cast<std::ptrdiff_t>(r * size / runs),
                                first + static_cast<std::ptrdiff_t>((r + 1) * size / runs));
    }
    return packed;
}

}  // namespace

// Call it while the layer has no features: Finish clears only the node table, and rows already in
// the rowid table would clash with its own.
bool GeoPackageIndex::Create(GDALDataset& dataset, const std::string& layer, const std::string& geometryColumn)
{
    database = static_cast<sqlite3*>(dataset.GetInternalHandle("SQLITE_HANDLE"));
    table = "rtree_" + layer + "_" + geometryColumn;
    const std::string create =
        "SELECT CreateSpatialIndex(" + Quoted(layer, '\'') + ", " + Quoted(geometryColumn, '\'') + ")";
    OGRLayer* made = dataset.ExecuteSQL(create.c_str(), nullptr, nullptr);
    if (!made)
        return false;
    const std::unique_ptr<OGRFeature> result(made->GetNextFeature());
    const bool created = result && result->GetFieldAsInteger(0) == 1;
    dataset.ReleaseResultSet(made);
    if (!database || !created)
        return false;

    // The trigger's text is kept so that Finish can restore it exactly as GDAL wrote it.
    Statement trigger(database, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    const std::string name = table + "_insert";
    sqlite3_bind_text(trigger.handle, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(trigger.handle) != SQLITE_ROW)
        return false;
    insertTrigger = reinterpret_cast<const char*>(sqlite3_column_text(trigger.handle, 0));
    return Execute("DROP TRIGGER " + Quoted(name, '"'));
}

// Sides go minimum then maximum for each axis, the order of a node's cell; Pack and Finish rely on
// even sides being minimums. Minimums round down and maximums up, so the stored box still holds
// the geometry.
void GeoPackageIndex::Add(GIntBig id, const OGREnvelope& box)
{
    if (box.IsInit())  // GDAL's index leaves out empty geometries
        entries.push_back({id, {Down(box.MinX), Up(box.MaxX), Down(box.MinY), Up(box.MaxY)}});
}

bool GeoPackageIndex::Execute(const std::string& sql)
{
    return sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool GeoPackageIndex::Finish()
{
    const std::string nodes = Quoted(table + "_node", '"');
    // The empty root GDAL made has the node size SQLite chose for the tree.
    int nodeSize = 0;
    {
        // The block finalizes this read before the table is rewritten.
        Statement root(database, "SELECT length(data) FROM " + nodes + " WHERE nodeno = 1");
        if (sqlite3_step(root.handle) == SQLITE_ROW)
            nodeSize = sqlite3_column_int(root.handle, 0);
    }
    constexpr int CellSize = 8 + 4 * 4;
    // Four bytes of header, then cells of an 8-byte id and four 4-byte floats: a node of 1228
    // bytes holds (1228 - 4) / 24 = 51.
    const std::size_t capacity = nodeSize > 4 ? static_cast<std::size_t>(nodeSize - 4) / CellSize : 0;
    // With one cell a node, a level would be as long as the one below and the loop would never
    // reach a single root.
    if (capacity < 2)
        return false;

    // The levels from the leaves up, each node's cells naming the entries or nodes below by their id.
    std::vector<std::vector<std::vector<Entry>>> levels = {Pack(std::move(entries), capacity)};
    while (levels.back().size() > 1) {
        std::vector<Entry> boxes;
        for (const std::vector<Entry>& node : levels.back()) {
            // The id is the node's index in the level below. Pack reorders the boxes, but the id
            // travels with each, so the link holds.
            Entry box{static_cast<GIntBig>(boxes.size()), {node[0].Box[0], node[0].Box[1], node[0].Box[2], node[0].Box[3]}};
            for (const Entry& cell : node)
                for (int side = 0; side < 4; side += 2) {
                    box.Box[side] = std::min(box.Box[side], cell.Box[side]);
                    box.Box[side + 1] = std::max(box.Box[side + 1], cell.Box[side + 1]);
                }
            boxes.push_back(box);
        }
        levels.push_back(Pack(std::move(boxes), capacity));
    }
    if (levels.back().empty())
        levels.back().emplace_back();  // no entry: the root stays empty
    // Nodes are numbered from the root, 1, level by level.
    std::vector<sqlite3_int64> firstNumber(levels.size());
    sqlite3_int64 next = 1;
    // With 20 leaves under one root, the root is 1 and the leaves are 2 to 21.
    for (std::size_t level = levels.size(); level-- > 0;) {
        firstNumber[level] = next;
        next += static_cast<sqlite3_int64>(levels[level].size());
    }

    Statement node(database, "INSERT INTO " + nodes + " (nodeno, data) VALUES (?, ?)");
    if (!Execute("DELETE FROM " + nodes))
        return false;
    std::vector<unsigned char> data(static_cast<std::size_t>(nodeSize));
    Pairs leaves;   // each entry's leaf
    Pairs parents;  // each node's parent but the root's
    for (std::size_t level = 0; level < levels.size(); ++level)
        for (std::size_t index = 0; index < levels[level].size(); ++index) {
            const std::vector<Entry>& cells = levels[level][index];
            const sqlite3_int64 number = firstNumber[level] + static_cast<sqlite3_int64>(index);
            std::ranges::fill(data, 0);
            PutBigEndian(data.data(), number == 1 ? levels.size() - 1 : 0, 2);  // the root holds the depth
            PutBigEndian(data.data() + 2, cells.size(), 2);
            unsigned char* cell = data.data() + 4;
            for (const Entry& entry : cells) {
                // Leaf cells carry the feature's id; higher ones turn the index into a node
                // number, so index 4 among leaves starting at 2 becomes 6.
                const sqlite3_int64 id = level == 0 ? entry.Id : firstNumber[level - 1] + entry.Id;
                PutBigEndian(cell, static_cast<std::uint64_t>(id), 8);
                for (int side = 0; side < 4; ++side) {
                    // The float's bits are copied unchanged, then written high byte first like the
                    // integers.
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &entry.Box[side], 4);
                    PutBigEndian(cell + 8 + 4 * side, bits, 4);
                }
                cell += CellSize;
                if (level == 0)
                    leaves.emplace_back(id, number);
                else
                    parents.emplace_back(id, number);
            }
            sqlite3_bind_int64(node.handle, 1, number);
            // SQLite reads the buffer without copying it, so it must stay unchanged until Step
            // returns; the next node then reuses it.
            sqlite3_bind_blob(node.handle, 2, data.data(), nodeSize, SQLITE_STATIC);
            if (!node.Step())
                return false;
        }
    std::ranges::sort(leaves);  // rows in the order of their keys are written faster
    std::ranges::sort(parents);
    // The trigger comes back last, once the tables agree, so that later inserts extend a complete
    // tree.
    return InsertRows(database, Quoted(table + "_rowid", '"') + " (rowid, nodeno)", leaves)
           && InsertRows(database, Quoted(table + "_parent", '"') + " (nodeno, parentnode)", parents)
           && Execute(insertTrigger);
}
