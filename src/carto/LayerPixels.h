#pragma once

#include "carto/util_carto.h"

#include <QPoint>

#include <cstdint>
#include <limits>
#include <optional>

// Pixel arithmetic of the layers' symbols, in 64 bits so that a unit far off
// the map cannot overflow the 32-bit positions the surface takes.

/** A box in pixels, right and bottom edges excluded. */
struct PixelBox {
    int Left, Top, Right, Bottom;
};

/** The pixel at the given offset, or nothing when it leaves the 32-bit range (too far off to show). */
inline std::optional<QPoint> OffsetPixel(QPoint pixel, std::int64_t dx, std::int64_t dy)
{
    const std::int64_t x = pixel.x() + dx;
    const std::int64_t y = pixel.y() + dy;
    constexpr std::int64_t low = std::numeric_limits<int>::min();
    constexpr std::int64_t high = std::numeric_limits<int>::max();
    if (x < low || x > high || y < low || y > high)
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

/** The box (x - h, y - h, x + h, y + h) around the centre, or nothing when an edge leaves the 32-bit range. */
inline std::optional<PixelBox> BoxAround(QPoint centre, int halfSide)
{
    const std::optional<QPoint> topLeft = OffsetPixel(centre, -std::int64_t{halfSide}, -std::int64_t{halfSide});
    const std::optional<QPoint> bottomRight = OffsetPixel(centre, halfSide, halfSide);
    if (!topLeft || !bottomRight)
        return std::nullopt;
    return PixelBox{topLeft->x(), topLeft->y(), bottomRight->x(), bottomRight->y()};
}

/** The box of a unit's symbol of the given half-side, or nothing when it cannot show. */
inline std::optional<PixelBox> SymbolBox(const MapFrame& frame, double x, double y, int halfSide)
{
    if (const auto pixel = WorldToPixel(frame, x, y))
        return BoxAround(*pixel, halfSide);
    return std::nullopt;
}

/**
 * Whether a legend's samples, laid out from the largest symbol's diameter,
 * stay within the 32-bit pixel range. The panel sets no lower bound on that
 * diameter; samples too far off to show are skipped, as symbols are. A
 * legend adds at most five diameters to a position on the surface.
 */
inline bool LegendSamplesFit(int largestDiameter)
{
    return largestDiameter >= -(1 << 28);
}
