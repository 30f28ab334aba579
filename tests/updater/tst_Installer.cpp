#include "FakePlatform.h"
#include "FileFixture.h"
#include "Installer.h"
#include "OtherUser.h"
#include "Paths.h"
#include "ReleaseListXml.h"
#include "VersionFile.h"
#include "installRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kVersion = "2.0.0";

int modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Ends whatever still runs from a program folder: the programs a failed test left waiting.
void stopProgramsIn(const QString& folder) {
  for (const QFileInfo& p : QDir("/proc").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const int pid = p.fileName().toInt(&number);
    if (number && QFileInfo(p.filePath() + "/exe").symLinkTarget().startsWith(folder + "/")) ::kill(pid, SIGKILL);
  }
}

}  // namespace

class tst_Installer : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void cutShortAfterEveryMove_data();
  void cutShortAfterEveryMove();
  void refusedBeforeAnyMove_data();
  void refusedBeforeAnyMove();
  void failedMoveIsTriedAgain();
  void recordNotOursIsDropped_data();
  void recordNotOursIsDropped();

private:
  QString program() const { return root_ + "/program"; }
  QString outside() const { return root_ + "/outside"; }
  QString stageDir() const { return program() + "/" + installRecord::stagingFolder + "/" + kVersion; }
  // Lays the release's files into its staging folder as the download leaves them, and returns
  // the release as the updater reads its list.
  VersionFile::Release stage(const QList<ReleaseFile>& files, const QByteArrayList& runs);
  // The release of the cut-short table: the updater and the client (both able to run, with a
  // mark of the release behind their code), a movie, a picture in a sub-folder and the program
  // of the start list, which leaves a mark when it runs.
  QList<ReleaseFile> programRelease() const;
  QTemporaryDir base_;
  int tests_ = 0;
  QString root_;
  FakePlatform* fake_ = nullptr;
  QByteArray novrel_, quorvel_;
};

void tst_Installer::initTestCase() {
  // The ordinary user of some cases finds their way to the program folders.
  QVERIFY(QFile::setPermissions(base_.path(), QFile::permissions(base_.path()) | QFile::ExeOther | QFile::ReadOther));
  novrel_ = readAll(QUORVEL_PROGRAM_DIR "/Novrel");
  quorvel_ = readAll(QUORVEL_PROGRAM_DIR "/Quorvel");
  QVERIFY(novrel_.startsWith("\x7f" "ELF") && quorvel_.startsWith("\x7f" "ELF"));
}

void tst_Installer::init() {
  root_ = base_.path() + "/" + QString::number(++tests_);
  QVERIFY(QDir().mkpath(program()));
  QVERIFY(QDir().mkpath(outside()));
  Paths::setProgramFolder(program());
  fake_ = new FakePlatform;
}

void tst_Installer::cleanup() {
  stopProgramsIn(program());
  delete fake_;
}

VersionFile::Release tst_Installer::stage(const QList<ReleaseFile>& files, const QByteArrayList& runs) {
  for (const ReleaseFile& f : files) writeFile(stageDir() + "/" + QString::fromUtf8(f.name), f.bytes);
  return VersionFile::read(releaseFilesXml(kVersion, files, runs));
}

QList<ReleaseFile> tst_Installer::programRelease() const {
  // An executable runs the same with bytes after its code.
  const QByteArray mark = "\n# release " + kVersion + "\n";
  return {{"Novrel", "", novrel_ + mark},
          {"WelCome.ctr", "", "<html>new welcome</html>"},
          {"Quorvel", "", quorvel_ + mark},
          {"logo.png", "res\\img", randomBytes(5000, 7)},
          {"started.sh", "", "#!/bin/sh\necho started > started.out\n"}};
}

// The updater cut short after each single move leaves a half-moved release and its record; the
// next start of either program finishes it: the updater itself, or the client, which starts the
// updater before its welcome window and ends. The program of the start list runs once the last
// file is in place.
void tst_Installer::cutShortAfterEveryMove_data() {
  QTest::addColumn<int>("cutAfter");
  QTest::addColumn<QString>("starter");
  const QList<ReleaseFile> files = programRelease();
  for (int i = 0; i < files.size(); ++i)
    for (const char* starter : {"Novrel", "Quorvel"})
      QTest::addRow("after %s, %s starts", files[i].name.constData(), starter) << i << QString(starter);
}

