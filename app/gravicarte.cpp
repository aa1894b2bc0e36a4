// The window program: the main window and its message loop.
//
// With the environment variable GRAVICARTE_SMOKE set, the program ends with
// status 0 as soon as the main window has been exposed on screen: the X
// smoke test uses it to check that the real program starts and shows its
// window on a real X server.

#include "main/Main_source.h"
#include "main/MessageBoxReporter.h"
#include "main/QtTranslation.h"
#include "platform/NumberText.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <cstdlib>

namespace {

/** Quits the application once the watched window is exposed. */
class QuitWhenExposed : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QCoreApplication::exit(0);
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ReadNumberFormatFromLocale();
    InstallMessageBoxReporter();
    InstallQtFrench(application);
    TMain mainWindow;
    mainWindow.show();
    QuitWhenExposed smokeCheck;
    if (std::getenv("GRAVICARTE_SMOKE"))
        mainWindow.windowHandle()->installEventFilter(&smokeCheck);
    return application.exec();
}
