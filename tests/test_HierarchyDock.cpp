// The dock "Hiérarchie" in the real main window offscreen: its tree against
// the hierarchy, the code search and the card, clicks on a map's symbols,
// marks that stay off the picture, and sliders that leave the panel, the
// study and the map as typing the value and pressing the buttons does.

#include "PictureTesting.h"

#include "carto/util_carto.h"
#include "chart/SweepChartModule.h"
#include "driver/WindowDriver.h"
#include "explore/FrictionSweep.h"
#include "explore/HierarchyTree.h"
#include "explore/MapHitTest.h"
#include "main/HierarchyDock.h"
#include "main/MapPicture.h"
#include "main/mdimap.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/RandomSource.h"

#include <QApplication>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

/** Units scattered over 100 km, codes U1, U2, ..., as a tab-separated table. */
std::string ManyPlaces(int count)
{
    // Coordinates are drawn below 100000, so X and Y run from 0 to 99999, and P runs from 100 to
    // 100099. The 100 added keeps each population above zero.
    RandomSource random;
    std::string table = "CODE\tX\tY\tP\r\n";
    for (int unit = 1; unit <= count; ++unit)
        table += "U" + IntToStr(unit) + "\t" + IntToStr(random.DrawBelow(100000)) + "\t" +
                 IntToStr(random.DrawBelow(100000)) + "\t" + IntToStr(100 + random.DrawBelow(100000)) + "\r\n";
    return table;
}
// Positions of the columns in the header line of ManyPlaces, from 0, handed to the driver as the
// entry to pick. A table given to ComputeModelOf must keep this order, whatever its codes look
// like.
enum ManyColumn { ManyCode, ManyX, ManyY, ManyP };

/** One run of the program, from start: the window driven, a folder for its table. */
class Session {
public:
    // The number format is shared by the whole program. The tests type "0.5" and "2.31" and
    // compare texts such as "2.31", so the separator has to be a point whatever the locale of the
    // machine.
    Session() { TheNumberFormat().DecimalSeparator = '.'; }

    /** A table of units loaded, its columns chosen and the model computed. */
    void ComputeModel(int count = 60) { ComputeModelOf(ManyPlaces(count)); }

    /** The same with a table of the columns of ManyPlaces. */
    void ComputeModelOf(const std::string& table)
    {
        // The name is the same at each call, so a second table in the same session overwrites the
        // first one's file.
        const QString path = folder.filePath(QStringLiteral("units.txt"));
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the driver loads it on the next line.
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << table;
        driver.Load(QFile::encodeName(path).toStdString());
        // A failed ASSERT returns from this method but not from the test that called it: the
        // failure is recorded and the test goes on without a new model.
        ASSERT_TRUE(driver.Confirm());
        // The four columns are picked before the click, because the click computes the model from
        // the columns then chosen.
        driver.Pick(Panel::Selectcode, ManyCode);
        driver.Pick(Panel::SelectX, ManyX);
        driver.Pick(Panel::SelectY, ManyY);
        driver.Pick(Panel::SelectP, ManyP);
        driver.Click(Panel::ModifModele);
    }

    // The cast is to a reference, so a dock of another class throws std::bad_cast here instead of
    // giving a null pointer to a test.
    HierarchyDock& Dock() const { return dynamic_cast<HierarchyDock&>(driver.Find(Hierarchy::DockHierarchie)); }
    QTreeView& Tree() const { return driver.Find(Hierarchy::TreeHierarchie); }
    /** The chart's view, in its place once the dock has built it. */
    QChartView& ChartView() const
    {
        // The search gives null as long as the chart is not built. Throwing turns that into a
        // failed test with a message, where dereferencing null would end the whole run.
        auto* view = driver.Find(Hierarchy::ChartHierarchie).findChild<QChartView*>();
        if (!view)
            throw std::runtime_error("the dock has built no chart");
        return *view;
    }
    std::string Card() const { return driver.Find(Hierarchy::FicheUnite).text().toStdString(); }
    // The last window of the driver's list, so a map must have been drawn before. Tests that need
    // an earlier map take its address before they draw the next one.
    Tmap& LastMap() const { return *driver.MapWindows().back(); }

    /** A person drags a slider through the positions and lets go. */
    void Drag(Control<QSlider> name, std::initializer_list<int> positions) const
    {
        QSlider& slider = driver.Find(name);
        // Pressing first makes the moves below count as a drag: Qt tells a slider held down from
        // one moved by keys, and emits sliderPressed and sliderReleased at the two ends.
        slider.setSliderDown(true);
        for (int position : positions) {
            slider.setSliderPosition(position);
            // Events are handled after each position, so that work queued by one move is done
            // before the next, as between the mouse moves of a person.
            QCoreApplication::processEvents();
        }
        // No events are handled after the release. What the callers then read is what the release
        // did directly, together with the moves already handled.
        slider.setSliderDown(false);
    }

