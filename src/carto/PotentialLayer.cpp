#include "carto/PotentialLayer.h"

#include "carto/InfluenceAreas.h"
#include "carto/util_carto.h"
#include "model/PotentialBands.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Orange to brown: the links are blue, the circles red with a dark outline.
constexpr QRgb PalestClass = qRgb(254, 237, 222);
constexpr QRgb DarkestClass = qRgb(140, 45, 4);

// The legend's stack of swatches: the strip leaves 88 pixels below the titles
// of an area layer, and each bound's text is 10 pixels high.
constexpr int StackHeight = 80;
constexpr int SwatchWidth = 30;
constexpr int LabelHeight = 10;

int Between(int from, int to, int step, int steps)
{
    return from + static_cast<int>(std::lround(double(to - from) * step / steps));
}

}  // namespace

QRgb PotentialColor(int potentialClass, int classCount)
{
    if (classCount <= 1)
        return PalestClass;
    const int step = potentialClass - 1, steps = classCount - 1;
    return qRgb(Between(qRed(PalestClass), qRed(DarkestClass), step, steps),
                Between(qGreen(PalestClass), qGreen(DarkestClass), step, steps),
                Between(qBlue(PalestClass), qBlue(DarkestClass), step, steps));
}

std::string BoundText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", value);  // three significant digits
    const std::string rounded(text);
    const std::size_t e = rounded.find('e');
    const int exponent = std::atoi(rounded.c_str() + e + 1);
    if (!std::isfinite(value) || (exponent >= -3 && exponent <= 5))
        return FloatToStr(std::strtod(text, nullptr));
    std::string mantissa = rounded.substr(0, e);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.')
        mantissa.pop_back();
    std::ranges::replace(mantissa, '.', TheNumberFormat().DecimalSeparator);
    return mantissa + "E" + std::to_string(exponent);
}

std::vector<QPolygonF> BandRingsInPixels(const CellGrid& grid, const Isoband& band)
{
    const double a = grid.AreaPixels;
    std::vector<QPolygonF> rings;
    for (const BandPolygon& polygon : band.Polygons)
        for (const LatticeRing& ring : polygon.Rings) {
            QPolygonF pixels;
            pixels.reserve(static_cast<qsizetype>(ring.size()));
            for (const LatticePoint& p : ring)
                pixels.append(QPointF(a * (p.Column + 0.5), a * (p.Row + 0.5)));
            rings.push_back(std::move(pixels));
        }
    return rings;
}

void DrawPotentialBands(const CellGrid& grid, const std::vector<Isoband>& bands,
                        std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = StartAreaSurface(Surface, "potentiel");
    const int classCount = static_cast<int>(bands.size());
    // The strip first: the band it grows by is recorded under no clip.
    const QPoint at = StartAreaLegend(surface, "Potentiel ", "(modèle de Stewart)");
    ClipToMap(surface);
    for (const Isoband& band : bands)
        surface.FillPolygons(BandRingsInPixels(grid, band), PotentialColor(band.Class, classCount));
    ClipToLegendStrip(surface);
    surface.SetPenWidth(1);
    surface.SetPenColor(MapColor::Black);

    // Swatches as high as the stack allows, 10 pixels at most, the highest
    // class on top; a bound beside each line between two, as often as their
    // texts leave room, and always the lowest one.
    const int swatch = std::clamp(StackHeight / std::max(classCount, 1), 1, LabelHeight);
    const int stack = std::min(classCount * swatch, StackHeight);
    const int every = (LabelHeight * classCount + stack - 1) / std::max(stack, 1);
    if (swatch > 1) {
        for (int row = 0; row < classCount; ++row) {
            const int top = at.y() + row * swatch;
            surface.SetBrushColor(PotentialColor(classCount - row, classCount));
            surface.Rectangle(at.x(), top, at.x() + SwatchWidth, top + swatch + 1);
        }
    } else if (classCount > 0) {
        // Swatches of one pixel would be all outline, and more classes than
        // pixels would run past the strip: each row of the stack shows the
        // colour of its class, the highest and the lowest at the ends, and
        // the stack is outlined once.
        for (int y = 0; y < stack; ++y) {
            const int row = (y * (classCount - 1) + (stack - 1) / 2) / (stack - 1);
            surface.FillPolygons({QPolygonF(QRectF(at.x(), at.y() + y, SwatchWidth, 1))},
                                 PotentialColor(classCount - row, classCount));
        }
        surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
        surface.Rectangle(at.x() - 1, at.y() - 1, at.x() + SwatchWidth + 1, at.y() + stack + 1);
    }
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    for (int line = 0; line <= classCount && classCount > 0; ++line) {
        const bool lowest = line == classCount;
        if (!lowest && (line % every != 0 || (line > 0 && classCount - line < every)))
            continue;
        const double bound = lowest ? bands.front().Lower : bands[classCount - 1 - line].Upper;
        surface.TextOut(at.x() + SwatchWidth + 6, at.y() + line * stack / classCount - LabelHeight / 2,
                        BoundText(bound));
    }
}

PotentialRaster DrawPotential(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                   const UnitArray<double>& Mass, const Interaction& interaction,
                   const ClassChoice& classes, int AreaPixels, std::unique_ptr<MapSurface>& Surface)
{
    const CellGrid grid = GridOfFrame(TheMapFrame(), AreaPixels);
    const AttractingUnits units{XCoord, YCoord, Mass, TheStudy().UnitCount};
    PotentialRaster raster = PotentialCells(grid, units, interaction, classes);
    DrawPotentialBands(grid, PotentialBands(grid, raster), Surface);
    return raster;
}
