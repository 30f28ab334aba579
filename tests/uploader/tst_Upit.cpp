// The task row: its progress, speed and remaining-time arithmetic, the progress drawn at most
// once a frame, the pause and resume click, removal with and without its question, re-upload and
// the repeated completion order, the order repeated by itself until the shop confirms it, a server
// lost after the last byte left, and the program's end from the row.
#include "HttpRecorder.h"
#include "PictureBox.h"
#include "ScriptedFtpServer.h"
#include "Upit.h"
#include "UploadFixture.h"
#include "Waits.h"
#include "Winsock.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

class TestUpit : public QObject {
  Q_OBJECT
  std::unique_ptr<UploaderRun> run;
  FakePlatform* fake = nullptr;

  // A window with one restored task in the given state; its row.
  Upit& restored(const char* uped, const char* real) {
    upload& u = run->start(list({element("Summer", "A123", uped, real)}));
    return *u.Upit1(1);
  }

private Q_SLOTS:
  void initTestCase() { run = std::make_unique<UploaderRun>(); }
  void init() { fake = &run->platform(); }
  void cleanup() { run->finish(); }

  void progress_data();
  void progress();
  void progressDisplay_data();
  void progressDisplay();
  void progressDrawnOnceAFrame();
  void floodOfReportsDrawsOnceAFrame();
  void pauseClickWhileConnectingDoesNothing();
  void remove_data();
  void remove();
  void repeatedCompletionOrder_data();
  void repeatedCompletionOrder();
  void removedWhileTheOrderWaits();
  void unconfirmedOrderRepeatsItselfUntilConfirmed_data();
  void unconfirmedOrderRepeatsItselfUntilConfirmed();
  void ordersOfManyRowsTakeTurns();
  void serverLostBeforeItsCompletionReply();
  void endsTheProgramAfterAsking();
};

void TestUpit::progress_data() {
  QTest::addColumn<qint64>("totalKB");
  QTest::addColumn<qint64>("bytesRemaining");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("fillTwips");  // of 4200
  QTest::newRow("45.6 % widens to 46 %") << qint64(1000) << qint64(544 * 1024) << "(456KB/1000KB)" << 1932;
  QTest::newRow("12.5 % goes to the even 12 %") << qint64(1000) << qint64(875 * 1024) << "(125KB/1000KB)" << 504;
  QTest::newRow("13.5 % goes to the even 14 %") << qint64(1000) << qint64(865 * 1024) << "(135KB/1000KB)" << 588;
  QTest::newRow("partial KB left counts as sent") << qint64(10) << qint64(1023) << "(10KB/10KB)" << 4200;
  QTest::newRow("resumed: what the server held counts") << qint64(100) << qint64(60 * 1024 + 5) << "(40KB/100KB)"
                                                       << 1680;
  // A package whose length is a whole number of KB has one KB more left than its total at first.
  QTest::newRow("length a whole KB, at the start") << qint64(1) << qint64(2048) << "(0KB/1KB)" << 0;
  QTest::newRow("1 KB or less, under way") << qint64(0) << qint64(1024) << "(0KB/0KB)" << 0;
  QTest::newRow("1 KB or less, all sent") << qint64(0) << qint64(0) << "(0KB/0KB)" << 4200;
}

void TestUpit::progress() {
  QFETCH(qint64, totalKB);
  QFETCH(qint64, bytesRemaining);
  QFETCH(QString, shown);
  QFETCH(int, fillTwips);
  Upit& r = restored("False", "False");
  r.progressReport(totalKB, bytesRemaining);
  QCOMPARE(r.Label14->text(), shown);
  QCOMPARE(r.fillWidthTwips(), fillTwips);
}

