/*
 * Tests the client's version check. Module1 sends a GET for /novrel/ver.xml to g.siteURL through a
 * Winsock, and each DataArrival goes to OnVersionData, which gathers the reply, reads the release
 * list and asks about an update when the served version's text differs from the local 3.5.15. A
 * RawServer plays the site, and a FakePlatform records message boxes, gives scripted answers and
 * records started processes. init points the program folder at a new temporary directory and
 * g.siteURL at the server, and the check keeps the served list there as ver.tmp. Further cases
 * cover the list's depth and size bounds, split replies, an unreachable site, the welcome window's
 * timer and finishing a cut-short install.
 */
#include "FakePlatform.h"
#include "Module1.h"
#include "Paths.h"
#include "RawServer.h"
#include "WelCome.h"
#include "installRecord.h"
#include "Winsock.h"
#include "mainModule.h"
#include "releaseList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The expected update question, where only the server version varies and the local 3.5.15 is fixed
// in the text.
QString question(const QString& server) {
  return QString::fromUtf8("您当前使用的版本:3.5.15较最新版本") + server + QString::fromUtf8("低，是否马上更新？");
}
// A minimal list: a ver root holding one release with the given ver attribute, one file and one
// run item.
QByteArray list(const QByteArray& version) {
  return "<ver><release ver=\"" + version + "\"><files><file size=\"10\" Lurl=\"\">Quorvel</file></files>"
         "<runs><runItem>Quorvel</runItem></runs></release></ver>";
}
}  // namespace

class tst_Module1 : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void init();
  void cleanup();
  void readingTheList_data();
  void readingTheList();
  void versionTest_data();
  void versionTest();
  void answers_data();
  void answers();
  void listInSeveralDataEventsAsksOnce();
  void unreachableServerLeavesNoList();
  void listSizeBound_data();
  void listSizeBound();
  void welcomeWindowStartsTheCheck();
  void installCutShortIsFinishedFirst_data();
  void installCutShortIsFinishedFirst();

private:
  // Runs the check against the test server until its reply is in: the data event that completes
  // or refuses it is the one that reads the list and asks.
  void check(Winsock& ws);
  // Each is created in init and deleted in cleanup, so each test has its own folder, server and
  // fake.
  QTemporaryDir* dir_ = nullptr;
  FakePlatform* fake_ = nullptr;
  RawServer* server_ = nullptr;
};

void tst_Module1::init() {
  dir_ = new QTemporaryDir;
  // verPath() and the updater's path both resolve inside this folder.
  Paths::setProgramFolder(dir_->path());
  fake_ = new FakePlatform;
  server_ = new RawServer;
  g.siteURL = "http://" + server_->hostPort();
  // Reset in each test because unreachableServerLeavesNoList sets it to 1.
  Module1::connectLimit = 5;
}

void tst_Module1::cleanup() {
  delete server_;
  delete fake_;
  delete dir_;
}

void tst_Module1::check(Winsock& ws) {
  // Hooked to the Winsock's own DataArrival, so each arriving chunk reaches OnVersionData with its
  // byte count.
  connect(&ws, &Winsock::DataArrival, &ws, [&ws](qint64 n) { Module1::OnVersionData(n, ws); });
  Module1::RequestVersion(ws);
  QVERIFY(server_->waitForRequests(1));
  // The request line must be exactly this path with HTTP/1.1.
  QVERIFY(server_->received().startsWith("GET /novrel/ver.xml HTTP/1.1\r\n"));
  // Polls the shared reply state until the reply is Complete or Failed, so refused replies also
  // end the wait.
  QTRY_VERIFY(Module1::replyState().status == socketGet::Status::Complete ||
              Module1::replyState().status == socketGet::Status::Failed);
}

