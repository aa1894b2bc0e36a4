// The batch program: the window program's windows, never put on screen,
// driven from the command line to save a map (PNG, SVG or PDF), the study as
// JSON and the exports of the units, the GIS layers and the raster.

#include "batch/BatchDriver.h"
#include "platform/NumberText.h"

#include <QApplication>

#include <iostream>

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Standard error carries the program's own messages, for the scripts that
// read it: Qt's warnings about a platform without a screen are left out.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        qtDefaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    // No display is needed, unless the user asked for a platform of their own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qtDefaultHandler = qInstallMessageHandler(KeepSeriousMessages);
    QApplication application(argc, argv);
    ReadNumberFormatFromLocale();
    return RunBatch(QApplication::arguments(), std::cout, std::cerr, BatchEnd::ExitProcess);
}
