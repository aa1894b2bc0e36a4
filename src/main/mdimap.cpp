/*
 * Shows one map as a still picture, with the chosen unit's marks on a transparent widget above it.
 * SetPicture supplies the image and its recording, and SetDrawn what is needed to draw it again;
 * until SetDrawn is called, redrawing, marks, tooltips and unit clicks do nothing. Mouse events
 * reach the window through the filter on the picture's label, whose pixels are those of the map.
 * Redraw replays the drawing with the saved random source and symbol scale, then replaces the
 * picture, the remembered drawing and the marks together.
 */
#include "main/mdimap.h"

#include "carto/MapDrawing.h"
#include "carto/util_carto.h"
#include "explore/MapHitTest.h"
#include "main/GisCommands.h"
#include "main/MapPicture.h"
#include "model/Study.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"
#include "platform/TextDecoding.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

#include <cmath>

/** The marks of the chosen unit, painted over the picture and transparent to the mouse. */
class MapMarks : public QWidget {
public:
    explicit MapMarks(QWidget* parent) : QWidget(parent)
    {
        // Presses and tooltip requests pass through to the label beneath, where the window's event
        // filter waits for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void Show(int markedUnit, std::optional<UnitMarks> shown)
    {
        unit = markedUnit;
        marks = std::move(shown);
        update();
    }
    int Unit() const { return unit; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!marks)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A dark band under a bright line stands out on every background of the maps.
        for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0), 5}, std::pair{QColor(255, 0, 255), 3}}) {
            // The second pass, 3 wide over 5, leaves one dark pixel on each side of the bright
            // line.
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(marks->PathToPole.data(), static_cast<int>(marks->PathToPole.size()));
            // The half pixel moves the ring from the corner of the centre pixel to its middle:
            // (10, 20) becomes (10.5, 20.5).
            painter.drawEllipse(QPointF(marks->Centre) + QPointF(0.5, 0.5), marks->RingRadius, marks->RingRadius);
        }
    }

private:
    int unit = 0;
    std::optional<UnitMarks> marks;
};

Tmap::Tmap(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("map"));
    setWindowTitle(QStringLiteral("map"));
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setScaledContents(true);
    Image->installEventFilter(this);
    // Created after the label, so it is stacked above it.
    marks = new MapMarks(this);
    // Sets the geometry of both children, so it must follow their creation.
    SetClientSize(QSize(536, 348));

    EnregistrerImage = addAction(QStringLiteral("Enregistrer l'image..."));
    EnregistrerImage->setObjectName(QStringLiteral("EnregistrerImage"));
    CopierImage = addAction(QStringLiteral("Copier l'image"));
    CopierImage->setObjectName(QStringLiteral("CopierImage"));
    for (QAction* action : {EnregistrerImage, CopierImage})
        action->setEnabled(false);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(EnregistrerImage, &QAction::triggered, this, [this] { RunRule([this] { EnregistrerImageClick(); }); });
    connect(CopierImage, &QAction::triggered, this, [this] { RunRule([this] { CopierImageClick(); }); });
}

Tmap::~Tmap() = default;

void Tmap::SetClientSize(QSize size)
{
    setFixedSize(size);
    Image->setGeometry(rect());
    marks->setGeometry(rect());
}

void Tmap::SetPicture(const QImage& shown, std::shared_ptr<const MapRecording> recorded)
{
    // A deep copy: later changes to the caller's image do not reach the window.
    picture = shown.copy();
    // Replaced at each call, so a picture given without a recording can only be saved as a PNG at
    // scale 1.
    recording = std::move(recorded);
    Image->setPixmap(QPixmap::fromImage(picture));
    SetClientSize(picture.size());
    for (QAction* action : {EnregistrerImage, CopierImage})
        action->setEnabled(true);
}

void Tmap::SetDrawn(const DrawnMap& map, const RandomSource& random)
{
    drawn = map;
    randomBefore = random;
}

