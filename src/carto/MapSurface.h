#pragma once

#include "carto/MapFonts.h"
#include "carto/MapRecording.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygonF>
#include <QRect>
#include <QRgb>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MapColor {
constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Maroon = qRgb(128, 0, 0);
constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb Grey = qRgb(128, 128, 128);
constexpr QRgb Silver = qRgb(192, 192, 192);
constexpr QRgb Red = qRgb(255, 0, 0);
constexpr QRgb Yellow = qRgb(255, 255, 0);
constexpr QRgb Blue = qRgb(0, 0, 255);
constexpr QRgb White = qRgb(255, 255, 255);
}  // namespace MapColor

/**
 * The picture of one map and its drawing state (pen, brush, font, current
 * point, clip), with the drawing operations of the layers. Rectangles are
 * (left, top, right, bottom), right and bottom excluded; nothing is
 * antialiased.
 */
class MapSurface {
public:
    enum class BrushStyle { Solid, Clear };

    /** An empty surface: black pen of width 1, solid white brush, font "MS Sans Serif". */
    MapSurface();
    ~MapSurface();
    MapSurface(const MapSurface&) = delete;
    MapSurface& operator=(const MapSurface&) = delete;

    int Width() const;
    int Height() const;
    /** Resizing keeps the pixels inside both sizes and fills the added band with the brush colour. */
    void SetWidth(int width);
    void SetHeight(int height);

    /** Setting a brush colour makes a clear brush solid again. */
    void SetBrushColor(QRgb color);
    void SetBrushStyle(BrushStyle style);
    void SetPenColor(QRgb color);
    /** A negative width is ignored. */
    void SetPenWidth(int width);
    void SetFontColor(QRgb color);
    /** A positive height is the character cell height (ascent + descent). */
    void SetFontHeight(int height);
    void SetFontFace(const std::string& face);

    QRgb BrushColor() const { return brushColor; }
    BrushStyle Brush() const { return brushStyle; }
    QRgb PenColor() const { return penColor; }
    int PenWidth() const { return penWidth; }
    QRgb FontColor() const { return fontColor; }
    int FontHeight() const { return fontHeight; }
    const std::string& FontFace() const { return fontFace; }
    /** The clip rectangle; a null rectangle when there is none. */
    QRect Clip() const { return clip; }

    /** Fills the box with the brush unless it is clear and outlines it with the pen; an empty box draws nothing. */
    void Rectangle(int left, int top, int right, int bottom);
    /** The ellipse inscribed in the box, by the same rules, whatever its size: a huge one shows in part. */
    void Ellipse(int left, int top, int right, int bottom);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    /** Writes the bytes (UTF-8 or Windows-1252) with the top-left of the first cell at (x, y). */
    void TextOut(int x, int y, const std::string& text);
    /** Returns the box that TextOut(x, y, text) paints with a solid brush. */
    QRect TextBox(int x, int y, const std::string& text) const;

    /** From now on only pixels inside the rectangle change; replaces the previous clip. */
    void SetClip(int left, int top, int right, int bottom);

    /** Fills the rectangle with one colour, no outline, within the clip: the raster's squares. */
    void FillRect(int left, int top, int right, int bottom, QRgb color);

    /** Room in the recording for this many more squares of FillRect, which come next. */
    void ReserveSquares(std::size_t count);

    /** Fills the rings (pixel coordinates) by the odd-even rule in one colour, no outline, within the clip. */
    void FillPolygons(std::vector<QPolygonF> rings, QRgb color);

    const QImage& Image() const { return image; }

    /** Starts the named layer: what follows is drawn into its group in the recording. */
    void BeginLayer(const std::string& name);
    /** Everything drawn so far, for painting the same map on other devices. */
    std::shared_ptr<const MapRecording> Recording() const { return recording; }

private:
    void Resize(int newWidth, int newHeight);
    QPainter& Painter();
    /** The open painter with the current pen and the given brush. */
    QPainter& PainterFor(const QBrush& brush);
    QBrush FigureBrush() const;
    /** The figures' fill colour, nothing with a clear brush. */
    std::optional<QRgb> FigureFill() const;
    void ApplyClip();
    void EndPainting();
    /** Whether a figure in the box can change a pixel of the surface. */
    bool BoxShows(int left, int top, int right, int bottom) const;

    /** The operations of the current layer of the recording. */
    std::vector<MapOp>& CurrentOperations();
    /** Adds the operation to the current layer of the recording. */
    void Record(MapOp op);
    /** The squares the current layer of the recording ends with, a new empty group if it ends otherwise. */
    CellsOp& LastSquares();

    QImage image;
    std::shared_ptr<MapRecording> recording = std::make_shared<MapRecording>();
    int width = 0, height = 0;  // kept apart: a QImage with a zero side is null
    std::unique_ptr<QPainter> painter;
    QRgb brushColor;
    BrushStyle brushStyle = BrushStyle::Solid;
    QRgb penColor;
    int penWidth = 1;
    QRgb fontColor;
    int fontHeight = 0;
    std::string fontFace;
    MapFont font;  // the face and height above, resolved
    QPoint current;
    QRect clip;
    bool clipped = false;
};
