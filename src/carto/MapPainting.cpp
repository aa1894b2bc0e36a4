#include "carto/MapPainting.h"

#include "platform/TextDecoding.h"

#include <QBuffer>
#include <QFontInfo>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <png.h>

#include <bit>
#include <csetjmp>
#include <map>
#include <new>
#include <tuple>

namespace {

// Outlines and lines run through pixel centres, so that a one-pixel pen
// covers the pixels the surface's own figures cover.
constexpr double Centre = 0.5;

QPen PenOf(QRgb color, int width)
{
    // A width of 0 draws one pixel wide on the surface.
    return QPen(QBrush(QColor::fromRgb(color)), std::max(width, 1), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

/** The raster's cells merged: down each column, then across columns of the same extent, one list of boxes per colour. */
std::map<QRgb, std::vector<QRect>> MergedCells(const std::vector<FillOp>& cells)
{
    std::vector<FillOp> runs;
    for (const FillOp& cell : cells) {
        FillOp* last = runs.empty() ? nullptr : &runs.back();
        if (last && last->Color == cell.Color && last->Box.left() == cell.Box.left() &&
            last->Box.right() == cell.Box.right() && last->Box.bottom() + 1 == cell.Box.top())
            last->Box.setBottom(cell.Box.bottom());
        else
            runs.push_back(cell);
    }
    std::map<QRgb, std::vector<QRect>> merged;
    std::map<std::tuple<QRgb, int, int, int>, std::size_t> open;  // (colour, top, bottom, next left) -> box
    for (const FillOp& run : runs) {
        std::vector<QRect>& boxes = merged[run.Color];
        const auto key = std::make_tuple(run.Color, run.Box.top(), run.Box.bottom(), run.Box.left());
        if (const auto found = open.find(key); found != open.end()) {
            QRect& box = boxes[found->second];
            box.setRight(run.Box.right());
            const std::size_t index = found->second;
            open.erase(found);
            open[std::make_tuple(run.Color, box.top(), box.bottom(), box.right() + 1)] = index;
        } else {
            boxes.push_back(run.Box);
            open[std::make_tuple(run.Color, run.Box.top(), run.Box.bottom(), run.Box.right() + 1)] = boxes.size() - 1;
        }
    }
    return merged;
}

/** The cells as one picture of their bounding box, transparent where no cell lies. */
QImage CellPicture(const std::vector<FillOp>& cells, QRect& bounds)
{
    bounds = QRect();
    for (const FillOp& cell : cells)
        bounds |= cell.Box;
    QImage picture(bounds.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (const FillOp& cell : cells)
        for (int y = cell.Box.top(); y <= cell.Box.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y - bounds.top())) + cell.Box.left() - bounds.left(),
                        cell.Box.width(), cell.Color);
    return picture;
}

/** A run of raster cells: merged paths, or one image where that is smaller (as in SVG, base64). */
void PaintCells(QPainter& painter, const std::vector<FillOp>& cells, bool imageAllowed)
{
    const std::map<QRgb, std::vector<QRect>> merged = MergedCells(cells);
    std::size_t boxes = 0;
    for (const auto& [color, list] : merged)
        boxes += list.size();
    // About 30 bytes a box in a path ("M12,34 h5 v6 h-5 z"), a third more for an image in base64.
    if (imageAllowed) {
        QRect bounds;
        const QImage picture = CellPicture(cells, bounds);
        if (PngDocument(picture).size() * 4 / 3 < static_cast<qsizetype>(boxes) * 30) {
            painter.drawImage(QRectF(bounds), picture);
            return;
        }
    }
    for (const auto& [color, list] : merged) {
        QPainterPath path;
        for (const QRect& box : list)
            path.addRect(QRectF(box));
        painter.fillPath(path, QColor::fromRgb(color));
    }
}

void PaintFigure(QPainter& painter, const FigureOp& figure)
{
    painter.setPen(PenOf(figure.Pen, figure.PenWidth));
    painter.setBrush(figure.Brush ? QBrush(QColor::fromRgb(*figure.Brush)) : QBrush(Qt::NoBrush));
    const QRectF outline(figure.Box.left() + Centre, figure.Box.top() + Centre, figure.Box.width() - 1,
                         figure.Box.height() - 1);
    if (figure.Ellipse) {
        painter.drawEllipse(outline);
    } else {
        QPainterPath square;  // a path, so that vector editors see one shape per symbol
        square.addRect(outline);
        painter.drawPath(square);
    }
}

void PaintText(QPainter& painter, const TextOp& text, bool vector)
{
    QFont font = text.Font.Font;
    if (vector)
        font.setFamily(QFontInfo(font).family());  // the face the map shows, not the name it asked for
    else
        font.setStyleStrategy(QFont::PreferAntialias);
    if (text.Background)
        painter.fillRect(QRectF(text.At, QSizeF(TextAdvance(text.Font, text.Text), text.Font.Height)),
                         QColor::fromRgb(*text.Background));
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(text.Color));
    painter.drawText(QPointF(text.At.x(), text.At.y() + text.Font.Ascent),
                     QString::fromStdString(DisplayText(text.Text)));
}

/**
 * Paints the line at ops[first] and the lines after it that go on from
 * where the one before ends, with the same pen, as one polyline: a base
 * map's outline is one shape in a vector editor, not one per segment.
 * Returns the index of the chain's last line.
 */
std::size_t PaintChain(QPainter& painter, const std::vector<MapOp>& ops, std::size_t first, std::size_t last)
{
    const LineOp& start = std::get<LineOp>(ops[first]);
    QPolygonF chain{start.Line.p1(), start.Line.p2()};
    std::size_t end = first;
    for (; end + 1 < last; ++end) {
        const auto* next = std::get_if<LineOp>(&ops[end + 1]);
        if (!next || next->Pen != start.Pen || next->PenWidth != start.PenWidth || next->Line.p1() != chain.back())
            break;
        chain << next->Line.p2();
    }
    painter.drawPolyline(chain.translated(Centre, Centre));
    return end;
}

/** Paints the operations first..last; vector painters get merged cells, resolved faces and chained lines. */
void PaintOps(QPainter& painter, const std::vector<MapOp>& ops, std::size_t first, std::size_t last,
              CellPainting cellPainting, bool vector, bool imageAllowed)
{
    std::vector<FillOp> cells;
    const auto flushCells = [&] {
        if (!cells.empty())
            PaintCells(painter, cells, imageAllowed);
        cells.clear();
    };
    for (std::size_t i = first; i < last; ++i) {
        const MapOp& op = ops[i];
        if (const auto* squares = std::get_if<CellsOp>(&op); squares && cellPainting == CellPainting::Merged) {
            cells.insert(cells.end(), squares->Squares.begin(), squares->Squares.end());
            continue;
        }
        flushCells();
        if (const auto* squares = std::get_if<CellsOp>(&op)) {
            for (const FillOp& square : squares->Squares)
                painter.fillRect(QRectF(square.Box), QColor::fromRgb(square.Color));
        } else if (const auto* fill = std::get_if<FillOp>(&op)) {
            painter.fillRect(QRectF(fill->Box), QColor::fromRgb(fill->Color));
        } else if (const auto* clip = std::get_if<ClipOp>(&op)) {
            painter.setClipRect(QRectF(clip->Box));
        } else if (const auto* figure = std::get_if<FigureOp>(&op)) {
            PaintFigure(painter, *figure);
        } else if (const auto* line = std::get_if<LineOp>(&op)) {
            painter.setPen(PenOf(line->Pen, line->PenWidth));
            if (vector)
                i = PaintChain(painter, ops, i, last);
            else
                painter.drawLine(line->Line.translated(Centre, Centre));
        } else if (const auto* text = std::get_if<TextOp>(&op)) {
            PaintText(painter, *text, vector);
        } else if (const auto* polygons = std::get_if<PolygonOp>(&op)) {
            painter.fillPath(PathOfRings(polygons->Rings), QColor::fromRgb(polygons->Color));
        }
    }
    flushCells();
}

/** Copies the element the reader stands on, with all it holds, to the writer. */
void CopyElement(QXmlStreamReader& reader, QXmlStreamWriter& writer)
{
    writer.writeStartElement(reader.qualifiedName().toString());
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            CopyElement(reader, writer);
        else if (reader.isCharacters() && !reader.isWhitespace())
            writer.writeCharacters(reader.text().toString());
        else if (reader.isEndElement())
            break;
    }
    writer.writeEndElement();
}

