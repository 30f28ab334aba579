/*
 * Carries out the NoFollow operations with POSIX calls that act on the path itself. lstat is used
 * for looking; for changes the file is opened with O_NOFOLLOW and checked by fstat to be a regular
 * file, so later changes act on that opened file, not on the path again. Failures are logged once
 * with the system's reason and returned as false.
 */
#include "NoFollow.h"

#include "Logging.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace NoFollow {
namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
void logFailure(const char* what, const QString& path) {
  const QString reason = qt_error_string(errno);
  qCWarning(lcPlatform, "%s %s failed: %s", what, qUtf8Printable(path), qUtf8Printable(reason));
}

// The regular file at path, opened without following a link; -1 for anything else.
int openFile(const QString& path) {
  // O_NONBLOCK stops the open from waiting on a FIFO or device before fstat turns it away.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Entry look(const QString& path) {
  Entry e;
  struct stat st {};
  // A missing path, or one lstat cannot reach, gives Kind::Missing with every other field zero.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return e;
  e.kind = S_ISREG(st.st_mode)   ? Kind::File
           : S_ISDIR(st.st_mode) ? Kind::Folder
           : S_ISLNK(st.st_mode) ? Kind::Link
                                 : Kind::Other;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
  e.mode = int(st.st_mode & 07777);
  e.size = qint64(st.st_size);
  e.device = quint64(st.st_dev);
  return e;
}

bool writableFolder(const QString& folder) {
  return look(folder).kind == Kind::Folder &&
         ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

void startWriteback(const QString& path) {
  const int fd = openFile(path);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

bool seal(const QString& path, int mode) {
  const int fd = openFile(path);
  if (fd < 0) {
    qCWarning(lcPlatform, "sealing %s failed: not a regular file that can be opened", qUtf8Printable(path));
    return false;
  }
  // fsync is skipped when fchmod fails.
  const bool sealed = ::fchmod(fd, mode_t(mode)) == 0 && ::fsync(fd) == 0;
  if (!sealed) logFailure("sealing", path);
  ::close(fd);
  return sealed;
}

// For example 0640: read bits 0440 shifted right by two give 0110, plus S_IXUSR, so 0750.
int withRunBits(int mode) { return mode | ((mode & 0444) >> 2) | S_IXUSR; }

bool addRunBits(const QString& path) {
  const int fd = openFile(path);
  if (fd < 0) {
    qCWarning(lcPlatform, "making %s runnable failed: not a regular file that can be opened", qUtf8Printable(path));
    return false;
  }
  struct stat st {};
  bool done = ::fstat(fd, &st) == 0;
  const int mode = int(st.st_mode & 07777);
  // Only changes bits that are missing, so a file that may already be run succeeds without a
  // write.
  if (done && withRunBits(mode) != mode) done = ::fchmod(fd, mode_t(withRunBits(mode))) == 0;
  if (!done) logFailure("making runnable", path);
  ::close(fd);
  return done;
}

bool rename(const QString& from, const QString& to) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  const QString reason = qt_error_string(errno);
  qCWarning(lcPlatform, "renaming %s to %s failed: %s", qUtf8Printable(from), qUtf8Printable(to),
            qUtf8Printable(reason));
  return false;
}

}  // namespace NoFollow
