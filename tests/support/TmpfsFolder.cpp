/*
 * Mounts a size-limited tmpfs on a folder after moving the process into a private mount namespace.
 * error_ records the first failing step with errno's text. The destructor detaches only a mount
 * that succeeded.
 */
#include "TmpfsFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

// The mounts of this test are its own: nothing mounted here reaches the system's namespace.
QString ownNamespace() {
  // The static lambda runs once per process, and every later call returns its same result.
  static const QString error = [] {
    if (::unshare(CLONE_NEWNS) != 0) return QString("unshare: ") + std::strerror(errno);
    // Making all mounts private keeps later mounts from propagating to the system's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return QString("private mounts: ") + std::strerror(errno);
    return QString();
  }();
  return error;
}

}  // namespace

TmpfsFolder::TmpfsFolder(const QString& folder, qint64 bytes) : folder_(folder) {
  error_ = ownNamespace();
  if (!error_.isEmpty()) return;
  // For 131072 bytes the options read "size=131072,mode=0755".
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
  if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
    error_ = QString("mount tmpfs: ") + std::strerror(errno);
}

TmpfsFolder::~TmpfsFolder() {
  // MNT_DETACH unmounts even while files on it are still open.
  if (ok()) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}
