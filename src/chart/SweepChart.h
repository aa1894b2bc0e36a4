#pragma once

// The hierarchy dock's chart of the poles and the highest level against the
// friction. Qt Charts, with the OpenGL libraries it brings, took about 2 ms
// of every start, the batch's among them, which never shows the chart: the
// chart's code is a module of its own,
// libgravicarte-chart.so, which the dock loads when it first builds its
// chart (chart/SweepChartModule.h).

#include <QList>
#include <QPointF>

class QWidget;

class SweepChart {
public:
    virtual ~SweepChart() = default;
    /** The poles and the highest level of each friction, on axes of whole counts up to the largest of each. */
    virtual void ShowSweep(const QList<QPointF>& poles, const QList<QPointF>& levels, int mostPoles,
                           int highestLevel) = 0;
    /** The dashed line at the friction in force, from 0 to the top of the poles' axis. */
    virtual void MarkFriction(double friction) = 0;
};

/**
 * The module's one exported function, by this name: a new chart, empty, its
 * axes at the ranges of an empty one, in its view, which fills the place
 * (a widget with a layout of no margins), follows it in the tab order and is
 * owned by it.
 */
extern "C" SweepChart* GravicarteNewSweepChart(QWidget* place);
inline constexpr const char* SweepChartEntryName = "GravicarteNewSweepChart";