    /** What the study holds of the model, and the panel of it. */
    struct ModelState {
        // Figures are kept both as the study's numbers and as the panel's texts, so a slider that
        // updates one without the other is noticed. The state of the random source is kept as
        // well: a path that leaves it elsewhere differs, even with equal levels and dominants.
        double friction, minAttraction;
        std::vector<int> dominant, level;
        int maxLevel;
        std::uint32_t random;
        std::string frictionText, minAttractionText, button;
        // Member by member, with the doubles compared exactly. Exploring live has to end on the
        // very same numbers as typing, not on close ones.
        bool operator==(const ModelState&) const = default;
    };
    ModelState State() const
    {
        const Study& study = TheStudy();
        // The arrays are copied, since the study changes with the next computation. Data() points
        // at unit 1, so in the copies unit u stands at index u - 1: unit 5 is element 4.
        return {study.Friction,
                study.MinAttraction,
                {study.Dominant.Data(), study.Dominant.Data() + study.UnitCount},
                {study.Level.Data(), study.Level.Data() + study.UnitCount},
                study.MaxLevel,
                study.Random.State(),
                driver.Text(Panel::EditReilly),
                driver.Text(Panel::EditReilly2),
                driver.Find(Panel::ModifModele).text().toStdString()};
    }

    // Declared before the driver, so destroyed after it: the window is gone before the folder of
    // its table is removed.
    QTemporaryDir folder;
    WindowDriver driver;
};

/** A session for each test, its driver's steps at hand. */
class HierarchyDockTest : public ::testing::Test, public Session {
protected:
    template <typename Widget>
    void Click(Control<Widget> control) const
    {
        driver.Click(control);
    }
    void Trigger(Control<QAction> action) const { driver.Trigger(action); }
};

TEST_F(HierarchyDockTest, IsHiddenUntilTheModelIsComputedAndTheMenuShowsItAgain)
{
    EXPECT_FALSE(Dock().isVisible());
    ComputeModel();
    EXPECT_TRUE(Dock().isVisible());
    Dock().close();
    // A second computation is what would bring the dock back if each model opened it. The first
    // one did open it, a few lines above.
    Click(Panel::ModifModele);
    EXPECT_FALSE(Dock().isVisible()) << "a dock the user closed stays closed";
    Trigger(Menu::Hierarchie);
    EXPECT_TRUE(Dock().isVisible());
}

TEST_F(HierarchyDockTest, OpensBesideTheMapWindowsWithoutTakingTheirRoom)
{
    TMain& window = driver.Window();
    window.resize(400, window.height());  // room to its right on the screen
    QCoreApplication::processEvents();
    const QMdiArea& area = *window.findChild<QMdiArea*>();
    // Measured while the dock is still hidden, to be compared with the area's width once it is
    // open.
    const int width = area.width();
    ComputeModel();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Dock().isVisible());
    // The window must pass 650 pixels, so it grows by more than 250, while the map area may change
    // by 10 at most. A dock that opened inside the old width would fail both checks.
    EXPECT_GT(window.width(), 400 + 250);
    EXPECT_NEAR(area.width(), width, 10) << "the window grew by the dock's width";
    // The header's length is the sum of its columns' widths. Kept within the viewport, it leaves
    // nothing to scroll to sideways.
    EXPECT_LE(Tree().header()->length(), Tree().viewport()->width())
        << "every column of the tree in view";
}

TEST_F(HierarchyDockTest, TheTreeHoldsEachUnitUnderItsDominantWithItsFigures)
{
    ComputeModel();
    const Study& study = TheStudy();
    const QAbstractItemModel* model = Tree().model();
    // Counted here straight from the dominants, apart from the tree's own code. A unit that is its
    // own dominant heads a group and is not counted as led by itself.
    std::map<int, int> directly;
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        if (study.Dominant[unit] != unit)
            ++directly[study.Dominant[unit]];
    const HierarchyTree expected(study.Dominant, study.UnitCount);

    int rows = 0;
    // A std::function, since the lambda calls itself for the rows below each row. The parent unit
    // 0 stands for the root, which is free for this because units are numbered from 1.
    const std::function<void(const QModelIndex&, int)> visit = [&](const QModelIndex& parent, int parentUnit) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const int unit = index.data(Qt::UserRole).toInt();
            ++rows;
            // A row at the top must be its own dominant. A row further down must have the unit of
            // the row above it as dominant.
            EXPECT_EQ(study.Dominant[unit], parentUnit == 0 ? unit : parentUnit) << "unit " << unit;
            EXPECT_EQ(index.data().toString().toStdString(), "U" + IntToStr(unit));
            const auto column = [&](int c) { return model->index(row, c, parent).data().toString().toStdString(); };
            EXPECT_EQ(column(1), FloatToStr(study.Mass[unit]));
            EXPECT_EQ(column(2), IntToStr(study.Level[unit]));
            EXPECT_EQ(column(3), IntToStr(directly[unit]));
            EXPECT_EQ(column(4), IntToStr(expected.LedInAll(unit)));
            visit(index, unit);
        }
    };
    visit(QModelIndex(), 0);
    // The checks on the rows cannot see a unit that has no row. The total does.
    EXPECT_EQ(rows, study.UnitCount);
    // With every unit at the top the walk would never go down a level, and the check of the
    // parents would prove nothing.
    EXPECT_LT(model->rowCount(), study.UnitCount) << "some units are attached";
}

