#include "carto/MapSurface.h"

#include "carto/TracedEllipse.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPen>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr const char* DefaultFace = "MS Sans Serif";
constexpr int DefaultFontHeight = 13;  // the cell of the default face at its usual 8 points

// Qt's rasteriser works in fixed point: it cannot draw a larger ellipse,
// which is traced row by row instead.
constexpr std::int64_t LargestQtEllipse = 1 << 24;
// Recorded ellipses larger than this are kept as their traced pixels: other
// devices, scaled, would meet the same limits sooner.
constexpr std::int64_t LargestRecordedEllipse = 1 << 14;

QRgb Opaque(QRgb color)
{
    return color | 0xff000000u;
}

/** The part of the segment inside the box (Liang-Barsky), or nothing when it misses the box. */
std::optional<QLineF> ClipSegment(const QLineF& segment, const QRectF& box)
{
    const double dx = segment.dx();
    const double dy = segment.dy();
    double enter = 0.0;
    double leave = 1.0;
    // Each edge as (p, q): the segment is inside that edge where p * t <= q.
    const std::pair<double, double> edges[] = {
        {-dx, segment.x1() - box.left()},
        {dx, box.right() - segment.x1()},
        {-dy, segment.y1() - box.top()},
        {dy, box.bottom() - segment.y1()},
    };
    for (const auto& [p, q] : edges) {
        if (p == 0.0) {
            if (q < 0.0)
                return std::nullopt;
        } else if (p < 0.0) {
            enter = std::max(enter, q / p);
        } else {
            leave = std::min(leave, q / p);
        }
    }
    if (enter > leave)
        return std::nullopt;
    return QLineF(segment.pointAt(enter), segment.pointAt(leave));
}

}  // namespace

MapSurface::MapSurface()
    : image(0, 0, QImage::Format_RGB32),
      brushColor(MapColor::White),
      penColor(MapColor::Black),
      fontColor(MapColor::Black),
      fontHeight(DefaultFontHeight),
      fontFace(DefaultFace)
{
    font = MapFontFor(fontFace, fontHeight);
}

MapSurface::~MapSurface() = default;

int MapSurface::Width() const
{
    return width;
}

int MapSurface::Height() const
{
    return height;
}

void MapSurface::SetWidth(int newWidth)
{
    Resize(newWidth, height);
}

void MapSurface::SetHeight(int newHeight)
{
    Resize(width, newHeight);
}

void MapSurface::Resize(int newWidth, int newHeight)
{
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    if (newWidth == width && newHeight == height)
        return;

    EndPainting();
    // A QImage with a zero side is null, hence the size kept apart from it.
    QImage resized(newWidth, newHeight, QImage::Format_RGB32);
    if (!resized.isNull()) {
        resized.fill(brushColor);
        if (!image.isNull()) {
            const int keptBytes = std::min(width, newWidth) * static_cast<int>(sizeof(QRgb));
            for (int y = 0; y < std::min(height, newHeight); ++y)
                std::memcpy(resized.scanLine(y), image.constScanLine(y), keptBytes);
        }
    }
    image = std::move(resized);
    if (newWidth > width && newHeight > 0)
        Record(FillOp{QRect(width, 0, newWidth - width, newHeight), brushColor});
    if (newHeight > height && newWidth > 0)
        Record(FillOp{QRect(0, height, std::min(width, newWidth), newHeight - height), brushColor});
    width = newWidth;
    height = newHeight;
    recording->Width = width;
    recording->Height = height;
}

void MapSurface::SetBrushColor(QRgb color)
{
    brushColor = Opaque(color);
    brushStyle = BrushStyle::Solid;
}

void MapSurface::SetBrushStyle(BrushStyle style)
{
    brushStyle = style;
}

void MapSurface::SetPenColor(QRgb color)
{
    penColor = Opaque(color);
}

void MapSurface::SetPenWidth(int newWidth)
{
    if (newWidth >= 0)
        penWidth = newWidth;
}

void MapSurface::SetFontColor(QRgb color)
{
    fontColor = Opaque(color);
}