void tst_Module1::readingTheList_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("version");  // null: not read
  // The root and the release are two levels; n more below them.
  const auto nested = [](int n) {
    return "<ver><release ver=\"3.6.0\">" + QByteArray("<a>").repeated(n) + QByteArray("</a>").repeated(n) +
           "</release></ver>";
  };
  QTest::newRow("list") << list("3.6.0") << "3.6.0";
  QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + list("3.6.0") << "3.6.0";
  // 62 + 2 = 64 levels is the deepest list that is read; one more level is refused and leaves read
  // null.
  QTest::newRow("nested 64 deep") << nested(62) << "3.6.0";
  QTest::newRow("nested 65 deep") << nested(63) << QString();
  const QByteArray shortList = "<ver><release ver=\"3.6.0\"/>";
  // Padding makes the text exactly releaseList::maxBytes long: shortList, the blanks and the six
  // bytes of "</ver>". The next row is one byte longer and is refused.
  QTest::newRow("1 MB") << shortList + QByteArray(releaseList::maxBytes - shortList.size() - 6, ' ') + "</ver>" << "3.6.0";
  QTest::newRow("over 1 MB") << shortList + QByteArray(releaseList::maxBytes - shortList.size() - 5, ' ') + "</ver>"
                             << QString();
}

void tst_Module1::readingTheList() {
  QFETCH(QByteArray, text);
  QFETCH(QString, version);
  QString read;
  // The return value says whether a version was read, and read must stay empty when none was.
  QCOMPARE(Module1::readReleaseList(text, read), !version.isNull());
  QCOMPARE(read, version.isNull() ? QString() : version);
}

void tst_Module1::versionTest_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("asked");  // the question's release version; null: no question

  QTest::newRow("same version") << httpReply(list("3.5.15")) << QString();
  // Versions are compared as text: 3.05.15 has the same numbers as 3.5.15 but still triggers the
  // question.
  QTest::newRow("same numbers, other text") << httpReply(list("3.05.15")) << "3.05.15";
  QTest::newRow("lower version") << httpReply(list("3.4.9")) << "3.4.9";
  QTest::newRow("higher version, indented list")
      << httpReply("<ver>\r\n  <release ver=\"3.6.0\">\r\n    <files/>\r\n    <runs/>\r\n  </release>\r\n</ver>\r\n")
      << "3.6.0";
  // The list must start with its ver root, so a declaration in front means it is not read and
  // nothing is asked.
  QTest::newRow("declaration before the root") << httpReply("<?xml version=\"1.0\"?>" + list("3.6.0")) << QString();
  QTest::newRow("root of another name") << httpReply("<list><release ver=\"3.6.0\"/></list>") << QString();
  QTest::newRow("error page") << httpReply("<html><body>Not Found</body></html>", "404 Not Found") << QString();
  QTest::newRow("release without a version") << httpReply("<ver><release><files/></release></ver>") << QString();
  // chopped(8) removes the closing tags and leaves a list that cannot be read.
  QTest::newRow("cut-off list") << httpReply(list("3.6.0").chopped(8)) << QString();
  QTest::newRow("nested 65 deep")
      << httpReply("<ver><release ver=\"3.6.0\">" + QByteArray("<a>").repeated(63) + QByteArray("</a>").repeated(63) +
                   "</release></ver>")
      << QString();
}

void tst_Module1::versionTest() {
  QFETCH(QByteArray, reply);
  QFETCH(QString, asked);
  server_->replies = {reply};
  // Answers No to any question, so no updater starts.
  fake_->msgBox.fallback = Msg::No;
  Winsock ws;
  check(ws);
  QCOMPARE(Module1::localVersion(), QString("3.5.15"));
  if (asked.isNull()) {
    QVERIFY(fake_->msgBox.shown.isEmpty());
  } else {
    QCOMPARE(fake_->msgBox.shown.size(), 1);
    QCOMPARE(fake_->msgBox.shown[0].text, question(asked));
    QCOMPARE(fake_->msgBox.shown[0].title, QString::fromUtf8("程序更新"));
    // Only the low four bits, which hold the button set, are compared.
    QCOMPARE(fake_->msgBox.shown[0].style & 0x0F, int(Msg::YesNo));
    QCOMPARE(Module1::serverVersion(), asked);
  }
  // The list stays for the updater, exactly as served.
  QCOMPARE(Module1::verPath(), Paths::join(dir_->path(), "ver.tmp"));
  QFile f(Module1::verPath());
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(reply.endsWith(f.readAll()));
  QVERIFY(fake_->process.started.isEmpty());
  QVERIFY(fake_->process.exits.isEmpty());
}

