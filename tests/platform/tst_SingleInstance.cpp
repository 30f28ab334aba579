#include "FileFixture.h"
#include "OtherUser.h"
#include "Paths.h"
#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

#include <memory>

namespace {

// A copy of a program: this test's own executable, run with "--copy <folder>", takes the
// previous-instance test there, prints "running" or "alone" and, alone, keeps its lock until
// its input closes.
int runCopy(const QString& folder) {
  Paths::setProgramFolder(folder);
  const bool running = SingleInstance::previousInstance("Novrel");
  std::printf("%s\n", running ? "running" : "alone");
  std::fflush(stdout);
  char c;
  while (!running && ::read(0, &c, 1) > 0) {
  }
  return 0;
}

}  // namespace

class tst_SingleInstance : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void onlyARunningCopyCounts_data();
  void onlyARunningCopyCounts();

private:
  // Starts a copy on folder as root or as the ordinary user, with the user's runtime folder
  // when there is one; returns it once it has said what it found.
  std::unique_ptr<QProcess> copy(const QString& folder, bool asUser, const QString& runtime, QString& said);
  QTemporaryDir base_;
  int rows_ = 0;
};

void tst_SingleInstance::initTestCase() {
  QVERIFY(QFile::setPermissions(base_.path(), QFile::permissions(base_.path()) | QFile::ExeOther | QFile::ReadOther));
}

std::unique_ptr<QProcess> tst_SingleInstance::copy(const QString& folder, bool asUser, const QString& runtime,
                                                   QString& said) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) env.insert("XDG_RUNTIME_DIR", runtime);
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (asUser)
    p->setChildProcessModifier([] {
      const gid_t group = AsOtherUser::gid();
      if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(AsOtherUser::uid()) != 0) ::_exit(99);
    });
  p->start(QCoreApplication::applicationFilePath(), {"--copy", folder});
  said = p->waitForReadyRead(10000) ? QString::fromLatin1(p->readLine()).trimmed() : "nothing: " + p->errorString();
  return p;
}

// Only a copy that runs keeps another from running: a lock file that the user cannot open to
// write (left by a run as root), a folder the user cannot write, or a link planted as the lock
// never end a copy that is alone. Copies of the same user, or of root and the user, still keep
// each other out.
void tst_SingleInstance::onlyARunningCopyCounts_data() {
  QTest::addColumn<QString>("folderOwner");  // "user" or "root" (then read-only to the user)
  QTest::addColumn<QString>("lockFile");     // "none", "root's" (rw-r--r--) or "link" (planted, leading out)
  QTest::addColumn<bool>("userRuntime");     // the user's session names a runtime folder
  QTest::addColumn<QString>("first");        // the copy that runs already: "none", "user" or "root"
  QTest::addColumn<QString>("expected");     // what a copy that the user starts then finds
  QTest::newRow("lock left by root") << "user" << "root's" << false << "none" << "alone";
  QTest::newRow("read-only folder") << "root" << "none" << false << "none" << "alone";
  QTest::newRow("read-only folder, with a runtime folder") << "root" << "none" << true << "none" << "alone";
  QTest::newRow("lock planted as a link") << "user" << "link" << false << "none" << "alone";
  QTest::newRow("the user's copy runs") << "user" << "none" << false << "user" << "running";
  QTest::newRow("the user's copy runs, lock left by root") << "user" << "root's" << false << "user" << "running";
  QTest::newRow("the user's copy runs, read-only folder") << "root" << "none" << true << "user" << "running";
  QTest::newRow("root's copy runs") << "user" << "root's" << false << "root" << "running";
  QTest::newRow("root's copy runs, read-only folder") << "root" << "root's" << false << "root" << "running";
}

void tst_SingleInstance::onlyARunningCopyCounts() {
  QFETCH(QString, folderOwner);
  QFETCH(QString, lockFile);
  QFETCH(bool, userRuntime);
  QFETCH(QString, first);
  QFETCH(QString, expected);
  const QString root = base_.path() + "/" + QString::number(++rows_);
  const QString folder = root + "/program";
  const QString outside = root + "/outside";
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(QDir().mkpath(outside));
  QString runtime;
  if (userRuntime) {
    runtime = root + "/runtime";
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(giveToOtherUser(runtime));
  }
  if (folderOwner == "user") QVERIFY(giveToOtherUser(folder));
  if (lockFile == "root's") writeFile(folder + "/.Novrel.lock", "");
  if (lockFile == "link") QVERIFY(QFile::link(outside + "/target", folder + "/.Novrel.lock"));

  QString said;
  std::unique_ptr<QProcess> running;
  if (first != "none") {
    running = copy(folder, first == "user", first == "user" ? runtime : QString(), said);
    QCOMPARE(said, QString("alone"));
  }
  const std::unique_ptr<QProcess> second = copy(folder, true, runtime, said);
  QCOMPARE(said, expected);
  for (QProcess* p : {running.get(), second.get()}) {
    if (!p) continue;
    p->closeWriteChannel();
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
  }
  QCOMPARE(filesUnder(outside), QStringList());
}

int main(int argc, char* argv[]) {
  if (argc == 3 && qstrcmp(argv[1], "--copy") == 0) return runCopy(QString::fromLocal8Bit(argv[2]));
  QCoreApplication app(argc, argv);
  tst_SingleInstance test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_SingleInstance.moc"
