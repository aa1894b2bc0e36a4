#pragma once

// A fixture driving the real main window offscreen: the study, the map frame
// and the import state start fresh, messages are collected instead of shown,
// and a small study table can be confirmed without the loading window; a
// second fixture loads files through the real loading window.

#include "carto/util_carto.h"
#include "import/ImportState.h"
#include "import/child_ouvrefic.h"
#include "main/Main_source.h"
#include "model/Study.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MainWindowTest : public ::testing::Test {
protected:
    using Table = std::vector<std::vector<std::string>>;

    /** Column names, then one row per unit; each column tells what it holds. */
    static Table Places()
    {
        return {
            {"CODE", "X", "Y", "P", "BAD", "NEG"},
            {"A", "0", "0", "100", "1", "-5"},
            {"B", "10", "5", "50", "2", "-6"},
            {"C", "20", "10", "25", "zz", "-7"},
            {"D", "5", "20", "10", "4", "-8"},
        };
    }
    enum Column { Code, X, Y, P, Bad, Negative };

    void SetUp() override
    {
        ResetStudy();
        InitCartoModule();
        ResetImportState();
        TheNumberFormat().DecimalSeparator = '.';
        previousReporter =
            ReplaceErrorReporter([this](const std::string& message) { messages.push_back(message); });
        window = std::make_unique<TMain>();
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        ReplaceErrorReporter(previousReporter);
    }

    template <typename Widget>
    Widget* Find(const char* name) const
    {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QComboBox* Picker(const char* name) const { return Find<QComboBox>(name); }
    QCheckBox* Box(const char* name) const { return Find<QCheckBox>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }

    std::string Text(const char* edit) const { return Edit(edit)->text().toStdString(); }
    std::string Caption(const char* button) const { return Button(button)->text().toStdString(); }

    /** The text a person types into an edit, replacing what it showed. */
    void Type(const char* edit, const std::string& text) const
    {
        Edit(edit)->setText(QString::fromStdString(text));
    }

    /** A person picks an item from a picker's list. */
    void Pick(const char* picker, int item) const
    {
        QComboBox* combo = Picker(picker);
        combo->setCurrentIndex(item);
        emit combo->activated(item);
    }

    /** A person types into a picker's text. */
    void TypeInto(const char* picker, const QString& text) const
    {
        QComboBox* combo = Picker(picker);
        combo->lineEdit()->setText(text);
        emit combo->lineEdit()->textEdited(text);
    }

    void Click(const char* name) const
    {
        if (auto* box = window->findChild<QCheckBox*>(QString::fromLatin1(name)))
            box->click();
        else
            Button(name)->click();
    }

    void Trigger(const char* action) const { Find<QAction>(action)->trigger(); }

    /** What confirming a loaded table does to the study and the pickers. */
    void ConfirmTable(const Table& table) const
    {
        Study& study = TheStudy();
        const int columns = static_cast<int>(table[0].size());
        const int units = static_cast<int>(table.size()) - 1;
        study.Data.SetSize(columns + 1, units + 1);
        study.Data.SetCell(0, 0, "NUM");
        for (int row = 0; row <= units; ++row) {
            if (row > 0)
                study.Data.SetCell(0, row, IntToStr(row));
            for (int column = 1; column <= columns; ++column)
                study.Data.SetCell(column, row, table[row][column - 1]);
        }
        for (const char* name : {"Selectcode", "SelectX", "SelectY", "SelectP"}) {
            QComboBox* picker = Picker(name);
            picker->clear();
            for (int column = 1; column <= columns; ++column)
                picker->addItem(QString::fromStdString(table[0][column - 1]));
            picker->setCurrentIndex(-1);
            picker->setEditText(QStringLiteral("???"));
            picker->show();
        }
        study.CodesChosen = study.XChosen = study.YChosen = study.MassChosen = false;
        study.ModelDone = false;
        SetUnitCount(study, units);
        DrawColors(study);
    }

    /** A confirmed table with its X, Y and P columns chosen. */
    void ChooseCoordinatesAndMasses() const
    {
        ConfirmTable(Places());
        Pick("SelectX", X);
        Pick("SelectY", Y);
        Pick("SelectP", P);
    }

    std::vector<std::string> messages;
    std::unique_ptr<TMain> window;

private:
    ErrorReporter previousReporter;
};

/** The main window with files loaded through the real loading window, in a folder of its own. */
class LoadingThroughTheWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        std::filesystem::current_path(folder.path().toStdString());
        savedChooser = ReplaceFileChooser([this](const std::string&) { return chosenPath; });
    }

    void TearDown() override
    {
        ReplaceFileChooser(savedChooser);
        std::filesystem::current_path(savedDirectory);
        MainWindowTest::TearDown();
    }

    QString InFolder(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    /** "Charger", "Parcourir" on the file, "Charge !" and "OK ?", all with the loading window's defaults. */
    void LoadAndConfirm(const QString& path)
    {
        chosenPath = QFile::encodeName(path).toStdString();
        Trigger("Charger");
        QWidget* loader = window->findChild<QMdiArea*>()->activeSubWindow()->widget();
        ASSERT_NE(qobject_cast<Touvrefic*>(loader), nullptr);
        for (const char* button : {"Button2", "Button1", "Button3"})
            loader->findChild<QPushButton*>(button)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(window->findChild<QMdiArea*>()->subWindowList().isEmpty())
            << "the table was not confirmed";
    }

    /** The same on a new file of the folder holding these bytes. */
    void LoadAndConfirm(const char* name, const std::string& bytes)
    {
        const QString path = InFolder(name);
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
        LoadAndConfirm(path);
    }

    QTemporaryDir folder;

private:
    std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::optional<std::string> chosenPath;
    FileChooser savedChooser;
};
