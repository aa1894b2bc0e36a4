#include "main/HierarchyDock.h"

#include "chart/SweepChartModule.h"
#include "main/HierarchyTreeModel.h"
#include "main/mdimap.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int FrictionSteps = 100;  // slider positions per unit of friction
constexpr int ThresholdPositions = 1000;
constexpr double ThresholdDecades = 6;  // the slider's span below the largest attraction
constexpr int SweptCount = 200;
constexpr int AttachedShown = 30;  // the card lists this many attached units, then their count

QString Number(double value)
{
    return QString::fromStdString(FloatToStr(value));
}

QSlider* NewSlider(const char* name, int minimum, int maximum)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(minimum, maximum);
    slider->setPageStep((maximum - minimum) / 20);
    return slider;
}

}  // namespace

HierarchyDock::HierarchyDock(QMdiArea* area, ModelControls controls, QWidget* parent)
    : QDockWidget(QStringLiteral("Hiérarchie"), parent), mdiArea(area), panel(controls)
{
    setObjectName(QStringLiteral("DockHierarchie"));
    BuildWidgets();
    ConnectWidgets();
    worker = std::make_unique<SweepWorker>(
        SweptFrictions(SweptCount), [this](std::uint64_t request, SweepWorker::Summaries summaries) {
            QMetaObject::invokeMethod(
                this, [this, request, summaries = std::move(summaries)]() mutable {
                    ShowSweep(request, std::move(summaries));
                },
                Qt::QueuedConnection);
        });
    hide();  // until the model is computed
}

HierarchyDock::~HierarchyDock()
{
    worker.reset();  // no result may reach a dock that is going
}

void HierarchyDock::closeEvent(QCloseEvent* event)
{
    // The focus goes back to the active map: the next window in the focus chain would become the active one.
    if (isAncestorOf(QApplication::focusWidget()))
        if (QMdiSubWindow* window = mdiArea->activeSubWindow())
            window->widget()->setFocus();
    QDockWidget::closeEvent(event);
}

void HierarchyDock::BuildWidgets()
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);

    EditRecherche = new QLineEdit;
    EditRecherche->setObjectName(QStringLiteral("EditRecherche"));
    EditRecherche->setPlaceholderText(QStringLiteral("Rechercher un code"));
    EditRecherche->setClearButtonEnabled(true);
    layout->addWidget(EditRecherche);

    model = new HierarchyTreeModel(this);
    TreeHierarchie = new QTreeView;
    TreeHierarchie->setObjectName(QStringLiteral("TreeHierarchie"));
    TreeHierarchie->setUniformRowHeights(true);  // rows made on demand keep 50,000 units cheap
    TreeHierarchie->setModel(model);
    TreeHierarchie->header()->setSortIndicator(-1, Qt::AscendingOrder);  // the units' order at first
    TreeHierarchie->setSortingEnabled(true);
    TreeHierarchie->setSelectionMode(QAbstractItemView::SingleSelection);
    // Room for a code and a population; the last columns hold small counts.
    TreeHierarchie->header()->setStretchLastSection(false);
    TreeHierarchie->header()->setMinimumSectionSize(30);
    TreeHierarchie->header()->setResizeContentsPrecision(
        0);  // fitting a column measures the rows in view alone
    for (const auto& [column, width] : {std::pair{0, 120}, {1, 64}, {2, 36}, {3, 36}, {4, 42}})
        TreeHierarchie->header()->resizeSection(column, width);
    layout->addWidget(TreeHierarchie, 3);

    FicheUnite = new QLabel;
    FicheUnite->setObjectName(QStringLiteral("FicheUnite"));
    FicheUnite->setTextFormat(Qt::PlainText);
    FicheUnite->setWordWrap(true);
    FicheUnite->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    FicheUnite->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* card = new QScrollArea;
    card->setWidget(FicheUnite);
    card->setWidgetResizable(true);
    layout->addWidget(card, 2);

    SliderFriction = NewSlider("SliderFriction", static_cast<int>(SmallestFriction * FrictionSteps),
                               static_cast<int>(LargestFriction * FrictionSteps));
    SliderSeuil = NewSlider("SliderSeuil", 0, ThresholdPositions);
    frictionValue = new QLabel;
    thresholdValue = new QLabel;
    chartStatus = new QLabel;
    // Their texts grow with the numbers: they wrap rather than widen the dock.
    for (QLabel* label : {frictionValue, thresholdValue, chartStatus}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* sliders = new QFormLayout;
    sliders->addRow(QStringLiteral("Frein"), SliderFriction);
    sliders->addRow(QString(), frictionValue);
    sliders->addRow(QStringLiteral("Seuil"), SliderSeuil);
    sliders->addRow(QString(), thresholdValue);
    layout->addLayout(sliders);

    // Its chart comes with the first sweep, from the event loop (BuildChart):
    // until then its place, which takes the room the chart's view takes.
    ChartHierarchie = new QWidget;
    ChartHierarchie->setObjectName(QStringLiteral("ChartHierarchie"));
    ChartHierarchie->setMinimumHeight(200);
    ChartHierarchie->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    (new QVBoxLayout(ChartHierarchie))->setContentsMargins(QMargins());
    layout->addWidget(ChartHierarchie, 2);
    layout->addWidget(chartStatus);

    // Wide enough for the tree's columns as they start, beside its scroll bar.
    const QMargins margins = layout->contentsMargins();
    body->setMinimumWidth(TreeHierarchie->header()->length() +
                          TreeHierarchie->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                          2 * TreeHierarchie->frameWidth() + margins.left() + margins.right());
    setWidget(body);
}

