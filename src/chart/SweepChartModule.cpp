/*
 * Opens the chart's shared library at run time, looks up its factory function by name and calls it
 * for the given place.
 */
#include "chart/SweepChartModule.h"

#include "platform/Errors.h"
#include "platform/ProgramModules.h"

#include <dlfcn.h>

std::string SweepChartModulePath()
{
    return ProgramModulePath(GRAVICARTE_CHART_MODULE);
}

SweepChart* NewSweepChart(QWidget* place, const std::string& modulePath)
{
    // Never closed: the charts it made live until the program ends.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<decltype(&GravicarteNewSweepChart)>(dlsym(module, SweepChartEntryName))
                              : nullptr;
    // Null after either failure, the library's or the symbol's; dlerror describes the latest.
    if (!entry)
        throw UserError("Le graphique n'est pas disponible : " + std::string(dlerror()));
    return entry(place);
}
