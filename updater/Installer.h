#pragma once
// The installation of a release that has arrived in its staging folder, and the start of the
// programs of its start list afterwards. No window: the updater's window shows what it reports.
//
// An installation is a transaction that the next start completes. Before the first file is
// moved, every destination is checked (a release that cannot be installed whole installs
// nothing), every staged file is put on disk with its permissions, and a record naming the
// release and every move is written beside them; the record goes only after the last move. An
// updater cut short at any instant leaves the record, and whoever starts next (the updater
// itself, or the client, which starts it) finishes the moves before anything else: a release
// checked whole is always completed, never rolled back.
#include "VersionFile.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;
namespace installRecord {
struct Record;
}

class Installer : public QObject {
  Q_OBJECT
public:
  enum class Outcome {
    Installed,    // every file is in place and the record is gone
    NotWhole,     // a staged file is missing or its length is not the listed one: nothing was moved
    Refused,      // a destination cannot take its file, or the release cannot be made ready on
                  // disk: nothing was moved (problems() says what)
    Incomplete,   // a move failed: the others are done, the record stays for the next start
                  // (problems() says which)
    Interrupted,  // stopped part-way by afterMove, as a kill would leave it
  };

  // Why a path cannot take part in the installation.
  enum class Trouble {
    FolderMissing,  // a destination folder that does not exist (folders are never made)
    NotAFolder,     // something else stands where a folder belongs
    Link,           // a symbolic link stands where a folder or file belongs: it is not followed
    ReadOnly,       // a folder this user may not change
    NotAFile,       // something other than a file stands where the file goes
    OtherDisk,      // a destination on another file system than the staging folder: no move reaches it
    NotWritten,     // the disk refused to take a staged file or the record
    NotMoved,       // the move itself failed
  };
  Q_ENUM(Trouble)
  struct Problem {
    QString path;  // the full path concerned
    Trouble trouble;
  };

  explicit Installer(QObject* parent = nullptr);

  // What would keep each file of release from its destination, found before anything is
  // fetched or moved. The staging folder need not exist yet.
  QList<Problem> check(const VersionFile::Release& release, const QString& stageDir) const;

  // Installs release from stageDir into the program folder: checks every length and every
  // destination, readies the staged files and the record, then moves each file into place.
  Outcome install(const VersionFile::Release& release, const QString& stageDir);

  // Finishes the installation whose record an earlier run left in the program folder; nothing
  // when there is none. A record that is not one of ours is removed, and counts as none.
  std::optional<Outcome> finishPending();

  // The release of the last installation, and what kept it from going through.
  const QString& version() const { return version_; }
  const QList<Problem>& problems() const { return problems_; }

  // Called after each move with its index in the release; returning false stops the
  // installation right there, as a kill would (tests).
  std::function<bool(int move)> afterMove;

  // Starts the programs of the start list of the release installed last, one after another:
  // each but the last is waited for until it has ended; one that cannot be started is not.
  // startListDone follows the start of the last one (at once for an empty list).
  void runStartList();
  qint64 runPid = 0;  // the process id of the program started last, in full

  // Starts the client of the program folder, as the start list would: after an update that
  // installed nothing, the customer is back where they were.
  void startClient();

  // A path given relative to the program folder, as a path under it.
  static QString inProgramFolder(const QString& relative);

Q_SIGNALS:
  void startListDone();

private:
  Outcome finish(const QString& stageDir, const installRecord::Record& record);
  QList<Problem> troubles(const QStringList& destinations, const QString& stageDir) const;
  std::optional<Problem> destinationTrouble(const QString& destination, quint64 stagingDevice) const;
  void startNext();

  QString version_;
  QList<Problem> problems_;
  QStringList runs_;
  int counter_ = 0;
  QTimer* poll_ = nullptr;  // while it runs, the program started last is waited for
};
