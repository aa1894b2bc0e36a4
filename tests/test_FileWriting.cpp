// Writing a file whole or not at all: the one path every save goes through.

#include "platform/Errors.h"
#include "platform/FileWriting.h"

#include "FullFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// The path goes out as the bytes the file system uses, both to the POSIX calls and into the
// expected messages, so the two agree for names with accents too.
std::string PathText(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The tests compare whole messages for equality, so this wording has to match the program's to the
// letter. A reason, when there is one, is appended as " : reason"; with no reason the message ends
// at the closing quote.
std::string CannotWrite(const std::string& path)
{
    return "Impossible d'écrire le fichier '" + path + "'";
}

std::string NotARegularFile(const std::string& path)
{
    return CannotWrite(path) + " : ce n'est pas un fichier ordinaire";
}

/** The message of the UserError the write throws, or "" when it throws none. */
std::string MessageOfWrite(const std::string& path, std::string_view bytes)
{
    // An exception of another type passes through and fails the test. An empty result therefore
    // means that the write returned normally, which the full folder test uses to check a success.
    try {
        WriteFileAtomically(path, bytes);
    } catch (const UserError& error) {
        return error.Message();
    }
    return "";
}

// A file that cannot be opened gives a marker text rather than an empty array, so a missing file
// is never taken for one written empty.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

mode_t Permissions(const QString& path)
{
    // Zeroed first, so that a failed stat reads as permissions 0 and not as leftover memory.
    struct stat status {};
    ::stat(PathText(path).c_str(), &status);
    // The mask 07777 drops the file type bits and keeps the set-id and sticky bits beside the
    // usual nine.
    return status.st_mode & 07777;
}

// POSIX umask returns the mask only while setting another, so it is set to 0 and put back at once.
// Files made by another thread between the two calls would escape the mask.
mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Hidden and system entries are included, so that a temporary file left under a dot name, a FIFO
// or a broken link shows up. Sorting by name lets the result be compared with a literal list.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class FileWritingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString PathOf(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(FileWritingTest, ANewFileGetsTheDefaultPermissionsAndAReplacedOneKeepsItsOwn)
{
    const QString path = PathOf("map.png");
    WriteFileAtomically(PathText(path), "first, longer content");
    EXPECT_EQ(Read(path), "first, longer content");
    // With a umask of 022 this expects 0666 & ~022 = 0644.
    EXPECT_EQ(Permissions(path), 0666 & ~CurrentUmask());

    ASSERT_EQ(::chmod(PathText(path).c_str(), 0640), 0);
    // The new content is shorter than the old one: bytes left over from the first write would show
    // in the comparison.
    WriteFileAtomically(PathText(path), "second");
    EXPECT_EQ(Read(path), "second");
    EXPECT_EQ(Permissions(path), 0640u);

    // Empty content is a valid write: the file must end up empty, neither kept as it was nor
    // removed.
    WriteFileAtomically(PathText(path), "");
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(Entries(folder.path()), QStringList{"map.png"});  // no temporary file left
}

// Root saving over a user's file leaves it the user's, as they could write it before.
TEST_F(FileWritingTest, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    constexpr uid_t nobody = 65534;
    const QString path = PathOf("theirs.png");
    WriteFileAtomically(PathText(path), "old");
    ASSERT_EQ(::chown(PathText(path).c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(PathText(path).c_str(), 0640), 0);
    WriteFileAtomically(PathText(path), "new");
    struct stat status {};
    // A file that root creates belongs to root, so a replacement that did not carry the owner and
    // group over would show 0 in both.
    ASSERT_EQ(::stat(PathText(path).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, nobody);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(path), "new");
}

// The small pieces take 2 to 6 bytes ("0;" to "19999;") and the large one comes after pieces 0,
// 5000, 10000 and 15000. That makes 108,890 + 4 × 200,000 = 908,890 bytes. A sink that gathers
// small pieces must write them out before a large one, or the order differs from that of expected.
TEST_F(FileWritingTest, TheSinkTakesSmallAndLargePiecesInOrder)
{
    const std::string large(200'000, 'L');
    std::string expected;
    WriteFileAtomically(PathText(PathOf("pieces.txt")), [&](FileSink& sink) {
        for (int piece = 0; piece < 20'000; ++piece) {
            const std::string small = std::to_string(piece) + ";";
            sink.Write(small);
            expected += small;
            if (piece % 5000 == 0) {
                sink.Write(large);
                expected += large;
            }
        }
    });
    EXPECT_EQ(Read(PathOf("pieces.txt")).toStdString(), expected);
}

TEST_F(FileWritingTest, ARelativePathIsInTheCurrentFolder)
{
    const std::filesystem::path start = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the write,
    // before the checks.
    std::filesystem::current_path(PathText(folder.path()));
    WriteFileAtomically("plain.txt", "here");
    std::filesystem::current_path(start);
    EXPECT_EQ(Read(PathOf("plain.txt")), "here");
    EXPECT_EQ(Entries(folder.path()), QStringList{"plain.txt"});
}

TEST_F(FileWritingTest, ALinkToAFileStaysALinkToTheNewContent)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("real"));
    const QString file = PathOf("real/map.png");
    WriteFileAtomically(PathText(file), "old");
    ASSERT_TRUE(QFile::link(file, PathOf("link.png")));
    // A rename onto the link's own path would turn it into an ordinary file and leave "old" in the
    // file it points to. The checks below cover both ends, and the folder of the target for
    // leftovers.
    WriteFileAtomically(PathText(PathOf("link.png")), "new");
    EXPECT_TRUE(QFileInfo(PathOf("link.png")).isSymLink());
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(Entries(PathOf("real")), QStringList{"map.png"});
}

TEST_F(FileWritingTest, WhatIsNotARegularFileIsNeverReplaced)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
    const QString fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(PathText(fifo).c_str(), 0600), 0);
    WriteFileAtomically(PathText(PathOf("file.txt")), "file");
    // A link is judged by what it leads to: this one must be refused like the folder itself.
    ASSERT_TRUE(QFile::link(PathOf("folder"), PathOf("link-to-folder")));

    for (const QString& path : {PathOf("folder"), fifo, QString("/dev/full"), QString("/dev/null"),
                                PathOf("link-to-folder")}) {
        const QFileInfo before(path);
        // A FIFO would block a writer with no reader: it must not even be opened.
        EXPECT_EQ(MessageOfWrite(PathText(path), "bytes"), NotARegularFile(PathText(path)))
            << path.toStdString();
        const QFileInfo after(path);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isFile(), before.isFile());
    }
    EXPECT_TRUE(QDir(PathOf("folder")).isEmpty());
    EXPECT_EQ(Entries(folder.path()),
              (QStringList{"fifo", "file.txt", "folder", "link-to-folder"}));
    EXPECT_EQ(Read(PathOf("file.txt")), "file");
    // A temporary file for /dev/full or /dev/null would lie beside them, outside the test's own
    // folder.
    EXPECT_TRUE(Entries("/dev").filter(".tmp").isEmpty());
}