void TestUpit::progressDisplay_data() {
  QTest::addColumn<qint64>("sentKB");
  QTest::addColumn<qint64>("startKB");  // what the server held when the append began
  QTest::addColumn<qint64>("totalKB");
  QTest::addColumn<int>("elapsedBefore");
  QTest::addColumn<QString>("speed");
  QTest::addColumn<QString>("elapsed");
  QTest::addColumn<QString>("remaining");
  QTest::newRow("59.5 s rounds to 1分0秒") << qint64(1) << qint64(0) << qint64(120) << 0 << "1KB/秒" << "0分1秒"
                                          << "1分0秒";
  QTest::newRow("125 s") << qint64(0) << qint64(0) << qint64(125) << 0 << "0KB/秒" << "0分1秒" << "2分5秒";
  QTest::newRow("2.5 s goes to the even 2") << qint64(9) << qint64(0) << qint64(34) << 0 << "9KB/秒" << "0分1秒"
                                           << "0分2秒";
  QTest::newRow("resumed: only this attempt's KB count") << qint64(140) << qint64(100) << qint64(1000) << 3
                                                         << "10KB/秒" << "0分4秒" << "1分18秒";
  QTest::newRow("a minute on") << qint64(610) << qint64(0) << qint64(610) << 60 << "10KB/秒" << "1分1秒" << "0分0秒";
  // Before an attempt's first report nothing of it counts as sent, while what the server held does.
  QTest::newRow("logging on, speed -1") << qint64(0) << qint64(1) << qint64(500) << 0 << "0KB/秒" << "0分1秒"
                                        << "0分0秒";
  QTest::newRow("logging on, held bytes") << qint64(0) << qint64(5000000 / 1024) << qint64(9000) << 7 << "0KB/秒"
                                          << "0分8秒" << "0分0秒";
}

void TestUpit::progressDisplay() {
  QFETCH(qint64, sentKB);
  QFETCH(qint64, startKB);
  QFETCH(qint64, totalKB);
  QFETCH(int, elapsedBefore);
  QFETCH(QString, speed);
  QFETCH(QString, elapsed);
  QFETCH(QString, remaining);
  Upit& r = restored("False", "False");
  r.progressReport(totalKB, (totalKB - sentKB) * 1024);
  QCOMPARE(r.progress().sentKB(), sentKB);
  for (int second = 0; second < elapsedBefore; ++second) r.progressSecond(startKB);
  r.progressSecond(startKB);
  QCOMPARE(r.Label9->text(), speed);
  QCOMPARE(r.Label10->text(), elapsed);
  QCOMPARE(r.Label12->text(), remaining);
  QCOMPARE(r.upsta(), remaining);
}

// The figures follow every report; what is shown follows them once a frame, with the latest.
void TestUpit::progressDrawnOnceAFrame() {
  Upit& r = restored("False", "False");
  r.progressReport(1000, 900 * 1024);  // the first report of a frame is drawn at once
  QCOMPARE(r.Label14->text(), QString("(100KB/1000KB)"));
  QCOMPARE(r.fillWidthTwips(), 420);
  for (int left = 899; left >= 500; --left) r.progressReport(1000, left * 1024);
  QCOMPARE(r.progress().sentKB(), 500);
  QCOMPARE(r.progress().remainingKB(), 500);
  QCOMPARE(r.Label14->text(), QString("(100KB/1000KB)"));
  QTRY_COMPARE(r.Label14->text(), QString("(500KB/1000KB)"));
  QCOMPARE(r.fillWidthTwips(), 2100);
  // A report still owed when a new attempt empties the bar is not drawn over it.
  r.progressReport(1000, 100 * 1024);
  r.ftp.up();
  QCOMPARE(r.fillWidthTwips(), 1);
  QTest::qWait(50);
  QCOMPARE(r.fillWidthTwips(), 1);
}

// Hundreds of reports a second, as a fast transfer brings them, draw the row no more than once
// a frame.
void TestUpit::floodOfReportsDrawsOnceAFrame() {
  Upit& r = restored("False", "False");
  run->window->showForm();
  QVERIFY(QTest::qWaitForWindowExposed(run->window.get()));
  QTest::qWait(50);
  int paints = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  r.installEventFilter(&counter);
  qint64 left = qint64(1) << 30;
  int reports = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) {
    left -= 4096;
    r.progressReport(1 << 20, left);
    ++reports;
    QCoreApplication::processEvents();
  }
  const qint64 elapsed = clock.elapsed();
  QTest::qWait(50);
  r.removeEventFilter(&counter);
  QVERIFY2(reports > 100, qPrintable(QString::number(reports)));
  QVERIFY2(paints > 0 && paints <= elapsed / 16 + 2, qPrintable(QString("%1 paints in %2 ms").arg(paints).arg(elapsed)));
  QCOMPARE(r.Label14->text(), "(" + QString::number(r.progress().sentKB()) + "KB/1048576KB)");
}