void MapSurface::SetFontHeight(int cellHeight)
{
    if (cellHeight <= 0)
        return;
    fontHeight = cellHeight;
    font = MapFontFor(fontFace, fontHeight);
}

void MapSurface::SetFontFace(const std::string& face)
{
    fontFace = face;
    font = MapFontFor(fontFace, fontHeight);
}

void MapSurface::Rectangle(int left, int top, int right, int bottom)
{
    if (!BoxShows(left, top, right, bottom))
        return;
    // The outline beyond the surface cannot show, so a huge box is cut down
    // to the surface and a margin wider than the pen.
    const int margin = penWidth + 2;
    const int l = std::max(left, -margin);
    const int t = std::max(top, -margin);
    const int r = std::min(right, width + margin);
    const int b = std::min(bottom, height + margin);
    QPainter& p = PainterFor(FigureBrush());
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));  // Qt strokes one pixel beyond width and height
    Record(FigureOp{false, QRect(QPoint(l, t), QPoint(r - 1, b - 1)), penColor, penWidth, FigureFill()});
}

void MapSurface::Ellipse(int left, int top, int right, int bottom)
{
    if (!BoxShows(left, top, right, bottom))
        return;
    QPainter& p = PainterFor(FigureBrush());
    const std::int64_t side = std::max(std::int64_t{right} - left, std::int64_t{bottom} - top);
    if (side <= LargestQtEllipse)
        p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    if (side <= LargestRecordedEllipse) {
        Record(FigureOp{true, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), penColor, penWidth, FigureFill()});
        return;
    }
    // Beyond, the visible part is traced: painted where Qt cannot draw it, and
    // recorded, so that other devices never see coordinates out of their range.
    const QRect window = clipped ? clip & QRect(0, 0, width, height) : QRect(0, 0, width, height);
    const EllipseSpans spans = TracedEllipse(left, top, right, bottom, window);
    const auto fill = [&](const QRect& span, QRgb color) {
        if (side > LargestQtEllipse)
            p.fillRect(span, QColor::fromRgb(color));
        Record(FillOp{span, color});
    };
    if (brushStyle == BrushStyle::Solid)
        for (const QRect& span : spans.Inside)
            fill(span, brushColor);
    // A wider pen widens the outline about the one-pixel one.
    const int widen = std::max(penWidth, 1) - 1;
    for (const QRect& span : spans.Outline)
        fill(span.adjusted(-widen / 2, -widen / 2, (widen + 1) / 2, (widen + 1) / 2), penColor);
}

void MapSurface::MoveTo(int x, int y)
{
    current = QPoint(x, y);
}

void MapSurface::LineTo(int x, int y)
{
    const QLineF line(current, QPoint(x, y));
    current = QPoint(x, y);
    if (image.isNull())
        return;

    // Qt's rasteriser works in fixed point, so a line reaching far off the
    // surface is cut to the surface (and a margin wider than the pen) first.
    const double margin = penWidth + 2;
    const QRectF reach(-margin, -margin, width + 2 * margin, height + 2 * margin);
    const bool inside = reach.contains(line.p1()) && reach.contains(line.p2());
    const std::optional<QLineF> visible = inside ? line : ClipSegment(line, reach);
    if (!visible)
        return;
    QPainter& p = PainterFor(Qt::NoBrush);
    p.drawLine(*visible);
    Record(LineOp{*visible, penColor, penWidth});
}

void MapSurface::TextOut(int x, int y, const std::string& text)
{
    // In 64 bits: the cell of a text near the end of the int range overflows a QRect.
    if (image.isNull() || x >= width || std::int64_t{y} + font.Height <= 0 || y >= height)
        return;
    // The advance only where it matters: most labels start on the surface and have a clear brush.
    if (x < 0 && std::int64_t{x} + TextAdvance(font, text) <= 0)
        return;
    QPainter& p = Painter();
    if (brushStyle == BrushStyle::Solid)
        p.fillRect(QRect(x, y, TextAdvance(font, text), font.Height), QColor::fromRgb(brushColor));
    p.setPen(QColor::fromRgb(fontColor));
    DrawMapText(p, QPointF(x, y + font.Ascent), font, text);
    Record(TextOp{QPoint(x, y), text, font, fontColor,
                  brushStyle == BrushStyle::Solid ? std::optional<QRgb>(brushColor) : std::nullopt});
}

