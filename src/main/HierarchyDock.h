#pragma once

#include "explore/FrictionSweep.h"
#include "explore/SweepWorker.h"

#include <QDockWidget>
#include <QPointer>

#include <memory>
#include <optional>

class HierarchyTreeModel;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QSlider;
class QTreeView;
class SweepChart;
class Tmap;

/** The panel's model controls that the dock's sliders drive, as a person would. */
struct ModelControls {
    QLineEdit* friction;       // EditReilly
    QLineEdit* minAttraction;  // EditReilly2
    QPushButton* button;       // ModifModele
};

/**
 * The dock "Hiérarchie": the tree of the units with a search on the code,
 * the card of the chosen unit, which is marked on the active map, sliders
 * that explore the friction and the minimum attraction live, and a chart of
 * the poles and the highest level against the friction.
 */
class HierarchyDock : public QDockWidget {
    Q_OBJECT
public:
    HierarchyDock(QMdiArea* area, ModelControls controls, QWidget* parent = nullptr);
    ~HierarchyDock() override;

    /** The model button has computed the hierarchy: the tree, the sliders and the chart follow it, and the dock shows. */
    void ModelComputed();
    /** A map window drawn by the map command: its clicks choose units here. */
    void AdoptMap(Tmap* map);

    /** Chooses the unit in the tree (its card shows, the active map marks it). */
    void SelectUnit(int unit);
    /** The unit chosen in the tree, 0 for none. */
    int SelectedUnit() const;
    /**
     * Chooses the first unit whose code starts with the search text, or
     * failing that contains it, in the units' order; from the one after the
     * chosen unit when asked, all round.
     */
    void FindCode(bool fromSelected);

    /** The minimum attraction at a position of its slider: 0 at the left end, then ten to the power of -6 to 0 times the largest attraction. */
    double ThresholdAt(int position) const;

    /** Applies the latest position of a moved slider, if one is waiting: the panel, the study and the active map follow. */
    void ApplyPendingMove();

    /** Whether the chart shows the figures of the latest units and threshold, no sweep being waited for. */
    bool ChartReady() const { return !chartPosted && shownRequest == chartRequest; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWidgets();
    /** The chart, from its module, in its place: about 3 ms of the dock's making and showing, which the batch never needs; a module that cannot be loaded is said in the chart's status. */
    void BuildChart();
    void ConnectWidgets();
    /** The figures' columns widened to the texts of the rows in view. */
    void WidenColumnsToFit();
    void ShowCard(int unit);
    void MarkOnActiveMap();
    /** Whether the map was drawn from the table of the tree: another table's unit i is another place. */
    bool OfTreesTable(const Tmap& map) const;
    Tmap* ActiveMap() const;
    void SliderMoved(QSlider* slider);
    void ApplyValue(QLineEdit* edit, const QString& text);
    void SyncSliders();
    void UpdateLargestAttraction(const HierarchyInput& input, double friction);
    void UpdateChart(HierarchyInput input);
    void ShowSweep(std::uint64_t request, SweepWorker::Summaries summaries);
    void MarkFriction();

    QMdiArea* mdiArea;
    ModelControls panel;
    HierarchyTreeModel* model = nullptr;
    QTreeView* TreeHierarchie = nullptr;
    QLineEdit* EditRecherche = nullptr;
    QLabel* FicheUnite = nullptr;
    QSlider* SliderFriction = nullptr;
    QSlider* SliderSeuil = nullptr;
    QLabel* frictionValue = nullptr;
    QLabel* thresholdValue = nullptr;
    QWidget* ChartHierarchie = nullptr;  // holds the chart once built
    SweepChart* chart = nullptr;  // its view is ChartHierarchie's child
    QLabel* chartStatus = nullptr;

    bool frictionPending = false;  // a slider moved since its value was last applied
    bool thresholdPending = false;
    bool applyScheduled = false;
    bool applying = false;  // a slider's value is being applied
    bool computed = false;  // the model button computed the hierarchy
    bool everShown = false;
    double largestAttraction = 0.0;
    std::optional<HierarchyInput> largestOf;  // the input and friction the largest attraction is of
    double largestFriction = 0.0;
    std::optional<HierarchyInput> chartInput;  // what the chart shows or is being computed from
    std::uint64_t chartRequest = 0;
    std::uint64_t shownRequest = 0;  // the request whose figures the chart shows
    bool chartPosted = false;  // the request for chartInput waits for the event loop
    std::unique_ptr<SweepWorker> worker;
};
