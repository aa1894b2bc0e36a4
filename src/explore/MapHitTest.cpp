/*
 * Finds what lies under a pixel of a drawn map by working out again where the drawing put its
 * symbols, labels and cells. UnitAtPixel tries labels, level symbols and circles in turn, and each
 * search runs from the highest unit number down, so the first hit is the one on top. The area and
 * potential queries share AtSamplePoint, which turns the pixel into a cell and evaluates the model
 * at that cell's sample point. MarksOf goes the other way, from a unit to pixels. The data come
 * from the DrawnMap, not from the study.
 */
#include "explore/MapHitTest.h"

#include "carto/CentreSymbols.h"
#include "carto/HierarchyLayers.h"
#include "carto/InfluenceAreas.h"
#include "carto/LayerPixels.h"
#include "carto/MapSurface.h"
#include "model/Potential.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

/** How far from a unit's place a pixel still points at it on a map without symbols. */
constexpr int PlaceReach = 4;
/** The gap between a marked unit's symbol and its ring. */
constexpr int RingGap = 4;

bool InBox(const PixelBox& box, QPoint pixel)
{
    // Right and Bottom are exclusive: a box from 10 to 14 holds pixels 10 to 13.
    return pixel.x() >= box.Left && pixel.x() < box.Right && pixel.y() >= box.Top &&
           pixel.y() < box.Bottom;
}

/** Inside the ellipse inscribed in the box, pixel centres against its equation. */
bool InEllipse(const PixelBox& box, QPoint pixel)
{
    // This also rejects an empty box, so rx and ry are above zero in the divisions below.
    if (!InBox(box, pixel))
        return false;
    const double rx = (box.Right - box.Left) / 2.0;
    const double ry = (box.Bottom - box.Top) / 2.0;
    // The half moves to the pixel's centre. In a box from 0 to 4 both ways, rx and ry are 2: pixel
    // (0, 0) gives 0.5625 + 0.5625 = 1.125 and is outside, while (1, 0) gives 0.0625 + 0.5625 =
    // 0.625 and is inside.
    const double dx = (pixel.x() + 0.5 - box.Left - rx) / rx;
    const double dy = (pixel.y() + 0.5 - box.Top - ry) / ry;
    return dx * dx + dy * dy <= 1.0;
}

int LabelAt(const DrawnMap& map, QPoint pixel)
{
    const DrawnUnits& units = *map.Units;
    const DrawnHierarchy& hierarchy = *map.Hierarchy;
    const double sizeMax = LabelSizeMax(hierarchy.MaxLevel, map.Frame, map.Layers);
    const double k = SymbolFactor(map.Frame.Pmaxs, sizeMax);
    MapSurface measure;
    measure.SetFontFace(LabelFontFace);
    for (int unit = DrawnUnitCount(units, hierarchy); unit >= 1; --unit) {
        const double size = LabelSize(map.Layers, units.Mass[unit], hierarchy.Level[unit]);
        const int h = LabelFontHeight(size, sizeMax);
        // The label's origin depends on its symbol's radius and its own font height, so both are
        // worked out first. No origin means the label is skipped, and the 64-bit sum below keeps a
        // far-off row from overflowing.
        const auto at = LabelOrigin(map.Frame, units.XCoord[unit], units.YCoord[unit],
                                    SymbolRadius(size, k), h);
        // Only a label whose cell spans the pixel's row and starts left of it is measured.
        if (!at || pixel.y() < at->y() || pixel.y() >= std::int64_t{at->y()} + h || pixel.x() < at->x())
            continue;
        // The height differs from unit to unit, so it must be set before each measure for TextBox
        // to give this label's width.
        measure.SetFontHeight(h);
        if (measure.TextBox(at->x(), at->y(), units.Codes[unit]).contains(pixel))
            return unit;
    }
    return 0;
}

int LevelSymbolAt(const DrawnMap& map, QPoint pixel)
{
    const DrawnUnits& units = *map.Units;
    const DrawnHierarchy& hierarchy = *map.Hierarchy;
    const double e = LevelStep(map.Frame.Pmaxs, hierarchy.MaxLevel);
    for (int unit = DrawnUnitCount(units, hierarchy); unit >= 1; --unit) {
        const int level = hierarchy.Level[unit];
        const auto box =
            SymbolBox(map.Frame, units.XCoord[unit], units.YCoord[unit], LevelHalfSide(level, e));
        // Level 1 is tested as an ellipse and the other levels as full boxes, so the corners count
        // only above level 1. A unit without a box cannot be hit.
        if (box && (level == 1 ? InEllipse(*box, pixel) : InBox(*box, pixel)))
            return unit;
    }
    return 0;
}

int CircleAt(const DrawnMap& map, QPoint pixel)
{
    const DrawnUnits& units = *map.Units;
    const double k = SymbolFactor(map.Frame.Pmaxs, map.Frame.Pmax);
    for (int unit = DrawnUnitCount(units, *map.Hierarchy); unit >= 1; --unit) {
        // Unlike LevelSymbolAt, the size follows the unit's mass, not its level.
        const auto box = SymbolBox(map.Frame, units.XCoord[unit], units.YCoord[unit],
                                   SymbolRadius(units.Mass[unit], k));
        if (box && InEllipse(*box, pixel))
            return unit;
    }
    return 0;
}

