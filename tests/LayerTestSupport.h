#pragma once

// Shared by the map layers' tests: a study and a frame reset for each case,
// units added one call each, and pixel checks on the surface's picture.

#include "carto/MapSurface.h"
#include "carto/util_carto.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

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

/** The bounding box of the ink of a text written at (x, y) on a blank surface with the given font. */
inline QRect InkOfText(const std::string& face, int height, int x, int y, const std::string& text)
{
    MapSurface blank;
    blank.SetWidth(x + 40 * static_cast<int>(text.size()) + 40);
    blank.SetHeight(y + 2 * height + 10);
    blank.SetFontFace(face);
    blank.SetFontHeight(height);
    blank.SetFontColor(MapColor::Black);
    blank.TextOut(x, y, text);
    return BoxOfColor(blank.Image(), MapColor::Black, blank.Image().rect());
}

/**
 * Checks that the text lies at (x, y) in the surface's current face and
 * height: the black pixels in and just around the box it paints have the
 * bounding box of the same text written there on a blank surface.
 */
inline ::testing::AssertionResult TextAt(const MapSurface& surface, int x, int y,
                                         const std::string& text)
{
    const QRect expected = InkOfText(surface.FontFace(), surface.FontHeight(), x, y, text);
    const QRect box = surface.TextBox(x, y, text);
    const QRect found = BoxOfColor(surface.Image(), MapColor::Black, box.adjusted(-2, -2, 2, 2));
    if (!expected.isNull() && found == expected)
        return ::testing::AssertionSuccess();
    std::ostringstream boxes;
    PrintTo(expected, &boxes);
    boxes << ", found ";
    PrintTo(found, &boxes);
    return ::testing::AssertionFailure()
           << "\"" << text << "\" at (" << x << ", " << y << "): ink expected " << boxes.str();
}

/** A study of units added one by one, and the frame of the extent 0..400 x 0..400 (legend right). */
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        InitCartoModule();
        TheNumberFormat().DecimalSeparator = '.';
        FitExtent(0, 0, 400, 400);
    }

    static void FitExtent(double xmin, double ymin, double xmax, double ymax)
    {
        MapFrame& frame = TheMapFrame();
        frame.Xmin = xmin;
        frame.Ymin = ymin;
        frame.Xmax = xmax;
        frame.Ymax = ymax;
        FitMap(xmin, ymin, xmax, ymax, frame);
    }

    /** Adds the next unit and returns its number. */
    int AddUnit(double x, double y, double mass = 1, const std::string& code = "")
    {
        const int i = ++study.UnitCount;
        study.XCoord[i] = x;
        study.YCoord[i] = y;
        study.Mass[i] = mass;
        study.Codes[i] = code;
        return i;
    }

    /** A surface as the map command starts it. */
    void StartMap() { NewMap(surface); }

    QRgb At(int x, int y) const { return surface->Image().pixel(x, y); }
    const QImage& Picture() const { return surface->Image(); }

    Study& study = TheStudy();
    MapFrame& frame = TheMapFrame();
    std::unique_ptr<MapSurface> surface;
};