void HierarchyDock::BuildChart()
{
    try {
        chart = NewSweepChart(ChartHierarchie);
    } catch (const UserError& error) {
        chartStatus->setText(QString::fromStdString(error.what()));
        return;
    }
    MarkFriction();
}

void HierarchyDock::ConnectWidgets()
{
    connect(TreeHierarchie->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                ShowCard(HierarchyTreeModel::UnitOf(current));
                MarkOnActiveMap();
            });
    connect(EditRecherche, &QLineEdit::textEdited, this, [this] { FindCode(false); });
    connect(EditRecherche, &QLineEdit::returnPressed, this, [this] { FindCode(true); });
    for (QSlider* slider : {SliderFriction, SliderSeuil}) {
        connect(slider, &QSlider::valueChanged, this, [this, slider] { SliderMoved(slider); });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            ApplyPendingMove();
            const Study& study = TheStudy();
            if (study.ModelDone)
                UpdateLargestAttraction(CopyHierarchyInput(study), study.Friction);
            SyncSliders();
        });
    }
    connect(mdiArea, &QMdiArea::subWindowActivated, this, [this] { MarkOnActiveMap(); });
}

void HierarchyDock::AdoptMap(Tmap* map)
{
    connect(map, &Tmap::UnitClicked, this, [this, map](int unit) {
        if (OfTreesTable(*map))
            SelectUnit(unit);
    });
    map->MarkUnit(OfTreesTable(*map) ? SelectedUnit() : 0);
}

int HierarchyDock::SelectedUnit() const
{
    return HierarchyTreeModel::UnitOf(TreeHierarchie->currentIndex());
}

void HierarchyDock::SelectUnit(int unit)
{
    const QModelIndex index = model->IndexOf(unit);
    if (!index.isValid())
        return;
    TreeHierarchie->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TreeHierarchie->scrollTo(index);
}

void HierarchyDock::FindCode(bool fromSelected)
{
    const QString text = EditRecherche->text().trimmed();
    const int count = model->UnitCount();
    if (text.isEmpty() || count == 0)
        return;
    const int first = fromSelected ? SelectedUnit() % count + 1 : 1;
    // Starting with the text first, then anywhere in the code; from the first unit after the chosen one, all round.
    for (const bool prefix : {true, false}) {
        for (int k = 0; k < count; ++k) {
            const int unit = (first - 1 + k) % count + 1;
            const QString& code = model->Code(unit);
            if (prefix ? code.startsWith(text, Qt::CaseInsensitive)
                       : code.contains(text, Qt::CaseInsensitive)) {
                SelectUnit(unit);
                return;
            }
        }
    }
}

void HierarchyDock::WidenColumnsToFit()
{
    // The rows in view only, so that it stays cheap; never narrower, so that the user's widths stay.
    QHeaderView* header = TreeHierarchie->header();
    for (int column = 1; column < model->columnCount(); ++column) {
        const int width = header->sectionSize(column);
        TreeHierarchie->resizeColumnToContents(column);
        if (header->sectionSize(column) < width)
            header->resizeSection(column, width);
    }
}

