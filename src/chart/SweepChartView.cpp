// The chart's module: the view of QtCharts behind SweepChart, its only export the function that makes one.

#include "chart/SweepChart.h"

#include <QChart>
#include <QChartView>
#include <QLayout>
#include <QLineSeries>
#include <QValueAxis>

namespace {

/** An axis of counts from 0: whole numbers at its ticks. */
void SetCountRange(QValueAxis* axis, int largest)
{
    constexpr int MostTicks = 6;
    const int step = (largest + MostTicks - 2) / (MostTicks - 1);
    axis->setRange(0, step * ((largest + step - 1) / step));
    axis->setTickCount((largest + step - 1) / step + 1);
}

class SweepChartView : public QChartView, public SweepChart {
public:
    explicit SweepChartView(QWidget* place) : QChartView(place)
    {
        // The view takes its size first, as the one made with the dock had
        // when its chart came: the chart then fits the view rather than
        // widening the dock to a size of its own.
        place->layout()->addWidget(this);
        place->layout()->activate();
        setTabOrder(place, this);
        auto* chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->setMargins(QMargins(2, 2, 2, 2));
        polesSeries = new QLineSeries;
        polesSeries->setName(QStringLiteral("Pôles"));
        levelsSeries = new QLineSeries;
        levelsSeries->setName(QStringLiteral("Niveau max."));
        frictionMark = new QLineSeries;
        frictionMark->setName(QStringLiteral("Frein"));
        frictionMark->setPen(QPen(Qt::black, 1, Qt::DashLine));
        auto* frictionAxis = new QValueAxis;
        frictionAxis->setRange(0, 5);
        frictionAxis->setTickCount(6);  // whole frictions at the ticks
        frictionAxis->setLabelFormat(QStringLiteral("%g"));
        frictionAxis->setTitleText(QStringLiteral("Frein de la distance"));
        polesAxis = new QValueAxis;
        polesAxis->setLabelFormat(QStringLiteral("%d"));
        levelsAxis = new QValueAxis;
        levelsAxis->setLabelFormat(QStringLiteral("%d"));
        // Until the first sweep, the ranges an empty one has: whole numbers at the ticks.
        SetCountRange(polesAxis, 1);
        SetCountRange(levelsAxis, 2);
        chart->addAxis(frictionAxis, Qt::AlignBottom);
        chart->addAxis(polesAxis, Qt::AlignLeft);
        chart->addAxis(levelsAxis, Qt::AlignRight);
        for (QLineSeries* series : {polesSeries, levelsSeries, frictionMark}) {
            chart->addSeries(series);
            series->attachAxis(frictionAxis);
            series->attachAxis(series == levelsSeries ? levelsAxis : polesAxis);
        }
        QChart* empty = this->chart();
        setChart(chart);
        delete empty;  // the view gives up the one it had
    }

    void ShowSweep(const QList<QPointF>& poles, const QList<QPointF>& levels, int mostPoles,
                   int highestLevel) override
    {
        polesSeries->replace(poles);
        levelsSeries->replace(levels);
        SetCountRange(polesAxis, mostPoles);
        SetCountRange(levelsAxis, highestLevel);
    }

    void MarkFriction(double friction) override
    {
        frictionMark->replace(QList<QPointF>{{friction, 0}, {friction, polesAxis->max()}});
    }

private:
    QLineSeries* polesSeries;
    QLineSeries* levelsSeries;
    QLineSeries* frictionMark;
    QValueAxis* polesAxis;
    QValueAxis* levelsAxis;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) SweepChart* GravicarteNewSweepChart(QWidget* place)
{
    return new SweepChartView(place);
}
