#pragma once
// Files and folders looked at and changed where they stand: a symbolic link is never followed,
// so that a program that writes into its own folder cannot be led to write anywhere else by a
// link planted there.
#include <QString>

namespace NoFollow {

enum class Kind { Missing, File, Folder, Link, Other };

struct Entry {
  Kind kind = Kind::Missing;
  int mode = 0;         // permission bits
  qint64 size = 0;
  quint64 device = 0;   // the file system it lies on
};

// What stands at path itself.
Entry look(const QString& path);

// Whether this user may make and remove entries in a folder: write and search permission, on a
// file system that is not read-only.
bool writableFolder(const QString& folder);

// Starts writing a regular file's data to disk and returns without waiting: files started
// together reach the disk together, and the sync of each then waits for little.
void startWriteback(const QString& path);

// Opens a regular file without following a link, sets the permission bits of the opened file and
// flushes the file to disk. False when path is not a regular file or a step fails.
bool seal(const QString& path, int mode);

// Lets whoever may read a regular file run it, set on the opened file; true when it may be run
// already. False when path is not a regular file or a step fails.
bool addRunBits(const QString& path);

// The permission bits with leave to run for whoever may read.
int withRunBits(int mode);

// Renames from to to, replacing what stands at to (a link there is replaced, not followed).
// False, with both as they were, when the rename fails.
bool rename(const QString& from, const QString& to);

}  // namespace NoFollow
