#pragma once

// Every file the program writes (pictures, exports, dumps, and any later
// format) goes through WriteFileAtomically, so that a full disk, a write
// error or a run killed mid-write never leaves a file empty or cut short:
//
// - the bytes go to a new temporary file beside the target (same folder,
//   named ".<name>.<pid>-<n>.tmp"), each write checked;
// - the temporary file is flushed to disk (fsync) and closed, both checked;
// - only then is it renamed over the target, in one step: another program
//   sees either the old file, whole, or the new one, whole; the folder is
//   not flushed after the rename (a wait of milliseconds on every save), so
//   a crash of the machine just after it may bring back the old file, whole;
// - on any failure the temporary file is removed, the target is left as it
//   was, and UserError says "Impossible d'écrire le fichier '<path>'.";
// - a target that exists but is not a regular file (a folder, a device such
//   as /dev/full, a FIFO) is never replaced: UserError says so before
//   anything is written; nor is a file the user may not write (read-only
//   for them), though its folder would let the rename replace it.
//
// A replaced file keeps its permissions, and its owner and group as far as
// the user may give them (root fully); a new one gets the user's default
// (0666 less the umask). A symbolic link to a file is followed: the file it
// names is replaced and the link stays. A run killed mid-write may leave a
// hidden temporary file beside the target, never a damaged target.
//
// Paths are the file system's bytes (from Qt: QFile::encodeName(path)).
// Code built on Qt that produces its bytes through a QIODevice (QImage::save,
// QSvgGenerator, QPdfWriter) writes into a QBuffer and hands over the bytes:
// Qt's own files ignore some write errors (QImage::save(path) on close,
// QSaveFile in commit()), this path checks every one.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct FileToWrite;

/** Where the content of a file being written goes (see WriteFileAtomically). */
class FileSink {
public:
    /** Appends the bytes; throws UserError naming the file when they cannot be written. */
    void Write(std::string_view bytes);

    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

private:
    friend void WriteFilesAtomically(const std::vector<FileToWrite>&);
    FileSink(int descriptor, const std::string& path) : descriptor(descriptor), path(path) {}

    /** Writes out what is buffered. */
    void Flush();

    /** Writes the bytes to the file, checking every byte. */
    void WriteOut(std::string_view bytes);

    int descriptor;
    const std::string& path;  // the target, for the messages
    std::string buffer;
};

/**
 * Replaces the file at path by the bytes that write puts into its sink, or
 * leaves it as it was and throws UserError naming it. An exception thrown by
 * write also leaves the file as it was, and goes on.
 */
void WriteFileAtomically(const std::string& path, const std::function<void(FileSink&)>& write);

/** Replaces the file at path by the bytes, or leaves it as it was and throws UserError naming it. */
void WriteFileAtomically(const std::string& path, std::string_view bytes);

/** A file of a set written together, and what writes its content. */
struct FileToWrite {
    std::string path;
    std::function<void(FileSink&)> write;
};

/**
 * Replaces the files together, as the files of one layer of a format that
 * spreads a layer over several files: every target is checked, then every
 * content written whole beside its target, and only then are they renamed
 * over the targets. A failure before the renames leaves every file as it
 * was and throws UserError naming the file that failed.
 */
void WriteFilesAtomically(const std::vector<FileToWrite>& files);

/** Throws the UserError "Impossible d'écrire le fichier '<path>'". */
[[noreturn]] void RaiseCannotWrite(const std::string& path);
