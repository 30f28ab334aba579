#pragma once
// How failures leave a trace. Each program logs through a category of its own and the platform
// layer through lcPlatform. The policy, the same everywhere: a failed file or socket operation is
// logged once, with qCWarning, by the code that knows why it failed (the path or the peer, and
// the system's reason); the failure still returns to the caller or is shown exactly as before.
// Outcomes that are expected (a file that is not there yet, a peer that ends its connection in
// order) are not failures and are not logged.
//
// Messages go to standard error as Qt writes them. A program that runs without a terminal (the
// uploader, the updater) also appends its own (categories named "quorvel.") to a small log file
// in the program folder's log folder, through writeToProgramFolder() called first thing in its
// main(); of Qt's messages only the critical and fatal ones (a failure to start) go there too.
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace Logging {

// The program folder's log folder.
inline constexpr char folderName[] = "log";
// The categories of the program's own messages begin with this.
inline constexpr char categoryPrefix[] = "quorvel.";
// Past this size the log file is renamed to its name + ".1" (replacing the one before) and a new
// one begins: neither grows past an eighth more than this (and a line for each process writing
// at the same moment).
constexpr qint64 kMaxFileBytes = 1 << 20;

// From now on the program's messages are also appended to folder/fileName, one line each with
// the time, the process id, the level and the category. The folder is made when the first one
// comes.
// A log that cannot be written costs the program nothing: the message still reaches the terminal,
// which is told once that the file cannot be written. Links are never followed. Several processes
// may append to the same log at the same time; only one of them renames it when it is full.
void writeToFile(const QString& folder, const QString& fileName, qint64 maxBytes = kMaxFileBytes);
// The same into the log folder of the program folder (which is found even before the application
// object exists, so that a failure to start is kept too).
void writeToProgramFolder(const QString& fileName);
// Messages go to the terminal alone again.
void stopWritingToFile();

}  // namespace Logging
