// Keeping a map: "Carte" > "Enregistrer l'image..." and the map window's
// context menu, which saves it as PNG, SVG or PDF or copies its picture.

#include "FullFolder.h"
#include "MainWindowTesting.h"
#include "PictureTesting.h"

#include "main/FileSaving.h"
#include "main/MapPicture.h"
#include "main/QtTranslation.h"
#include "main/mdimap.h"
#include "platform/Errors.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <optional>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace {

// A slash, colon, backslash, star, question mark, quote, angle bracket, bar or tab becomes one
// underscore, while spaces, dots, commas, equals signs, apostrophes and accented letters stay. So
// "dist=2/ att." turns into "dist=2_ att.", with its space kept.
TEST(PictureFileName, IsTheCaptionWithWhatNoFileNameMayHoldReplaced)
{
    struct Case {
        const char* caption;
        const char* name;
    };
    const Case cases[] = {
        {"map", "map.png"},
        {"MODELE DE REILLY : frein dist=2/ att. mini.= 0", "MODELE DE REILLY _ frein dist=2_ att. mini.= 0.png"},
        {"a\\b*c?d\"e<f>g|h\ti", "a_b_c_d_e_f_g_h_i.png"},
        {"Aire d'étude 1,5", "Aire d'étude 1,5.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureFileName(QString::fromUtf8(c.caption)), QString::fromUtf8(c.name)) << c.caption;
}

// A file that cannot be opened gives the same empty array as an empty file, so a missing picture
// shows up as a failed comparison of bytes.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a chooser in place of the file dialog. It answers from the members answer and scale and
// keeps the path it was offered, so a test sets those members first and then triggers the save.
// The window, the folder and the messages come from the base class.
class MapPictureTest : public LoadingThroughTheWindow {
protected:

    QMdiArea* Area() const { return window->findChild<QMdiArea*>(); }

    /** "Carte" > "Tracer" with Reilly's areas, the masses and the codes; returns the new map window. */
    Tmap* DrawAMap()
    {
        ChooseCoordinatesAndMasses();
        Click(Panel::Cart_aires1);
        Click(Panel::Cart_Codes);
        Trigger(Menu::Tracer);
        // Relies on the newly drawn map being the current sub-window once Tracer has run. The cast
        // gives null when that window holds something other than a Tmap.
        return qobject_cast<Tmap*>(Area()->currentSubWindow()->widget());
    }

    static QAction* MapAction(const Tmap* map, Control<QAction> action)
    {
        return &FindControl(*map, action);
    }

    // An empty optional stands for a cancelled dialog. The inherited folder is already constructed
    // when this initialiser runs.
    std::optional<QString> answer = folder.filePath("saved.png");
    int scale = 1;
    std::vector<QString> proposedPaths;
    // Declared last, so it is destroyed before the members its lambda reaches through this. Those
    // members are read at the moment of the call, which lets a test change them between two saves.
    ScopedPictureChooser chooser{[this](const QString& proposed) -> std::optional<PictureTarget> {
        proposedPaths.push_back(proposed);
        if (!answer)
            return std::nullopt;
        return PictureTarget{*answer, scale};
    }};
};

TEST_F(MapPictureTest, TheSavedFileIsPixelForPixelWhatTheWindowShows)
{
    Tmap* map = DrawAMap();
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(map->Picture().isNull());
    Trigger(Menu::Enregistrer);
    // The message is read only when the assertion fails, so front() is not called on an empty
    // vector.
    ASSERT_TRUE(messages.empty()) << messages.front();

    ASSERT_EQ(proposedPaths.size(), 1u);
    // The proposal is the test's folder joined with the window's caption made into a file name.
    EXPECT_EQ(proposedPaths[0], QDir(folder.path()).filePath(PictureFileName(map->windowTitle())));

    QImage saved(*answer, "PNG");
    ASSERT_FALSE(saved.isNull());
    const QImage shown = FindControl(*map, Map::Image).grab().toImage();
    // One common format removes differences of storage, such as an alpha channel, so that the
    // comparisons are about colours.
    const QImage::Format format = QImage::Format_RGB32;
    // At scale 1 a pixel of the file is a pixel of the window, so the two sizes must agree.
    EXPECT_EQ(saved.size(), map->size());
    EXPECT_EQ(saved.convertToFormat(format), shown.convertToFormat(format));
    EXPECT_EQ(saved.convertToFormat(format), map->Picture().convertToFormat(format));
}

TEST_F(MapPictureTest, TheWindowsFileIsTheSmallestPngAndTheFastOneHasTheSamePixels)
{
    const QImage picture = DrawAMap()->Picture();
    Trigger(Menu::Enregistrer);
    QByteArray smallest;
    // The buffer writes straight into smallest, which gives Qt's encoding of the same picture
    // without a second file.
    QBuffer buffer(&smallest);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    EXPECT_EQ(ReadAll(*answer), smallest);  // Qt's own PNG, byte for byte
    EXPECT_EQ(PngZlibLevel(smallest), 2);

    const QString fast = folder.filePath("fast.png");
    // Called directly rather than through the menu, to pass the fast compression. The picture and
    // the scale of 1 are those of the window's file, so a difference in pixels could come only
    // from the encoding.
    SavePicture(picture, nullptr, fast, 1, PngCompression::Fast);
    EXPECT_EQ(PngZlibLevel(ReadAll(fast)), 0);
    EXPECT_EQ(QImage(fast, "PNG").convertToFormat(QImage::Format_RGB32),
              picture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(MapPictureTest, SvgPdfAndLargerPicturesGoByTheFileTypeAndTheScale)
{
    Tmap* map = DrawAMap();
    ASSERT_NE(map, nullptr);
    // The start of the bytes tells which format was really written, whatever the extension says.
    // In "\x89PNG" the hexadecimal escape ends before the P, which is not a hexadecimal digit.
    const struct {
        const char* name;
        int scale;
        QByteArray start;  // of the file's bytes
        // A default QSize is -1 by -1 and so not valid, which leaves the SVG and the PDF out of
        // the checks on pixels below.
        QSize size;        // of a PNG
    } cases[] = {{"map.svg", 3, "<?xml", {}},  // a vector file takes no scale
                 {"map.pdf", 2, "%PDF", {}},
                 {"map4.png", 4, "\x89PNG", map->Picture().size() * 4},
                 {"map1.png", 1, "\x89PNG", map->Picture().size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The chooser reads both members at the next trigger, so the same map window is saved four
        // times under different names and scales.
        answer = folder.filePath(c.name);
        scale = c.scale;
        Trigger(Menu::Enregistrer);
        ASSERT_TRUE(messages.empty()) << messages.front();
        QFile file(*answer);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(c.start));
        // DrawAMap asks for the codes, so the SVG has to hold them as a group with an id of its
        // own.
        if (c.start == "<?xml") {
            EXPECT_TRUE(bytes.contains("<g id=\"code-des-unites\""));
        }
        if (c.size.isValid()) {
            const QImage saved = QImage::fromData(bytes, "PNG");
            EXPECT_EQ(saved.size(), c.size);
            // Pixels can be compared one to one only at scale 1: at scale 4 the file has sixteen
            // pixels for one of the map's.
            if (c.scale == 1) {
                EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), map->Picture().convertToFormat(QImage::Format_RGB32));
            }
        }
    }
}

TEST_F(MapPictureTest, TheContextMenuSavesAndCopiesThePictureOnceThereIsOne)
{
    // A window that has drawn nothing already owns both actions, but disabled, so its context menu
    // shows them greyed.
    Tmap empty;
    EXPECT_EQ(empty.contextMenuPolicy(), Qt::ActionsContextMenu);
    for (const Control<QAction> name : {Map::EnregistrerImage, Map::CopierImage}) {
        ASSERT_NE(MapAction(&empty, name), nullptr) << name;
        EXPECT_FALSE(MapAction(&empty, name)->isEnabled()) << name;
    }
    EXPECT_EQ(MapAction(&empty, Map::EnregistrerImage)->text(), "Enregistrer l'image...");
    EXPECT_EQ(MapAction(&empty, Map::CopierImage)->text(), "Copier l'image");

    Tmap* map = DrawAMap();
    EXPECT_TRUE(MapAction(map, Map::EnregistrerImage)->isEnabled());
    EXPECT_TRUE(MapAction(map, Map::CopierImage)->isEnabled());
    MapAction(map, Map::EnregistrerImage)->trigger();
    EXPECT_EQ(QImage(*answer, "PNG").convertToFormat(QImage::Format_RGB32),
              map->Picture().convertToFormat(QImage::Format_RGB32));

    // Emptied first, so that a picture left there earlier cannot make the copy look successful.
    QGuiApplication::clipboard()->clear();
    MapAction(map, Map::CopierImage)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              map->Picture().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MapPictureTest, TheMenuItemWorksOnlyWhileAMapWithAPictureIsActive)
{
    QAction* save = Find(Menu::Enregistrer);
    EXPECT_EQ(save->text(), "Enregistrer l'image...");
    EXPECT_FALSE(save->isEnabled());  // no window at all

    Trigger(Menu::Tracer);  // no X and Y: an empty map window
    EXPECT_FALSE(save->isEnabled());

    Tmap* map = DrawAMap();
    EXPECT_TRUE(save->isEnabled());

    Trigger(Menu::Charger);  // a loading window comes to the front
    EXPECT_FALSE(save->isEnabled());
    // Triggering the disabled item must not even reach the chooser, hence no proposed path.
    Trigger(Menu::Enregistrer);
    EXPECT_TRUE(proposedPaths.empty());

    // The area activates sub-windows, not their contents, so the frame around the map is passed:
    // the map's parent widget.
    Area()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(map->parentWidget()));
    EXPECT_TRUE(save->isEnabled());
    Area()->closeAllSubWindows();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MapPictureTest, ACancelSavesNothingAndAnUnwritableFileIsNamedOnce)
{
    DrawAMap();
    // From here the chooser answers like a cancelled dialog. It is still asked once, but the
    // folder must stay empty.
    answer.reset();
    Trigger(Menu::Enregistrer);
    EXPECT_EQ(proposedPaths.size(), 1u);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(messages.empty());

    // The folder "missing" does not exist and the save must not create it, which the last check on
    // the parent folder shows.
    const QString missingFolder = folder.filePath("missing/map.png");
    answer = missingFolder;
    Trigger(Menu::Enregistrer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Impossible d'écrire le fichier '" + missingFolder.toStdString() + "'.");
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Repeats the test below for the kinds of full folder that AllFullKinds gives.
class MapPictureOnAFullDisk : public MapPictureTest,
                              public ::testing::WithParamInterface<FullKind> {};

TEST_P(MapPictureOnAFullDisk, TheOldPictureStaysAndTheFileIsNamedOnce)
{
    DrawAMap();
    for (const char* name : {"map.png", "map.svg", "map.pdf"}) {
        SCOPED_TRACE(name);
        const FullFolder full(GetParam(), {{name, "old picture"}}, 0);
        // The skip leaves the whole test, so the names after this one are not tried either.
        if (!full.Ready())
            GTEST_SKIP() << NoMountMessage;
        // The failed save of the name before has left its own message, which would upset the count
        // of one below.
        messages.clear();
        answer = full.FilePath(name);
        scale = 2;
        Trigger(Menu::Enregistrer);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Impossible d'écrire le fichier '" + answer->toStdString() + "'.");
        EXPECT_EQ(full.Read(name), "old picture");
        // The old picture must be the folder's sole entry: a failed save may leave no partial or
        // temporary file beside it.
        EXPECT_EQ(full.Entries(), QStringList{name});
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapPictureOnAFullDisk, AllFullKinds(), FullKindName());

TEST_F(MapPictureTest, AFifoIsNotReplaced)
{
    DrawAMap();
    answer = folder.filePath("fifo");
    // mkfifo takes bytes, so the path is encoded as Qt encodes file names. A blocking open of a
    // FIFO for writing alone waits for a reader, so the save has to recognise it beforehand.
    ASSERT_EQ(::mkfifo(QFile::encodeName(*answer).constData(), 0600), 0);
    Trigger(Menu::Enregistrer);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Impossible d'écrire le fichier '" + answer->toStdString() +
                                       "' : ce n'est pas un fichier ordinaire."});
    // isFile() is false for a FIFO and would be true had a regular picture taken its place.
    EXPECT_FALSE(QFileInfo(*answer).isFile());
}

TEST(SaveDialog, ANameTypedWithoutExtensionTakesTheTypeOfTheFilterChosen)
{
    QTemporaryDir folder;
    const QString filters = QStringLiteral("GeoPackage (*.gpkg);;GeoJSON (*.geojson);;Shapefile (*.shp)");
    const struct {
        int downs;  // presses of the down key on the file types
        const char* suffix;
    } cases[] = {{0, "gpkg"}, {1, "geojson"}, {2, "shp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        const std::unique_ptr<QFileDialog> dialog = NewSaveDialog(folder.filePath("resultats.gpkg"), filters);
        // These are object names inside Qt's own widget dialog, so NewSaveDialog has to give that
        // one and not the platform's. The assertion below stops the test if they are not found.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(types && name);
        // Sends the key straight to the widget and returns once it is handled, so the dialog needs
        // neither focus nor an event loop.
        const auto press = [](QWidget* widget, Qt::Key key) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &event);
        };
        // A press moves one file type down, and the name already there follows: one press turns
        // "resultats.gpkg" into "resultats.geojson".
        for (int i = 0; i < c.downs; ++i)
            press(types, Qt::Key_Down);
        EXPECT_EQ(name->text().toStdString(), std::string("resultats.") + c.suffix);
        name->setText(QStringLiteral("export"));
        press(name, Qt::Key_Return);  // "Save"
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName().toStdString(), std::string("export.") + c.suffix);
    }
}