// The three places are a folder that does not exist, a file used as a folder, and no path at all.
// The message carries no reason here, and the missing folder must not be made on the way.
TEST_F(FileWritingTest, APlaceThatCannotHoldAFileIsNamedAndNothingIsCreated)
{
    WriteFileAtomically(PathText(PathOf("file.txt")), "file");
    for (const QString& path : {PathOf("missing/map.png"), PathOf("file.txt/map.png"), QString()})
        EXPECT_EQ(MessageOfWrite(PathText(path), "bytes"), CannotWrite(PathText(path)))
            << path.toStdString();
    EXPECT_EQ(Entries(folder.path()), QStringList{"file.txt"});
    EXPECT_EQ(Read(PathOf("file.txt")), "file");
}

TEST_F(FileWritingTest, AnErrorOfTheWriterLeavesTheOldFileAndGoesOn)
{
    const QString path = PathOf("export.txt");
    WriteFileAtomically(PathText(path), "old");
    // The writer fails after handing over 100,000 bytes, so the error arrives with content already
    // in the sink. It must come out with its own type, not turned into a UserError.
    EXPECT_THROW(WriteFileAtomically(PathText(path),
                                     [](FileSink& sink) {
                                         sink.Write(std::string(100'000, 'x'));
                                         throw std::runtime_error("the writer stops");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Entries(folder.path()), QStringList{"export.txt"});
}

/**
 * For its scope, an effective user whom the permissions bind: nobody when
 * the tests run as root, whom they do not bind, else the user as they are.
 */
class OrdinaryUser {
public:
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        // The group changes first, while the effective user is still root and has the right to do
        // it. Passing -1 leaves the real and saved ids alone, which is what lets the destructor
        // become root again.
        switched = ::setresgid(-1, Nobody, -1) == 0;
        // Both changes hold or neither does: when the user cannot be changed, the group goes back
        // to root's.
        if (switched && ::setresuid(-1, Nobody, -1) != 0) {
            ::setresgid(-1, 0, -1);
            switched = false;
        }
        bound = switched;
    }
    ~OrdinaryUser()
    {
        if (switched) {
            ::setresuid(-1, 0, -1);  // the user first: it gives back the right to change the group
            ::setresgid(-1, 0, -1);
        }
    }
    // A copy would give the ids back a second time, possibly while the other object is still in
    // use.
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    /** Whether the permissions apply to this user. */
    bool Bound() const { return bound; }

private:
    static constexpr uid_t Nobody = 65534;
    // Tells the destructor whether there is anything to undo; it stays false for a user who was
    // not root.
    bool switched = false;
    // True from the start for a user other than root. For root the constructor replaces it with
    // the outcome of the switch.
    bool bound = ::geteuid() != 0;
};

TEST_F(FileWritingTest, AFileReadOnlyForItsUserKeepsItsContent)
{
    ASSERT_EQ(::chmod(PathText(folder.path()).c_str(), 0777), 0);  // a folder the user may write in
    const std::string path = PathText(PathOf("protected.txt"));
    std::string message;
    {
        // The block ends the switch before the checks, which then run as the original user.
        const OrdinaryUser user;
        if (!user.Bound())
            GTEST_SKIP() << "no user whom the permissions bind";
        // Written after the switch, so the file belongs to the ordinary user and 0444 binds them
        // as its owner.
        WriteFileAtomically(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        // Replacing a file by a rename needs write permission on its folder alone, and the folder
        // grants it. The file's own 0444 must therefore be looked at for the write to be refused.
        message = MessageOfWrite(path, "new");
    }
    EXPECT_EQ(message, CannotWrite(path) + " : il est protégé en écriture");
    EXPECT_EQ(Read(PathOf("protected.txt")), "old");
    EXPECT_EQ(Permissions(PathOf("protected.txt")), 0444u);
    EXPECT_EQ(Entries(folder.path()), QStringList{"protected.txt"});
}

class FullFolderTest : public ::testing::TestWithParam<FullKind> {};

TEST_P(FullFolderTest, AWriteThatRunsOutOfRoomLeavesTheOldFileAndNoTrace)
{
    const FullFolder full(GetParam(), {{"export.txt", "old content\r\n"}}, FullFolder::PageBytes);
    if (!full.Ready())
        GTEST_SKIP() << NoMountMessage;
    const std::string path = PathText(full.FilePath("export.txt"));

    // Part of the content fits, the rest does not: the write fails part way.
    const std::string tooLarge(3 * FullFolder::PageBytes, 'n');
    // Three pages do not fit and the message gives no reason, unlike the one for a protected file.
    EXPECT_EQ(MessageOfWrite(path, tooLarge), CannotWrite(path));
    EXPECT_EQ(full.Read("export.txt"), "old content\r\n");
    EXPECT_EQ(full.Entries(), QStringList{"export.txt"});

    // The room the failed write took is given back.
    const std::string fits(FullFolder::PageBytes / 2, 'f');
    EXPECT_EQ(MessageOfWrite(path, fits), "");
    EXPECT_EQ(full.Read("export.txt").toStdString(), fits);
    EXPECT_EQ(full.Entries(), QStringList{"export.txt"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullFolderTest, AllFullKinds(), FullKindName());

}  // namespace