TEST_F(HierarchyDockTest, TheFiguresOfTheRowsInViewFitTheirColumns)
{
    // A capital that leads 12,000 villages directly.
    std::string table = "CODE\tX\tY\tP\r\nCAPITALE\t50000\t50000\t1000000000000\r\n";
    // The villages stand on a grid of 110 columns, 900 m apart. Village 12000 has remainder 10 and
    // quotient 109, so it lies at X 9000, Y 98100. No two share a place, and none falls on the
    // capital, as 50000 is no multiple of 900.
    for (int village = 1; village <= 12000; ++village)
        table += "V" + IntToStr(village) + "\t" + IntToStr(village % 110 * 900) + "\t" +
                 IntToStr(village / 110 * 900) + "\t1\r\n";
    ComputeModelOf(table);
    const QFontMetrics metrics(Tree().font());
    // Columns 1 to 4 hold the figures; column 0, the code, is left out. The widths are compared
    // with the text of the first row, measured in the tree's own font.
    for (int column = 1; column <= 4; ++column) {
        const QString text = Tree().model()->index(0, column).data().toString();
        EXPECT_GE(Tree().header()->sectionSize(column),
                  metrics.horizontalAdvance(text) + 6)  // the text margins of the items
            << "column " << column << ": " << text.toStdString();
    }
}

TEST_F(HierarchyDockTest, SortingOrdersTheUnitsOfEachGroup)
{
    ComputeModel();
    const QAbstractItemModel* model = Tree().model();
    Tree().sortByColumn(1, Qt::DescendingOrder);  // the masses
    // Infinity lets the first row pass whatever its mass.
    double previous = HUGE_VAL;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The masses are read from the study as numbers, through the unit stored in the row. An
        // order by text would put 900 before 10000 when descending, and would fail here.
        const double mass = TheStudy().Mass[model->index(row, 0).data(Qt::UserRole).toInt()];
        EXPECT_LE(mass, previous);
        previous = mass;
    }
}

TEST_F(HierarchyDockTest, SortingKeepsTheChosenUnitInViewWithItsCardAndMarks)
{
    ComputeModel();
    const Study& study = TheStudy();
    int attached = 1;  // a unit under a dominant, whose group must stay open to show it
    while (study.Dominant[attached] == attached)
        ++attached;
    // The map is drawn before the unit is chosen, so there is a map to carry the mark through the
    // sorts.
    Trigger(Menu::Tracer);
    Dock().SelectUnit(attached);
    const std::string card = Card();
    // By mass, by code and by the number of units led in all. The sorts follow one another without
    // choosing the unit again, so each starts from what the one before left.
    for (const auto& [column, order] : {std::pair{1, Qt::DescendingOrder}, {0, Qt::DescendingOrder},
                                        {4, Qt::AscendingOrder}}) {
        Tree().sortByColumn(column, order);
        EXPECT_EQ(Dock().SelectedUnit(), attached) << "column " << column;
        EXPECT_EQ(Card(), card) << "column " << column;
        EXPECT_EQ(LastMap().MarkedUnit(), attached) << "column " << column;
        // Climbs from the chosen row to the top, where the parent index becomes invalid. One
        // closed group on the way would be enough to hide the row.
        for (QModelIndex group = Tree().currentIndex().parent(); group.isValid(); group = group.parent())
            EXPECT_TRUE(Tree().isExpanded(group)) << "column " << column << ": unit " << attached << " in view";
    }
}

TEST_F(HierarchyDockTest, TheSearchChoosesAUnitByItsCodeAndShowsItsCard)
{
    ComputeModel();
    // Typed in lower case while the codes have a capital U. Among the 60 units, U4 and U40 to U49
    // start with this text, so the first match is 4 and the one after it is 40.
    QTest::keyClicks(&driver.Find(Hierarchy::EditRecherche), "u4");
    EXPECT_EQ(Dock().SelectedUnit(), 4) << "a code that starts with the text comes first";
    QTest::keyClick(&driver.Find(Hierarchy::EditRecherche), Qt::Key_Return);
    EXPECT_EQ(Dock().SelectedUnit(), 40) << "Enter goes on to the next";
    const Study& study = TheStudy();
    EXPECT_NE(Card().find("Code : U40 (n° 40)"), std::string::npos) << Card();
    EXPECT_NE(Card().find("P : " + FloatToStr(study.Mass[40])), std::string::npos) << Card();
    EXPECT_NE(Card().find("Niveau : " + IntToStr(study.Level[40])), std::string::npos) << Card();
    const int dominant = study.Dominant[40];
    // A unit that is its own dominant is shown as having none. For another, the text stops after
    // "n° ", as the code already names the dominant.
    const std::string expected = dominant == 40 ? "Dominant : aucun" : "Dominant : U" + IntToStr(dominant) + " (n° ";
    EXPECT_NE(Card().find(expected), std::string::npos) << Card();
    EXPECT_TRUE(Tree().currentIndex().isValid());
}

