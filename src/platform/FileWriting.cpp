#include "platform/FileWriting.h"

#include "platform/Errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t BufferSize = 1 << 16;
constexpr std::size_t MaxTemporaryNameBytes = 200;  // with its affixes, within NAME_MAX

/** The file to replace: the one a symbolic link names, with its permissions and owners when it exists. */
struct Target {
    std::string path;
    bool exists = false;
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

Target ResolveTarget(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            RaiseCannotWrite(path);
        return {path};  // a new file, or a dangling link that the new file replaces
    }
    if (!S_ISREG(status.st_mode))
        throw UserError("Impossible d'écrire le fichier '" + path +
                        "' : ce n'est pas un fichier ordinaire");
    // The rename would replace a file its user protected, the folder allowing it.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES)
            throw UserError("Impossible d'écrire le fichier '" + path +
                            "' : il est protégé en écriture");
        RaiseCannotWrite(path);
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {path, true, status.st_mode & 07777, status.st_uid, status.st_gid};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        RaiseCannotWrite(path);
    return {real.get(), true, status.st_mode & 07777, status.st_uid, status.st_gid};
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/**
 * Creates a new, empty file beside the target and returns its descriptor,
 * its path in temporaryPath. O_EXCL never opens a file or link already
 * there; the mode 0666 lets the umask give a new file its usual permissions.
 */
int CreateTemporaryBeside(const Target& target, std::string& temporaryPath)
{
    static std::atomic<unsigned> counter = 0;
    const std::string stem = FolderOf(target.path) + "/." +
                             NameOf(target.path).substr(0, MaxTemporaryNameBytes) + "." +
                             std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = stem + std::to_string(counter++) + ".tmp";
        const int descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

}  // namespace

void FileSink::Write(std::string_view bytes)
{
    if (buffer.size() + bytes.size() > BufferSize)
        Flush();
    if (bytes.size() >= BufferSize)
        WriteOut(bytes);  // a large block goes out as it is
    else
        buffer += bytes;
}

void FileSink::Flush()
{
    WriteOut(buffer);
    buffer.clear();
}

void FileSink::WriteOut(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            RaiseCannotWrite(path);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void WriteFilesAtomically(const std::vector<FileToWrite>& files)
{
    std::vector<Target> targets;  // every one checked before anything is written
    for (const FileToWrite& file : files)
        targets.push_back(ResolveTarget(file.path));
    std::vector<std::string> temporaries;  // whole on disk and closed
    std::size_t renamed = 0;
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string temporaryPath;
            const int descriptor = CreateTemporaryBeside(targets[i], temporaryPath);
            if (descriptor < 0)
                RaiseCannotWrite(files[i].path);
            temporaries.push_back(temporaryPath);
            try {
                if (targets[i].exists) {
                    // Its owner and group as far as the user may give them (root fully,
                    // others a group of theirs; else the user's, as a new file's), before
                    // the mode, which a change of owner clears.
                    if (::fchown(descriptor, targets[i].owner, targets[i].group) != 0)
                        static_cast<void>(::fchown(descriptor, static_cast<uid_t>(-1), targets[i].group));
                    if (::fchmod(descriptor, targets[i].permissions) != 0)
                        RaiseCannotWrite(files[i].path);
                }
                FileSink sink(descriptor, files[i].path);
                files[i].write(sink);
                sink.Flush();
                if (::fsync(descriptor) != 0)
                    RaiseCannotWrite(files[i].path);
            } catch (...) {
                ::close(descriptor);
                throw;
            }
            if (::close(descriptor) != 0)
                RaiseCannotWrite(files[i].path);
        }
        for (; renamed < files.size(); ++renamed)
            if (::rename(temporaries[renamed].c_str(), targets[renamed].path.c_str()) != 0)
                RaiseCannotWrite(files[renamed].path);
    } catch (...) {
        for (std::size_t i = renamed; i < temporaries.size(); ++i)
            ::unlink(temporaries[i].c_str());
        throw;
    }
}

void WriteFileAtomically(const std::string& path, const std::function<void(FileSink&)>& write)
{
    WriteFilesAtomically({{path, write}});
}

void WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    WriteFileAtomically(path, [bytes](FileSink& sink) { sink.Write(bytes); });
}

void RaiseCannotWrite(const std::string& path)
{
    throw UserError("Impossible d'écrire le fichier '" + path + "'");
}
