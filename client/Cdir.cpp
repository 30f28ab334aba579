#include "Cdir.h"

#include "ClientLog.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

bool MakeDirs(const QString& path) {
  QString p = Paths::native(path);
  if (!p.endsWith('/')) p += '/';
  int error = 0;
  for (int i = p.indexOf('/'); i >= 0; i = p.indexOf('/', i + 1)) {
    const QString level = p.left(i + 1);
    if (level == "/") continue;
    // A level that exists already is no failure; the end result decides, and the first level
    // that could not be made tells why.
    if (!QDir().mkdir(level) && errno != EEXIST && error == 0) error = errno;
  }
  if (QFileInfo(p).isDir()) return true;
  qCWarning(lcClient, "folder %s cannot be made: %s", qUtf8Printable(p), qUtf8Printable(qt_error_string(error)));
  return false;
}
