// A map painted again from its recording: larger pictures, SVG and PDF,
// against the window's own picture.

#include "carto/MapDrawing.h"
#include "carto/MapPainting.h"

#include "carto/util_carto.h"
#include "model/Study.h"
#include "model/util_vorla.h"

#include "CaseNames.h"
#include "PictureTesting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <set>
#include <random>
#include <string>

namespace {

// One run of the suite: SetUp draws the layers, and the SVG test expects the groups.
struct LayersCase {
    const char* name;
    MapLayers layers;
    std::vector<std::string> groups;  // the layers' groups, in order
};

// The groups stand in painting order, not in the order of the initialisers: Potential comes last
// among the fields of the fourth case, yet "potentiel" is its first group. Only the third case,
// with neither areas nor potential, expects "cadre".
const LayersCase LayersCases[] = {
    {"ReillyMassesCodes", {.ReillyAreas = true, .Masses = true, .Codes = true},
     {"aires-reilly", "taille-des-centres", "code-des-unites"}},
    {"HuffLinksLevelsCodes", {.HuffAreas = true, .Links = true, .Levels = true, .Codes = true},
     {"aires-huff", "liens", "niveau-des-centres", "code-des-unites"}},
    {"FrameAndMasses", {.Masses = true}, {"cadre", "taille-des-centres"}},
    {"PotentialLinksLevels", {.Links = true, .Levels = true, .Potential = true},
     {"potentiel", "liens", "niveau-des-centres"}},
};

/** Forty units of a clustered study on a frame taller than wide, its hierarchy computed. */
class MapPaintingTest : public testing::TestWithParam<LayersCase> {
protected:
    // Builds the study in the shared globals and draws it once. The order matters: the masses must
    // exist before Pmax and the hierarchy are taken from them, and the frame must be fitted before
    // DrawMap runs.
    void SetUp() override
    {
        ResetStudy();
        InitCartoModule();
        Study& study = TheStudy();
        SetUnitCount(study, 40);
        // The seed is fixed, but the standard leaves the algorithm of normal_distribution to the
        // library, so the places can differ between toolchains. The tests therefore must not rely
        // on exact coordinates.
        std::mt19937_64 random(13);
        std::normal_distribution<double> spread(0.0, 60.0);
        for (int i = 1; i <= 40; ++i) {
            // Every third unit, 13 of the 40, gathers around 100 and the other 27 around 250, on
            // both axes. The clamps keep the strays in the frame: a drawn x of 370 becomes 350.
            const double centre = i % 3 == 0 ? 100.0 : 250.0;
            study.XCoord[i] = std::clamp(centre + spread(random), 0.0, 350.0);
            study.YCoord[i] = std::clamp(centre + 1.3 * spread(random), 0.0, 400.0);
            // The exponent is never negative, so no mass is below 1000. A draw of 60 or -60 gives
            // exp(2) times 1000, rounded to 7389.
            study.Mass[i] = std::round(1000.0 * std::exp(std::abs(spread(random)) / 30.0));
            study.Codes[i] = "C" + std::to_string(i);
        }
        study.XChosen = study.YChosen = study.MassChosen = study.CodesChosen = true;
        study.Friction = 2.0;
        study.AreaPixels = 5;
        DrawColors(study);
        MapFrame& frame = TheMapFrame();
        frame.Xmin = 0, frame.Ymin = 0, frame.Xmax = 350, frame.Ymax = 400;
        FitMap(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame);
        // Unit 40 is the last one, so the end of the range is one past its mass; slot 0 belongs to
        // no unit and stays out.
        frame.Pmax = *std::max_element(&study.Mass[1], &study.Mass[40] + 1);
        frame.Pmaxs = 30;
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, study.MinAttraction,
                       study.Dominant, study.Level, study.IsPole, study.MaxLevel);
        surface = DrawMap(GetParam().layers);
        // A fatal failure here keeps the test body from running, so the accessors below can
        // dereference the surface without a check.
        ASSERT_NE(surface, nullptr);
    }

    const QImage& Picture() const { return surface->Image(); }
    const MapRecording& Recording() const { return *surface->Recording(); }

    /** The pixels inside cells and symbols: those whose 3 x 3 neighbourhood has one colour. */
    std::vector<QPoint> InsidePixels() const
    {
        // The outermost rows and columns are skipped because they lack a full neighbourhood. A
        // line one or two pixels wide yields nothing, while a straight one three pixels wide
        // yields its middle.
        std::vector<QPoint> inside;
        const QImage& picture = Picture();
        for (int y = 1; y + 1 < picture.height(); ++y)
            for (int x = 1; x + 1 < picture.width(); ++x) {
                bool uniform = true;
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1 && uniform; ++dx)
                        uniform = picture.pixel(x + dx, y + dy) == picture.pixel(x, y);
                if (uniform)
                    inside.emplace_back(x, y);
            }
        return inside;
    }

    /** The centres of the symbols large enough to have an inside (3 x 3 pixels of one colour), in pixels. */
    std::vector<QPoint> UnitPixels() const
    {
        std::vector<QPoint> pixels;
        const Study& study = TheStudy();
        // Scans the whole picture again, so a test that also needs the inside pixels pays for two
        // scans.
        const std::vector<QPoint> inside = InsidePixels();
        for (int i = 1; i <= study.UnitCount; ++i) {
            const QPoint pixel = *WorldToPixel(TheMapFrame(), study.XCoord[i], study.YCoord[i]);
            if (std::find(inside.begin(), inside.end(), pixel) != inside.end())
                pixels.push_back(pixel);
        }
        return pixels;
    }

    std::unique_ptr<MapSurface> surface;
};