void HierarchyDock::ShowCard(int unit)
{
    const Study& copy = model->Copy();
    if (unit < 1 || unit > model->UnitCount()) {
        FicheUnite->clear();
        return;
    }
    const HierarchyTree& tree = model->Tree();
    QStringList lines;
    lines << QStringLiteral("Code : %1 (n° %2)").arg(model->Code(unit)).arg(unit)
          << QStringLiteral("X : %1").arg(Number(copy.XCoord[unit]))
          << QStringLiteral("Y : %1").arg(Number(copy.YCoord[unit]))
          << QStringLiteral("P : %1").arg(Number(copy.Mass[unit]));
    const int dominant = tree.Parent(unit);
    if (dominant == 0) {
        lines << QStringLiteral("Dominant : aucun");
    } else {
        lines << QStringLiteral("Dominant : %1 (n° %2)").arg(model->Code(dominant)).arg(dominant);
        try {
            const double attraction = CheckedToDouble(
                InteractionOf(copy).Attraction(copy.Mass[dominant],
                                               Dist(copy.XCoord[unit], copy.YCoord[unit],
                                                    copy.XCoord[dominant], copy.YCoord[dominant])));
            lines << QStringLiteral("Attraction reçue du dominant : %1").arg(Number(attraction));
        } catch (const UserError& error) {
            lines << QStringLiteral("Attraction reçue du dominant : %1").arg(QString::fromStdString(error.what()));
        }
    }
    lines << QStringLiteral("Niveau : %1").arg(copy.Level[unit])
          << QStringLiteral("Pôle : %1").arg(copy.IsPole[unit] ? QStringLiteral("oui") : QStringLiteral("non"));
    const auto attached = tree.Attached(unit);
    QStringList codes;
    for (std::size_t k = 0; k < attached.size() && k < AttachedShown; ++k)
        codes << model->Code(attached[k]);
    QString list = codes.join(QStringLiteral(", "));
    if (attached.size() > AttachedShown)
        list += QStringLiteral(" ... (%1 en tout)").arg(attached.size());
    lines << QStringLiteral("Unités rattachées (%1) : %2").arg(attached.size()).arg(list);
    FicheUnite->setText(lines.join(QLatin1Char('\n')));
}

Tmap* HierarchyDock::ActiveMap() const
{
    QMdiSubWindow* window = mdiArea->currentSubWindow();
    return window ? qobject_cast<Tmap*>(window->widget()) : nullptr;
}

void HierarchyDock::MarkOnActiveMap()
{
    // One map shows the marks: the active one.
    for (Tmap* map : mdiArea->findChildren<Tmap*>())
        if (map != ActiveMap() && map->MarkedUnit() != 0)
            map->MarkUnit(0);
    if (Tmap* map = ActiveMap())
        map->MarkUnit(OfTreesTable(*map) ? SelectedUnit() : 0);
}

bool HierarchyDock::OfTreesTable(const Tmap& map) const
{
    return map.Drawn() && map.Drawn()->Units->TableNumber == model->Copy().TableNumber;
}

void HierarchyDock::ModelComputed()
{
    const Study& study = TheStudy();
    computed = true;
    // Another table's unit of that number is another place, which nobody chose.
    const int selected = model->Copy().TableNumber == study.TableNumber ? SelectedUnit() : 0;
    model->TakeHierarchy(study);
    WidenColumnsToFit();
    SelectUnit(selected);
    if (!SelectedUnit()) {
        ShowCard(0);
        MarkOnActiveMap();
    }
    const HierarchyInput input = CopyHierarchyInput(study);
    // While the friction is dragged the threshold's scale waits for the release: one attachment less per move.
    if (!SliderFriction->isSliderDown())
        UpdateLargestAttraction(input, study.Friction);
    if (!applying)
        SyncSliders();
    UpdateChart(input);
    MarkFriction();
    if (!everShown) {
        everShown = true;
        show();
    }
}

void HierarchyDock::UpdateLargestAttraction(const HierarchyInput& input, double friction)
{
    if (largestOf && largestFriction == friction && SameUnits(*largestOf, input))
        return;
    largestOf = input;
    largestFriction = friction;
    try {
        largestAttraction = LargestAttraction(input, friction);
    } catch (const UserError&) {
        largestAttraction = 0.0;  // the model button has said why
    }
    SliderSeuil->setEnabled(largestAttraction > 0);
}

double HierarchyDock::ThresholdAt(int position) const
{
    if (position <= 0)
        return 0.0;
    if (position < ThresholdPositions)
        return largestAttraction *
               std::pow(10.0, -ThresholdDecades * (ThresholdPositions - position) / ThresholdPositions);
    // The right end leaves every unit a pole: the largest attraction, its text rounded up.
    double top = largestAttraction;
    for (int step = 0; step < 64 && StrToFloat(FloatToStr(top)) < largestAttraction; ++step)
        top = std::nextafter(top, HUGE_VAL);
    return top;
}

