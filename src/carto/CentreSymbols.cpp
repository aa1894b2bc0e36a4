/*
 * Draws the units' proportional circles with their legend, and the code labels beside them.
 * SymbolFactor turns the largest value and its diameter into a scale, SymbolRadius applies it to
 * one value, and LabelOrigin places a label from that radius. Both draw functions read the shared
 * frame and study and need a surface the caller has already created. They clip to the map for the
 * units and set the clip back to the whole surface before they return.
 */
#include "carto/CentreSymbols.h"

#include "carto/LayerPixels.h"
#include "carto/util_carto.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/Rounding.h"

double SymbolFactor(int largestDiameter, double largest)
{
    // A largest value of 100 drawn 40 pixels across gives 40 / 10 = 4; a value of 25 then gets the
    // radius 5 * 4 / 2 = 10, half the largest circle's 20.
    return CheckedToDouble(CheckedDivide(largestDiameter, CheckedSqrt(largest)));
}

int SymbolRadius(double value, double factor)
{
    return RoundEven(static_cast<double>(CheckedSqrt(value) * factor / 2));
}

// The height runs from 6 for a size of 0 to 16 for sizeMax; a quarter of sizeMax gives 5 + 6 = 11.
int LabelFontHeight(double size, double sizeMax)
{
    // The 6 added before rounding, which changes no result, so that a height past the int range is an error, not an overflow.
    return RoundEven(static_cast<double>(CheckedSqrt(size / sizeMax) * 10) + 6);
}

std::optional<QPoint> LabelOrigin(const MapFrame& frame, double x, double y, int radius, int fontHeight)
{
    // The label starts 3 pixels right of the unit's circle, its cell centred on the unit.
    if (const auto pixel = WorldToPixel(frame, x, y))
        return OffsetPixel(*pixel, std::int64_t{radius} + 3, -RoundEven(fontHeight / 2.0));
    return std::nullopt;
}

void DrawMasses(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<double>& Mass, std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = *Surface;
    const MapFrame& frame = TheMapFrame();
    const double k = SymbolFactor(frame.Pmaxs, frame.Pmax);

    surface.BeginLayer("taille-des-centres");
    surface.SetPenColor(MapColor::Maroon);
    surface.SetPenWidth(1);
    surface.SetBrushColor(MapColor::Red);
    ClipToMap(surface);
    for (int i = 1; i <= TheStudy().UnitCount; ++i) {
        if (const auto box = SymbolBox(frame, XCoord[i], YCoord[i], SymbolRadius(Mass[i], k)))
            surface.Ellipse(box->Left, box->Top, box->Right, box->Bottom);
    }

    ClipToLegendStrip(surface);
    const int x0 = frame.LegendRight ? frame.MapWidth + 10 : 10;
    const int y0 = frame.LegendRight ? 30 : frame.MapHeight + 30;
    surface.SetFontHeight(10);
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.TextOut(x0, y0, "Masses");
    // Without room for the samples the legend keeps its title alone; this exit has to reset the
    // clip too.
    if (!LegendSamplesFit(frame.Pmaxs)) {
        ClipToWholeSurface(surface);
        return;
    }

    // Three samples, the circles of Pmax, Pmax / 4 and Pmax / 16, each label
    // written before its circle and centred on it.
    const int x = x0 + frame.Pmaxs + 5;
    const int tx = x + RoundEven(frame.Pmaxs / 2.0) + 5;
    const int r1 = RoundEven(frame.Pmaxs / 2.0);
    const int r2 = RoundEven(frame.Pmaxs / 4.0);
    const int r3 = RoundEven(frame.Pmaxs / 8.0);
    const int y1 = y0 + r1 + 15;
    // Half of 3 * r1 is r1 + r2, as r2 is about half of r1, which leaves some 5 pixels between
    // neighbouring circles: for Pmaxs 40 the radii are 20, 10 and 5, at y0 + 35, y0 + 70 and y0 +
    // 90.
    const int y2 = y1 + RoundEven(3 * r1 / 2.0) + 5;
    const int y3 = y2 + RoundEven(3 * r2 / 2.0) + 5;
    const struct {
        int y, radius;
        double value;
    } samples[] = {{y1, r1, frame.Pmax}, {y2, r2, frame.Pmax / 4}, {y3, r3, frame.Pmax / 16}};
    for (const auto& sample : samples) {
        surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
        surface.TextOut(tx, sample.y - 5, FloatToStr(sample.value));
        surface.SetBrushColor(MapColor::Red);
        surface.Ellipse(x - sample.radius, sample.y - sample.radius, x + sample.radius,
                        sample.y + sample.radius);
    }
    ClipToWholeSurface(surface);
}

void DrawCodes(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
               const UnitArray<double>& Sizes, double SizeMax, const UnitArray<std::string>& Codes,
               std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = *Surface;
    const MapFrame& frame = TheMapFrame();
    // The radius only places the label here; it equals the circle of DrawMasses when Sizes and
    // SizeMax are the Mass and Pmax used there.
    const double k = SymbolFactor(frame.Pmaxs, SizeMax);

    surface.BeginLayer("code-des-unites");
    surface.SetFontColor(MapColor::Black);
    surface.SetFontFace(LabelFontFace);
    surface.SetPenWidth(1);
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    ClipToMap(surface);
    for (int i = 1; i <= TheStudy().UnitCount; ++i) {
        const int r = SymbolRadius(Sizes[i], k);
        const int h = LabelFontHeight(Sizes[i], SizeMax);
        surface.SetFontHeight(h);
        if (const auto at = LabelOrigin(frame, XCoord[i], YCoord[i], r, h))
            surface.TextOut(at->x(), at->y(), Codes[i]);
    }
    ClipToWholeSurface(surface);
}