TEST_F(HierarchyDockTest, AClickOnASymbolChoosesItsUnitAndTheMarksStayOffThePicture)
{
    ComputeModel();
    Click(Panel::Cart_niv);
    Trigger(Menu::Tracer);
    Tmap* map = &LastMap();
    // Taken before any unit is chosen, as the reference for the picture without marks.
    const QImage picture = map->Picture().copy();
    const Study& study = TheStudy();
    int pole = 1;
    // A pole above level 1, whose symbol is the red square checked below.
    while (!(study.IsPole[pole] && study.Level[pole] > 1))
        ++pole;
    const QPoint pixel = *WorldToPixel(TheMapFrame(), study.XCoord[pole], study.YCoord[pole]);
    // Checked before the click: if another symbol covered this point, the click would choose
    // another unit and the failure would be hard to read.
    ASSERT_EQ(picture.pixel(pixel), MapColor::Red) << "the pole's red square";
    // The click goes to the label that shows the picture, so a pixel of the picture serves
    // unchanged as a position in the widget.
    QTest::mouseClick(map->findChild<QLabel*>("Image"), Qt::LeftButton, {}, pixel);
    EXPECT_EQ(Dock().SelectedUnit(), pole);
    EXPECT_NE(Card().find("Code : U" + IntToStr(pole)), std::string::npos) << Card();
    EXPECT_EQ(map->MarkedUnit(), pole);

    // An elementary unit: its ring and links to its pole show on screen, not in the picture.
    int unit = 1;
    while (study.Level[unit] != 1 || study.IsPole[unit])
        ++unit;
    Dock().SelectUnit(unit);
    EXPECT_EQ(map->MarkedUnit(), unit);
    EXPECT_EQ(map->Picture(), picture);
    // grab() renders the widget as it appears, marks included, while Picture() gives the image
    // that is saved. Converting to RGB32 lets the pixels be compared with qRgb values.
    const QImage shown = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Magenta is the colour of the marks. Its count of 0 in the picture below shows that the
    // pixels found here come from the marks and not from the map.
    EXPECT_GT(CountOfColor(shown, qRgb(255, 0, 255), shown.rect()), 20);
    EXPECT_EQ(CountOfColor(picture, qRgb(255, 0, 255), picture.rect()), 0);

    const QString saved = QDir::temp().filePath(QStringLiteral("gravicarte-marks-test.png"));
    SavePicture(map->Picture(), map->Recording(), saved);
    // PNG loses nothing, so the file read back must equal the picture pixel for pixel.
    EXPECT_EQ(QImage(saved).convertToFormat(QImage::Format_RGB32), picture);
    QFile::remove(saved);
}

TEST_F(HierarchyDockTest, AnOlderMapMarksTheHierarchyItWasDrawnWith)
{
    ComputeModel();
    Click(Panel::Cart_Liens);
    Trigger(Menu::Tracer);
    Tmap* older = &LastMap();
    const Study& study = TheStudy();
    // A copy, because study refers to the live study, whose dominants the second computation
    // replaces. Unit u is at index u - 1 here, but at u in the study.
    const std::vector<int> dominantBefore(study.Dominant.Data(), study.Dominant.Data() + study.UnitCount);
    driver.Type(Panel::EditReilly, "0.5");
    Click(Panel::ModifModele);
    Trigger(Menu::Tracer);
    // A unit attached elsewhere under the new friction.
    int unit = 1;
    // Passes over the units that had no dominant (0) and those that kept theirs. The bound is
    // tested first, so the copy is not read past its end.
    while (unit <= study.UnitCount
           && (dominantBefore[unit - 1] == 0 || dominantBefore[unit - 1] == study.Dominant[unit]))
        ++unit;
    ASSERT_LE(unit, study.UnitCount);

    QMdiArea& area = *driver.Window().findChild<QMdiArea*>();
    // The map sits inside its subwindow, and the subwindow is what the area can activate. The
    // newer map would otherwise be the active one.
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(older->parentWidget()));
    Dock().SelectUnit(unit);
    ASSERT_EQ(older->MarkedUnit(), unit);
    // Its marks run along the link the older map drew, to the dominant it had.
    const auto pixelOf = [&](int u) { return *WorldToPixel(TheMapFrame(), study.XCoord[u], study.YCoord[u]); };
    // The middle of the old link, far from the ring around the unit if the link is long.
    const QPoint along = (pixelOf(unit) + pixelOf(dominantBefore[unit - 1])) / 2;
    const QImage shown = older->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A square of 5 by 5 pixels around that point: for a middle at (100, 80) it covers 98 to 102
    // and 78 to 82. This absorbs the rounding of the line and of the middle.
    EXPECT_GT(CountOfColor(shown, qRgb(255, 0, 255), QRect(along - QPoint(2, 2), QSize(5, 5))), 0);
}

