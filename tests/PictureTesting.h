#pragma once

// Checks on pictures: rectangles as (left, top, right, bottom), right and
// bottom excluded, and the pixels of a colour within a region.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRgb>

#include <ostream>

/** Prints a rectangle as (left, top, right, bottom), a null one as "(no pixel)". */
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    if (rect.isNull())
        *out << "(no pixel)";
    else
        *out << "(" << rect.left() << ", " << rect.top() << ", " << rect.right() + 1 << ", "
             << rect.bottom() + 1 << ")";
}

/** The rectangle (left, top, right, bottom), right and bottom excluded. */
inline QRect Box(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

/** The bounding box of the pixels within the region that pass the test; null when none does. */
template <typename Test>
QRect BoxWhere(const QImage& image, const QRect& region, Test test)
{
    QRect found;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

/** The bounding box of the pixels of one colour within the region. */
inline QRect BoxOfColor(const QImage& image, QRgb color, const QRect& region)
{
    return BoxWhere(image, region, [&](int x, int y) { return image.pixel(x, y) == color; });
}

/** The number of pixels of one colour within the region. */
inline int CountOfColor(const QImage& image, QRgb color, const QRect& region)
{
    const QRect inside = region & image.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixel(x, y) == color;
    return count;
}

/** The bounding box of the pixels that differ between two pictures of the same size. */
inline QRect ChangedBox(const QImage& before, const QImage& after, const QRect& region)
{
    return BoxWhere(after, region,
                    [&](int x, int y) { return before.pixel(x, y) != after.pixel(x, y); });
}

/**
 * How hard a PNG file's pixels were compressed, as its zlib stream says:
 * 0 for zlib's levels 0 and 1, 1 for 2 to 5, 2 for the default 6, 3 for 7 to
 * 9; -1 when the bytes hold no image data.
 */
inline int PngZlibLevel(const QByteArray& png)
{
    const qsizetype data = png.indexOf("IDAT");
    if (data < 0 || data + 6 > png.size())
        return -1;
    return static_cast<unsigned char>(png[data + 5]) >> 6;
}
