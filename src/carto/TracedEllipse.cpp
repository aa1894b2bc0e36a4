#include "carto/TracedEllipse.h"

#include <algorithm>
#include <cmath>

namespace {

using Real = long double;

/** sqrt(1 - t^2) for |t| < 1, else 0, without cancelling near the edge. */
Real Chord(Real t)
{
    const Real inside = (1 - t) * (1 + t);
    return inside > 0 ? std::sqrt(inside) : 0;
}

/** The row's pixels whose centres lie in first..last (both kept), cut to the window, as a span. */
void AddSpan(std::vector<QRect>& spans, Real first, Real last, int y, const QRect& window)
{
    const Real from = std::max<Real>(std::ceil(first), window.left());
    const Real to = std::min<Real>(std::floor(last), window.right());
    if (from <= to)
        spans.emplace_back(static_cast<int>(from), y, static_cast<int>(to - from) + 1, 1);
}

}  // namespace

EllipseSpans TracedEllipse(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                           const QRect& window)
{
    EllipseSpans spans;
    // Pixel centres are whole coordinates; Qt's ellipse reaches from column left to right - 1.
    const Real width = right - left - 1, height = bottom - top - 1;
    if (width <= 0 || height <= 0 || window.isEmpty())
        return spans;
    // The halves mirror each other about the middle column, or about the two
    // middle columns (both at offset 0) when the box has an even number of
    // them; likewise for the rows.
    const Real centreX = left + width / 2, centreY = top + height / 2;
    const Real shiftX = centreX - std::floor(centreX), shiftY = centreY - std::floor(centreY);
    const Real rightX = centreX + shiftX, leftX = centreX - shiftX;
    const Real a = width / 2, b = height / 2;
    // The offsets from the centre where the curve turns through 45 degrees.
    const Real diagonal = std::sqrt(a * a + b * b);
    const Real turnX = a * a / diagonal;
    const Real turnY = b * b / diagonal;

    for (int y = window.top(); y <= window.bottom(); ++y) {
        const Real dy = std::abs(y - centreY) - shiftY;
        if (dy >= b + Real{0.5})
            continue;
        // The flat part: the columns whose nearest row on the curve is this one.
        const Real inner = a * Chord((dy + Real{0.5}) / b);
        const Real outer = std::min(a * Chord(std::max<Real>(dy - Real{0.5}, 0) / b), turnX);
        // Ties go to the pixel nearer the centre: the run is inner <= X < outer.
        const Real firstFlat = std::ceil(inner);
        const Real lastFlat = std::ceil(outer) - 1;
        const bool flatRun = firstFlat <= lastFlat;
        Real edge = outer;  // the innermost outline offset on this row
        if (flatRun) {
            edge = firstFlat;
            AddSpan(spans.Outline, rightX + firstFlat, rightX + lastFlat, y, window);
            AddSpan(spans.Outline, leftX - lastFlat, leftX - firstFlat, y, window);
        }
        // The steep part: the column nearest to the curve, also where the flat
        // run, narrower than a pixel near 45 degrees, holds no column.
        const Real halfWidth = a * Chord(dy / b);
        if (dy <= turnY || !flatRun) {
            const Real column = std::ceil(halfWidth - Real{0.5});
            edge = flatRun ? std::min(edge, column) : column;
            AddSpan(spans.Outline, rightX + column, rightX + column, y, window);
            AddSpan(spans.Outline, leftX - column, leftX - column, y, window);
        }
        // The inside: between the outlines, where the centres lie within the curve.
        const Real reach = std::min(edge - 1, std::ceil(halfWidth) - 1);
        AddSpan(spans.Inside, leftX - reach, rightX + reach, y, window);
    }
    return spans;
}
