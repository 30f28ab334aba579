#include "SingleInstance.h"

#include "Logging.h"
#include "Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace SingleInstance {
namespace {

// A lock the system holds for the process on an open lock file: it goes with the process however
// that ends (a program that ends at once, a kill), so there is never a stale lock to judge, and
// taking it writes nothing and waits for no disk.
struct HeldLocks {
  std::array<int, 2> fds{-1, -1};
  QString folder;
  ~HeldLocks() { release(); }
  void release() {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    folder.clear();
  }
};

// Opens a lock file, not handed on to the programs this one starts: made when it is missing, or,
// when the user may not write it (another user's, in a folder the user cannot write), opened to
// read, which is all a lock needs. -1 when neither can be had.
int openLock(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  return fd >= 0 ? fd : ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// The lock in the user's runtime folder, where the user can always write, named after the
// program and its folder; empty when the session names no runtime folder for the user (Qt would
// make one in the temporary folder, with a warning at every start): the program folder's lock
// then serves alone.
QString runtimeLock(const QString& programName, const QString& folder) {
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return {};
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  const QByteArray key = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex();
  return Paths::join(runtime, programName + "-" + QString::fromLatin1(key.left(32)) + ".lock");
}

}  // namespace

bool previousInstance(const QString& programName) {
  static HeldLocks held;
  const QString folder = Paths::programFolder();
  // This process is the instance that holds the locks.
  if (held.folder == folder + "/" + programName) return false;
  held.release();
  // The program folder's lock keeps out a copy that another user runs from the same folder; the
  // runtime folder's, a copy of the same user where the program folder's lock cannot be had.
  // Only a lock that another process holds means a running copy.
  const std::array<QString, 2> paths{Paths::join(folder, "." + programName + ".lock"),
                                     runtimeLock(programName, folder)};
  HeldLocks taking;
  int error = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].isEmpty()) continue;
    const int fd = openLock(paths[i]);
    if (fd < 0) {
      error = errno;
      continue;
    }
    taking.fds[i] = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
  }
  // Without a lock a second copy of the program cannot tell that this one runs.
  if (taking.fds == std::array<int, 2>{-1, -1})
    qCWarning(lcPlatform, "no lock file of %s can be opened in %s: %s", qUtf8Printable(programName),
              qUtf8Printable(folder), qUtf8Printable(qt_error_string(error)));
  held.fds = taking.fds;
  taking.fds = {-1, -1};
  held.folder = folder + "/" + programName;
  return false;
}

}  // namespace SingleInstance
