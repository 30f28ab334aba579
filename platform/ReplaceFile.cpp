#include "ReplaceFile.h"

#include "Logging.h"
#include "NoFollow.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool syncOpened(const QString& path, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (!synced) {
    const QString reason = qt_error_string(errno);
    qCWarning(lcPlatform, "flushing %s to disk failed: %s", qUtf8Printable(path), qUtf8Printable(reason));
  }
  if (fd >= 0) ::close(fd);
  return synced;
}
}  // namespace

bool syncFile(const QString& path) { return syncOpened(path, 0); }

bool syncFolder(const QString& folder) { return syncOpened(folder, O_DIRECTORY); }

bool replaceFile(const QString& from, const QString& to) {
  if (!NoFollow::rename(from, to)) return false;
  // The rename is done either way; a folder that cannot be synced leaves it to the next writeback.
  syncFolder(QFileInfo(to).absolutePath());
  return true;
}