TEST(SaveDialog, SpeaksFrenchWithQtsOwnTexts)
{
    // The translation has to be installed before the dialog is built, as the labels are read right
    // after.
    ASSERT_TRUE(InstallQtFrench(*QCoreApplication::instance())) << "qt6-translations-l10n gives Qt's French";
    const std::unique_ptr<QFileDialog> dialog =
        NewSaveDialog(QStringLiteral("resultats.gpkg"), QStringLiteral("GeoPackage (*.gpkg)"));
    std::vector<std::string> labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        labels.push_back(label->text().toStdString());
    // The ampersand belongs to the label's text: it marks the letter of the keyboard shortcut.
    EXPECT_THAT(labels, ::testing::Contains("&Nom de fichier :"));
    EXPECT_THAT(labels, ::testing::Contains("Fichiers de type :"));
}

TEST(WriteWholeFile, ReplacesTheContentOrLeavesTheFileAsItWas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("file.txt");
    WriteWholeFile(path, "first, longer content");
    // Shorter than the first content, so bytes left over from it would show in the comparison.
    WriteWholeFile(path, "second");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");

    EXPECT_THROW(WriteWholeFile(folder.path(), "into a folder"), UserError);
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());
    EXPECT_THROW(SavePicture(QImage(), nullptr, path), UserError);  // a null picture
    file.seek(0);
    EXPECT_EQ(file.readAll(), "second");
}

}  // namespace
