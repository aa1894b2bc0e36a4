// The window driver: every control name it knows is found in the real
// windows with its type, its replacements of the hooks nest and come back,
// and a driven load leaves the program's hooks and current folder as they were.

#include "driver/WindowDriver.h"
#include "main/mdimap.h"
#include "model/Study.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QTableView>
#include <QTreeView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

/** Expects each control in the window, with its type. */
template <typename... Widgets>
void ExpectFound(const QObject& window, Control<Widgets>... controls)
{
    // A generic lambda, since the controls have different widget types. The fold below calls it
    // once per control from left to right, and EXPECT_NO_THROW lets it go on after a miss, so one
    // run names all the missing controls.
    const auto expectOne = [&window](auto control) {
        EXPECT_NO_THROW(FindControl(window, control)) << control.name;
    };
    (expectOne(controls), ...);
}

class WindowDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The number format is shared by the whole program, so it is set before each test and does
        // not depend on what another test left.
        TheNumberFormat().DecimalSeparator = '.';
    }

    std::string Write(const char* name, const std::string& bytes) const
    {
        // encodeName gives the bytes under which the file system knows the path, as std::ofstream
        // needs them.
        const std::string path = QFile::encodeName(folder.filePath(QString::fromLatin1(name))).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    QTemporaryDir folder;
};

// The one place a renamed control shows: every name of ControlNames.h.
TEST_F(WindowDriverTest, EveryControlNameIsInItsWindowWithItsType)
{
    WindowDriver driver;
    using namespace Panel;
    ExpectFound(driver.Window(), Panel1, Panel1Scroll, Selectcode, SelectX, SelectY, SelectP, EditXmin,
                EditYmin, EditXmax, EditYmax, EditPmax, EditPmaxs, EditPix, EditReilly, EditReilly2, ModifCarto,
                ModifModele, Randomcolor, Cart_Codes, Cart_Centres, Cart_niv, Cart_Liens, Cart_aires1,
                Cart_aires2, LabelCRS, SelectInteraction, EditPortee, EditBeta, Cart_fond, Cart_potentiel,
                EditClasses, SelectClasses, EditSeuils);
    ExpectFound(driver.Window(), Menu::Donnes1, Menu::Carte1, Menu::Charger, Menu::Exporter,
                Menu::Tracer, Menu::Enregistrer, Menu::OuvrirCouche, Menu::ExporterSIG,
                Menu::ExporterRaster, Menu::FondDeCarte, Menu::Hierarchie);
    ExpectFound(driver.Window(), Hierarchy::DockHierarchie, Hierarchy::TreeHierarchie,
                Hierarchy::EditRecherche, Hierarchy::FicheUnite, Hierarchy::SliderFriction,
                Hierarchy::SliderSeuil, Hierarchy::ChartHierarchie);

    // The loading window must be opened by a load before its controls can be looked up.
    driver.Load(Write("table.txt", "CODE\tX\tY\tP\r\nA\t0\t0\t1\r\nB\t1\t1\t2\r\n"));
    ExpectFound(driver.LoadingWindow(), Loader::Edit1, Loader::Edit2, Loader::Edit3, Loader::Edit4,
                Loader::Edit5, Loader::Button1, Loader::Button2, Loader::Button3, Loader::RadioGroup1,
                Loader::RadioGroup2, Loader::Data, Loader::RadioGroupCRS, Loader::EditCRS,
                Loader::EditProjection);

    // The steps depend on one another: confirming the table provides the columns to pick, and the
    // map window looked up below appears once Tracer has run with X and Y picked. ASSERT stops the
    // test where a later step would have nothing to work on.
    ASSERT_TRUE(driver.Confirm());
    driver.Pick(SelectX, 1);
    driver.Pick(SelectY, 2);
    driver.Trigger(Menu::Tracer);
    ASSERT_EQ(driver.MapWindows().size(), 1);
    ExpectFound(*driver.MapWindows().front(), Map::Image, Map::EnregistrerImage, Map::CopierImage);

    // One feature with a single point is enough to open the layer's window. The stream is a
    // temporary, so the file is complete before LoadLayer reads it.
    std::ofstream(folder.filePath("layer.geojson").toStdString())
        << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"CODE":"A"},)"
           R"("geometry":{"type":"Point","coordinates":[2,45]}}]})";
    ASSERT_TRUE(driver.LoadLayer(folder.filePath("layer.geojson").toStdString(), "", ""));
    using namespace LayerLoader;
    // LoadingWindow now gives the window of the layer, no longer that of the table.
    ExpectFound(driver.LoadingWindow(), Edit1, Edit2, Edit3, Edit5, Button1, Button2, Button3,
                SelectCouche, LabelNotes, LayerLoader::EditProjection, LayerLoader::Data);
    EXPECT_TRUE(driver.messages.empty());
}