/** Paints the operations with Qt's SVG generator and copies what it drew (not its header) to the writer. */
void WriteSvgOps(QXmlStreamWriter& writer, const MapRecording& recording, const std::vector<MapOp>& ops,
                 std::size_t first, std::size_t last)
{
    QByteArray svg;
    QBuffer buffer(&svg);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(recording.Width, recording.Height));
    generator.setViewBox(QRect(0, 0, recording.Width, recording.Height));
    {
        QPainter painter(&generator);
        PaintOps(painter, ops, first, last, CellPainting::Merged, true, true);
    }
    QXmlStreamReader reader(svg);
    while (reader.readNextStartElement()) {
        if (reader.name() == u"svg")
            continue;  // into the document's root
        if (reader.name() == u"title" || reader.name() == u"desc" || reader.name() == u"defs")
            reader.skipCurrentElement();
        else
            CopyElement(reader, writer);
    }
}

}  // namespace

void PaintLayer(QPainter& painter, const MapLayer& layer, CellPainting cells)
{
    PaintOps(painter, layer.Ops, 0, layer.Ops.size(), cells, cells == CellPainting::Merged, false);
}

QImage ScaledPicture(const MapRecording& recording, int scale)
{
    QImage picture(recording.Width * scale, recording.Height * scale, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    for (const MapLayer& layer : recording.Layers)
        PaintLayer(painter, layer, CellPainting::Squares);
    return picture;
}

namespace {

QByteArray QtPngDocument(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

void AppendToDocument(png_structp png, png_bytep bytes, png_size_t count)
{
    bool appended = true;
    try {
        static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");  // back to the setjmp below
}

void FlushNothing(png_structp) {}

/**
 * An opaque picture written by libpng itself: Qt's writer tries the five
 * row filters on every row, most of its time. Each row filtered against the
 * one above suits maps, whose rows repeat over a cell's height.
 */
QByteArray FastPngDocument(const QImage& picture)
{
    QByteArray document;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::bad_alloc();
    }
    png_set_write_fn(png, &document, AppendToDocument, FlushNothing);
    png_set_IHDR(png, info, picture.width(), picture.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The resolution Qt's writer records.
    png_set_pHYs(png, info, picture.dotsPerMeterX(), picture.dotsPerMeterY(), PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Each pixel a 32-bit 0xffRRGGBB: its bytes B, G, R, 255 in memory on a little-endian machine.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < picture.height(); ++y)
        png_write_row(png, picture.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return document;
}

}  // namespace

QByteArray PngDocument(const QImage& picture, PngCompression compression)
{
    if (compression == PngCompression::Fast && picture.format() == QImage::Format_RGB32)
        return FastPngDocument(picture);
    return QtPngDocument(picture);
}

QByteArray SvgDocument(const MapRecording& recording)
{
    QByteArray svg;
    QXmlStreamWriter writer(&svg);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("svg"));
    writer.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));
    writer.writeAttribute(QStringLiteral("xmlns:xlink"), QStringLiteral("http://www.w3.org/1999/xlink"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    writer.writeAttribute(QStringLiteral("width"), QString::number(recording.Width));
    writer.writeAttribute(QStringLiteral("height"), QString::number(recording.Height));
    writer.writeAttribute(QStringLiteral("viewBox"),
                          QStringLiteral("0 0 %1 %2").arg(recording.Width).arg(recording.Height));

    // Qt's generator leaves clips out: each stretch of a layer under one clip
    // goes into a group clipped by a path of its own.
    std::optional<QRect> clip;
    int clips = 0;
    for (const MapLayer& layer : recording.Layers) {
        writer.writeStartElement(QStringLiteral("g"));
        writer.writeAttribute(QStringLiteral("id"), QString::fromStdString(layer.Name));
        std::size_t first = 0;
        const auto writeStretch = [&](std::size_t last) {
            if (first == last)
                return;
            if (clip) {
                const QString id = QStringLiteral("clip%1").arg(++clips);
                writer.writeStartElement(QStringLiteral("clipPath"));
                writer.writeAttribute(QStringLiteral("id"), id);
                writer.writeEmptyElement(QStringLiteral("rect"));
                writer.writeAttribute(QStringLiteral("x"), QString::number(clip->x()));
                writer.writeAttribute(QStringLiteral("y"), QString::number(clip->y()));
                writer.writeAttribute(QStringLiteral("width"), QString::number(clip->width()));
                writer.writeAttribute(QStringLiteral("height"), QString::number(clip->height()));
                writer.writeEndElement();
                writer.writeStartElement(QStringLiteral("g"));
                writer.writeAttribute(QStringLiteral("clip-path"), QStringLiteral("url(#%1)").arg(id));
            }
            WriteSvgOps(writer, recording, layer.Ops, first, last);
            if (clip)
                writer.writeEndElement();
        };
        for (std::size_t i = 0; i < layer.Ops.size(); ++i)
            if (const auto* change = std::get_if<ClipOp>(&layer.Ops[i])) {
                writeStretch(i);
                clip = change->Box;
                first = i + 1;
            }
        writeStretch(layer.Ops.size());
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    return svg;
}

QByteArray PdfDocument(const MapRecording& recording, int scale)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // One point per pixel of the map at scale 1.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(recording.Width * scale, recording.Height * scale), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.scale(scale, scale);
        for (const MapLayer& layer : recording.Layers)
            PaintLayer(painter, layer, CellPainting::Merged);
    }
    return pdf;
}
