#include "driver/WindowDriver.h"

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "import/child_ouvrefic.h"
#include "main/Main_source.h"
#include "main/mdimap.h"
#include "model/Study.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QRadioButton>

namespace {

/** Clicks item k of a radio group. */
void ClickItem(const QObject& window, Control<QGroupBox> group, int item)
{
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
    QDir::setCurrent(folder);
}

WindowDriver::WindowDriver(Showing showing)
    : reporter([this](const std::string& message) { messages.push_back(message); }),
      chooser([this](const std::string&) { return chosenPath; }),
      saveChooser([](const QString&, const QString&) { return std::optional<QString>(); })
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
    window.reset();
    // Nothing may run Qt's event loop here: the events the windows posted
    // are delivered now, so that none piles up from one driver to the next.
    QCoreApplication::sendPostedEvents();
    FreeClosedWindows();
}

void WindowDriver::Pick(Control<QComboBox> picker, int item) const
{
    QComboBox& combo = Find(picker);
    combo.setCurrentIndex(item);
    emit combo.activated(item);
}

void WindowDriver::Load(const std::string& path, LoadOptions options)
{
    const QList<Touvrefic*> before = window->findChildren<Touvrefic*>();
    Trigger(Menu::Charger);
    loader = nullptr;
    for (Touvrefic* opened : window->findChildren<Touvrefic*>())
        if (!before.contains(opened))
            loader = opened;
    const Touvrefic& opened = LoadingWindow();
    if (options.separator) {
        FindControl(opened, Loader::Edit4).setText(*options.separator);
        // Typing the character already shown changes nothing: choose the item too.
        ClickItem(opened, Loader::RadioGroup1, Loader::OtherSeparatorItem);
    }
    if (!options.hasHeader)
        ClickItem(opened, Loader::RadioGroup2, Loader::NoHeaderItem);
    chosenPath = path;
    FindControl(opened, Loader::Button2).click();
    FindControl(opened, Loader::Button1).click();
}

Touvrefic& WindowDriver::LoadingWindow() const
{
    if (!loader)
        throw MissingControl("The loading window is not open.");
    return *loader;
}

bool WindowDriver::CanConfirm() const
{
    return loader && !FindControl(*loader, Loader::Button3).isHidden();
}

bool WindowDriver::Confirm()
{
    FindControl(LoadingWindow(), Loader::Button3).click();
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

void WindowDriver::FreeClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