void TestUpit::pauseClickWhileConnectingDoesNothing() {
  Upit& r = restored("False", "False");
  QVERIFY(!r.Image3->isHidden());
  r.Image3_Click();  // both connections closed: resume
  QCOMPARE(r.upsta(), QStringLiteral("链接服务器..."));
  QVERIFY(r.Image3->isHidden());
  QVERIFY(r.Timer1.isActive());
  QCOMPARE(r.ftp.state(), FtpEngine::State::Connecting);
  // The control connection is being made and no data connection is up.
  r.Image2_Click();
  QCOMPARE(r.upsta(), QStringLiteral("链接服务器..."));
  QCOMPARE(r.ftp.state(), FtpEngine::State::Connecting);
  QVERIFY(r.Timer1.isActive());
}

void TestUpit::remove_data() {
  QTest::addColumn<QByteArray>("state");  // uped, real
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("removed");
  QTest::newRow("confirmed: no question") << QByteArray("TrueTrue") << int(Msg::Cancel) << false << true;
  QTest::newRow("sent, not confirmed, OK") << QByteArray("TrueFalse") << int(Msg::OK) << true << true;
  QTest::newRow("unsent, Cancel") << QByteArray("FalseFalse") << int(Msg::Cancel) << true << false;
}

void TestUpit::remove() {
  QFETCH(QByteArray, state);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(bool, removed);
  const bool uped = state.startsWith("True");
  Upit& r = restored(uped ? "True" : "False", state.endsWith("TrueTrue") ? "True" : "False");
  upload& u = *run->window;
  fake->msgBox.answers = {answer};
  r.Image4_Click();
  QCOMPARE(fake->msgBox.shown.size(), asked ? 1 : 0);
  if (asked) {
    QCOMPARE(fake->msgBox.shown[0].text, QStringLiteral("该作品还没有上传成功，您确定要删除该作品吗？"));
    QCOMPARE(fake->msgBox.shown[0].title, QStringLiteral("工程1"));
    QCOMPARE(fake->msgBox.shown[0].style, int(Msg::OKCancel));
  }
  QCOMPARE(u.Upit1(1) == nullptr, removed);
  QCOMPARE(ids(run->listFile()), removed ? QStringList() : QStringList{"A123"});
  QCOMPARE(u.presentRows(), removed ? 0 : 1);
}

void TestUpit::repeatedCompletionOrder_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("serverUp");
  QTest::addColumn<bool>("confirmed");
  QTest::newRow("ok") << QByteArray("<reply flag=\"ok\"/>") << true << true;
  QTest::newRow("refused") << QByteArray("<reply flag=\"no\"/>") << true << false;
  QTest::newRow("not XML") << QByteArray("Server Error") << true << false;
  QTest::newRow("server down") << QByteArray() << false << false;
}

void TestUpit::repeatedCompletionOrder() {
  QFETCH(QByteArray, reply);
  QFETCH(bool, serverUp);
  QFETCH(bool, confirmed);
  HttpRecorder server;
  server.replyBody = reply;
  Upit& r = restored("True", "False");
  r.setTask(r.selfid(), r.dname(),
            serverUp ? server.url() : QString("http://127.0.0.1:%1/Client/Server.aspx").arg(unusedPort()));
  QCOMPARE(r.upsta(), QStringLiteral("文件解析失败!"));
  r.Image5_Click();
  QCOMPARE(r.upsta(), QStringLiteral("即将完成,请稍候..."));
  QVERIFY(r.Timer5.isActive());
  QCOMPARE(r.Timer5.interval(), 4000);
  r.Timer5.stop();
  r.Timer5_Timer();
  QVERIFY(!r.Timer5.isActive());
  if (serverUp) {
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].body, QByteArray("Order=Uploaded&dNO=A123"));
    QCOMPARE(server.requests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
  }
  QCOMPARE(r.upsta(), confirmed ? QStringLiteral("上传成功!") : QStringLiteral("即将完成,请稍候..."));
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "True", confirmed ? "True" : "False")}));
  QCOMPARE(r.order.retry.isActive(), !confirmed);
  if (confirmed) return;
  // The same image now sends the whole package again.
  r.Image5_Click();
  QCOMPARE(r.upsta(), QStringLiteral("链接服务器..."));
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "False", "False")}));
  QVERIFY(r.Image5->isHidden());
  QCOMPARE(r.ftp.state(), FtpEngine::State::Connecting);
  QVERIFY(!r.order.retry.isActive());  // the order waits for the end of this send
}

