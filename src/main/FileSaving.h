#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <memory>

class QByteArray;
class QFileDialog;

/**
 * A dialog that asks where to save, proposing the path and offering the
 * filters (";;" between them). Choosing a filter changes the extension of
 * the name shown and the one added to a name typed without any, so that the
 * file gets the type chosen.
 */
std::unique_ptr<QFileDialog> NewSaveDialog(const QString& proposedPath, const QString& filters);

/**
 * Asks where to save a file, proposing a path and offering the filter (a
 * file dialog's "Description (*.ext)"). Returns the chosen path, or nothing
 * after a cancel.
 */
using SaveFileChooser =
    std::function<std::optional<QString>(const QString& proposedPath, const QString& filter)>;

/** Installs the chooser the save commands use and returns the one it replaces (default: QFileDialog). */
SaveFileChooser ReplaceSaveFileChooser(SaveFileChooser chooser);

/** Asks the installed chooser for the path to save to. */
std::optional<QString> ChooseSavePath(const QString& proposedPath, const QString& filter);

/**
 * Replaces the file's content by the bytes, or leaves the file as it was:
 * throws UserError naming the file when it cannot be written or is not a
 * regular file. WriteFileAtomically (platform/FileWriting.h) does the work.
 */
void WriteWholeFile(const QString& path, const QByteArray& bytes);

/** Throws the UserError that says the file cannot be written. */
[[noreturn]] void RaiseCannotWrite(const QString& path);
