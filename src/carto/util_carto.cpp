/*
 * Keeps the one map frame that the drawing code shares and converts study coordinates to its
 * pixels. FitMap picks the scale and the legend's side for an extent; WorldToPixel, the rectangles
 * and NewMap read what it left in the frame, so the fit has to come before the map is made. The
 * clip functions set a clip on a surface and note it in the shared frame, whichever surface it
 * was.
 */
#include "carto/util_carto.h"

#include "model/Study.h"
#include "platform/Errors.h"
#include "platform/Rounding.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double FramedSide = 400.0;  // pixels of the longer side of the extent

MapFrame StartFrame()
{
    MapFrame frame;
    InitCarto(frame);
    frame.Pmaxs = 30;
    return frame;
}

void ClipTo(MapSurface& surface, const QRect& rect)
{
    // QRect's right() is left + width - 1, so the far edges are summed here: 400 columns from 0
    // pass 400, not 399.
    surface.SetClip(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
    TheMapFrame().ClipRgn = rect;
}

}  // namespace

MapFrame& TheMapFrame()
{
    static MapFrame frame = StartFrame();
    return frame;
}

void InitCartoModule()
{
    // Assigns over the existing object, so references already taken stay valid, and Pmax,
    // LevelScale and ClipRgn return to their defaults too.
    TheMapFrame() = StartFrame();
}

void InitCarto(MapFrame& frame)
{
    frame.Xmin = 0;
    frame.Ymin = 0;
    frame.Xmax = 400;
    frame.Ymax = 400;
    frame.RangeX = 400;
    frame.RangeY = 400;
    frame.Scale = 1;
    frame.InvScale = 1;
    frame.MapLeft = 0;
    frame.MapTop = 0;
    frame.MapRight = 400;
    frame.MapBottom = 400;
    frame.MapWidth = 400;
    frame.MapHeight = 400;
    frame.LegendRight = false;
}

void FitMap(double xmin, double ymin, double xmax, double ymax, MapFrame& frame)
{
    if (xmin >= xmax || ymin >= ymax)
        return;

    // Worked out in full before any variable changes, so that an extent
    // beyond the double range leaves the frame whole.
    const double rangeX = xmax - xmin;
    const double rangeY = ymax - ymin;
    const double sx = FramedSide / rangeX;
    const double sy = FramedSide / rangeY;
    // A huge extent makes a range infinite, a tiny one a quotient; NaN slips past the comparisons
    // above and stops here.
    if (!std::isfinite(rangeX) || !std::isfinite(rangeY) || !std::isfinite(sx) || !std::isfinite(sy))
        RaiseOverflow();
    const bool legendRight = sx >= sy;
    // The smaller factor fits both sides: 200 by 100 gives sx 2 and sy 4, hence scale 2, a map of
    // 400 by 200 and the legend below. A square extent puts it on the right.
    const double scale = legendRight ? sy : sx;
    const int mapWidth = RoundEven(rangeX * scale);
    const int mapHeight = RoundEven(rangeY * scale);

    frame.RangeX = rangeX;
    frame.RangeY = rangeY;
    frame.Scale = scale;
    frame.LegendRight = legendRight;
    frame.InvScale = 1 / scale;
    frame.MapWidth = mapWidth;
    frame.MapHeight = mapHeight;
    frame.MapLeft = 0;
    frame.MapTop = 0;
    frame.MapRight = mapWidth;
    frame.MapBottom = mapHeight;
}

std::optional<QPoint> WorldToPixel(const MapFrame& frame, double x, double y)
{
    const std::optional<int> px = TryRoundEven((x - frame.Xmin) * frame.Scale);
    const std::optional<int> up = TryRoundEven((y - frame.Ymin) * frame.Scale);
    if (!px || !up)
        return std::nullopt;
    // Pixel rows grow downwards: y = 100 in the default frame lands on row 300. The subtraction is
    // in 64 bits because a very negative offset would overflow an int.
    const std::int64_t py = std::int64_t{frame.MapHeight} - *up;
    if (py < std::numeric_limits<int>::min() || py > std::numeric_limits<int>::max())
        return std::nullopt;
    return QPoint(*px, static_cast<int>(py));
}

QRect MapRect(const MapFrame& frame)
{
    return QRect(frame.MapLeft, frame.MapTop, frame.MapRight - frame.MapLeft, frame.MapBottom - frame.MapTop);
}

QRect LegendStripRect(const MapFrame& frame)
{
    if (frame.LegendRight)
        return QRect(frame.MapRight, frame.MapTop, LegendWidth, frame.MapBottom - frame.MapTop);
    return QRect(frame.MapLeft, frame.MapBottom, frame.MapRight - frame.MapLeft, LegendWidth);
}

void ClipToMap(MapSurface& surface)
{
    ClipTo(surface, MapRect(TheMapFrame()));
}

void ClipToLegendStrip(MapSurface& surface)
{
    ClipTo(surface, LegendStripRect(TheMapFrame()));
}

void ClipToWholeSurface(MapSurface& surface)
{
    ClipTo(surface, QRect(0, 0, surface.Width(), surface.Height()));
}

void NewMap(std::unique_ptr<MapSurface>& surface)
{
    const MapFrame& frame = TheMapFrame();
    auto map = std::make_unique<MapSurface>();
    map->BeginLayer("cadre");
    map->SetWidth(frame.MapWidth);
    map->SetHeight(frame.MapHeight);

    RandomSource& random = TheStudy().Random;
    // Separate statements fix the order of the draws, which C++ leaves open among arguments; the
    // third goes to green.
    const int a = random.DrawBelow(25);
    const int b = random.DrawBelow(25);
    const int c = random.DrawBelow(25);
    map->SetBrushColor(qRgb(230 + a, 230 + c, 230 + b));
    map->Rectangle(frame.MapLeft, frame.MapTop, frame.MapRight, frame.MapBottom);

    map->SetFontColor(MapColor::Black);
    map->SetBrushColor(MapColor::Silver);
    QPoint title;
    if (frame.LegendRight) {
        map->SetWidth(frame.MapWidth + LegendWidth);
        title = QPoint(frame.MapWidth + 10, 10);
    } else {
        map->SetHeight(frame.MapHeight + LegendWidth);
        title = QPoint(10, frame.MapHeight + 10);
    }
    map->SetFontHeight(20);
    map->TextOut(title.x(), title.y(), "LEGENDE");
    map->SetFontHeight(10);
    // Handed over last, so an exception while drawing leaves the caller's previous surface in
    // place.
    surface = std::move(map);
}