TEST_F(HierarchyDockTest, AMapOfAnotherTableThanTheTreesNeitherChoosesNorMarksItsUnits)
{
    ComputeModel();
    Click(Panel::Cart_niv);
    Trigger(Menu::Tracer);
    Tmap* older = &LastMap();
    const Study& study = TheStudy();
    // A unit the new table has too, whose symbol shows at its place.
    int unit = 2;
    const auto pixelOf = [&](int u) {
        return *WorldToPixel(TheMapFrame(), study.XCoord[u], study.YCoord[u]);
    };
    // A unit whose symbol is covered at its own centre is passed over. The limit of 20 is the size
    // of the table that follows, so the number found exists in both.
    while (unit <= 20 && UnitAtPixel(*older->Drawn(), pixelOf(unit)) != unit)
        ++unit;
    ASSERT_LE(unit, 20);
    // Worked out now, since pixelOf reads the live study and would give the new table's places
    // after the next computation.
    const QPoint pixel = pixelOf(unit);

    // Twenty other places: the tree is theirs now.
    std::string other = "CODE\tX\tY\tP\r\n";
    // X grows by 4000 from unit to unit, so no two places coincide. Y wraps at 100000: unit 13
    // gives 102947, hence 2947.
    for (int unit = 1; unit <= 20; ++unit)
        other += "V" + IntToStr(unit) + "\t" + IntToStr(unit * 4000) + "\t" +
                 IntToStr(unit * 7919 % 100000) + "\t" + IntToStr(100 + unit) + "\r\n";
    ComputeModelOf(other);
    // study refers to the live study, so it already describes the new table.
    ASSERT_EQ(study.UnitCount, 20);
    QMdiArea& area = *driver.Window().findChild<QMdiArea*>();
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(older->parentWidget()));
    Dock().SelectUnit(1);
    EXPECT_EQ(older->MarkedUnit(), 0) << "V1 is no unit of the older map";
    QTest::mouseClick(older->findChild<QLabel*>("Image"), Qt::LeftButton, {}, pixel);
    EXPECT_EQ(Dock().SelectedUnit(), 1) << "the older map's unit is no unit of the tree";
    // The space after the code keeps V10 to V19 from passing for V1.
    EXPECT_NE(Card().find("Code : V1 "), std::string::npos) << Card();

    // A map of the tree's table marks its units.
    Trigger(Menu::Tracer);
    // The unit was chosen before this map existed, so a new map has to take up the current choice
    // when it is drawn.
    EXPECT_EQ(LastMap().MarkedUnit(), 1);
}

TEST_F(HierarchyDockTest, TheChartShowsThePolesAndTheHighestLevelOfEachFrictionAtTheThreshold)
{
    const auto waitForChart = [this] {
        // The sweep takes its time and its result arrives through the event loop, so events are
        // handled until the chart is ready. After 60 seconds the wait ends and the caller's ASSERT
        // reports it, instead of a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Dock().ChartReady() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Dock().ChartReady();
    };
    // Series 0 holds the poles, 1 the highest levels and 2 the mark of the friction in force. The
    // checks below depend on this order.
    const auto series = [this](int k) {
        auto& view = ChartView();
        return static_cast<QLineSeries*>(view.chart()->series().at(k))->points();
    };
    const auto ticksAreWhole = [this] {
        auto& view = ChartView();
        for (QAbstractAxis* axis : view.chart()->axes(Qt::Vertical)) {
            const auto* counts = static_cast<QValueAxis*>(axis);
            // The distance between two ticks is the range divided by the number of gaps. From 0 to
            // 60 with 7 ticks it is 10; from 0 to 5 with 5 ticks it is 1.25, which fails, as poles
            // and levels are whole numbers.
            const double step = (counts->max() - counts->min()) / (counts->tickCount() - 1);
            if (counts->min() != 0 || step != std::round(step) || step < 1)
                return false;
        }
        return true;
    };
    ComputeModel();
    EXPECT_FALSE(driver.Find(Hierarchy::ChartHierarchie).findChild<QChartView*>())
        << "a program that never gets back to its event loop, the batch, never builds the chart";
    // Delivers the events posted to the dock and no others, without running the loop. This catches
    // the chart between its building and its first sweep.
    QCoreApplication::sendPostedEvents(&Dock());  // the chart comes from the event loop, empty at first
    ASSERT_EQ(ChartView().chart()->axes().size(), 3);
    // The focus chain also holds widgets that take no focus, which Tab skips. They are skipped
    // here too before the comparison.
    QWidget* afterThreshold = driver.Find(Hierarchy::SliderSeuil).nextInFocusChain();
    while (afterThreshold->focusPolicy() == Qt::NoFocus)
        afterThreshold = afterThreshold->nextInFocusChain();
    EXPECT_EQ(afterThreshold, &ChartView()) << "the chart is the dock's tab stop after the threshold";
    EXPECT_TRUE(ticksAreWhole()) << "before the first sweep";
    // The first pass, 0, moves nothing and takes the threshold as the model left it. The second
    // drags the slider to 700, which calls for a new sweep.
    for (const int threshold : {0, 700}) {
        if (threshold > 0)
            Drag(Hierarchy::SliderSeuil, {threshold});
        ASSERT_TRUE(waitForChart());
        // Stays false, so the sweep below runs through all its frictions.
        const std::atomic<bool> stop = false;
        QList<QPointF> poles, levels;
        // The same sweep, run here on a copy of the study's input. The 200 has to agree with the
        // number of frictions the dock sweeps, or the lists differ in length.
        for (const auto& summary :
             SweepFrictions(CopyHierarchyInput(TheStudy()), SweptFrictions(200), stop)) {
            poles.append(QPointF(summary->Friction, summary->Poles));
            levels.append(QPointF(summary->Friction, summary->MaxLevel));
        }
        EXPECT_EQ(series(0), poles) << "threshold " << threshold;
        EXPECT_EQ(series(1), levels) << "threshold " << threshold;
        const double friction = TheStudy().Friction;
        EXPECT_EQ(series(2).front().x(), friction) << "the friction in force is marked";
        EXPECT_TRUE(ticksAreWhole()) << "threshold " << threshold;
    }
}