void HierarchyDock::SyncSliders()
{
    const Study& study = TheStudy();
    const QSignalBlocker blockFriction(SliderFriction), blockThreshold(SliderSeuil);
    if (!SliderFriction->isSliderDown())
        SliderFriction->setValue(static_cast<int>(std::lround(study.Friction * FrictionSteps)));
    if (!SliderSeuil->isSliderDown()) {
        int position = 0;
        if (study.MinAttraction > 0 && largestAttraction > 0)
            position = static_cast<int>(std::lround(
                ThresholdPositions +
                ThresholdPositions / ThresholdDecades * std::log10(study.MinAttraction / largestAttraction)));
        SliderSeuil->setValue(std::clamp(position, 0, ThresholdPositions));
    }
    frictionValue->setText(Number(study.Friction));
    thresholdValue->setText(QStringLiteral("%1 (plus grande : %2)")
                                .arg(Number(study.MinAttraction), Number(largestAttraction)));
}

void HierarchyDock::SliderMoved(QSlider* slider)
{
    (slider == SliderFriction ? frictionPending : thresholdPending) = true;
    // One application waits at a time and takes the slider's latest position when it runs.
    if (!applyScheduled) {
        applyScheduled = true;
        QTimer::singleShot(0, this, [this] { ApplyPendingMove(); });
    }
}

void HierarchyDock::ApplyPendingMove()
{
    applyScheduled = false;
    if (std::exchange(frictionPending, false))
        ApplyValue(panel.friction, Number(SliderFriction->value() / double(FrictionSteps)));
    if (std::exchange(thresholdPending, false))
        ApplyValue(panel.minAttraction, Number(ThresholdAt(SliderSeuil->value())));
}

void HierarchyDock::ApplyValue(QLineEdit* edit, const QString& text)
{
    // As a person would: the value typed into the panel's edit, then the model button.
    applying = true;
    computed = false;
    edit->setText(text);
    edit->setCursorPosition(0);  // the start of the number in view, as the panel's rules show theirs
    panel.button->click();
    applying = false;
    // The sliders show the values in force: a value the panel refuses (a threshold of 0 once one is
    // in force) puts back the one in force, and a friction moved by a key puts the threshold on the
    // new friction's scale; a slider being dragged follows on release.
    SyncSliders();
    if (!computed)
        return;
    if (Tmap* map = ActiveMap()) {
        RunRule([map] { map->Redraw(); });
        map->repaint();  // painted now, not after the next moves
    }
}

void HierarchyDock::UpdateChart(HierarchyInput input)
{
    if (chartInput && chartInput->MinAttraction == input.MinAttraction && SameUnits(*chartInput, input))
        return;
    chartInput = std::move(input);
    chartStatus->setText(QStringLiteral("Calcul du graphique..."));
    // The chart, then its 200 hierarchies, come once the program is back in
    // its event loop, where a person sees them: a program that never gets
    // there (the batch) never pays for them.
    if (!std::exchange(chartPosted, true))
        QMetaObject::invokeMethod(this, [this] {
            chartPosted = false;
            if (!chart)
                BuildChart();
            if (chart)
                chartRequest = worker->Request(*chartInput);
        }, Qt::QueuedConnection);
}

void HierarchyDock::ShowSweep(std::uint64_t request, SweepWorker::Summaries summaries)
{
    if (request != chartRequest)
        return;  // an older threshold's
    shownRequest = request;
    QList<QPointF> poles, levels;
    int mostPoles = 1, highestLevel = 2;
    for (const auto& summary : summaries) {
        if (!summary)
            continue;
        poles.append(QPointF(summary->Friction, summary->Poles));
        levels.append(QPointF(summary->Friction, summary->MaxLevel));
        mostPoles = std::max(mostPoles, summary->Poles);
        highestLevel = std::max(highestLevel, summary->MaxLevel);
    }
    chart->ShowSweep(poles, levels, mostPoles, highestLevel);
    MarkFriction();
    chartStatus->setText(poles.isEmpty() ? QStringLiteral("Aucun frein ne donne de hiérarchie.")
                                         : QStringLiteral("Seuil : %1").arg(Number(chartInput->MinAttraction)));
}

void HierarchyDock::MarkFriction()
{
    if (chart)
        chart->MarkFriction(TheStudy().Friction);
}
