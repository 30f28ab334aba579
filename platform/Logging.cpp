#include "Logging.h"

#include "Paths.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlatform, "quorvel.platform")

namespace Logging {
namespace {

// Kept for the whole life of the process, static destruction included: a message may come from
// anywhere until the very end.
struct FileLog {
  std::mutex mutex;
  bool active = false;
  QByteArray folder;  // in the file system's encoding
  QByteArray name;
  qint64 maxBytes = kMaxFileBytes;
  QtMessageHandler terminal = nullptr;  // Qt's own handler, or whichever was there before
  bool told = false;  // the terminal knows the file cannot be written
};

FileLog& fileLog() {
  static FileLog* log = new FileLog;
  return *log;
}

// The program's own messages, and whatever keeps it from running.
bool forTheFile(QtMsgType type, const QMessageLogContext& context) {
  return type == QtCriticalMsg || type == QtFatalMsg ||
         (context.category && qstrncmp(context.category, categoryPrefix, qstrlen(categoryPrefix)) == 0);
}

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
  }
  return "message";
}

// One line a message; the lines of a message of several are indented under its first.
QByteArray lineOf(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QString text = message.trimmed();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\n'), QLatin1String("\n    "));
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8() + " [" +
         QByteArray::number(::getpid()) + "] " + levelName(type) + ' ' +
         (context.category ? context.category : "default") + ": " + text.toUtf8() + '\n';
}

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The full log becomes name.1; true when this call renamed it. Of several processes that find
// it full at once, the one that takes its lock renames it, and only while the name still stands
// for the file it wrote to: one that comes later finds another file there and leaves it.
bool rotate(int dir, int fd, const QByteArray& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat written {}, named {};
  const bool renamed = ::fstat(fd, &written) == 0 &&
                       ::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       written.st_dev == named.st_dev && written.st_ino == named.st_ino &&
                       ::renameat(dir, name.constData(), dir, (name + ".1").constData()) == 0;
  ::flock(fd, LOCK_UN);
  return renamed;
}

// Appends the line; why it could not be, or nothing. Opened for each line, so that a log that
// another process has renamed is not written on, and nothing stays open. Nothing here waits: no
// lock is waited for, and what is not a regular file (a FIFO put there) is not written to.
QString append(const FileLog& log, const QByteArray& line, bool retry = true) {
  const auto reason = [](int error) { return qt_error_string(error); };
  int dir = ::open(log.folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0 && errno == ENOENT) {
    if (::mkdir(log.folder.constData(), 0755) != 0 && errno != EEXIST) return reason(errno);
    dir = ::open(log.folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (dir < 0) return reason(errno);
  const int fd =
      ::openat(dir, log.name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    ::close(dir);
    return reason(error);
  }
  QString trouble;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    trouble = QStringLiteral("not a regular file");
  } else if (st.st_size > log.maxBytes + log.maxBytes / 8) {
    // Still full: the process that is renaming it has been held up meanwhile. The line goes to
    // the new log once the old one is renamed, and to the terminal alone while it is not, so
    // that no file grows past its bound.
    if (rotate(dir, fd, log.name) && retry) {
      ::close(fd);
      ::close(dir);
      return append(log, line, false);
    }
  } else if (!writeAll(fd, line)) {
    trouble = reason(errno);
  } else if (::fstat(fd, &st) == 0 && st.st_size > log.maxBytes) {
    rotate(dir, fd, log.name);
  }
  ::close(fd);
  ::close(dir);
  return trouble;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  FileLog& log = fileLog();
  QtMessageHandler terminal = nullptr;
  QString trouble;
  QByteArray path;
  {
    const std::lock_guard<std::mutex> lock(log.mutex);
    terminal = log.terminal;
    if (log.active && forTheFile(type, context)) trouble = append(log, lineOf(type, context, message));
    if (trouble.isEmpty() || log.told) trouble.clear();
    else log.told = true;
    path = log.folder + '/' + log.name;
  }
  if (!terminal) return;
  terminal(type, context, message);
  if (!trouble.isEmpty()) {
    // Straight to the terminal: through the category it would come back here.
    const QMessageLogContext here(__FILE__, __LINE__, Q_FUNC_INFO, lcPlatform().categoryName());
    terminal(QtWarningMsg, here,
             QStringLiteral("log file %1 cannot be written: %2").arg(QFile::decodeName(path), trouble));
  }
}

}  // namespace

void writeToFile(const QString& folder, const QString& fileName, qint64 maxBytes) {
  FileLog& log = fileLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  log.folder = QFile::encodeName(folder);
  log.name = QFile::encodeName(fileName);
  log.maxBytes = maxBytes;
  log.told = false;
  if (log.active) return;
  log.active = true;
  log.terminal = qInstallMessageHandler(handler);
}

void writeToProgramFolder(const QString& fileName) {
  writeToFile(Paths::join(Paths::programFolder(), folderName), fileName);
}

void stopWritingToFile() {
  FileLog& log = fileLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (!log.active) return;
  log.active = false;
  qInstallMessageHandler(log.terminal);
}

}  // namespace Logging
