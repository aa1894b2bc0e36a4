/*
 * Draws the base map's polylines clipped to the map, and tests whether the extent of their finite
 * points meets the world rectangle a frame shows; both leave out NaN and infinite coordinates.
 */
#include "carto/BaseMapLayer.h"

#include "carto/util_carto.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

std::optional<QPoint> PixelOf(const MapFrame& frame, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return WorldToPixel(frame, x, y);
}

}  // namespace

void DrawBaseMap(const BaseMap& base, MapSurface& surface)
{
    const MapFrame& frame = TheMapFrame();
    surface.BeginLayer("fond");
    ClipToMap(surface);
    surface.SetPenColor(BaseMapColor);
    surface.SetPenWidth(1);
    for (std::size_t line = 0; line < base.LineCount(); ++line) {
        bool started = false;
        // LineStarts needs one entry more than there are lines, as the last line reads its end at
        // line + 1.
        for (std::size_t i = base.LineStarts[line]; i < base.LineStarts[line + 1]; ++i) {
            const std::optional<QPoint> pixel = PixelOf(frame, base.MapX[i], base.MapY[i]);
            if (!pixel)
                started = false;
            else if (started)
                surface.LineTo(pixel->x(), pixel->y());
            else
                surface.MoveTo(pixel->x(), pixel->y());
            // Set after the drawing, so the first placed point after a gap only moves the pen and
            // the gap is not bridged.
            started = started || pixel;
        }
    }
    ClipToWholeSurface(surface);
}

bool BaseMapMeetsMap(const BaseMap& base, const MapFrame& frame)
{
    // The extent starts inverted, so that without a finite point xmin stays at +infinity and the
    // test below fails.
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    double xmin = Infinity, ymin = Infinity, xmax = -Infinity, ymax = -Infinity;
    for (std::size_t i = 0; i < base.MapX.size(); ++i)
        if (std::isfinite(base.MapX[i]) && std::isfinite(base.MapY[i])) {
            xmin = std::min(xmin, base.MapX[i]);
            xmax = std::max(xmax, base.MapX[i]);
            ymin = std::min(ymin, base.MapY[i]);
            ymax = std::max(ymax, base.MapY[i]);
        }
    // The world the map's pixels show, from the lower left corner.
    const double right = frame.Xmin + frame.MapWidth * frame.InvScale;
    const double top = frame.Ymin + frame.MapHeight * frame.InvScale;
    return xmin <= right && xmax >= frame.Xmin && ymin <= top && ymax >= frame.Ymin;
}
