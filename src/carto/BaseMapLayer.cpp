#include "carto/BaseMapLayer.h"

#include "carto/util_carto.h"

#include <cmath>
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
        for (std::size_t i = base.LineStarts[line]; i < base.LineStarts[line + 1]; ++i) {
            const std::optional<QPoint> pixel = PixelOf(frame, base.MapX[i], base.MapY[i]);
            if (!pixel)
                started = false;
            else if (started)
                surface.LineTo(pixel->x(), pixel->y());
            else
                surface.MoveTo(pixel->x(), pixel->y());
            started = started || pixel;
        }
    }
    ClipToWholeSurface(surface);
}