QRect MapSurface::TextBox(int x, int y, const std::string& text) const
{
    return QRect(x, y, TextAdvance(font, text), font.Height);
}

void MapSurface::SetClip(int left, int top, int right, int bottom)
{
    // An empty rectangle is kept as it is: it lets nothing through.
    clip = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    clipped = true;
    if (painter)
        ApplyClip();
    Record(ClipOp{clip.isEmpty() ? QRect() : clip});
}

void MapSurface::FillRect(int left, int top, int right, int bottom, QRgb color)
{
    int l = std::max(left, 0);
    int t = std::max(top, 0);
    int r = std::min(right, width);
    int b = std::min(bottom, height);
    if (clipped) {
        l = std::max(l, clip.left());
        t = std::max(t, clip.top());
        r = std::min(r, clip.right() + 1);
        b = std::min(b, clip.bottom() + 1);
    }
    if (l >= r || t >= b)
        return;
    // The raster paints tens of thousands of squares: straight into the
    // scanlines, which the open painter does not hold back.
    const QRgb pixel = Opaque(color);
    for (int y = t; y < b; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + l, r - l, pixel);
    LastSquares().Squares.push_back(FillOp{QRect(l, t, r - l, b - t), pixel});
}

void MapSurface::FillPolygons(std::vector<QPolygonF> rings, QRgb color)
{
    if (image.isNull() || rings.empty())
        return;
    const QRgb fill = Opaque(color);
    Painter().fillPath(PathOfRings(rings), QColor::fromRgb(fill));
    Record(PolygonOp{std::move(rings), fill});
}

void MapSurface::BeginLayer(const std::string& name)
{
    recording->Layers.push_back(MapLayer{name, {}});
}

std::vector<MapOp>& MapSurface::CurrentOperations()
{
    if (recording->Layers.empty())
        BeginLayer("carte");
    return recording->Layers.back().Ops;
}

CellsOp& MapSurface::LastSquares()
{
    std::vector<MapOp>& operations = CurrentOperations();
    if (operations.empty() || !std::holds_alternative<CellsOp>(operations.back()))
        operations.emplace_back(CellsOp{});
    return std::get<CellsOp>(operations.back());
}

void MapSurface::ReserveSquares(std::size_t count)
{
    if (count == 0)
        return;
    std::vector<FillOp>& squares = LastSquares().Squares;
    squares.reserve(squares.size() + count);
}

void MapSurface::Record(MapOp op)
{
    CurrentOperations().push_back(std::move(op));
}

QPainter& MapSurface::Painter()
{
    if (!painter) {
        painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setRenderHint(QPainter::TextAntialiasing, false);
        ApplyClip();
    }
    return *painter;
}

QPainter& MapSurface::PainterFor(const QBrush& brush)
{
    QPainter& p = Painter();
    p.setPen(QPen(QBrush(QColor::fromRgb(penColor)), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(brush);
    return p;
}

std::optional<QRgb> MapSurface::FigureFill() const
{
    if (brushStyle == BrushStyle::Clear)
        return std::nullopt;
    return brushColor;
}

QBrush MapSurface::FigureBrush() const
{
    if (brushStyle == BrushStyle::Clear)
        return Qt::NoBrush;
    return QColor::fromRgb(brushColor);
}

void MapSurface::ApplyClip()
{
    if (clipped)
        painter->setClipRect(clip);
    else
        painter->setClipping(false);
}

void MapSurface::EndPainting()
{
    painter.reset();
}

bool MapSurface::BoxShows(int left, int top, int right, int bottom) const
{
    if (image.isNull() || right <= left || bottom <= top)
        return false;
    // In 64 bits: a box's edge plus the margin may overflow an int.
    const std::int64_t margin = penWidth + 2;
    return right + margin > 0 && bottom + margin > 0 && left - margin < width && top - margin < height;
}
