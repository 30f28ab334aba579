#pragma once
// The record of an installation under way. The updater writes it into the release's staging
// folder before it moves the first file into place, and removes it after the last; one that is
// found at a start tells of an installation cut short (a kill, a power cut, a file that could not
// be moved), which whoever starts next finishes before anything else: the updater itself, or the
// client, which starts the updater for it.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace installRecord {

// The staging folder beside the program's files, with one folder per release in it. The
// updater's own executable is named "Novrel" in that same folder, so the folder cannot bear
// that name alone.
inline constexpr char stagingFolder[] = "Novrel.staging";
// The record's name in a release's staging folder: no release file is named with a blank, so
// none can take its place.
inline constexpr char fileName[] = "install list";

struct Move {
  QString staged;       // the file's name in the staging folder
  QString destination;  // its path relative to the program folder, with "/" between folders
};

struct Record {
  QString version;
  QList<Move> moves;  // in the order of the release list
  QStringList runs;   // the start list, relative to the program folder, with "/" between folders
};

// Writes the record into a release's staging folder: there whole, and on disk with its folder
// entry, when true is returned; not there at all otherwise, and then why in *reason.
bool write(const QString& stageDir, const Record& record, QString* reason = nullptr);

// The record in a release's staging folder; nothing when there is none, or when it is not one
// that write() made (a name in it that would lead out of its folder, among others).
std::optional<Record> read(const QString& stageDir);

// The staging folder of the release whose installation was cut short in a program folder;
// empty when there is none.
QString pending(const QString& programFolder);

}  // namespace installRecord
