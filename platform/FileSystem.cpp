/*
 * Wraps QFile copying and removal so that each failure is logged with QFile's error text and
 * returned as false.
 */
#include "FileSystem.h"

#include "Logging.h"

#include <QFile>

namespace FileSystem {

bool copy(const QString& from, const QString& to) {
  QFile source(from);
  if (source.copy(to)) return true;
  qCWarning(lcPlatform, "copying %s to %s failed: %s", qUtf8Printable(from), qUtf8Printable(to),
            qUtf8Printable(source.errorString()));
  return false;
}

bool remove(const QString& path) {
  QFile file(path);
  // A failed remove still counts as success when the file is gone afterwards, so a path that never
  // existed returns true.
  if (file.remove() || !file.exists()) return true;
  qCWarning(lcPlatform, "removing %s failed: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
  return false;
}

}  // namespace FileSystem
