#include "carto/HierarchyLayers.h"

#include "carto/LayerPixels.h"
#include "carto/util_carto.h"
#include "platform/NumberText.h"
#include "platform/Rounding.h"

namespace {

/** Half the side of a level symbol: (3 L + 2) steps of e, the highest level about Pmaxs across. */
int HalfSide(double factor, double e)
{
    return RoundEven(factor * e / 2);
}

/** The legend's label at (tx, y - 5), its 10-pixel cell centred on the symbol at y, on a clear brush. */
void LegendLabel(MapSurface& surface, int tx, int y, const std::string& label)
{
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.TextOut(tx, y - 5, label);
}

void Square(MapSurface& surface, int x, int y, int h)
{
    surface.Rectangle(x - h, y - h, x + h, y + h);
}

void Circle(MapSurface& surface, int x, int y, int h)
{
    surface.Ellipse(x - h, y - h, x + h, y + h);
}

/** A sample link of level n: a line n pixels wide and the text "n et n+1". */
void LinkSample(MapSurface& surface, int x0, int y, int n)
{
    surface.SetPenWidth(n);
    surface.MoveTo(x0, y);
    surface.LineTo(x0 + 40, y);
    surface.TextOut(x0 + 50, y - 5, IntToStr(n) + " et " + IntToStr(n + 1));
}

}  // namespace

double LevelStep(int largestDiameter, int maxLevel)
{
    return largestDiameter / (3.0 * maxLevel + 2);
}

int LevelHalfSide(int level, double step)
{
    return HalfSide(3.0 * level + 2, step);
}

void DrawLevels(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<int>& Level, const UnitArray<bool>& IsPole,
                std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = *Surface;
    const MapFrame& frame = TheMapFrame();
    const int maxLevel = TheStudy().MaxLevel;
    const double e = LevelStep(frame.Pmaxs, maxLevel);
    surface.BeginLayer("niveau-des-centres");

    // Every outline of the layer is maroon; each unit sets its own fill and width.
    surface.SetPenColor(MapColor::Maroon);
    ClipToMap(surface);
    for (int i = 1; i <= TheStudy().UnitCount; ++i) {
        // Level 1 wins over the pole's look: a pole of level 1 is drawn as an elementary unit.
        const bool elementary = Level[i] == 1;
        surface.SetBrushColor(elementary ? MapColor::Green
                              : IsPole[i] ? MapColor::Red
                                          : MapColor::Yellow);
        surface.SetPenWidth(!elementary && IsPole[i] ? 2 : 1);
        const auto box = SymbolBox(frame, XCoord[i], YCoord[i], LevelHalfSide(Level[i], e));
        if (!box)
            continue;
        if (elementary)
            surface.Ellipse(box->Left, box->Top, box->Right, box->Bottom);
        else
            surface.Rectangle(box->Left, box->Top, box->Right, box->Bottom);
    }

    // Block 1, the levels, as outlines within the strip.
    const int x0 = frame.LegendRight ? frame.MapWidth + 10 : 10;
    const int y0 = frame.LegendRight ? 30 : frame.MapHeight + 30;
    ClipToLegendStrip(surface);
    surface.SetFontHeight(10);
    surface.SetPenWidth(1);
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.TextOut(x0, y0, "Niveau des centres");
    if (!LegendSamplesFit(frame.Pmaxs)) {
        ClipToWholeSurface(surface);
        return;
    }
    const int x = x0 + frame.Pmaxs + 5;
    const int tx = x + RoundEven(frame.Pmaxs / 2.0) + 5;

    const int hA = HalfSide(3.0 * maxLevel + 2, e);
    const int yA = y0 + hA + 15;
    LegendLabel(surface, tx, yA, IntToStr(maxLevel));
    Square(surface, x, yA, hA);

    // The samples below the highest level use the factors 7 and 4, not the map's 8 and 5.
    const int hB = HalfSide(7, e);
    const int yB = yA + RoundEven(3 * hA / 2.0) + 2;
    LegendLabel(surface, tx, yB, "2");
    Square(surface, x, yB, hB);

    const int hC = HalfSide(4, e);
    const int yC = yB + RoundEven(3 * hB / 2.0) + 2;
    LegendLabel(surface, tx, yC, "1");
    Circle(surface, x, yC, hC);

    // Block 2, the types, filled and no longer clipped to the strip.
    ClipToWholeSurface(surface);
    const int yT = yC + RoundEven(3 * hC / 2.0) + 5;
    surface.SetPenWidth(1);
    surface.TextOut(x0, yT, "Type de centre");

    const int hP = HalfSide(7, e);
    const int yP = yT + 3 * hP + 5;
    LegendLabel(surface, tx, yP, "Pôle");
    surface.SetBrushColor(MapColor::Red);
    surface.SetPenWidth(2);
    Square(surface, x, yP, hP);

    const int hR = HalfSide(7, e);
    const int yR = yP + RoundEven(3 * hP / 2.0) + 5;
    LegendLabel(surface, tx, yR, "relais");
    surface.SetBrushColor(MapColor::Yellow);
    surface.SetPenWidth(1);
    Square(surface, x, yR, hR);

    const int hE = HalfSide(4, e);
    const int yE = yR + RoundEven(3 * hR / 2.0) + 5;
    LegendLabel(surface, tx, yE, "élémentaire");
    surface.SetBrushColor(MapColor::Green);
    surface.SetPenWidth(1);
    Circle(surface, x, yE, hE);
}

void DrawLinks(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
               const UnitArray<int>& Dominant, const UnitArray<int>& Level,
               std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = *Surface;
    const MapFrame& frame = TheMapFrame();
    const int unitCount = TheStudy().UnitCount;

    surface.BeginLayer("liens");
    ClipToMap(surface);
    surface.SetPenColor(MapColor::Blue);
    for (int i = 1; i <= unitCount; ++i) {
        // A Dominant left from an earlier, larger study names no unit of this one.
        const int d = Dominant[i];
        if (d == i || d < 1 || d > unitCount)
            continue;
        const auto from = WorldToPixel(frame, XCoord[i], YCoord[i]);
        const auto to = WorldToPixel(frame, XCoord[d], YCoord[d]);
        if (!from || !to)
            continue;
        surface.SetPenWidth(Level[i]);
        surface.MoveTo(from->x(), from->y());
        surface.LineTo(to->x(), to->y());
    }

    ClipToLegendStrip(surface);
    const int x0 = frame.LegendRight ? frame.MapWidth + 10 : 130;
    const int yL = frame.LegendRight ? 150 : frame.MapHeight + 30;
    surface.SetFontHeight(10);
    surface.TextOut(x0, yL, "Relation entre ");
    surface.TextOut(x0, yL + 12, "centres de niveaux :");
    surface.SetPenColor(MapColor::Blue);
    const int ys = yL + 42;
    const int maxLevel = TheStudy().MaxLevel;
    if (maxLevel >= 6) {
        // At most four rows: the two lowest, an ellipsis, the highest.
        LinkSample(surface, x0, ys, 1);
        LinkSample(surface, x0, ys + 20, 2);
        surface.TextOut(x0 + 50, ys + 35, " ... ");
        LinkSample(surface, x0, ys + 60, maxLevel - 1);
    } else {
        for (int n = 1; n <= maxLevel - 1; ++n)
            LinkSample(surface, x0, ys + 20 * (n - 1), n);
    }
    ClipToWholeSurface(surface);
}