void Tmap::Redraw()
{
    if (!drawn)
        return;
    Study& study = TheStudy();
    MapFrame& frame = TheMapFrame();
    const RandomSource randomNow = study.Random;
    // The level box puts the levels' symbol scale in the frame: a map of the masses keeps its own, and
    // a map of the levels its own beside the masses' scale.
    const bool ownScale =
        (drawn->Layers.Masses || drawn->Layers.Levels) && frame.LevelScale != drawn->Layers.Levels;
    // A copy, since takeScale writes into the frame itself. For example, a map of the masses
    // redrawn while the frame holds the levels' scale borrows its own Pmax and Pmaxs, then the
    // frame gets the levels' scale back. When both already agree, the frame's present scale is
    // used.
    const MapFrame scaleNow = frame;
    const auto takeScale = [&](const MapFrame& from, bool levels) {
        frame.Pmax = from.Pmax;
        frame.Pmaxs = from.Pmaxs;
        frame.LevelScale = levels;
    };
    // Must run on every way out, after an error too; it puts back only the random source, Pmax,
    // Pmaxs and LevelScale.
    const auto restore = [&] {
        study.Random = randomNow;
        if (ownScale)
            takeScale(scaleNow, scaleNow.LevelScale);
    };
    // Starting from the saved state gives the background the same tint as before.
    study.Random = randomBefore;
    std::unique_ptr<MapSurface> surface;
    std::shared_ptr<const AreaCells> painted;
    std::optional<DrawnMap> redrawn;
    try {
        WriteMapDefaults(study, frame);  // drawn as the map command draws: a new table's units numbered
        if (ownScale)
            takeScale(drawn->Frame, drawn->Layers.Levels);
        if (drawn->Layers.Base)
            FitBaseMapToStudy(study);
        surface = DrawMap(drawn->Layers, &painted);
        // Taken before restore, while the map's own scale is still in the frame, because the next
        // Redraw takes that scale from drawn->Frame.
        if (surface)
            redrawn = CurrentDrawnMap(study, drawn->Layers, std::move(painted));
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // Without a surface the window keeps its old picture, caption and marks.
    if (!surface)
        return;
    SetPicture(surface->Image(), surface->Recording());
    // Must come before MarkUnit, which computes the marks from the remembered drawing. The saved
    // random source stays, ready for the next Redraw.
    drawn = std::move(redrawn);
    setWindowTitle(QString::fromStdString(MapCaption(InteractionOf(study), study.MinAttraction)));
    MarkUnit(marks->Unit());  // the unit's symbol and links may have moved
}

void Tmap::MarkUnit(int unit)
{
    std::optional<UnitMarks> shown;
    if (drawn) {
        try {
            shown = MarksOf(*drawn, unit);
        } catch (const UserError&) {
            // A symbol scale that cannot be computed draws no map either: nothing to mark.
        }
    }
    // A unit that gets no marks is recorded as 0, so MarkedUnit agrees with what is visible and a
    // later Redraw does not bring the unit back. Moving from an optional leaves it engaged, so the
    // order in which the two arguments are evaluated does not matter.
    marks->Show(shown ? unit : 0, std::move(shown));
}

int Tmap::MarkedUnit() const
{
    return marks->Unit();
}

QString Tmap::TipAt(QPoint pixel) const
{
    if (!drawn)
        return {};
    const DrawnUnits& units = *drawn->Units;
    const auto describe = [&units](int unit) {
        return QString::fromStdString(DisplayText(units.Codes[unit])) +
               QStringLiteral(" (n° %1)").arg(unit);
    };
    try {
        // A unit's symbol wins over the area beneath it; 0 means that no unit is there.
        if (const int unit = UnitAtPixel(*drawn, pixel))
            return describe(unit);
        if (drawn->Layers.ReillyAreas) {
            // No value means no cell to describe and ends in an empty tip, whereas 0 is a cell
            // that no unit dominates and has its own text.
            if (const std::optional<int> unit = ReillyUnitAtPixel(*drawn, pixel))
                return *unit > 0 ? QStringLiteral("Aire de ") + describe(*unit)
                                 : QStringLiteral("Aucune unité n'attire ici plus que le seuil");
        } else if (drawn->Layers.HuffAreas) {
            // Shown as a percentage with one decimal: 0.4567 gives 456.7, rounded to 457, then
            // 45.7.
            if (const std::optional<double> share = HuffShareAtPixel(*drawn, pixel))
                return QStringLiteral("Attraction relative : %1 %").arg(
                    QString::fromStdString(FloatToStr(std::round(*share * 1000) / 10)));
        } else if (drawn->Layers.Potential) {
            if (const std::optional<double> potential = PotentialAtPixel(*drawn, pixel))
                return QStringLiteral("Potentiel : ") + QString::fromStdString(FloatToStr(*potential));
        }
    } catch (const UserError&) {
        // What cannot be computed here is not shown.
    }
    return {};
}

bool Tmap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Image || !drawn)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The position is relative to the label, which has the picture's size, so it is already a
        // pixel of the map.
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, Image);
        // The request ends here, even with an empty tip.
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // Stays 0 when the search raises an error, and the click then chooses nothing.
            int unit = 0;
            try {
                unit = UnitAtPixel(*drawn, press->position().toPoint());
            } catch (const UserError&) {
            }
            if (unit > 0)
                emit UnitClicked(unit);
        }
    }
    // A press is passed on even after UnitClicked was emitted.
    return QWidget::eventFilter(watched, event);
}

void Tmap::EnregistrerImageClick()
{
    SavePictureAs(picture, recording.get(), windowTitle());
}

void Tmap::CopierImageClick()
{
    CopyPicture(picture);
}
