#include "installRecord.h"

#include "NoFollow.h"
#include "Paths.h"
#include "ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace installRecord {
namespace {

// One line a fact, its fields separated by tabs: no name the record holds may contain a control
// character, so none can split a line or a field.
const QByteArray kFirstLine = "Novrel install list 1";

// A path relative to the program folder that stays inside it.
bool inside(const QString& relative) {
  const QStringList parts = relative.split('/');
  return std::all_of(parts.begin(), parts.end(), Paths::isBareName);
}

}  // namespace

bool write(const QString& stageDir, const Record& record, QString* reason) {
  QByteArray text = kFirstLine + "\nrelease\t" + record.version.toUtf8() + "\n";
  for (const Move& m : record.moves) text += "move\t" + m.staged.toUtf8() + "\t" + m.destination.toUtf8() + "\n";
  for (const QString& r : record.runs) text += "run\t" + r.toUtf8() + "\n";
  const QString path = Paths::join(stageDir, fileName);
  // A save file writes through a link at its name: whatever stands there goes first.
  if (NoFollow::look(path).kind != NoFollow::Kind::Missing) QFile::remove(path);
  QSaveFile file(path);
  // The record's own data reaches the disk before its rename; the folder's sync makes the rename last.
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
    if (syncFolder(stageDir)) return true;
    if (reason) *reason = QStringLiteral("its folder cannot be flushed to disk");
    return false;
  }
  if (reason) *reason = file.errorString();
  return false;
}

std::optional<Record> read(const QString& stageDir) {
  const QString path = Paths::join(stageDir, fileName);
  if (NoFollow::look(path).kind != NoFollow::Kind::File) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // A record is a few lines for each file of a release.
  const QList<QByteArray> lines = file.read(1 << 20).split('\n');
  if (lines.size() < 3 || lines[0] != kFirstLine || !lines.last().isEmpty()) return std::nullopt;
  Record r;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    QStringList fields = QString::fromUtf8(lines[i]).split('\t');
    const QString kind = fields.takeFirst();
    if (kind == "release" && fields.size() == 1 && i == 1 && Paths::isBareName(fields[0]))
      r.version = fields[0];
    else if (kind == "move" && fields.size() == 2 && Paths::isBareName(fields[0]) && inside(fields[1]))
      r.moves << Move{fields[0], fields[1]};
    else if (kind == "run" && fields.size() == 1 && inside(fields[0]))
      r.runs << fields[0];
    else
      return std::nullopt;
  }
  if (r.version.isEmpty()) return std::nullopt;
  return r;
}

QString pending(const QString& programFolder) {
  // The updater stages nowhere but in a folder of its own: through a link no record of its lies.
  const QString staging = Paths::join(programFolder, stagingFolder);
  if (NoFollow::look(staging).kind != NoFollow::Kind::Folder) return {};
  for (const QString& release : QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
    const QString stageDir = Paths::join(staging, release);
    if (NoFollow::look(stageDir).kind == NoFollow::Kind::Folder &&
        NoFollow::look(Paths::join(stageDir, fileName)).kind == NoFollow::Kind::File)
      return stageDir;
  }
  return {};
}

}  // namespace installRecord
