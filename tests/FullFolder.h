#pragma once

// Folders where writing fails part way, to check that a save that cannot
// finish keeps the old file and says so.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <map>
#include <ostream>
#include <string>

/** How a full folder is made. */
enum class FullKind {
    SmallFileSystem,  // a tmpfs mounted for the test: needs the right to mount
    FileSizeLimit,    // a limit on the size of the files the process writes: always there
};

inline std::string KindName(FullKind kind)
{
    return kind == FullKind::SmallFileSystem ? "SmallFileSystem" : "FileSizeLimit";
}

inline void PrintTo(FullKind kind, std::ostream* out)
{
    *out << KindName(kind);
}

/** Both kinds, as the values of a parameterised suite. */
inline auto AllFullKinds()
{
    return ::testing::Values(FullKind::SmallFileSystem, FullKind::FileSizeLimit);
}

/** Names each test of a suite over the kinds after its kind. */
struct FullKindName {
    std::string operator()(const ::testing::TestParamInfo<FullKind>& info) const
    {
        return KindName(info.param);
    }
};

constexpr const char* NoMountMessage = "no tmpfs can be mounted here";

/**
 * A folder holding the old files (each smaller than a page of 4 KiB), where
 * a new file can then take room bytes (0 or a multiple of 4 KiB) before a
 * write fails with "no space left" (the tmpfs) or "file too large" (the
 * limit, whose signal is ignored meanwhile). Ready() says whether the kind
 * could be made here; a test skips otherwise.
 */
class FullFolder {
public:
    static constexpr long PageBytes = 4096;

    FullFolder(FullKind kind, const std::map<QString, QByteArray>& oldFiles, long room)
    {
        if (!scratch.isValid())
            return;
        path = scratch.path();
        if (kind == FullKind::SmallFileSystem) {
            const std::string size =
                "size=" + std::to_string(static_cast<long>(oldFiles.size()) * PageBytes + room);
            if (::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        size.c_str()) != 0)
                return;
            mounted = true;
        }
        for (const auto& [name, bytes] : oldFiles) {
            QFile file(FilePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return;
        }
        if (kind == FullKind::FileSizeLimit) {
            ::getrlimit(RLIMIT_FSIZE, &savedLimit);
            rlimit limit = savedLimit;
            limit.rlim_cur = static_cast<rlim_t>(room);
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            limited = true;
        }
        ready = true;
    }

    ~FullFolder()
    {
        if (limited) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit);
            std::signal(SIGXFSZ, previousHandler);
        }
        if (mounted)
            ::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
    }

    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool Ready() const { return ready; }
    QString FilePath(const QString& name) const { return QDir(path).filePath(name); }

    /** The folder's entries, hidden ones too. */
    QStringList Entries() const
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot,
                                    QDir::Name);
    }

    /** The bytes of a file of the folder. */
    QByteArray Read(const QString& name) const
    {
        QFile file(FilePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
    }

private:
    QTemporaryDir scratch;
    QString path;
    bool mounted = false;
    bool limited = false;
    bool ready = false;
    rlimit savedLimit{};
    void (*previousHandler)(int) = SIG_DFL;
};