void TestUpit::removedWhileTheOrderWaits() {
  HttpRecorder server;
  server.mode = HttpRecorder::Hold;
  Upit& r = restored("True", "False");
  QPointer<Upit> row(&r);
  r.setTask(r.selfid(), r.dname(), server.url());
  fake->msgBox.answers = {Msg::OK};
  // The user removes the task while its order is under way.
  connect(&server, &HttpRecorder::requestReceived, this, [&] { row->Image4_Click(); });
  row->Timer5_Timer();
  QCOMPARE(server.requests.size(), 1);
  QTRY_VERIFY(row.isNull());
  QCOMPARE(ids(run->listFile()), QStringList());
}

void TestUpit::unconfirmedOrderRepeatsItselfUntilConfirmed_data() {
  QTest::addColumn<bool>("sentBeforeStart");  // else sent in this run
  QTest::addColumn<int>("failure");           // how the shop fails: refuses, or drops the request
  QTest::newRow("sent before the start, refused") << true << int(HttpRecorder::Answer);
  QTest::newRow("sent before the start, shop down") << true << int(HttpRecorder::Drop);
  QTest::newRow("sent in this run, refused") << false << int(HttpRecorder::Answer);
  QTest::newRow("sent in this run, shop down") << false << int(HttpRecorder::Drop);
}

void TestUpit::unconfirmedOrderRepeatsItselfUntilConfirmed() {
  QFETCH(bool, sentBeforeStart);
  QFETCH(int, failure);
  HttpRecorder shop;
  shop.mode = HttpRecorder::Mode(failure);
  shop.replyBody = "<reply flag=\"no\"/>";
  run->shopHost = QString("127.0.0.1:%1").arg(shop.port());
  ScriptedFtpServer server;
  Upit& r = restored("True", sentBeforeStart ? "False" : "True");
  const QString waiting = sentBeforeStart ? QStringLiteral("文件解析失败!") : QStringLiteral("即将完成,请稍候...");
  if (sentBeforeStart) {
    QVERIFY(r.Timer5.isActive());  // the order goes again at the start
  } else {
    // Sent again in this run, to a server that takes it whole.
    writePackage(randomBytes(5000, 12));
    aimEngine(r.ftp, server.port(), r.ftp.target().wDNO, r.ftp.target().User, r.ftp.target().Pwd);
    r.Image5_Click();
    QTRY_COMPARE(r.ftp.state(), FtpEngine::State::Finished);
  }
  r.Timer5.setInterval(50);  // the notice's 4 s are not waited out here
  QVERIFY(shop.waitForRequests(1));
  QTRY_VERIFY(r.order.retry.isActive());
  QCOMPARE(r.order.retry.interval(), 60000);
  QCOMPARE(r.upsta(), waiting);
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "True", "False")}));

  // A minute later the shop still fails; the minute after, it confirms.
  r.order.retry.setInterval(50);
  QVERIFY(shop.waitForRequests(2));
  QTRY_VERIFY(r.order.retry.isActive());
  QCOMPARE(r.upsta(), waiting);
  shop.mode = HttpRecorder::Answer;
  shop.replyBody = "<reply flag=\"ok\"/>";
  QTRY_COMPARE(r.upsta(), QStringLiteral("上传成功!"));
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "True", "True")}));
  QCOMPARE(shop.requests.size(), 3);
  for (const RecordedRequest& q : shop.requests) QCOMPARE(q.body, QByteArray("Order=Uploaded&dNO=A123"));
  waitPastInterval(r.order.retry.interval());  // confirmed: no order goes again
  QCOMPARE(shop.requests.size(), 3);
  QVERIFY(!r.order.retry.isActive());
}

