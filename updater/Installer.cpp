#include "Installer.h"

#include "Module1.h"
#include "Paths.h"
#include "Platform.h"
#include "ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Puts a downloaded file in place of its destination by one rename, so that a kill at any
// moment leaves the old file or the new one. It takes the permission bits of the file it
// replaces; a new file gets rw-r--r--.
bool putInPlace(const QString& staged, const QString& destination) {
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(QFile::encodeName(destination).constData(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return false;
    mode = old.st_mode & 0777;
  }
  // On disk before it replaces the old file; a sync the disk refuses still leaves the rename to
  // decide, so one file's error does not hold back the rest of the release.
  syncFile(staged);
  return ::chmod(QFile::encodeName(staged).constData(), mode) == 0 && replaceFile(staged, destination);
}

// Whoever may read a program may run it.
void makeExecutable(const QString& program) {
  const QByteArray path = QFile::encodeName(program);
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const mode_t mode = st.st_mode & 0777;
  const mode_t run = ((mode & 0444) >> 2) | S_IXUSR;
  if ((mode | run) != mode) ::chmod(path.constData(), mode | run);
}

}  // namespace

Installer::Installer(QObject* parent) : QObject(parent) {
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, [this] {
    if (!Module1::getProcessName(runPid).isEmpty()) return;
    poll_->stop();
    startNext();
  });
}

QString Installer::inProgramFolder(const QString& relative) {
  return Paths::join(Paths::programFolder(), VersionFile::nativeRelative(relative));
}

Installer::Outcome Installer::install(const VersionFile::Release& release, const QString& stageDir) {
  runs_ = release.runs;
  // Every length first: a release that did not arrive whole installs nothing.
  for (const VersionFile::FileEntry& f : release.files) {
    const QFileInfo staged(Paths::join(stageDir, f.name));
    if (!staged.isFile() || staged.size() != f.listedSize) return Outcome::NotWhole;
  }
  // A file whose destination folder is missing, or cannot be replaced, stays in the staging folder.
  for (const VersionFile::FileEntry& f : release.files)
    putInPlace(Paths::join(stageDir, f.name), Paths::resolveCase(Paths::join(inProgramFolder(f.lurl), f.name)));
  return Outcome::Installed;
}

void Installer::runStartList() {
  counter_ = 0;
  startNext();
}

void Installer::startNext() {
  while (counter_ < runs_.size()) {
    const QString program = Paths::resolveCase(inProgramFolder(runs_[counter_++]));
    makeExecutable(program);
    // The program itself, with no shell and no arguments.
    runPid = platform().process->startDetached(program, {});
    // One that could not be started is not waited for; the last one started is not either.
    if (runPid == 0 || counter_ == runs_.size()) continue;
    poll_->start();
    return;
  }
  Q_EMIT startListDone();
}