/** The pixel of the larger picture at the centre of the block of a pixel of the map. */
QRgb AtCentreOf(const QImage& larger, QPoint pixel, int scale)
{
    // At scale 4 the pixel (10, 3) covers 40 to 43 by 12 to 15, and (42, 14) is read. At scale 1
    // the half is 0 and the pixel itself is read.
    return larger.pixel(pixel.x() * scale + scale / 2, pixel.y() * scale + scale / 2);
}

// The largest difference among red, green and blue; alpha is ignored. Between (255, 0, 0) and
// (250, 3, 0) it is 5.
int ChannelGap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST_P(MapPaintingTest, LargerPicturesHaveTheSameColoursInTheSamePlaces)
{
    const std::vector<QPoint> inside = InsidePixels();
    // Without these floors an empty list would let the loops below pass with nothing compared.
    // Over 1000 pixels also means that the allowance of one in a thousand is at least 1 after the
    // integer division.
    ASSERT_GT(inside.size(), 1000u);
    ASSERT_GT(UnitPixels().size(), 5u);
    for (const int scale : {2, 4, 8}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const QImage larger = ScaledPicture(Recording(), scale);
        EXPECT_EQ(larger.size(), Picture().size() * scale);
        std::size_t differing = 0;
        for (const QPoint& pixel : inside)
            differing += AtCentreOf(larger, pixel, scale) != Picture().pixel(pixel);
        // Only the thickest strokes of the biggest letters may shift by a fraction of a pixel.
        EXPECT_LE(differing, inside.size() / 1000) << differing << " of " << inside.size();
        // No allowance here: a symbol moved or lost at its centre could otherwise hide among the
        // few differing pixels.
        for (const QPoint& unit : UnitPixels())
            EXPECT_EQ(AtCentreOf(larger, unit, scale), Picture().pixel(unit)) << unit.x() << ", " << unit.y();
    }
}

TEST_P(MapPaintingTest, MergedCellsCoverWhatTheSquaresCover)
{
    // Taken by value, since operations are erased from it and the recording is const.
    for (MapLayer layer : Recording().Layers) {
        SCOPED_TRACE(layer.Name);
        // Texts take the face the map shows in one and its smooth variant in the
        // other, and lines that go on from one another are chained in one with
        // joins where the other has caps: both left out.
        std::erase_if(layer.Ops, [](const MapOp& op) {
            return std::holds_alternative<TextOp>(op) || std::holds_alternative<LineOp>(op);
        });
        // Each layer is painted alone on white, so a gap between cells shows as white instead of
        // being hidden by a layer beneath.
        const auto paint = [&](CellPainting cells) {
            QImage image(Picture().size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            PaintLayer(painter, layer, cells);
            return image;
        };
        const QImage squares = paint(CellPainting::Squares);
        EXPECT_TRUE(ChangedBox(squares, paint(CellPainting::Merged), squares.rect()).isNull());
    }
}

TEST_P(MapPaintingTest, TheSvgHasOneGroupPerLayerOneTextPerLabelAndOneShapePerSymbol)
{
    const QByteArray svg = SvgDocument(Recording());
    // Reading a missing name from these maps gives 0, so a layer without texts or figures is still
    // compared, against zero.
    std::map<std::string, int> figures, texts;  // by layer recorded
    for (const MapLayer& layer : Recording().Layers)
        for (const MapOp& op : layer.Ops) {
            figures[layer.Name] += std::holds_alternative<FigureOp>(op) || std::holds_alternative<PolygonOp>(op);
            texts[layer.Name] += std::holds_alternative<TextOp>(op);
        }

    QXmlStreamReader reader(svg);
    std::vector<std::string> groups;
    std::map<std::string, int> shapes, textElements, rasters;
    std::vector<std::string> labels;
    std::string group;
    // The depth counts the open elements, and groupDepth remembers where the named group opened.
    // With the root at 1 and a group at 2, the end of a circle at 3 leaves the group open and the
    // end at 2 closes it. A nested group without an id changes nothing.
    int depth = 0, groupDepth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const QStringView name = reader.name();
            if (name == u"g" && reader.attributes().hasAttribute("id")) {
                group = reader.attributes().value("id").toString().toStdString();
                groupDepth = depth;
                groups.push_back(group);
            } else if (name == u"circle" || name == u"ellipse" || name == u"path") {
                ++shapes[group];
            } else if (name == u"text") {
                ++textElements[group];
                // Reading the text also consumes the closing tag, which the loop then never sees,
                // so the depth is lowered by hand.
                if (group == "code-des-unites")
                    labels.push_back(reader.readElementText().toStdString()), --depth;
            } else if (name == u"image") {
                ++rasters[group];
            }
        } else if (reader.isEndElement()) {
            if (depth == groupDepth)
                group.clear(), groupDepth = 0;
            --depth;
        }
    }
    // The reader also reports its end on malformed XML, so the counts mean something only once
    // this has passed.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(groups, GetParam().groups);
    for (const std::string& layer : groups) {
        EXPECT_EQ(textElements[layer], texts[layer]) << layer;
        // The two area layers are compared by their texts alone; the frame and the potential are
        // held to one shape per recorded figure or polygon.
        if (layer != "aires-reilly" && layer != "aires-huff") {
            EXPECT_EQ(shapes[layer], figures[layer]) << layer;
        }
    }
    if (GetParam().layers.Codes) {
        std::vector<std::string> codes;
        for (int i = 1; i <= TheStudy().UnitCount; ++i)
            codes.push_back("C" + std::to_string(i));
        // Both lists are sorted as strings, "C10" before "C2", so the order in the document is
        // free but a missing or repeated label fails.
        std::vector<std::string> sortedLabels = labels;
        std::sort(sortedLabels.begin(), sortedLabels.end());
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(sortedLabels, codes) << "every unit of this frame is labelled once, as text";
    }
}