TEST(HierarchyDockSliders, LeaveWhatTypingTheValueAndPressingTheButtonsLeaves)
{
    // Reilly's areas at resolution 2, the links and the codes: once explored live, then typed.
    const auto prepare = [](Session& session) {
        // Both sessions start with these same steps, so a difference at the end can come only from
        // the sliders or the typing.
        session.ComputeModel();
        session.driver.Type(Panel::EditPix, "2");
        session.driver.Click(Panel::Cart_aires1);
        session.driver.Click(Panel::Cart_Liens);
    };
    Session::ModelState live;
    QImage livePicture;
    QString liveCaption;
    {
        // The block ends the first session, window included, before the second begins, as both
        // work on the one study of the program. The results to compare are therefore declared
        // outside it.
        Session session;
        prepare(session);
        session.driver.Trigger(Menu::Tracer);
        const QImage before = session.LastMap().Picture().copy();
        // The drag goes past its end and comes back. Something left over from 260 would show,
        // since only 231, a friction of 2.31, should count in the end.
        session.Drag(Hierarchy::SliderFriction, {150, 173, 260, 231});
        session.Drag(Hierarchy::SliderSeuil, {500, 700, 640});
        live = session.State();
        livePicture = session.LastMap().Picture().copy();
        liveCaption = session.LastMap().windowTitle();
        EXPECT_EQ(live.frictionText, "2.31");
        // The expected text is asked of the dock after the friction has moved, because the
        // threshold's scale depends on the friction.
        EXPECT_EQ(live.minAttractionText, FloatToStr(session.Dock().ThresholdAt(640)));
        EXPECT_EQ(live.button, "OK");
        ASSERT_EQ(session.driver.MapWindows().size(), 1) << "redrawn in place";
        // Without this, two pictures that both ignored the friction would pass as equal further
        // down.
        EXPECT_NE(livePicture, before);
        EXPECT_TRUE(session.driver.messages.empty());
    }
    Session session;
    prepare(session);
    session.driver.Type(Panel::EditReilly, live.frictionText);
    session.driver.Type(Panel::EditReilly2, live.minAttractionText);
    session.driver.Click(Panel::ModifModele);
    session.driver.Trigger(Menu::Tracer);
    // Covers the random source too: seven slider positions must leave it where one computation
    // from the typed values does.
    EXPECT_EQ(session.State(), live);
    EXPECT_EQ(session.LastMap().Picture(), livePicture);
    EXPECT_EQ(session.LastMap().windowTitle(), liveCaption);
    EXPECT_TRUE(session.driver.messages.empty());
}

TEST_F(HierarchyDockTest, AUnitChosenInAnotherTableIsNotChosenInTheNextOne)
{
    ComputeModel();
    Trigger(Menu::Tracer);
    Dock().SelectUnit(5);
    ASSERT_EQ(LastMap().MarkedUnit(), 5);
    // Another table, its model computed: its unit 5 is another place, which nobody chose.
    std::string other = "CODE\tX\tY\tP\r\n";
    for (int unit = 1; unit <= 20; ++unit)
        other += "V" + IntToStr(unit) + "\t" + IntToStr(unit * 4000) + "\t" +
                 IntToStr(unit * 7919 % 100000) + "\t" + IntToStr(100 + unit) + "\r\n";
    ComputeModelOf(other);
    // 0 is the number for no unit, and the card is then empty.
    EXPECT_EQ(Dock().SelectedUnit(), 0);
    EXPECT_EQ(Card(), "");
    // The older map, drawn again by a slider from the new table, marks none of its units.
    Drag(Hierarchy::SliderFriction, {150});
    // Makes sure the slider did redraw the map from the new table. A map left as it was would also
    // mark nothing, for another reason.
    ASSERT_EQ(LastMap().Drawn()->Units->UnitCount, 20);
    EXPECT_EQ(LastMap().MarkedUnit(), 0);
    // The same table's model again keeps the unit chosen.
    Dock().SelectUnit(7);
    // The choice is dropped for a change of table, not for each computation.
    Click(Panel::ModifModele);
    EXPECT_EQ(Dock().SelectedUnit(), 7);
    EXPECT_NE(Card().find("Code : V7 "), std::string::npos) << Card();
    EXPECT_TRUE(driver.messages.empty());
}