TEST_F(WindowDriverTest, AControlOfAnotherNameOrTypeIsMissingByName)
{
    WindowDriver driver;
    // Uses try and catch because the text is checked as well as the type: for "SelectX" it must be
    // "The window has no control SelectX.", the same whether the name or the widget type is wrong.
    const auto expectMissing = [&driver](auto control) {
        try {
            driver.Find(control);
            ADD_FAILURE() << control.name << " was found";
        } catch (const MissingControl& missing) {
            EXPECT_EQ(std::string(missing.what()),
                      std::string("The window has no control ") + control.name + ".");
        }
    };
    expectMissing(Control<QLineEdit>{"SelectX"});  // a picker, not an edit
    expectMissing(Control<QPushButton>{"Modifier"});
    EXPECT_THROW(driver.LoadingWindow(), MissingControl);  // none opened yet
}

TEST_F(WindowDriverTest, ReplacementsNestAndComeBack)
{
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    // RunRule catches the UserError and hands its text to the reporter in force, with a full stop
    // added: "dedans" arrives as "dedans.".
    const auto report = [](const char* message) { RunRule([message] { throw UserError(message); }); };
    ScopedErrorReporter outerReporter([&outer](const std::string& message) { outer.push_back(message); });
    int asked = 0;
    ScopedFileChooser chooser([&asked](const std::string&) {
        ++asked;
        return std::optional<std::string>();
    });
    {
        // Lives until the end of the block, after which the outer reporter must be in force again.
        ScopedErrorReporter innerReporter([&inner](const std::string& message) { inner.push_back(message); });
        report("dedans");
    }
    {
        // The driver brings its own reporter, which collects into driver.messages, so "au volant"
        // must reach neither of the test's lists.
        WindowDriver driver;
        report("au volant");
        EXPECT_EQ(driver.messages, std::vector<std::string>{"au volant."});
    }
    report("dehors");
    EXPECT_EQ(inner, std::vector<std::string>{"dedans."});
    // A single message in each list shows that a replacement hides the reporter beneath it and
    // does not add to it.
    EXPECT_EQ(outer, std::vector<std::string>{"dehors."});

    // The driver gave back the file chooser it found.
    FileChooser current = ReplaceFileChooser({});
    // The swap above returned the chooser that was in force. Calling it raises asked to 1 only if
    // it is the test's own.
    current("");
    // Puts the chooser back, since the swap left an empty one in its place.
    ReplaceFileChooser(std::move(current));
    EXPECT_EQ(asked, 1);
}

TEST_F(WindowDriverTest, ALoadMovesToTheFilesFolderOnlyWhileTheDriverLives)
{
    const QString before = QDir::currentPath();
    {
        WindowDriver driver;
        driver.Load(Write("table.txt", "a;1\r\nb;2\r\n"), {.separator = ';', .hasHeader = false});
        // Without a header both lines are data, so the two lines of two fields give 2 columns in
        // Edit3 and 2 rows in Edit5.
        EXPECT_EQ(driver.LoaderText(Loader::Edit3), "2");
        EXPECT_EQ(driver.LoaderText(Loader::Edit5), "2");
        // canonicalPath resolves symbolic links, which the path of a temporary folder may contain.
        EXPECT_EQ(QDir::currentPath(), QDir(folder.path()).canonicalPath());
        ASSERT_TRUE(driver.CanConfirm());
        ASSERT_TRUE(driver.Confirm());
        EXPECT_EQ(TheStudy().UnitCount, 2);
        EXPECT_EQ(driver.ColumnCount(), 2);
        // A save chooser the test did not answer is cancelled: no dialog, no file.
        driver.Trigger(Menu::Exporter);
        EXPECT_TRUE(driver.messages.empty());
    }
    // Checked after the block because the driver gives the folder back when it is destroyed.
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"table.txt"});
}

}  // namespace
