#pragma once

// Drives the real program as a person does, on Qt's offscreen platform: the
// main window, "Données" > "Charger", the loading window's controls, "OK ?",
// the panel and "Carte" > "Tracer". Messages are collected instead of shown
// and the file chooser answers the path it is given. Used by the loader
// fuzz target and by the hostile-input tests.

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "import/child_ouvrefic.h"
#include "main/Main_source.h"
#include "main/mdimap.h"
#include "model/Study.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** How the loading window is set before "Charge !". */
struct LoadOptions {
    bool semicolon = false;  // "Autre séparateur " with its ";", else the tab
    bool hasHeader = true;   // "Oui" in the header group
};

class ProgramDriver {
public:
    /** Starts the program afresh: modules reset, messages collected, the main window shown. */
    ProgramDriver()
    {
        ResetStudy();
        InitCartoModule();
        ResetImportState();
        previousReporter = ReplaceErrorReporter(
            [this](const std::string& message) { messages.push_back(message); });
        previousChooser = ReplaceFileChooser(
            [this](const std::string&) -> std::optional<std::string> { return chosenPath; });
        main = std::make_unique<TMain>();
        main->show();
    }

    ~ProgramDriver()
    {
        main.reset();
        // Nothing runs Qt's event loop here: the events the windows posted
        // are delivered now, so that none piles up from one program to the next.
        QCoreApplication::sendPostedEvents();
        FreeClosedWindows();
        ReplaceFileChooser(previousChooser);
        ReplaceErrorReporter(previousReporter);
    }

    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    /** "Données" > "Charger", then "Parcourir" answered with path, the options, and "Charge !". */
    void Load(const std::string& path, LoadOptions options = {})
    {
        const QList<Touvrefic*> before = main->findChildren<Touvrefic*>();
        Trigger("Charger");
        for (Touvrefic* window : main->findChildren<Touvrefic*>())
            if (!before.contains(window))
                loader = window;
        loader->FormActivate();
        if (options.semicolon)
            RadioItem("RadioGroup1", 1)->click();
        if (!options.hasHeader)
            RadioItem("RadioGroup2", 0)->click();
        chosenPath = path;
        loader->Button2Click();
        loader->Button1Click();
    }

    /** The text of a loading window's edit: "Edit3" the column count or "Pbm", "Edit5" the row count. */
    std::string LoaderText(const char* edit) const
    {
        return loader->findChild<QLineEdit*>(edit)->text().toStdString();
    }

    /** Whether "OK ?" is offered. */
    bool CanConfirm() const { return loader && !loader->findChild<QPushButton*>("Button3")->isHidden(); }

    /** "OK ?"; true when the window took the table and closed. */
    bool Confirm()
    {
        loader->findChild<QPushButton*>("Button3")->click();
        FreeClosedWindows();
        return loader.isNull();
    }

    /** A person picks item k of a picker's list. */
    void Pick(const char* picker, int item) const
    {
        auto* combo = main->findChild<QComboBox*>(picker);
        combo->setCurrentIndex(item);
        emit combo->activated(item);
    }

    int ColumnCount() const { return main->findChild<QComboBox*>("SelectX")->count(); }

    /** A person types a text into an edit of the panel. */
    void Type(const char* edit, const std::string& text) const
    {
        main->findChild<QLineEdit*>(edit)->setText(QString::fromStdString(text));
    }

    std::string PanelText(const char* edit) const
    {
        return main->findChild<QLineEdit*>(edit)->text().toStdString();
    }

    void Click(const char* name) const
    {
        if (auto* box = main->findChild<QCheckBox*>(name))
            box->click();
        else
            main->findChild<QPushButton*>(name)->click();
    }

    bool IsChecked(const char* box) const { return main->findChild<QCheckBox*>(box)->isChecked(); }

    void Trigger(const char* action) const { main->findChild<QAction*>(action)->trigger(); }

    /** The map windows open now. */
    int MapWindowCount() const { return static_cast<int>(main->findChildren<Tmap*>().size()); }

    /** Closes every map window and frees it. */
    void CloseMapWindows()
    {
        for (Tmap* map : main->findChildren<Tmap*>())
            map->parentWidget()->close();
        FreeClosedWindows();
    }

    /**
     * Every column picked in turn as code, X, Y and P; then the first column
     * as code and the last three as X, Y and P, the model, and two maps at
     * the coarsest resolution: Reilly's areas with the links, the masses and
     * the codes, then Huff's areas with the links, the levels and the codes.
     */
    void ExerciseEveryColumnAndLayer()
    {
        const int columns = ColumnCount();
        for (int item = 0; item < columns; ++item)
            for (const char* picker : {"Selectcode", "SelectX", "SelectY", "SelectP"})
                Pick(picker, item);
        if (columns > 0) {
            Pick("Selectcode", 0);
            Pick("SelectX", std::max(0, columns - 3));
            Pick("SelectY", std::max(0, columns - 2));
            Pick("SelectP", columns - 1);
        }
        Type("EditPix", "16");
        Click("ModifModele");
        for (const char* box : {"Cart_aires1", "Cart_Liens"})
            if (!IsChecked(box))
                Click(box);
        Trigger("Tracer");
        for (const char* box : {"Cart_aires2", "Cart_niv"})
            if (!IsChecked(box))
                Click(box);
        Trigger("Tracer");
        CloseMapWindows();
    }

    /** Runs the deferred deletions, so that a closed window is really gone. */
    static void FreeClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::vector<std::string> messages;

private:
    QRadioButton* RadioItem(const char* group, int item) const
    {
        return loader->findChild<QGroupBox*>(group)->findChildren<QRadioButton*>().at(item);
    }

    std::unique_ptr<TMain> main;
    QPointer<Touvrefic> loader;
    std::optional<std::string> chosenPath;
    ErrorReporter previousReporter;
    FileChooser previousChooser;
};
