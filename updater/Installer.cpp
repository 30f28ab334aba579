#include "Installer.h"

#include "Module1.h"
#include "NoFollow.h"
#include "NovrelLog.h"
#include "Paths.h"
#include "Platform.h"
#include "ReplaceFile.h"
#include "installRecord.h"
#include "programFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// A new file gets rw-r--r--; one that replaces another takes its permission bits.
constexpr int kNewFileMode = 0644;

QString folderOf(const QString& path) { return QFileInfo(path).path(); }

// The path under the program folder, relative to it.
QString relative(const QString& path) { return path.mid(Paths::programFolder().size() + 1); }

// Removes a release's installation record; one that stays makes the next start finish the
// installation again.
void removeRecord(const QString& stageDir) {
  QFile record(Paths::join(stageDir, installRecord::fileName));
  if (!record.remove())
    qCWarning(lcNovrel, "the installation record %s cannot be removed: %s", qUtf8Printable(record.fileName()),
              qUtf8Printable(record.errorString()));
}

// Where each listed file goes: its "Lurl" folder under the program folder, letter case aside.
QStringList destinationsOf(const VersionFile::Release& release) {
  Paths::CaseResolver names;
  QStringList destinations;
  for (const VersionFile::FileEntry& f : release.files)
    destinations << names.resolve(Paths::join(Installer::inProgramFolder(f.lurl), f.name));
  return destinations;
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

std::optional<Installer::Problem> Installer::destinationTrouble(const QString& destination,
                                                                quint64 stagingDevice) const {
  // Every folder on the way is a folder of the program folder's own, not a link leading out.
  QString folder = Paths::programFolder();
  for (const QString& part : folderOf(relative(destination)).split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    folder = Paths::join(folder, part);
    switch (NoFollow::look(folder).kind) {
      case NoFollow::Kind::Folder: break;
      case NoFollow::Kind::Missing: return Problem{folder, Trouble::FolderMissing};
      case NoFollow::Kind::Link: return Problem{folder, Trouble::Link};
      default: return Problem{folder, Trouble::NotAFolder};
    }
  }
  if (!NoFollow::writableFolder(folder)) return Problem{folder, Trouble::ReadOnly};
  if (NoFollow::look(folder).device != stagingDevice) return Problem{folder, Trouble::OtherDisk};
  switch (NoFollow::look(destination).kind) {
    case NoFollow::Kind::Missing:
    case NoFollow::Kind::File: return std::nullopt;
    case NoFollow::Kind::Link: return Problem{destination, Trouble::Link};
    default: return Problem{destination, Trouble::NotAFile};
  }
}

QList<Installer::Problem> Installer::check(const VersionFile::Release& release, const QString& stageDir) const {
  return troubles(destinationsOf(release), stageDir);
}

QList<Installer::Problem> Installer::troubles(const QStringList& destinations, const QString& stageDir) const {
  // A staging folder still to be made is made in the program folder.
  NoFollow::Entry staging = NoFollow::look(stageDir);
  if (staging.kind == NoFollow::Kind::Missing) staging = NoFollow::look(Paths::programFolder());
  QList<Problem> found;
  for (const QString& destination : destinations)
    if (const auto problem = destinationTrouble(destination, staging.device)) found << *problem;
  return found;
}

Installer::Outcome Installer::install(const VersionFile::Release& release, const QString& stageDir) {
  problems_.clear();
  version_ = release.version;
  runs_.clear();
  for (const QString& run : release.runs) runs_ << VersionFile::nativeRelative(run);

  // Every length first: a release that did not arrive whole installs nothing.
  for (const VersionFile::FileEntry& f : release.files) {
    const NoFollow::Entry staged = NoFollow::look(Paths::join(stageDir, f.name));
    if (staged.kind != NoFollow::Kind::File || staged.size != f.listedSize) return Outcome::NotWhole;
  }
  // Then every destination: a release that cannot be installed whole installs nothing either.
  const QStringList destinations = destinationsOf(release);
  problems_ = troubles(destinations, stageDir);
  if (!problems_.isEmpty()) return Outcome::Refused;

  // Every staged file on disk with the permissions it will have, each synced once, before the
  // record that lets the next start finish the moves.
  QStringList programs;
  for (const QString& run : runs_) programs << Paths::resolveCase(inProgramFolder(run));
  installRecord::Record record;
  record.version = release.version;
  record.runs = runs_;
  // All of them start on their way to the disk at once: each sync then waits for little.
  for (const VersionFile::FileEntry& f : release.files) NoFollow::startWriteback(Paths::join(stageDir, f.name));
  for (qsizetype i = 0; i < release.files.size(); ++i) {
    const VersionFile::FileEntry& f = release.files[i];
    const QString staged = Paths::join(stageDir, f.name);
    const QString& destination = destinations[i];
    const NoFollow::Entry old = NoFollow::look(destination);
    int mode = old.kind == NoFollow::Kind::File ? (old.mode & 0777) : kNewFileMode;
    // Whoever may read a program of the start list may run it.
    if (programs.contains(destination, Qt::CaseInsensitive)) mode = NoFollow::withRunBits(mode);
    if (!NoFollow::seal(staged, mode)) problems_ << Problem{staged, Trouble::NotWritten};
    record.moves << installRecord::Move{f.name, relative(destination)};
  }
  QString reason;
  if (problems_.isEmpty() && !installRecord::write(stageDir, record, &reason)) {
    qCWarning(lcNovrel, "the installation record of %s cannot be written in %s: %s", qUtf8Printable(release.version),
              qUtf8Printable(stageDir), qUtf8Printable(reason));
    problems_ << Problem{Paths::join(stageDir, installRecord::fileName), Trouble::NotWritten};
  }
  if (!problems_.isEmpty()) return Outcome::Refused;
  return finish(stageDir, record);
}

std::optional<Installer::Outcome> Installer::finishPending() {
  const QString stageDir = installRecord::pending(Paths::programFolder());
  if (stageDir.isEmpty()) return std::nullopt;
  problems_.clear();
  const std::optional<installRecord::Record> record = installRecord::read(stageDir);
  if (!record) {
    qCWarning(lcNovrel, "the installation record in %s cannot be read as one of ours: removed",
              qUtf8Printable(stageDir));
    removeRecord(stageDir);
    return std::nullopt;
  }
  version_ = record->version;
  runs_ = record->runs;
  return finish(stageDir, *record);
}

Installer::Outcome Installer::finish(const QString& stageDir, const installRecord::Record& record) {
  const QString program = Paths::programFolder();
  const quint64 device = NoFollow::look(stageDir).device;
  QStringList folders;
  for (int i = 0; i < record.moves.size(); ++i) {
    const QString staged = Paths::join(stageDir, record.moves[i].staged);
    const QString destination = Paths::join(program, record.moves[i].destination);
    if (!folders.contains(folderOf(destination))) folders << folderOf(destination);
    // A staged file that is gone has been moved already.
    if (NoFollow::look(staged).kind != NoFollow::Kind::Missing) {
      if (const auto problem = destinationTrouble(destination, device))
        problems_ << *problem;
      else if (!NoFollow::rename(staged, destination))
        problems_ << Problem{destination, Trouble::NotMoved};
    }
    if (afterMove && !afterMove(i)) return Outcome::Interrupted;
  }
  // The moves last once every destination folder is on disk: one sync each, after the last move.
  for (const QString& folder : folders) syncFolder(folder);
  if (!problems_.isEmpty()) return Outcome::Incomplete;
  removeRecord(stageDir);
  return Outcome::Installed;
}

void Installer::runStartList() {
  counter_ = 0;
  startNext();
}

void Installer::startNext() {
  while (counter_ < runs_.size()) {
    const QString program = Paths::resolveCase(inProgramFolder(runs_[counter_++]));
    // One the release did not bring may not be runnable yet.
    NoFollow::addRunBits(program);
    // The program itself, with no shell and no arguments.
    runPid = platform().process->startDetached(program, {});
    // One that could not be started is not waited for; the last one started is not either.
    if (runPid == 0 || counter_ == runs_.size()) continue;
    poll_->start();
    return;
  }
  Q_EMIT startListDone();
}

void Installer::startClient() {
  platform().process->startDetached(Paths::resolveCase(Paths::join(Paths::programFolder(), programFiles::client)), {});
}
