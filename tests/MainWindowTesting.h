#pragma once

// A fixture driving the real main window offscreen through the window
// driver: the study, the map frame and the import state start fresh,
// messages are collected instead of shown, and tables are loaded and
// confirmed through the real loading window, from files in a folder of the
// test's own.

#include "carto/util_carto.h"
#include "driver/WindowDriver.h"
#include "import/ImportState.h"
#include "import/child_ouvrefic.h"
#include "main/Main_source.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

/** A control is shown by its name in the tests' messages. */
template <typename Widget>
std::ostream& operator<<(std::ostream& out, Control<Widget> control)
{
    return out << control.name;
}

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

    void SetUp() override { ASSERT_TRUE(folder.isValid() && tableFolder.isValid()); }

    template <typename Widget>
    Widget* Find(Control<Widget> control) const
    {
        return &driver.Find(control);
    }

    std::string Text(Control<QLineEdit> edit) const { return driver.Text(edit); }
    std::string Caption(Control<QPushButton> button) const
    {
        return Find(button)->text().toStdString();
    }
    void Type(Control<QLineEdit> edit, const std::string& text) const { driver.Type(edit, text); }
    void Pick(Control<QComboBox> picker, int item) const { driver.Pick(picker, item); }
    template <typename Button>
    void Click(Control<Button> button) const
    {
        driver.Click(button);
    }
    void Trigger(Control<QAction> action) const { driver.Trigger(action); }

    /** A person types into a picker's text. */
    void TypeInto(Control<QComboBox> picker, const QString& text) const
    {
        QComboBox* combo = Find(picker);
        combo->lineEdit()->setText(text);
        emit combo->lineEdit()->textEdited(text);
    }

    QString InFolder(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    /** "Charger", "Parcourir" on the file, "Charge !" and "OK ?", all with the loading window's defaults. */
    void LoadAndConfirm(const QString& path)
    {
        driver.Load(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(driver.Confirm()) << "the table was not confirmed";
    }

    /** The same on a new file of the folder holding these bytes. */
    void LoadAndConfirm(const char* name, const std::string& bytes)
    {
        const QString path = InFolder(name);
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
        LoadAndConfirm(path);
    }

    /**
     * The table, its fields separated by tabs, loaded from a folder of its
     * own and confirmed; the current folder stays where it was.
     */
    void ConfirmTable(const Table& table)
    {
        std::string bytes;
        for (const std::vector<std::string>& row : table) {
            for (std::size_t field = 0; field < row.size(); ++field)
                bytes += (field > 0 ? "\t" : "") + row[field];
            bytes += "\r\n";
        }
        const QString path = tableFolder.filePath(QStringLiteral("table.txt"));
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
        const std::filesystem::path current = std::filesystem::current_path();
        LoadAndConfirm(path);
        std::filesystem::current_path(current);
    }

    /** A confirmed table with its X, Y and P columns chosen. */
    void ChooseCoordinatesAndMasses()
    {
        ConfirmTable(Places());
        Pick(Panel::SelectX, X);
        Pick(Panel::SelectY, Y);
        Pick(Panel::SelectP, P);
    }

private:
    QTemporaryDir tableFolder;

    /** The tests write their numbers with a decimal point, from the window's first defaults on. */
    struct DecimalPoint {
        DecimalPoint() { TheNumberFormat().DecimalSeparator = '.'; }
    } decimalPoint;

protected:
    QTemporaryDir folder;
    WindowDriver driver;
    TMain* const window = &driver.Window();
    std::vector<std::string>& messages = driver.messages;
};

/** The main window with the test's folder as the current one. */
class LoadingThroughTheWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        std::filesystem::current_path(folder.path().toStdString());
    }
};
