#include "carto/MapFonts.h"

#include "platform/TextDecoding.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

/** Installs, once, the faces that stand for the names the maps ask for. */
void InsertFontSubstitutions()
{
    static const bool inserted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(QStringLiteral("Timesnewroman"),
                                   {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
        return true;
    }();
    (void)inserted;
}

/** The family to ask Qt for: the face itself when installed or substituted, otherwise DejaVu Sans. */
QString FamilyOf(const std::string& face)
{
    InsertFontSubstitutions();
    static std::map<std::string, QString> cache;
    if (const auto found = cache.find(face); found != cache.end())
        return found->second;
    QString family = QString::fromStdString(DisplayText(face));
    if (QFont::substitutes(family).isEmpty() && !QFontDatabase::hasFamily(family))
        family = QStringLiteral("DejaVu Sans");
    cache.emplace(face, family);
    return family;
}

int CellOfPixelSize(const std::string& face, int pixelSize)
{
    return QFontMetrics(FontOfPixelSize(face, pixelSize)).height();
}

}  // namespace

QFont FontOfPixelSize(const std::string& face, int pixelSize)
{
    // One family, not a list: Qt applies the substitutions to a single family only.
    QFont font(FamilyOf(face));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

int PixelSizeForCell(const std::string& face, int cellHeight)
{
    // Cells grow with the size, nearly in proportion: the search starts from
    // the proportional guess and brackets the answer in a few steps, each a
    // font of its own.
    const auto fits = [&](int size) { return CellOfPixelSize(face, size) <= cellHeight; };
    static std::map<std::string, int> referenceCells;
    constexpr int ReferenceSize = 1024;
    auto reference = referenceCells.find(face);
    if (reference == referenceCells.end())
        reference = referenceCells.emplace(face, CellOfPixelSize(face, ReferenceSize)).first;
    const std::int64_t guess = std::int64_t{cellHeight} * ReferenceSize / std::max(reference->second, 1);

    // Widen from the guess by doubling steps until low fits and high does not
    // (low = 0 and high = LargestPixelSize + 1 stand for the ends), then halve.
    const int start = static_cast<int>(std::clamp<std::int64_t>(guess, 1, LargestPixelSize));
    int low, high;
    if (fits(start)) {
        low = start;
        high = start + 1;
        for (int step = 2; high <= LargestPixelSize && fits(high); step *= 2) {
            low = high;
            high = std::min(low + step, LargestPixelSize + 1);
        }
    } else {
        high = start;
        low = start - 1;
        for (int step = 2; low > 0 && !fits(low); step *= 2) {
            high = low;
            low = std::max(high - step, 0);
        }
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return std::max(low, 1);
}

MapFont MapFontFor(const std::string& face, int cellHeight)
{
    // Heights come from the data and may all differ: the cache is emptied once it holds this many.
    constexpr std::size_t CachedFonts = 4096;
    static std::map<std::pair<std::string, int>, MapFont> cache;
    auto key = std::make_pair(face, cellHeight);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    if (cache.size() >= CachedFonts)
        cache.clear();
    static int fontsMade = 0;
    MapFont font{FontOfPixelSize(face, PixelSizeForCell(face, cellHeight))};
    const QFontMetrics metrics(font.Font);
    font.Ascent = metrics.ascent();
    font.Height = metrics.height();
    font.Id = ++fontsMade;
    return cache.emplace(std::move(key), std::move(font)).first->second;
}


namespace {

/** A text in one font: what is known of it so far. */
struct CachedText {
    QString Shown;
    std::optional<int> Advance;
    std::optional<QList<QGlyphRun>> Glyphs;  // placed with the baseline's start at (0, 0)
    bool Drawn = false;
};

CachedText& TextIn(const MapFont& font, const std::string& text)
{
    // Bounded like the fonts: a study's codes at its few heights fit many times over.
    constexpr std::size_t CachedTexts = 1 << 20;
    static std::unordered_map<std::string, CachedText> cache;
    std::string key(reinterpret_cast<const char*>(&font.Id), sizeof font.Id);
    key += text;
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    if (cache.size() >= CachedTexts)
        cache.clear();
    CachedText cached;
    cached.Shown = QString::fromStdString(DisplayText(text));
    return cache.emplace(std::move(key), std::move(cached)).first->second;
}

/** Lays the text out as drawText would and keeps its glyphs and advance. */
void LayOut(CachedText& cached, const QFont& font)
{
    QTextLayout layout(cached.Shown, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> glyphs;
    if (line.isValid()) {
        // The line's glyphs stand on its baseline, line.ascent() below its top: moved up onto y = 0.
        glyphs = line.glyphRuns();
        for (QGlyphRun& run : glyphs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& position : positions)
                position.ry() -= line.ascent();
            run.setPositions(positions);
        }
    }
    cached.Glyphs = std::move(glyphs);
}

}  // namespace

int TextAdvance(const MapFont& font, const std::string& text)
{
    CachedText& cached = TextIn(font, text);
    if (!cached.Advance)
        cached.Advance = QFontMetrics(font.Font).horizontalAdvance(cached.Shown);
    return *cached.Advance;
}

void DrawMapText(QPainter& painter, QPointF baseline, const MapFont& font, const std::string& text)
{
    CachedText& cached = TextIn(font, text);
    if (!cached.Glyphs && !cached.Drawn) {
        cached.Drawn = true;
        painter.setFont(font.Font);
        painter.drawText(baseline, cached.Shown);
        return;
    }
    if (!cached.Glyphs)
        LayOut(cached, font.Font);
    for (const QGlyphRun& run : *cached.Glyphs)
        painter.drawGlyphRun(baseline, run);
}