// Rows whose orders fall due together post them one after another: an order waits for its turn
// instead of starting its own wait inside the wait of another (thousands of those, one for
// every task of a long list, would use up the stack).
void TestUpit::ordersOfManyRowsTakeTurns() {
  HttpRecorder shop;
  shop.replyBody = "<reply flag=\"ok\"/>";
  shop.delayMs = 1500;
  run->shopHost = QString("127.0.0.1:%1").arg(shop.port());
  upload& u = run->start(list({element("A", "A1", "True", "False"), element("B", "B1", "True", "False"),
                               element("C", "C1", "True", "False")}));
  QList<Upit*> rows{u.Upit1(1), u.Upit1(2), u.Upit1(3)};
  for (Upit* r : rows) r->Timer5.setInterval(50);  // the notice's 4 s are not waited out here
  QVERIFY(shop.waitForRequests(1));
  // Every row's notice has come while the first order waits for its answer: none of the others
  // has been sent.
  QTRY_VERIFY(std::none_of(rows.begin(), rows.end(), [](Upit* r) { return r->Timer5.isActive(); }));
  QCOMPARE(shop.requests.size(), 1);
  for (Upit* r : rows) QTRY_COMPARE_WITH_TIMEOUT(r->upsta(), QStringLiteral("上传成功!"), 10000);
  QStringList bodies;
  for (const RecordedRequest& q : shop.requests) bodies << QString::fromUtf8(q.body);
  QCOMPARE(bodies, QStringList({"Order=Uploaded&dNO=A1", "Order=Uploaded&dNO=B1", "Order=Uploaded&dNO=C1"}));
}

void TestUpit::serverLostBeforeItsCompletionReply() {
  const QByteArray package = randomBytes(300 * 1024 + 5, 11);
  writePackage(package);
  ScriptedFtpServer server;
  server.hangUpKeeping = 100 * 1024;
  Upit& r = restored("False", "False");
  aimEngine(r.ftp, server.port(), r.ftp.target().wDNO, r.ftp.target().User, r.ftp.target().Pwd);  // the window's account
  r.ftp.setTickInterval(3600 * 1000);  // ticked by hand
  r.up();
  // Every byte left and the task was recorded as sent; then the server went away unanswered.
  QTRY_COMPARE(r.ftp.state(), FtpEngine::State::Sent);
  QCOMPARE(r.upsta(), QStringLiteral("即将完成,请稍候..."));
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "True", "False")}));
  QTRY_VERIFY(r.ftp.wsCommand().State() != Winsock::sckConnected);
  QVERIFY(r.ftp.Timer3.isActive());

  r.ftp.Timer3_Timer();
  QCOMPARE(r.upsta(), QStringLiteral("上传失败(5秒后第1次自动开始)"));
  QCOMPARE(r.ftp.state(), FtpEngine::State::RetryPending);
  // A restart now resumes the task instead of reporting it uploaded.
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "False", "False")}));
  QVERIFY(r.Image5->isHidden());
  QVERIFY(!r.Image3->isHidden());

  r.ftp.Timer4_Timer();
  QTRY_COMPARE(r.ftp.state(), FtpEngine::State::Finished);
  QVERIFY(server.file == package);
  QCOMPARE(server.dataConnections().last().received.size(), package.size() - 100 * 1024);
  QCOMPARE(readAll(run->listFile()), list({element("Summer", "A123", "True", "False")}));
}

void TestUpit::endsTheProgramAfterAsking() {
  Upit& r = restored("False", "False");
  fake->msgBox.answers = {Msg::Cancel, Msg::OK};
  r.Command2_Click();
  QVERIFY(fake->process.exits.isEmpty());
  r.Command2_Click();
  QCOMPARE(fake->process.exits, QList<int>{0});
  QCOMPARE(fake->msgBox.shown[1].text, QStringLiteral("作品还没有上传完成，您确定要中止上传吗？"));
  QCOMPARE(fake->msgBox.shown[1].title, QStringLiteral("上传订单"));
}

QTEST_MAIN(TestUpit)
#include "tst_Upit.moc"
