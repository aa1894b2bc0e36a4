#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

/** The pixels of an ellipse within a window: one-row spans of its outline and of its inside. */
struct EllipseSpans {
    std::vector<QRect> Outline;
    std::vector<QRect> Inside;
};

/**
 * The pixels within the window of the ellipse that Qt draws with a one-pixel
 * pen in the box QRect(left, top, right - left - 1, bottom - top - 1),
 * worked out row by row from the exact ellipse in extended precision, so that
 * the box may span the whole 32-bit range. As Qt's own ellipse does, the
 * outline takes on each column the pixel nearest to the curve where the curve
 * is flatter than 45 degrees, and on each row the pixel nearest to it where
 * it is steeper, ties going to the centre; the inside is every pixel between
 * the outlines whose centre lies within. For a box of an odd number of
 * columns and of rows this is Qt's ellipse pixel for pixel; otherwise the
 * outline may lie a pixel off Qt's here and there.
 */
EllipseSpans TracedEllipse(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                           const QRect& window);