void tst_Module1::answers_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("updates");
  QTest::addColumn<bool>("updaterThere");
  QTest::newRow("yes") << int(Msg::Yes) << true << true;
  QTest::newRow("no") << int(Msg::No) << false << true;
  QTest::newRow("yes, no updater") << int(Msg::Yes) << false << false;
}

void tst_Module1::answers() {
  QFETCH(int, answer);
  QFETCH(bool, updates);
  QFETCH(bool, updaterThere);
  // The "no updater" row relies on a next pid of 0 making the fake fail to start the updater.
  if (!updaterThere) fake_->process.nextPid = 0;
  server_->replies = {httpReply(list("3.6.0"))};
  fake_->msgBox.answers = {answer};
  Winsock ws;
  check(ws);
  // The question can come from a later data event, so the test polls for it.
  QTRY_VERIFY(fake_->msgBox.shown.size() >= 1);
  if (updates) {
    // Yes starts Novrel from the program folder with no arguments, then the client exits with code
    // 0.
    QCOMPARE(fake_->process.started, QStringList{Paths::join(dir_->path(), "Novrel")});
    QCOMPARE(fake_->process.startedArgs, QList<QStringList>{QStringList()});
    QCOMPARE(fake_->process.exits, QList<int>{0});
  } else if (!updaterThere) {
    // The client says why nothing is updated, then ends all the same, as after a start.
    QTRY_COMPARE(fake_->msgBox.shown.size(), 2);
    QCOMPARE(fake_->msgBox.shown[1].text, QString::fromUtf8("无法启动更新程序，请重新安装客户端。"));
    QCOMPARE(fake_->process.exits, QList<int>{0});
  } else {
    QVERIFY(fake_->process.started.isEmpty());
    QVERIFY(fake_->process.exits.isEmpty());
  }
}

void tst_Module1::listInSeveralDataEventsAsksOnce() {
  const QByteArray body = list("3.6.0");
  const QByteArray whole = httpReply(body);
  // Offset just past the blank line that ends the headers.
  const qsizetype headEnd = whole.indexOf("\r\n\r\n") + 4;
  // Three pieces: the headers plus 10 body bytes, the next 40 bytes, then the rest, each sent as
  // its own data event.
  const QByteArrayList pieces{whole.left(headEnd + 10), whole.mid(headEnd + 10, 40), whole.mid(headEnd + 50)};
  fake_->msgBox.fallback = Msg::No;
  Winsock ws;
  int events = 0;
  connect(&ws, &Winsock::DataArrival, &ws, [&](qint64 n) {
    Module1::OnVersionData(n, ws);
    ++events;
  });
  Module1::RequestVersion(ws);
  QVERIFY(server_->waitForRequests(1));
  for (int i = 0; i < pieces.size(); ++i) {
    // No question is asked before the last piece, since until then the list is incomplete.
    QVERIFY(fake_->msgBox.shown.isEmpty());
    server_->send(pieces[i]);
    // Waits for each piece's event before sending the next, which keeps the pieces in separate
    // events.
    QTRY_COMPARE(events, i + 1);
  }
  QCOMPARE(fake_->msgBox.shown.size(), 1);
  QCOMPARE(fake_->msgBox.shown[0].text, question("3.6.0"));
  // Stray bytes on the connection afterwards ask nothing more.
  server_->send("\r\n");
  // A fourth data event arrives, but the check has already finished.
  QTRY_COMPARE(events, 4);
  QCOMPARE(fake_->msgBox.shown.size(), 1);
}

void tst_Module1::unreachableServerLeavesNoList() {
  // A list left by an earlier run must be removed when the site cannot be reached.
  const QString ver = Paths::join(dir_->path(), "ver.tmp");
  QFile old(ver);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write(list("3.6.0"));
  old.close();
  g.siteURL = QString("http://127.0.0.1:%1").arg(unusedPort());
  Module1::connectLimit = 1;
  Winsock ws;
  Module1::RequestVersion(ws);
  // RequestVersion returns after the failed connect with the old ver.tmp gone, the socket in state
  // 0 and nothing asked.
  QVERIFY(!QFile::exists(ver));
  QCOMPARE(ws.State(), 0);
  QVERIFY(fake_->msgBox.shown.isEmpty());
}

