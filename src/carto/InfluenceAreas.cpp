/*
 * Paints the areas that units attract as a raster of coloured squares with a legend, and finds the
 * cell under a pixel. Each draw function replaces the caller's surface, computes the cell values
 * on the frame's grid, paints the non-zero ones, then extends the surface by the legend strip and
 * adds the swatches. The cell values are returned, so that CellAt on the same grid can tell what
 * was painted at a pixel. CellEdge serves both the painting and the lookup, which keeps them in
 * step.
 */
#include "carto/InfluenceAreas.h"

#include "carto/util_carto.h"
#include "model/InfluenceRaster.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <array>

namespace {

// Indexed by class minus 1 and paired with HuffLabels by position, so the two arrays must keep the
// same order and length.
constexpr std::array<QRgb, 4> HuffColors = {qRgb(255, 128, 0), qRgb(255, 191, 128),
                                            qRgb(255, 255, 204), qRgb(204, 255, 204)};
constexpr std::array<const char*, 4> HuffLabels = {"Att. > 75% ", "75%>Att.>50% ",
                                                   "50%>Att.>25% ", "Att.<25% "};

/** The left (side -0.5) or right (side 0.5) edge of a cell's square: the sample point is its top-left corner. */
int CellEdge(int areaPixels, int cell, double side)
{
    // Odd sizes put the edges on half pixels.
    return RoundEven(areaPixels * (cell + side));
}

/** Paints the square of every cell whose value is not 0 in colorOf(value), column by column. */
template <typename Cell, typename ColorOf>
void PaintCells(MapSurface& surface, const CellGrid& grid, const std::vector<Cell>& cells,
                ColorOf colorOf)
{
    const auto edge = [a = grid.AreaPixels](int cell, double side) { return CellEdge(a, cell, side); };
    // Every column has the same rows: their edges are rounded once.
    std::vector<int> rowTop(grid.Rows + 1), rowBottom(grid.Rows + 1);
    for (int r = 1; r <= grid.Rows; ++r) {
        // A cell's bottom edge is the next cell's top, rounded from the same product, so squares
        // meet without gap or overlap: with 10 pixels, row 1 spans 5 to 15 and row 2 spans 15 to
        // 25.
        rowTop[r] = edge(r, -0.5);
        rowBottom[r] = edge(r, 0.5);
    }
    surface.ReserveSquares(cells.size() - std::ranges::count(cells, Cell{}));
    std::size_t index = 0;
    for (int c = 1; c <= grid.Columns; ++c) {
        const int left = edge(c, -0.5), right = edge(c, 0.5);
        for (int r = 1; r <= grid.Rows; ++r) {
            // The cells run column after column, so index must advance for a 0 as well, or the
            // later values would shift.
            const Cell value = cells[index++];
            if (value != 0)
                surface.FillRect(left, rowTop[r], right, rowBottom[r], colorOf(value));
        }
    }
}

/** Writes a swatch's label beside it on a clear brush, and returns the next swatch's place. */
QPoint LabelSwatch(MapSurface& surface, QPoint at, const std::string& label)
{
    // The brush is still clear on return, so the caller sets its colour again before the next
    // swatch.
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.TextOut(at.x() + 50, at.y(), label);
    return QPoint(at.x(), at.y() + 20);
}

}  // namespace

MapSurface& StartAreaSurface(std::unique_ptr<MapSurface>& surface, const char* layerName)
{
    const MapFrame& frame = TheMapFrame();
    // The surface the caller held is destroyed with its layers, so areas have to be drawn before
    // the layers that go on top.
    surface = std::make_unique<MapSurface>();
    surface->BeginLayer(layerName);
    surface->SetWidth(frame.MapWidth);
    surface->SetHeight(frame.MapHeight);
    surface->SetBrushColor(MapColor::Grey);
    surface->Rectangle(frame.MapLeft, frame.MapTop, frame.MapRight, frame.MapBottom);
    return *surface;
}

QPoint StartAreaLegend(MapSurface& surface, const char* firstTitle, const char* secondTitle)
{
    const MapFrame& frame = TheMapFrame();
    surface.SetFontColor(MapColor::Black);
    surface.SetBrushColor(MapColor::Silver);
    int x, y;
    if (frame.LegendRight) {
        surface.SetWidth(frame.MapWidth + LegendWidth);
        x = frame.MapWidth + 10;
        y = 10;
    } else {
        surface.SetHeight(frame.MapHeight + LegendWidth);
        x = 10;
        y = frame.MapHeight + 10;
    }
    // The clip stays on the strip for the swatches the caller draws next.
    ClipToLegendStrip(surface);
    surface.SetPenColor(MapColor::Black);
    surface.SetFontHeight(20);
    surface.TextOut(x, y, "LEGENDE");
    surface.SetFontHeight(10);

    // This layer's block lies 250 pixels along the strip from the title.
    if (frame.LegendRight)
        y += 250;
    else
        x += 250;
    y += 20;
    surface.TextOut(x, y, firstTitle);
    y += 12;
    surface.TextOut(x, y, secondTitle);
    y += 20;
    // On a map 600 pixels wide with the legend on the right, the titles are at (610, 280) and
    // (610, 292) and the first swatch at (610, 312).
    return QPoint(x, y);
}