int PlaceAt(const DrawnMap& map, QPoint pixel)
{
    const DrawnUnits& units = *map.Units;
    for (int unit = DrawnUnitCount(units, *map.Hierarchy); unit >= 1; --unit) {
        const auto box = SymbolBox(map.Frame, units.XCoord[unit], units.YCoord[unit], PlaceReach);
        if (box && InBox(*box, pixel))
            return unit;
    }
    return 0;
}

bool OnMap(const DrawnMap& map, QPoint pixel)
{
    return MapRect(map.Frame).contains(pixel);
}

/** What decide(units, x, y) gives at the sample point of the cell under the pixel; nothing off the cells. */
template <typename Decide>
auto AtSamplePoint(const DrawnMap& map, QPoint pixel, Decide decide)
    -> decltype(decide(std::declval<AttractingUnits>(), 0.0, 0.0))
{
    const CellGrid grid = GridOfFrame(map.Frame, map.AreaPixels);
    const std::optional<QPoint> cell = OnMap(map, pixel) ? CellAt(grid, pixel) : std::nullopt;
    // decide must return an optional, since this line returns nothing through the same type.
    // Pixels of one cell share its sample point and so get the same answer.
    if (!cell)
        return std::nullopt;
    const DrawnUnits& drawn = *map.Units;
    const AttractingUnits units{drawn.XCoord, drawn.YCoord, drawn.Mass, drawn.UnitCount};
    return decide(units, grid.SampleX(cell->x()), grid.SampleY(cell->y()));
}

}  // namespace

int UnitAtPixel(const DrawnMap& map, QPoint pixel)
{
    // The symbols and labels are clipped to the map.
    if (!OnMap(map, pixel))
        return 0;
    const MapLayers& layers = map.Layers;
    if (layers.Codes)
        if (const int unit = LabelAt(map, pixel))
            return unit;
    if (layers.Levels)
        if (const int unit = LevelSymbolAt(map, pixel))
            return unit;
    if (layers.Masses)
        if (const int unit = CircleAt(map, pixel))
            return unit;
    // With neither kind of symbol drawn, the unit's place stands in for it, even if labels are
    // shown and were missed. Once symbols are drawn, a pixel near a place but off its symbol gives
    // 0.
    if (!layers.Levels && !layers.Masses)
        return PlaceAt(map, pixel);
    return 0;
}

std::optional<int> ReillyUnitAtPixel(const DrawnMap& map, QPoint pixel)
{
    return AtSamplePoint(map, pixel, [&](const AttractingUnits& units, double x, double y) {
        // Wrapped so that 0, a cell that no unit takes, stays distinct from nothing, a pixel off
        // the cells.
        return std::optional<int>(ReillyUnitAtUnder(units, map.Model, map.MinAttraction, x, y));
    });
}

std::optional<double> HuffShareAtPixel(const DrawnMap& map, QPoint pixel)
{
    return AtSamplePoint(map, pixel, [&](const AttractingUnits& units, double x, double y) {
        return HuffShareAtUnder(units, map.Model, map.MinAttraction, x, y);
    });
}

std::optional<double> PotentialAtPixel(const DrawnMap& map, QPoint pixel)
{
    return AtSamplePoint(map, pixel, [&](const AttractingUnits& units, double x, double y) {
        // The map's minimum attraction is not passed here, unlike in the two area queries.
        return std::optional<double>(PotentialAt(units, map.Model, x, y));
    });
}

std::optional<UnitMarks> MarksOf(const DrawnMap& map, int unit)
{
    const DrawnHierarchy& hierarchy = *map.Hierarchy;
    const DrawnUnits& units = *map.Units;
    const int count = DrawnUnitCount(units, hierarchy);
    // Checked before any array is read, as the chosen unit may not exist on this map.
    if (unit < 1 || unit > count)
        return std::nullopt;
    const auto place = [&](int u) {
        return WorldToPixel(map.Frame, units.XCoord[u], units.YCoord[u]);
    };
    const std::optional<QPoint> centre = place(unit);
    if (!centre)
        return std::nullopt;

    // Level symbols take precedence over circles, as in UnitAtPixel. With neither, the ring's
    // radius is 4 + 4 = 8; the max below keeps it at 4 or more if a half side is negative.
    int halfSide = PlaceReach;
    if (map.Layers.Levels)
        halfSide = LevelHalfSide(hierarchy.Level[unit], LevelStep(map.Frame.Pmaxs, hierarchy.MaxLevel));
    else if (map.Layers.Masses)
        halfSide = SymbolRadius(units.Mass[unit], SymbolFactor(map.Frame.Pmaxs, map.Frame.Pmax));
    UnitMarks marks{*centre, std::max(halfSide, 0) + RingGap, {*centre}};

    // No more steps than units, whatever a stale Dominant holds.
    int u = unit;
    // Without a finished model the path holds the unit alone. With 5 units and a circle 1, 2, 1,
    // the walk ends after 5 steps.
    for (int step = 0; hierarchy.ModelDone && step < count; ++step) {
        const int d = hierarchy.Dominant[u];
        // A unit that is its own dominant is a pole and ends the path; a number outside 1 to count
        // ends it too.
        if (d < 1 || d > count || d == u)
            break;
        u = d;
        // A dominant whose place has no pixel is left out of the path, but the walk goes on
        // through it to the next.
        if (const std::optional<QPoint> pixel = place(u))
            marks.PathToPole.push_back(*pixel);
    }
    return marks;
}
