#include "carto/CentreSymbols.h"

#include "carto/LayerPixels.h"
#include "carto/util_carto.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/Rounding.h"

namespace {

/** k = Pmaxs / sqrt(largest): a largest value of 0 divides by zero, a negative one is invalid. */
double SymbolFactor(double largest)
{
    return CheckedToDouble(CheckedDivide(TheMapFrame().Pmaxs, CheckedSqrt(largest)));
}

/** The radius of the circle of a value: its area grows with the value; a negative value is invalid. */
int SymbolRadius(double value, double factor)
{
    return RoundEven(static_cast<double>(CheckedSqrt(value) * factor / 2));
}

}  // namespace

void DrawMasses(const UnitArray<double>& XCoord, const UnitArray<double>& YCoord,
                const UnitArray<double>& Mass, std::unique_ptr<MapSurface>& Surface)
{
    MapSurface& surface = *Surface;
    const MapFrame& frame = TheMapFrame();
    const double k = SymbolFactor(frame.Pmax);

    surface.SetPenColor(MapColor::Maroon);
    surface.SetPenWidth(1);
    surface.SetBrushColor(MapColor::Red);
    ClipToMap(surface);
    for (int i = 1; i <= TheStudy().UnitCount; ++i) {
        const int r = SymbolRadius(Mass[i], k);
        if (const auto pixel = WorldToPixel(frame, XCoord[i], YCoord[i]))
            if (const auto box = BoxAround(*pixel, r))
                surface.Ellipse(box->Left, box->Top, box->Right, box->Bottom);
    }

    ClipToLegendStrip(surface);
    const int x0 = frame.LegendRight ? frame.MapWidth + 10 : 10;
    const int y0 = frame.LegendRight ? 30 : frame.MapHeight + 30;
    surface.SetFontHeight(10);
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    surface.TextOut(x0, y0, "Masses");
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
    const double k = SymbolFactor(SizeMax);

    surface.SetFontColor(MapColor::Black);
    surface.SetFontFace("Timesnewroman");
    surface.SetPenWidth(1);
    surface.SetBrushStyle(MapSurface::BrushStyle::Clear);
    ClipToMap(surface);
    for (int i = 1; i <= TheStudy().UnitCount; ++i) {
        // The label starts 3 pixels right of the unit's circle, its cell centred on the unit.
        const int r = SymbolRadius(Sizes[i], k);
        // The 6 added before rounding, which changes no result, so that a height past the int range is an error, not an overflow.
        const int h = RoundEven(static_cast<double>(CheckedSqrt(Sizes[i] / SizeMax) * 10) + 6);
        surface.SetFontHeight(h);
        if (const auto pixel = WorldToPixel(frame, XCoord[i], YCoord[i]))
            if (const auto at = OffsetPixel(*pixel, std::int64_t{r} + 3, -RoundEven(h / 2.0)))
                surface.TextOut(at->x(), at->y(), Codes[i]);
    }
    ClipToWholeSurface(surface);
}