TEST(HierarchyDockSliders, RedrawAMapOfSymbolsAtItsOwnScaleOnceTheOtherSymbolsBoxIsChecked)
{
    // The map's symbols, then the other box, which puts its own scale in the frame.
    const struct {
        const char* name;
        Control<QCheckBox> map, other;
    } cases[] = {{"masses", Panel::Cart_Centres, Panel::Cart_niv}, {"levels", Panel::Cart_niv, Panel::Cart_Centres}};
    for (const auto& c : cases) {
        const auto prepare = [&c](Session& session) {
            session.ComputeModel();
            // A click toggles the box, so one that is already checked must be left alone.
            if (!session.driver.IsChecked(c.map))
                session.driver.Click(c.map);
        };
        QImage livePicture;
        {
            Session session;
            prepare(session);
            session.driver.Trigger(Menu::Tracer);
            // Clicked after the map is drawn: the map keeps its own kind of symbols, while the
            // frame now holds the scale of the other kind. The redraw by the slider must not pick
            // that scale up.
            session.driver.Click(c.other);
            session.Drag(Hierarchy::SliderFriction, {231});
            livePicture = session.LastMap().Picture().copy();
            EXPECT_TRUE(session.driver.messages.empty()) << c.name;
        }
        // The reference session never touches the other box, and types 2.31, the friction of
        // slider position 231.
        Session session;
        prepare(session);
        session.driver.Type(Panel::EditReilly, "2.31");
        session.driver.Click(Panel::ModifModele);
        session.driver.Trigger(Menu::Tracer);
        EXPECT_EQ(session.LastMap().Picture(), livePicture) << c.name << " at their own scale";
    }
}