void tst_Module1::listSizeBound_data() {
  QTest::addColumn<int>("length");  // of the announced body: the list padded with blanks
  QTest::addColumn<bool>("asks");
  QTest::newRow("1 MB") << (1 << 20) << true;
  QTest::newRow("one byte more") << (1 << 20) + 1 << false;
}

// A reply that announces more than a release list can be is refused before "ver.tmp" is written.
void tst_Module1::listSizeBound() {
  QFETCH(int, length);
  QFETCH(bool, asks);
  // leftJustified pads the list with blanks up to the announced length, and 1 MB is the largest
  // length accepted.
  const QByteArray body = list("3.6.0").leftJustified(length, ' ');
  server_->replies = {httpReply(body)};
  fake_->msgBox.fallback = Msg::No;
  Winsock ws;
  check(ws);
  QCOMPARE(fake_->msgBox.shown.size(), asks ? 1 : 0);
  // A reply that is too large is refused before ver.tmp is written, and its socket ends in state
  // 0.
  QCOMPARE(QFile::exists(Module1::verPath()), asks);
  if (!asks) QCOMPARE(ws.State(), 0);
}

void tst_Module1::welcomeWindowStartsTheCheck() {
  Form::setQuitWhenLastUnloaded(false);
  server_->replies = {httpReply(list("3.05.15"))};
  fake_->msgBox.answers = {Msg::Yes};
  WelCome w;
  // load starts Timer1, whose tick runs the check; load also sets g.siteURL, so it is pointed back
  // at the test server.
  w.load();
  QVERIFY(w.Timer1->isActive());
  g.siteURL = "http://" + server_->hostPort();  // the load set the shop's own address
  QVERIFY(server_->waitForRequests(1));
  QTRY_COMPARE(fake_->msgBox.shown.size(), 1);
  QCOMPARE(fake_->msgBox.shown[0].text, question("3.05.15"));
  QCOMPARE(fake_->process.started, QStringList{Paths::join(dir_->path(), "Novrel")});
  QCOMPARE(fake_->process.exits, QList<int>{0});
  // The timer stops after its single check, and only one request reaches the server.
  QVERIFY(!w.Timer1->isActive());
  QCOMPARE(server_->requestCount(), 1);
}

// An installation that an updater left cut short is finished before the client shows anything:
// the client starts the updater and ends (the updater starts it again); when no updater can be
// started, it says so and goes on.
void tst_Module1::installCutShortIsFinishedFirst_data() {
  QTest::addColumn<bool>("record");
  QTest::addColumn<bool>("updaterStarts");
  QTest::addColumn<bool>("ends");
  QTest::newRow("no record") << false << true << false;
  QTest::newRow("a record") << true << true << true;
  QTest::newRow("a record, no updater to start") << true << false << false;
}

void tst_Module1::installCutShortIsFinishedFirst() {
  QFETCH(bool, record);
  QFETCH(bool, updaterStarts);
  QFETCH(bool, ends);
  if (record) {
    // A record in a staged version folder marks an install that was cut short.
    const QString stageDir = dir_->path() + "/" + installRecord::stagingFolder + "/2.0.0";
    QVERIFY(QDir().mkpath(stageDir));
    QVERIFY(installRecord::write(stageDir, {"2.0.0", {{"Quorvel", "Quorvel"}}, {"Quorvel"}}));
  }
  if (!updaterStarts) fake_->process.nextPid = 0;
  // FinishInstall returns true only when a record exists and the updater starts, and the client is
  // then expected to end.
  QCOMPARE(Module1::FinishInstall(), ends);
  QCOMPARE(fake_->process.started, record ? QStringList{Paths::join(dir_->path(), "Novrel")} : QStringList());
  // A message appears only when a record exists but the updater cannot start.
  QCOMPARE(fake_->msgBox.shown.size(), record && !updaterStarts ? 1 : 0);
  if (!fake_->msgBox.shown.isEmpty())
    QCOMPARE(fake_->msgBox.shown[0].text, QString::fromUtf8("无法启动更新程序，请重新安装客户端。"));
}

QTEST_MAIN(tst_Module1)
#include "tst_Module1.moc"
