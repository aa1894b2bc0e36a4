#pragma once

#include "driver/ControlNames.h"
#include "driver/ScopedReplacement.h"
#include "main/Main_source.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class Tmap;

/** A window lacks a control the driver looks for: the window and ControlNames.h disagree. */
class MissingControl : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/** The control of the window (or of its children) bearing that name; throws MissingControl. */
template <typename Widget>
Widget& FindControl(const QObject& window, Control<Widget> control)
{
    auto* found = window.findChild<Widget*>(QString::fromLatin1(control.name));
    if (!found)
        throw MissingControl(std::string("The window has no control ") + control.name + ".");
    return *found;
}

/** How the loading window is set before "Charge !". */
struct LoadOptions {
    std::optional<QChar> separator{};  // "Autre séparateur " with this character; nothing for the tab
    bool hasHeader = true;           // "Oui" in the header group
    std::string crs{};                 // X and Y: "" projetées, "lonlat" in degrees, or a code typed
    std::string projection{};          // the system to compute in; "" for the automatic one
};

/**
 * The real program driven as a person drives it, with no dialog ever opened:
 * the modules start afresh, the main window is shown, the rules' errors are
 * collected in messages, "Parcourir" is answered with the file Load is given
 * and every save chooser is cancelled (a ScopedSaveFileChooser or a
 * ScopedPictureChooser made after the driver answers instead). When the driver goes, the windows are freed
 * and the hooks and the current folder are put back.
 */
class WindowDriver {
public:
    /** Where the main window is shown: on the platform's screen, or never on any. */
    enum class Showing { OnPlatform, NeverOnScreen };

    explicit WindowDriver(Showing showing = Showing::OnPlatform);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    TMain& Window() const { return *window; }

    // ---- the main window ----

    template <typename Widget>
    Widget& Find(Control<Widget> control) const
    {
        return FindControl(*window, control);
    }

    /** Types the text into the edit, replacing what it showed. */
    void Type(Control<QLineEdit> edit, const std::string& text) const
    {
        Find(edit).setText(QString::fromStdString(text));
    }
    std::string Text(Control<QLineEdit> edit) const { return Find(edit).text().toStdString(); }

    /** Picks the item from the picker's list. */
    void Pick(Control<QComboBox> picker, int item) const;
    /** The count of columns the pickers offer. */
    int ColumnCount() const { return Find(Panel::SelectX).count(); }

    template <typename Button>
    void Click(Control<Button> button) const
    {
        Find(button).click();
    }
    bool IsChecked(Control<QCheckBox> box) const { return Find(box).isChecked(); }

    void Trigger(Control<QAction> action) const { Find(action).trigger(); }

    /** "Carte" > "Fond de carte...", its chooser answered with path. */
    void ChooseBaseMap(const std::string& path);

    // ---- the loading window ----

    /** "Données" > "Charger", the options, "Parcourir" answered with path, and "Charge !". */
    void Load(const std::string& path, LoadOptions options = {});
    /**
     * "Données" > "Ouvrir une couche...", "Parcourir" answered with path, the
     * layer chosen when it is named, the projection typed, and "Charge !".
     * Returns false when the file has no layer of that name.
     */
    bool LoadLayer(const std::string& path, const std::string& layer, const std::string& projection);
    /** The loading window opened by the last Load or LoadLayer; throws MissingControl when it is gone. */
    QWidget& LoadingWindow() const;
    std::string LoaderText(Control<QLineEdit> edit) const
    {
        return FindControl(LoadingWindow(), edit).text().toStdString();
    }
    /** Whether "OK ?" is offered. */
    bool CanConfirm() const;
    /** "OK ?"; true when the window took the table and closed. */
    bool Confirm();

    // ---- the map windows ----

    /** The map windows open now, the newest last. */
    QList<Tmap*> MapWindows() const;
    /** Closes every map window and frees it. */
    void CloseMapWindows() const;
    /** What the map's tooltip says once the pointer rests on the pixel of its picture. */
    static QString ToolTipAt(Tmap& map, QPoint pixel);

    /** Runs the deferred deletions, so that a closed window is really gone. */
    static void FreeClosedWindows();

    std::vector<std::string> messages;  // what the rules reported, in order

private:
    /** Gives the current folder back when the driver goes: "Parcourir" moves to the file's folder. */
    struct ScopedCurrentFolder {
        ScopedCurrentFolder();
        ~ScopedCurrentFolder();
        QString folder;
    };

    ScopedCurrentFolder currentFolder;
    std::optional<std::string> chosenPath;  // what "Parcourir" is answered
    ScopedErrorReporter reporter;
    ScopedFileChooser chooser;
    ScopedSaveFileChooser saveChooser;
    ScopedLayerChooser layerChooser;
    ScopedPictureChooser pictureChooser;
    std::unique_ptr<TMain> window;
    QPointer<QWidget> loader;

    /** Opens a new loading window by the action and keeps it as the one driven. */
    template <typename Loading>
    QWidget& OpenLoader(Control<QAction> action);
};