TEST_F(HierarchyDockTest, ATableWithoutCodesHasTheCodesTheMapCommandGivesInTheTreeAndInTheRedrawnMap)
{
    ComputeModel(30);  // its codes chosen, and their labels checked
    Trigger(Menu::Tracer);
    Tmap* redrawn = &LastMap();
    // Another table whose codes are not chosen: the map command numbers its units.
    const QString path = folder.filePath(QStringLiteral("other.txt"));
    // Written and loaded here rather than by ComputeModelOf, which would pick the column of codes.
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << ManyPlaces(40);
    driver.Load(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(driver.Confirm());
    driver.Pick(Panel::SelectX, ManyX);
    driver.Pick(Panel::SelectY, ManyY);
    driver.Pick(Panel::SelectP, ManyP);
    Click(Panel::ModifModele);
    Dock().SelectUnit(1);
    EXPECT_NE(Card().find("Code : 1 (n° 1)"), std::string::npos) << "the tree's codes are not the older table's: " << Card();
    Drag(Hierarchy::SliderFriction, {150});
    Trigger(Menu::Tracer);
    // The last map comes from the map command, the other from the slider's redraw. The command's
    // codes serve as the reference.
    const DrawnUnits& expected = *LastMap().Drawn()->Units;
    const DrawnUnits& shown = *redrawn->Drawn()->Units;
    ASSERT_EQ(shown.UnitCount, 40);
    for (int unit = 1; unit <= 40; ++unit)
        EXPECT_EQ(shown.Codes[unit], expected.Codes[unit]) << "unit " << unit;
    // Unit 40 has no counterpart among the 30 units of the older table, so a tooltip that still
    // used the old codes could not name it properly.
    const QPoint pixel = *WorldToPixel(TheMapFrame(), TheStudy().XCoord[40], TheStudy().YCoord[40]);
    EXPECT_EQ(WindowDriver::ToolTipAt(*redrawn, pixel).toStdString(),
              WindowDriver::ToolTipAt(LastMap(), pixel).toStdString());
    EXPECT_TRUE(driver.messages.empty());
}

TEST_F(HierarchyDockTest, ClosingItLeavesTheActiveMapActive)
{
    ComputeModel();
    Trigger(Menu::Tracer);
    // Two maps, so that there is another one that could wrongly become active.
    Trigger(Menu::Tracer);
    QMdiArea& area = *driver.Window().findChild<QMdiArea*>();
    QMdiSubWindow* active = area.activeSubWindow();
    ASSERT_EQ(active->widget(), &LastMap());
    QApplication::setActiveWindow(&driver.Window());
    // The focus is put inside the dock, because closing it then makes Qt move the focus elsewhere,
    // and that move could activate another map. The window has to be active first, or hasFocus()
    // stays false.
    driver.Find(Hierarchy::EditRecherche).setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(driver.Find(Hierarchy::EditRecherche).hasFocus());
    Dock().close();
    QCoreApplication::processEvents();
    EXPECT_EQ(area.activeSubWindow(), active);
}

TEST_F(HierarchyDockTest, TheThresholdSliderSpansZeroToTheLargestAttraction)
{
    ComputeModel();
    EXPECT_EQ(Dock().ThresholdAt(0), 0.0);
    Drag(Hierarchy::SliderSeuil, {1000});
    const Study& study = TheStudy();
    // At position 1000 the threshold equals the largest attraction, and no unit is attached any
    // more.
    EXPECT_EQ(std::count(study.IsPole.Data(), study.IsPole.Data() + study.UnitCount, true), study.UnitCount)
        << "at the largest attraction every unit is a pole";
    Drag(Hierarchy::SliderSeuil, {0});
    // The refused 0 must not stay in the panel: the text goes back to the threshold the study
    // still uses.
    EXPECT_EQ(driver.Text(Panel::EditReilly2), FloatToStr(study.MinAttraction)) << "0 is refused, as typed";
    EXPECT_GT(study.MinAttraction, 0);
}

TEST_F(HierarchyDockTest, UnderTheExponentialFunctionTheCardAndTheThresholdSliderAreOfIt)
{
    ComputeModel();
    driver.Pick(Panel::SelectInteraction, 1);
    driver.Type(Panel::EditPortee, "20000");
    driver.Type(Panel::EditBeta, "1");
    Click(Panel::ModifModele);
    const Study& study = TheStudy();
    ASSERT_EQ(study.Decay, DecayKind::Exponential);

    // Any attached unit will do, since the card gives an attraction received from a dominant.
    int unit = 10;  // codes U10 to U60 are found by their two digits
    while (study.Dominant[unit] == unit)
        ++unit;
    QTest::keyClicks(&driver.Find(Hierarchy::EditRecherche), "U" + QString::number(unit));
    ASSERT_EQ(Dock().SelectedUnit(), unit);
    const int dominant = study.Dominant[unit];
    // Worked out from the dominant's mass and the distance between the two places, with the
    // interaction now in force. A card still using Reilly's function would give another figure.
    const double attraction = CheckedToDouble(
        InteractionOf(study).Attraction(study.Mass[dominant],
                                        Dist(study.XCoord[unit], study.YCoord[unit],
                                             study.XCoord[dominant], study.YCoord[dominant])));
    EXPECT_NE(Card().find("Attraction reçue du dominant : " + FloatToStr(attraction)),
              std::string::npos)
        << Card();

    Drag(Hierarchy::SliderSeuil, {1000});
    EXPECT_EQ(std::count(study.IsPole.Data(), study.IsPole.Data() + study.UnitCount, true),
              study.UnitCount)
        << "at the largest attraction every unit is a pole";
    // Slightly below the top at least one unit must be attached again. This shows that the scale
    // ends at the largest attraction of this function: with a top far too high, 990 would still
    // make every unit a pole.
    Drag(Hierarchy::SliderSeuil, {990});
    EXPECT_LT(std::count(study.IsPole.Data(), study.IsPole.Data() + study.UnitCount, true),
              study.UnitCount);
}

TEST_F(HierarchyDockTest, AThresholdThePanelRefusesLeavesTheSliderAtTheValueInForce)
{
    ComputeModel();
    QSlider& slider = driver.Find(Hierarchy::SliderSeuil);
    // Two ways to reach 0. The drag ends with a release; the key changes the value of a slider
    // that was never pressed, so there is no release on which to put it back.
    const std::vector<std::pair<const char*, std::function<void()>>> moves = {
        {"dragged", [&] { Drag(Hierarchy::SliderSeuil, {0}); }},
        {"by the Home key",
         [&] {
             slider.triggerAction(QAbstractSlider::SliderToMinimum);
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& [how, move] : moves) {
        // Each way starts again from 1000, a threshold in force that lies as far as possible from
        // the refused 0.
        Drag(Hierarchy::SliderSeuil, {1000});
        ASSERT_EQ(slider.value(), 1000);
        move();
        EXPECT_GT(TheStudy().MinAttraction, 0) << how << ": 0 is refused, as typed";
        EXPECT_EQ(slider.value(), 1000) << how;
    }
}

TEST_F(HierarchyDockTest, TheThresholdSliderFollowsTheLargestAttractionOfAFrictionMovedByKeys)
{
    ComputeModel();
    Drag(Hierarchy::SliderSeuil, {500});
    QSlider& friction = driver.Find(Hierarchy::SliderFriction);
    QSlider& threshold = driver.Find(Hierarchy::SliderSeuil);
    // Moves made without pressing the slider: a page up, then each end of the scale. The largest
    // attraction changes with the friction, so the same threshold lies at another position each
    // time.
    for (const auto action : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderToMaximum,
                              QAbstractSlider::SliderToMinimum}) {
        friction.triggerAction(action);
        QCoreApplication::processEvents();
        // Read before the press and release below, which may themselves move the threshold slider.
        const int shown = threshold.value();
        // Where the threshold in force lies on the new friction's scale, as a drag of the friction leaves it.
        friction.setSliderDown(true);
        friction.setSliderDown(false);
        EXPECT_EQ(shown, threshold.value()) << "friction " << TheStudy().Friction;
    }
    EXPECT_TRUE(driver.messages.empty());
}

TEST(HierarchyDockChart, AModuleThatCannotBeLoadedIsAMessage)
{
    try {
        QWidget place;
        NewSweepChart(&place, "/nonexistent/libgravicarte-chart.so");
        // Reached if the call does not throw. An exception of another type passes the catch below
        // and fails the test as well.
        FAIL() << "no module there";
    } catch (const UserError& error) {
        // rfind with position 0 tests that the message starts with this text. What follows the
        // path is left open, as the reason for the failure may differ between systems.
        EXPECT_EQ(std::string(error.what()).rfind("Le graphique n'est pas disponible : /nonexistent/libgravicarte-chart.so", 0), 0u)
            << error.what();
    }
}

}  // namespace
