#pragma once

// Shared by the map layers' tests: a study and a frame reset for each case,
// units added one call each, and text checks on the surface's picture.

#include "carto/MapSurface.h"
#include "carto/util_carto.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include "PictureTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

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
        const int i = study.UnitCount + 1;
        SetUnitCount(study, i);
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
