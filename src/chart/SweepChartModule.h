#pragma once

#include "chart/SweepChart.h"

#include <string>

/** Where the programs find the chart's module: beside their other libraries. */
std::string SweepChartModulePath();

/** A new chart in the place (see GravicarteNewSweepChart) from the module at this path, loaded the first time; throws UserError saying why when it cannot be. */
SweepChart* NewSweepChart(QWidget* place, const std::string& modulePath = SweepChartModulePath());
