#pragma once
// The installation of a release that has arrived in its staging folder, and the start of the
// programs of its start list afterwards. No window: the updater's window shows what it reports.
#include "VersionFile.h"

#include <QObject>
#include <QStringList>

class QTimer;

class Installer : public QObject {
  Q_OBJECT
public:
  enum class Outcome {
    Installed,  // every file is in place
    NotWhole,   // a staged file is missing or its length is not the listed one: nothing was moved
  };

  explicit Installer(QObject* parent = nullptr);

  // Checks every staged file of release in stageDir against its listed length, then moves each
  // to its destination under the program folder.
  Outcome install(const VersionFile::Release& release, const QString& stageDir);

  // Starts the programs of the start list of the release installed last, one after another:
  // each but the last is waited for until it has ended; one that cannot be started is not.
  // startListDone follows the start of the last one (at once for an empty list).
  void runStartList();
  qint64 runPid = 0;  // the process id of the program started last, in full

  // A path given relative to the program folder, as a path under it.
  static QString inProgramFolder(const QString& relative);

Q_SIGNALS:
  void startListDone();

private:
  void startNext();

  QStringList runs_;
  int counter_ = 0;
  QTimer* poll_ = nullptr;  // while it runs, the program started last is waited for
};
