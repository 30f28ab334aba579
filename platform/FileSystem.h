#pragma once
// Copying and removing files, with a failure logged with the system's reason (Logging.h) and
// returned to the caller.
#include <QString>

namespace FileSystem {

// Copies from to to, which must not exist yet (as QFile::copy).
bool copy(const QString& from, const QString& to);

// Removes the file at path. A file that is not there is no failure; true then too.
bool remove(const QString& path);

}  // namespace FileSystem
