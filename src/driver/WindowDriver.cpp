/*
 * Drives the real main window by finding its controls by name and setting or clicking them, while
 * the program's hooks are answered from the driver's own fields. The constructor installs the
 * hooks, resets the modules and only then builds the window. Load and LoadLayer open a loading
 * window through OpenLoader, which records it in loader; LoadingWindow, CanConfirm and Confirm
 * then work on that one. The file and layer choosers both answer with chosenPath, so it must be
 * set before the click that asks for it.
 */
#include "driver/WindowDriver.h"

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "import/child_ouvrecouche.h"
#include "import/child_ouvrefic.h"
#include "main/Main_source.h"
#include "main/mdimap.h"
#include "model/Study.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QRadioButton>
#include <QToolTip>

namespace {

/** Clicks item k of a radio group. */
void ClickItem(const QObject& window, Control<QGroupBox> group, int item)
{
    // Items are numbered from 0 among the group's direct children, so radio buttons nested deeper
    // do not shift the numbers.
    const auto items =
        FindControl(window, group).findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    if (item >= items.size())
        throw MissingControl(std::string("The group ") + group.name + " has no item " +
                             std::to_string(item) + ".");
    items[item]->click();
}

}  // namespace

WindowDriver::ScopedCurrentFolder::ScopedCurrentFolder() : folder(QDir::currentPath()) {}

WindowDriver::ScopedCurrentFolder::~ScopedCurrentFolder()
{
    // currentFolder is declared before the hooks and the window, so it is destroyed after them and
    // the folder is restored last.
    QDir::setCurrent(folder);
}

// The lambdas read chosenPath when they are called, not when they are installed, so one
// installation serves every load; until a path is set they answer nothing.
WindowDriver::WindowDriver(Showing showing)
    : reporter([this](const std::string& message) { messages.push_back(message); }),
      chooser([this](const std::string&) { return chosenPath; }),
      saveChooser([](const QString&, const QString&) { return std::optional<QString>(); }),
      layerChooser([this](const std::string&) { return chosenPath; }),
      pictureChooser([](const QString&) { return std::optional<PictureTarget>(); })
{
    ResetStudy();
    InitCartoModule();
    ResetImportState();
    window = std::make_unique<TMain>();
    // The MDI area activates its child windows, which runs the loading
    // window's activation, only in a shown window.
    if (showing == Showing::NeverOnScreen)
        window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
}

WindowDriver::~WindowDriver()
{
    // Freed by hand rather than with the members, so that the events its end posts are handled
    // below while the hooks and the driver's fields still exist.
    window.reset();
    // Nothing may run Qt's event loop here: the events the windows posted
    // are delivered now, so that none piles up from one driver to the next.
    QCoreApplication::sendPostedEvents();
    FreeClosedWindows();
}

void WindowDriver::Pick(Control<QComboBox> picker, int item) const
{
    QComboBox& combo = Find(picker);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the next line emits it, even when the item was already current.
    combo.setCurrentIndex(item);
    emit combo.activated(item);
}

template <typename Loading>
QWidget& WindowDriver::OpenLoader(Control<QAction> action)
{
    // An earlier loading window may still be a child of the main window, so the new one is
    // recognised by its absence from this list: with A before and A, B after, B is kept. If none
    // appears, loader stays null and LoadingWindow throws.
    const QList<Loading*> before = window->findChildren<Loading*>();
    Trigger(action);
    loader = nullptr;
    for (Loading* opened : window->findChildren<Loading*>())
        if (!before.contains(opened))
            loader = opened;
    return LoadingWindow();
}

void WindowDriver::Load(const std::string& path, LoadOptions options)
{
    const QWidget& opened = OpenLoader<Touvrefic>(Menu::Charger);
    if (options.separator) {
        FindControl(opened, Loader::Edit4).setText(*options.separator);
        // Typing the character already shown changes nothing: choose the item too.
        ClickItem(opened, Loader::RadioGroup1, Loader::OtherSeparatorItem);
    }
    if (!options.hasHeader)
        ClickItem(opened, Loader::RadioGroup2, Loader::NoHeaderItem);
    // An empty crs leaves the group as the window set it; text other than "lonlat" selects the
    // code item and is typed as it stands.
    if (options.crs == "lonlat") {
        ClickItem(opened, Loader::RadioGroupCRS, Loader::LonLatItem);
    } else if (!options.crs.empty()) {
        ClickItem(opened, Loader::RadioGroupCRS, Loader::CodeItem);
        FindControl(opened, Loader::EditCRS).setText(QString::fromStdString(options.crs));
    }
    FindControl(opened, Loader::EditProjection).setText(QString::fromStdString(options.projection));
    chosenPath = path;
    FindControl(opened, Loader::Button2).click();
    FindControl(opened, Loader::Button1).click();
}

void WindowDriver::ChooseBaseMap(const std::string& path)
{
    chosenPath = path;
    Trigger(Menu::FondDeCarte);
}

bool WindowDriver::LoadLayer(const std::string& path, const std::string& layer, const std::string& projection)
{
    const QWidget& opened = OpenLoader<Touvrecouche>(Menu::OuvrirCouche);
    chosenPath = path;
    FindControl(opened, LayerLoader::Button2).click();
    if (!layer.empty()) {
        QComboBox& layers = FindControl(opened, LayerLoader::SelectCouche);
        const int item = layers.findData(QString::fromStdString(layer));
        // The window stays open as loader, with the projection untyped and Button1 not clicked. A
        // true result says only that Button1 was clicked, not that the load succeeded.
        if (item < 0)
            return false;
        layers.setCurrentIndex(item);
    }
    FindControl(opened, LayerLoader::EditProjection).setText(QString::fromStdString(projection));
    FindControl(opened, LayerLoader::Button1).click();
    return true;
}

QWidget& WindowDriver::LoadingWindow() const
{
    // The QPointer turns null by itself once the window is deleted, so a closed and freed window
    // ends here too.
    if (!loader)
        throw MissingControl("The loading window is not open.");
    return *loader;
}

bool WindowDriver::CanConfirm() const
{
    // isHidden looks at the button's own state; isVisible would also depend on the windows around
    // it being shown.
    return loader && !FindControl(*loader, Loader::Button3).isHidden();
}

bool WindowDriver::Confirm()
{
    FindControl(LoadingWindow(), Loader::Button3).click();
    // Deletion on close is deferred, so it must run before loader is tested; a window that refused
    // to close leaves loader set and gives false.
    FreeClosedWindows();
    return loader.isNull();
}

QList<Tmap*> WindowDriver::MapWindows() const
{
    return window->findChildren<Tmap*>();
}

void WindowDriver::CloseMapWindows() const
{
    for (Tmap* map : MapWindows())
        map->parentWidget()->close();
    FreeClosedWindows();
}

QString WindowDriver::ToolTipAt(Tmap& map, QPoint pixel)
{
    // The tooltip shown before goes at once, not after the moment Qt gives it to fade.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label"))
            widget->hide();
    QLabel& image = FindControl(map, Map::Image);
    // The pixel is in the image label's own coordinates; the event also carries its place on the
    // screen.
    QHelpEvent event(QEvent::ToolTip, pixel, image.mapToGlobal(pixel));
    QCoreApplication::sendEvent(&image, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void WindowDriver::FreeClosedWindows()
{
    // The type is named because a general sendPostedEvents may leave deferred deletions queued
    // while no event loop runs; the null receiver means every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