TEST_P(MapPaintingTest, ThePdfRendersAsThePictureOfItsScale)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<QPoint> inside = InsidePixels();
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const QString pdf = folder.filePath(QStringLiteral("map%1.pdf").arg(scale));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PdfDocument(Recording(), scale));
        // Closing flushes the file before another process reads it.
        file.close();
        const QString stem = folder.filePath(QStringLiteral("page%1").arg(scale));
        // At 72 dots per inch one PDF point becomes one pixel, so the page must measure in points
        // what the expected picture measures in pixels. With -singlefile the tool adds only ".png"
        // to the stem, without a page number. A tool that cannot be started gives a negative
        // result and fails here too.
        ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, stem}), 0)
            << "pdftoppm (poppler-utils) renders the PDF";
        const QImage rendered(stem + ".png");
        const QImage expected = scale == 1 ? Picture() : ScaledPicture(Recording(), scale);
        ASSERT_EQ(rendered.size(), expected.size());
        std::size_t far = 0;
        // A gap of up to 8 levels in a channel is accepted as the renderer's rounding; only larger
        // ones count towards the one in a thousand.
        for (const QPoint& pixel : inside)
            far += ChannelGap(AtCentreOf(rendered, pixel, scale), AtCentreOf(expected, pixel, scale)) > 8;
        EXPECT_LE(far, inside.size() / 1000) << far << " of " << inside.size();
        for (const QPoint& unit : UnitPixels())
            EXPECT_LE(ChannelGap(AtCentreOf(rendered, unit, scale), AtCentreOf(expected, unit, scale)), 8);
    }
}

// Four tests over four cases make sixteen runs.
INSTANTIATE_TEST_SUITE_P(Layers, MapPaintingTest, testing::ValuesIn(LayersCases), CaseName());

TEST(MapPaintingSmooth, ACircleAndALineAreSmoothInTheLargerPictureOnly)
{
    MapSurface surface;
    surface.SetWidth(60);
    surface.SetHeight(40);
    surface.SetBrushColor(MapColor::White);
    // Painted first as the white ground; the circle and the line go over it.
    surface.Rectangle(0, 0, 60, 40);
    surface.SetBrushColor(MapColor::Red);
    surface.Ellipse(5, 5, 35, 35);
    surface.MoveTo(40, 5);
    surface.LineTo(55, 35);
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y) | 0xff000000u);
        return seen.size();
    };
    EXPECT_EQ(colours(surface.Image()), 3u);  // white, red and the black pen: no blending
    for (const int scale : {2, 8})
        EXPECT_GT(colours(ScaledPicture(*surface.Recording(), scale)), 10u) << "scale " << scale;
}

TEST(MapPaintingHuge, AnEllipseAroundTheMapFillsTheLargerPictureToo)
{
    MapSurface surface;
    surface.SetWidth(50);
    surface.SetHeight(40);
    surface.SetBrushColor(MapColor::Red);
    // The ends still fit an int, but the width of 2 to the 31st does not, and neither do the ends
    // once multiplied by 4. The centre is the middle of the map, so the outline is far outside and
    // only the red filling shows.
    surface.Ellipse(25 - (1 << 30), 20 - (1 << 30), 25 + (1 << 30), 20 + (1 << 30));
    const QImage larger = ScaledPicture(*surface.Recording(), 4);
    // 50 by 40 at scale 4 is 200 by 160, so every pixel must be red.
    EXPECT_EQ(CountOfColor(larger, MapColor::Red, larger.rect()), 200 * 160);
}

}  // namespace