void tst_Installer::cutShortAfterEveryMove() {
  QFETCH(int, cutAfter);
  QFETCH(QString, starter);
  const QList<ReleaseFile> files = programRelease();
  const QMap<QString, QByteArray> old{{"Novrel", novrel_},
                                      {"WelCome.ctr", "<html>old welcome</html>"},
                                      {"Quorvel", quorvel_},
                                      {"res/img/logo.png", "old logo"}};
  for (auto it = old.begin(); it != old.end(); ++it) writeFile(program() + "/" + it.key(), it.value());
  for (const char* p : {"/Novrel", "/Quorvel"}) QCOMPARE(::chmod(QFile::encodeName(program() + p).constData(), 0755), 0);
  const VersionFile::Release release = stage(files, {"started.sh"});
  QVERIFY(release.ok);
  auto destination = [&](int i) {
    return program() + "/" + (files[i].lurl.isEmpty() ? QString() : "res/img/") + QString::fromUtf8(files[i].name);
  };

  Installer cut;
  cut.afterMove = [&](int move) { return move < cutAfter; };
  QCOMPARE(cut.install(release, stageDir()), Installer::Outcome::Interrupted);
  for (int i = 0; i < files.size(); ++i) {
    const QString rel = QDir(program()).relativeFilePath(destination(i));
    QCOMPARE(readAll(destination(i)), i <= cutAfter ? files[i].bytes : old.value(rel, "<missing>"));
  }
  QCOMPARE(installRecord::pending(program()), stageDir());
  QVERIFY(fake_->process.started.isEmpty());

  QProcess start;
  start.setProcessChannelMode(QProcess::ForwardedChannels);
  start.start(program() + "/" + starter, {});
  QVERIFY(start.waitForFinished(30000));
  QCOMPARE(start.exitStatus(), QProcess::NormalExit);
  QCOMPARE(start.exitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(readAll(program() + "/started.out"), QByteArray("started\n"), 30000);
  for (int i = 0; i < files.size(); ++i) QCOMPARE(readAll(destination(i)), files[i].bytes);
  QCOMPARE(installRecord::pending(program()), QString());
  QCOMPARE(filesUnder(stageDir()), QStringList());
  QCOMPARE(modeOf(program() + "/started.sh"), 0755);
  QCOMPARE(modeOf(program() + "/Quorvel"), 0755);
  // The client ended before its welcome window made its working folders.
  QVERIFY(!QFileInfo::exists(program() + "/MyDesign"));
}

// Anything that would keep one file from its place stops the whole release before the first
// move: nothing is moved, no record is written, and nothing outside the program folder is
// touched, whatever link leads there.
void tst_Installer::refusedBeforeAnyMove_data() {
  QTest::addColumn<QString>("obstacle");
  QTest::addColumn<QString>("problemPath");
  QTest::addColumn<Installer::Trouble>("trouble");
  QTest::newRow("destination folder missing") << "no img" << "res/img" << Installer::Trouble::FolderMissing;
  QTest::newRow("a file where a folder belongs") << "res is a file" << "res" << Installer::Trouble::NotAFolder;
  QTest::newRow("destination folder is a link out") << "res links out" << "res" << Installer::Trouble::Link;
  QTest::newRow("destination file is a link out") << "readme links out" << "readme.txt" << Installer::Trouble::Link;
  QTest::newRow("a folder where the file goes") << "readme is a folder" << "readme.txt"
                                                << Installer::Trouble::NotAFile;
  QTest::newRow("a folder the user may not change") << "img is root's" << "res/img" << Installer::Trouble::ReadOnly;
}

void tst_Installer::refusedBeforeAnyMove() {
  QFETCH(QString, obstacle);
  QFETCH(QString, problemPath);
  QFETCH(Installer::Trouble, trouble);
  const QList<ReleaseFile> files{{"app", "", "new app"}, {"logo.png", "res\\img", "new logo"}, {"readme.txt", "", "new"}};
  writeFile(program() + "/app", "old app");
  writeFile(program() + "/res/img/logo.png", "old logo");
  writeFile(program() + "/readme.txt", "old readme");
  writeFile(outside() + "/img/logo.png", "outside logo");
  writeFile(outside() + "/target", "outside");
  const VersionFile::Release release = stage(files, {"app"});
  if (obstacle == "no img") {
    QVERIFY(QDir(program() + "/res/img").removeRecursively());
  } else if (obstacle == "res is a file") {
    QVERIFY(QDir(program() + "/res").removeRecursively());
    writeFile(program() + "/res", "not a folder");
  } else if (obstacle == "res links out") {
    QVERIFY(QDir(program() + "/res").removeRecursively());
    QVERIFY(QFile::link(outside(), program() + "/res"));
  } else if (obstacle == "readme links out") {
    QVERIFY(QFile::remove(program() + "/readme.txt"));
    QVERIFY(QFile::link(outside() + "/target", program() + "/readme.txt"));
  } else if (obstacle == "readme is a folder") {
    QVERIFY(QFile::remove(program() + "/readme.txt"));
    QVERIFY(QDir().mkdir(program() + "/readme.txt"));
  }
  const QStringList outsideBefore = filesUnder(outside());
  const bool otherUser = obstacle == "img is root's";
  if (otherUser) {
    QVERIFY(giveToOtherUser(program()));
    QCOMPARE(::chown(QFile::encodeName(program() + "/res/img").constData(), 0, 0), 0);
  }

  Installer installer;
  Installer::Outcome outcome;
  {
    std::optional<AsOtherUser> user;
    if (otherUser) QVERIFY(user.emplace().ok());
    outcome = installer.install(release, stageDir());
  }
  QCOMPARE(outcome, Installer::Outcome::Refused);
  QCOMPARE(installer.problems().size(), 1);
  QCOMPARE(installer.problems()[0].path, program() + "/" + problemPath);
  QCOMPARE(installer.problems()[0].trouble, trouble);
  QCOMPARE(filesUnder(stageDir()), QStringList({"app", "logo.png", "readme.txt"}));
  QCOMPARE(readAll(program() + "/app"), QByteArray("old app"));
  QCOMPARE(installRecord::pending(program()), QString());
  QCOMPARE(filesUnder(outside()), outsideBefore);
  QCOMPARE(readAll(outside() + "/img/logo.png"), QByteArray("outside logo"));
  QCOMPARE(readAll(outside() + "/target"), QByteArray("outside"));
}

// A move that fails once the checks are passed (something took the file's place meanwhile)
// leaves the others done and the record there; the next start moves the rest.
void tst_Installer::failedMoveIsTriedAgain() {
  const QList<ReleaseFile> files{{"one", "", "new one"}, {"two", "", "new two"}, {"three", "", "new three"}};
  const VersionFile::Release release = stage(files, {});
  Installer first;
  first.afterMove = [&](int move) {
    if (move == 0) QDir().mkdir(program() + "/two");
    return true;
  };
  QCOMPARE(first.install(release, stageDir()), Installer::Outcome::Incomplete);
  QCOMPARE(first.problems().size(), 1);
  QCOMPARE(first.problems()[0].path, program() + "/two");
  QCOMPARE(readAll(program() + "/one"), QByteArray("new one"));
  QCOMPARE(readAll(program() + "/three"), QByteArray("new three"));
  QCOMPARE(filesUnder(stageDir()), QStringList({"install list", "two"}));
  QCOMPARE(installRecord::pending(program()), stageDir());

  QVERIFY(QDir().rmdir(program() + "/two"));
  Installer next;
  QCOMPARE(next.finishPending(), std::optional(Installer::Outcome::Installed));
  QCOMPARE(next.version(), QString(kVersion));
  for (const ReleaseFile& f : files) QCOMPARE(readAll(program() + "/" + f.name), f.bytes);
  QCOMPARE(filesUnder(stageDir()), QStringList());
  QCOMPARE(next.finishPending(), std::nullopt);
}

// A record that this program did not write is not followed: it is removed, and nothing is moved.
void tst_Installer::recordNotOursIsDropped_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::newRow("destination leading out") << QByteArray("Novrel install list 1\nrelease\t2.0.0\nmove\tx\t../../outside/x\n");
  QTest::newRow("absolute destination") << QByteArray("Novrel install list 1\nrelease\t2.0.0\nmove\tx\t/tmp/x\n");
  QTest::newRow("staged name with a folder") << QByteArray("Novrel install list 1\nrelease\t2.0.0\nmove\t../x\tx\n");
  QTest::newRow("another program's") << QByteArray("release\t2.0.0\nmove\tx\tx\n");
  QTest::newRow("cut off") << QByteArray("Novrel install list 1\nrelease\t2.0.0\nmove\tx\tx");
}

void tst_Installer::recordNotOursIsDropped() {
  QFETCH(QByteArray, record);
  writeFile(stageDir() + "/x", "staged");
  writeFile(stageDir() + "/install list", record);
  QCOMPARE(installRecord::pending(program()), stageDir());
  Installer installer;
  QCOMPARE(installer.finishPending(), std::nullopt);
  QCOMPARE(installRecord::pending(program()), QString());
  QCOMPARE(filesUnder(stageDir()), QStringList{"x"});
  QCOMPARE(filesUnder(outside()), QStringList());
  QVERIFY(!QFileInfo::exists(program() + "/x"));
}

QTEST_MAIN(tst_Installer)
#include "tst_Installer.moc"