CellGrid GridOfFrame(const MapFrame& frame, int areaPixels)
{
    return MakeCellGrid(frame.MapWidth, frame.MapHeight, areaPixels, frame.Xmin, frame.Ymin,
                        frame.InvScale);
}

std::optional<QPoint> CellAt(const CellGrid& grid, QPoint pixel)
{
    // The squares tile the plane from the first cell's corner on; the nearest guess is exact or one off.
    const auto cellOf = [&grid](int p, int count) -> std::optional<int> {
        const int a = grid.AreaPixels;
        // With 10 pixels, p = 14 lies in cell 1 (5 to 15), while 15 is already cell 2, as the far
        // edge is excluded; p = 3 lies before the first cell and gives nothing. AreaPixels must
        // not be 0.
        for (int cell = p / a; cell <= p / a + 1; ++cell)
            if (cell >= 1 && cell <= count && CellEdge(a, cell, -0.5) <= p && p < CellEdge(a, cell, 0.5))
                return cell;
        return std::nullopt;
    };
    const std::optional<int> column = cellOf(pixel.x(), grid.Columns);
    const std::optional<int> row = cellOf(pixel.y(), grid.Rows);
    if (!column || !row)
        return std::nullopt;
    // Both numbers count from 1: the cell's value is at (column - 1) * Rows + row - 1 in the
    // vector a draw function returns.
    return QPoint(*column, *row);
}

std::vector<int> DrawReillyAreas(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                     const UnitArray<double>& Mass, const UnitArray<std::string>& Codes,
                     const UnitArray<int>& ColorR, const UnitArray<int>& ColorG,
                     const UnitArray<int>& ColorB, const Interaction& interaction, double MinAttraction,
                     int AreaPixels, std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = StartAreaSurface(Surface, "aires-reilly");
    // A painted cell holds a unit's number; PaintCells skips the 0, so it never reaches the colour
    // arrays.
    const auto colorOf = [&](int unit) { return qRgb(ColorR[unit], ColorG[unit], ColorB[unit]); };
    const CellGrid grid = GridOfFrame(TheMapFrame(), AreaPixels);
    const AttractingUnits units{XCoord, YCoord, Mass, TheStudy().UnitCount};
    std::vector<int> cells = ReillyCellsUnder(grid, units, interaction, MinAttraction);
    PaintCells(surface, grid, cells, colorOf);

    // Always units 1 to 4, whatever UnitCount is, as far as the arrays hold them;
    // the first ellipse is 2 pixels taller.
    QPoint at = StartAreaLegend(surface, "Attraction maximale ", "(modèle de Reilly)");
    const std::array<std::string, 4> labels = {Codes.ValueOrStart(1), Codes.ValueOrStart(2),
                                               Codes.ValueOrStart(3), " etc  "};
    for (int s = 1; s <= 4; ++s) {
        surface.SetBrushColor(
            qRgb(ColorR.ValueOrStart(s), ColorG.ValueOrStart(s), ColorB.ValueOrStart(s)));
        surface.SetPenWidth(1);
        surface.Ellipse(at.x(), at.y(), at.x() + 40, at.y() + (s == 1 ? 20 : 18));
        at = LabelSwatch(surface, at, labels[s - 1]);
    }
    return cells;
}

std::vector<HuffClass> DrawHuffAreas(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                   const UnitArray<double>& Mass, const Interaction& interaction, double MinAttraction,
                   int AreaPixels, std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = StartAreaSurface(Surface, "aires-huff");
    const CellGrid grid = GridOfFrame(TheMapFrame(), AreaPixels);
    const AttractingUnits units{XCoord, YCoord, Mass, TheStudy().UnitCount};
    std::vector<HuffClass> cells = HuffCellsUnder(grid, units, interaction, MinAttraction);
    // PaintCells passes on only non-zero classes, so class 1 takes the first colour and the index
    // does not fall below 0.
    PaintCells(surface, grid, cells, [](HuffClass huffClass) { return HuffColors[huffClass - 1]; });

    QPoint at = StartAreaLegend(surface, "Attraction relative ", "(modèle de Huff)");
    for (std::size_t s = 0; s < HuffColors.size(); ++s) {
        surface.SetBrushColor(HuffColors[s]);
        surface.SetPenWidth(1);
        surface.Rectangle(at.x(), at.y(), at.x() + 40, at.y() + 20);
        at = LabelSwatch(surface, at, HuffLabels[s]);
    }
    return cells;
}
