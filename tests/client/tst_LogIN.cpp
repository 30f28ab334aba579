/*
 * Drives the login dialog with Qt Test against a recording HTTP server and a fake platform that
 * records message boxes and opened URLs. Each test gets a new fake and server from init, which
 * also resets the shared globals g and points g.serverURL at the recorder. cleanup unloads and
 * resets the dialog and icon slots before deleting them, so the next test builds a new dialog. The
 * tests check the layout in twips, the form-encoded POST body, how an accepted reply fills
 * g.userID and g.userName, and that each refusal or transport failure shows one message and leaves
 * the user logged out. They also cover Enter, a second click, closing while a request is out, and
 * unloading.
 */
#include "FakePlatform.h"
#include "Forms.h"
#include "FtpPeers.h"
#include "HttpRecorder.h"
#include "ICO.h"
#include "LogIN.h"
#include "Twips.h"
#include "mainModule.h"
#include "orderRequest.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Text that each failed login in these tests must show, whatever the cause: a refused flag, an
// unreadable reply, an HTTP error, a dropped connection or no listener.
const QString refusal = QString::fromUtf8("用户名或密码错误！请重新登录。");
const QString title = QString::fromUtf8("登录");
// Reply whose ok flag, ID and Name the dialog accepts, turned into UTF-8 bytes so the recorder
// serves it as the server would.
const QByteArray accepted = QString::fromUtf8("<reply flag=\"ok\"><ID>1001</ID><Name>演示用户</Name></reply>").toUtf8();
}  // namespace

// QTest runs the slots in declaration order, and each *_data slot supplies the rows for the slot
// of the same name without the suffix.
class tst_LogIN : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void layout_data();
  void layout();
  void windowAndPassword();
  void sentBody_data();
  void sentBody();
  void acceptedLogin_data();
  void acceptedLogin();
  void refusals_data();
  void refusals();
  void cancelAfterFailureLeavesLoggedOut();
  void enterInPasswordBoxLogsIn();
  void secondEnterWhileWaiting();
  void closeWhileWaiting();
  void registrationLink();
  void closedWithTheOtherWindows();
  void standInShop_data();
  void standInShop();

private:
  // Waits, with events running, until the dialog no longer waits for an answer, then delivers
  // what its end queued (a login that a second Enter would start among it).
  static bool settle(LogIN* d, int timeoutMs = 10000);
  // Owned by the test, rebuilt in init and deleted in cleanup; the dialog reaches the recorder
  // only through g.serverURL.
  FakePlatform* fake = nullptr;
  HttpRecorder* server = nullptr;
};

// Keeps the application running when the dialog, often the only loaded form, is unloaded between
// tests.
void tst_LogIN::initTestCase() { Form::setQuitWhenLastUnloaded(false); }

void tst_LogIN::init() {
  fake = new FakePlatform;
  server = new HttpRecorder;
  // Resets every global, including isLogin, userID and userName, so one test's login cannot carry
  // into the next.
  g = Globals();
  g.serverURL = server->url();
  g.registerURL = "http://shop.test/main/Register.aspx";
}

void tst_LogIN::cleanup() {
  // Unload closes the dialog and reset drops the slot's instance, so the next test's
  // Forms::logIN() starts from a new dialog.
  Forms::logINSlot().unload();
  Forms::logINSlot().reset();
  Forms::icoSlot().unload();
  Forms::icoSlot().reset();
  delete server;
  delete fake;
}

bool tst_LogIN::settle(LogIN* d, int timeoutMs) {
  // Guarded pointer, because the dialog may delete itself after an accepted login or a close, and
  // the predicate must not touch it then.
  QPointer<LogIN> p(d);
  const bool idle = QTest::qWaitFor([&] { return !p || !p->isWaiting(); }, timeoutMs);
  // Delivers events queued as the wait ended, such as a login started by a second Enter, before
  // the final check.
  QCoreApplication::sendPostedEvents();
  // True only if the wait ended in time and no new wait began while those posted events ran.
  return idle && (!p || !p->isWaiting());
}

void tst_LogIN::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("twips");
  // Rectangles are x, y, width and height in twips, and Twips::toPixels turns them into pixels for
  // the comparison.
  QTest::newRow("Label1") << "Label1" << QString::fromUtf8("用户名：") << QRect(330, 450, 735, 255);
  QTest::newRow("Label2") << "Label2" << QString::fromUtf8("密  码：") << QRect(360, 990, 735, 255);
  QTest::newRow("Text1") << "Text1" << "" << QRect(1170, 390, 2085, 345);
  QTest::newRow("Text2") << "Text2" << "" << QRect(1170, 930, 2085, 345);
  QTest::newRow("Command1") << "Command1" << QString::fromUtf8("登录") << QRect(1170, 1440, 885, 435);
  QTest::newRow("Command2") << "Command2" << QString::fromUtf8("取消") << QRect(2370, 1440, 885, 435);
  QTest::newRow("Label3") << "Label3" << QString::fromUtf8("没有账号，点此注册") << QRect(1170, 2010, 2175, 255);
}

void tst_LogIN::layout() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QRect, twips);
  LogIN& d = Forms::logIN();
  // Widgets are found by object name, so each row's name must match the name the dialog gives its
  // control.
  auto* w = d.findChild<QWidget*>(name);
  QVERIFY(w);
  QString shown;
  if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
  else if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
  QCOMPARE(shown, text);
  QCOMPARE(w->geometry(), Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height()));
  // With either flag set, Qt's default-button handling could click a button on Enter, but
  // enterInPasswordBoxLogsIn expects Enter in the user name box to do nothing.
  if (auto* b = qobject_cast<QPushButton*>(w)) QVERIFY(!b->autoDefault() && !b->isDefault());
}

void tst_LogIN::windowAndPassword() {
  LogIN& d = Forms::logIN();
  d.showForm();
  QCOMPARE(d.windowTitle(), title);
  // The client area is 3810 by 2325 twips, and equal minimum and maximum sizes make it fixed.
  QCOMPARE(d.size(), QSize(Twips::toPixelsX(3810), Twips::toPixelsY(2325)));
  QCOMPARE(d.minimumSize(), d.maximumSize());
  QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(!d.windowIcon().isNull());
  // Tab order among the controls that take the focus.
  QList<QWidget*> order{d.Text1};
  // Follows the focus chain from Text1 until it returns, keeping only widgets that accept Tab
  // focus; the cap of 10 ends a chain that never returns to Text1.
  for (QWidget* w = d.Text1->nextInFocusChain(); w != d.Text1 && order.size() < 10; w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) order << w;
  QCOMPARE(order, (QList<QWidget*>{d.Text1, d.Text2, d.Command1, d.Command2}));
  d.Text2->setText("abc12");
  // Five asterisks for five characters: the box masks what it shows while text() keeps what was
  // typed.
  QCOMPARE(d.Text2->displayText(), QString("*****"));
  QCOMPARE(d.Text2->text(), QString("abc12"));
}

void tst_LogIN::sentBody_data() {
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QByteArray>("body");
  QTest::newRow("plain") << "demo" << "demo123" << QByteArray("Order=Login&usr=demo&pwd=demo123");
  // Only plain spaces at the ends are trimmed, and the inner space is form-encoded as '+'.
  QTest::newRow("blanks at the ends go, inside stay")
      << "  de mo  " << " pw " << QByteArray("Order=Login&usr=de+mo&pwd=pw");
  QTest::newRow("separators, plus, percent and chinese")
      << QString::fromUtf8(" 张三&x=1+2% ") << "a+b" << QByteArray("Order=Login&usr=%E5%BC%A0%E4%B8%89%26x%3D1%2B2%25&pwd=a%2Bb");
  QTest::newRow("tab and full-width space kept")
      << QString::fromUtf8("\tu\u3000") << "p" << QByteArray("Order=Login&usr=%09u%E3%80%80&pwd=p");
  // A password of only blanks trims to empty, yet both keys are still sent.
  QTest::newRow("both empty") << "" << "   " << QByteArray("Order=Login&usr=&pwd=");
}

void tst_LogIN::sentBody() {
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(QByteArray, body);
  // A refusal reply, so the click ends without a login and the test looks only at the request.
  server->replyBody = "<reply flag=\"no\"/>";
  LogIN& d = Forms::logIN();
  d.showForm();
  d.Text1->setText(user);
  d.Text2->setText(password);
  // Here click() returns after the whole login, so the request is already recorded when the next
  // line checks it.
  d.Command1->click();
  QCOMPARE(server->requests.size(), 1);
  const RecordedRequest& r = server->requests.first();
  QCOMPARE(r.method, QByteArray("POST"));
  QCOMPARE(r.path, QByteArray("/Client/Server.aspx"));
  QCOMPARE(r.body, body);
  QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
  // The length must count the encoded bytes, for example 32 for the plain row.
  QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
  // Catches a header name sent with a trailing space, which a lookup by exact name would miss.
  QVERIFY(!r.headerNames().contains("Content-Length "));
  // What a form decoder reads is what was typed, less the blanks at its ends.
  QUrlQuery q(QString::fromLatin1(QByteArray(r.body).replace('+', "%20")));
  // Only runs of U+0020 at the ends are removed, the same trimming the body rows show.
  QCOMPARE(q.queryItemValue("usr", QUrl::FullyDecoded), QString(user).remove(QRegularExpression("^ +| +$")));
  // Exactly Order, usr and pwd: an '&' or '=' typed into a field must not add a key.
  QCOMPARE(q.queryItems().size(), 3);
  QVERIFY(!g.isLogin);
}

void tst_LogIN::acceptedLogin_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("name");
  QTest::newRow("ID and Name") << accepted << "1001" << QString::fromUtf8("演示用户");
  // The CR LF inside the ID is dropped, so "10\r\n01" reads as 1001.
  QTest::newRow("lines ended by CR LF")
      << QByteArray("<reply flag=\"ok\">\r\n  <ID>10\r\n01</ID>\r\n  <Name>Ann</Name>\r\n</reply>\r\n") << "1001" << "Ann";
  // A missing field leaves g's earlier value, which the test seeds as "old id" and "old name".
  QTest::newRow("no Name: the old one stays") << QByteArray("<reply flag=\"ok\"><ID>7</ID></reply>") << "7" << "old name";
  QTest::newRow("neither: the login still counts") << QByteArray("<reply flag=\"ok\"/>") << "old id" << "old name";
}

void tst_LogIN::acceptedLogin() {
  QFETCH(QByteArray, reply);
  QFETCH(QString, id);
  QFETCH(QString, name);
  g.userID = "old id";
  g.userName = "old name";
  server->replyBody = reply;
  LogIN& d = Forms::logIN();
  QPointer<LogIN> p(&d);
  // Queued so it runs inside the modal loop of showForm(true), which blocks until the dialog
  // closes.
  QTimer::singleShot(0, &d, [&d] {
    d.Text1->setText("demo");
    d.Text2->setText("demo123");
    QTest::mouseClick(d.Command1, Qt::LeftButton);
  });
  d.showForm(true);  // returns once the dialog has closed
  QVERIFY(!p || !p->isLoaded());
  QVERIFY(g.isLogin);
  QCOMPARE(g.userID, id);
  QCOMPARE(g.userName, name);
  QVERIFY(fake->msgBox.shown.isEmpty());
  // QTRY polls while events run, which lets a deferred delete remove the dialog.
  QTRY_VERIFY(!p);  // destroyed after closing, so the next showing starts empty
}

void tst_LogIN::refusals_data() {
  QTest::addColumn<int>("mode");  // -1: nothing listens
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("refused") << int(HttpRecorder::Answer) << 200 << QByteArray("<reply flag=\"no\"/>");
  // The flag must be exactly lower-case ok, and any other spelling counts as a refusal.
  QTest::newRow("ok in capitals") << int(HttpRecorder::Answer) << 200 << QByteArray("<reply flag=\"OK\"><ID>1</ID></reply>");
  // The reply must begin with its reply element, so a leading XML declaration makes it a refusal.
  QTest::newRow("behind an xml declaration")
      << int(HttpRecorder::Answer) << 200 << QByteArray("<?xml version=\"1.0\"?><reply flag=\"ok\"><ID>1</ID></reply>");
  QTest::newRow("empty answer") << int(HttpRecorder::Answer) << 200 << QByteArray();
  QTest::newRow("error page") << int(HttpRecorder::Answer) << 404 << QByteArray("not found\n");
  QTest::newRow("closed without answer") << int(HttpRecorder::Drop) << 200 << QByteArray();
  QTest::newRow("no server listening") << -1 << 200 << QByteArray();
}

void tst_LogIN::refusals() {
  QFETCH(int, mode);
  QFETCH(int, status);
  QFETCH(QByteArray, reply);
  // unusedPort() gives a port with nothing listening, so the connection itself fails.
  if (mode < 0) g.serverURL = QString("http://127.0.0.1:%1/Client/Server.aspx").arg(unusedPort());
  else server->mode = HttpRecorder::Mode(mode);
  server->status = status;
  server->replyBody = reply;
  g.userID = "before";
  LogIN& d = Forms::logIN();
  d.showForm();
  d.Text1->setText("demo");
  d.Text2->setText("wrong");
  bool disabledWhileShown = false;
  // Fires while the message is up and records whether both buttons were disabled at that moment.
  fake->msgBox.onShow = [&](const MessageRecord&) {
    disabledWhileShown = !d.Command1->isEnabled() && !d.Command2->isEnabled();
  };
  // Called directly and returns after the message, so the checks below see the end state.
  d.Command1_Click();
  QCOMPARE(fake->msgBox.shown.size(), 1);
  QCOMPARE(fake->msgBox.shown[0].text, refusal);
  QCOMPARE(fake->msgBox.shown[0].title, title);
  QCOMPARE(fake->msgBox.shown[0].style, int(Msg::OKOnly));
  QVERIFY(disabledWhileShown);
  QVERIFY(d.Command1->isEnabled());
  QVERIFY(d.Command2->isEnabled());
  // The dialog stays open with both texts kept for another try, and g.userID keeps its earlier
  // value.
  QVERIFY(d.isLoaded());
  QCOMPARE(d.Text1->text(), QString("demo"));
  QCOMPARE(d.Text2->text(), QString("wrong"));
  QVERIFY(!g.isLogin);
  QCOMPARE(g.userID, QString("before"));
}

void tst_LogIN::cancelAfterFailureLeavesLoggedOut() {
  server->replyBody = "<reply flag=\"no\"/>";
  LogIN& d = Forms::logIN();
  // Both steps run inside the modal loop: the fake records the refusal message, then Cancel closes
  // the dialog and showForm(true) returns.
  QTimer::singleShot(0, &d, [&d] {
    d.Command1->click();  // refused: the message, then idle again
    QTest::mouseClick(d.Command2, Qt::LeftButton);
  });
  d.showForm(true);
  QCOMPARE(fake->msgBox.shown.size(), 1);
  QCOMPARE(server->requests.size(), 1);
  QVERIFY(!g.isLogin);
  QVERIFY(!Forms::logINSlot().isLoaded());
}

void tst_LogIN::enterInPasswordBoxLogsIn() {
  server->replyBody = accepted;
  LogIN& d = Forms::logIN();
  QPointer<LogIN> p(&d);
  d.showForm();
  d.Text1->setText("demo");
  QTest::keyClick(d.Text1, Qt::Key_Return);
  // A login runs from a queued call, and its request has reached the shop when it returns.
  QCoreApplication::sendPostedEvents();
  QCOMPARE(server->requests.size(), 0);  // Enter in the user name box does nothing
  QTest::keyClicks(d.Text2, "demo123");
  // Key_Enter from the keypad in the password box starts the login, as Key_Return does in the
  // other tests.
  QTest::keyClick(d.Text2, Qt::Key_Enter);
  // Waits for the request, then for the wait to end; the accepted reply sets isLogin and closes
  // the dialog.
  QVERIFY(server->waitForRequests(1));
  QVERIFY(settle(p));
  QCOMPARE(server->requests[0].body, QByteArray("Order=Login&usr=demo&pwd=demo123"));
  QVERIFY(g.isLogin);
  QVERIFY(!p || !p->isLoaded());
}

void tst_LogIN::secondEnterWhileWaiting() {
  // Delays the reply so that the queued handler below runs while the dialog is still waiting.
  server->delayMs = 400;
  server->replyBody = "<reply flag=\"no\"/>";
  LogIN& d = Forms::logIN();
  QPointer<LogIN> p(&d);
  d.showForm();
  d.Text2->setText("x");
  bool waiting = false, disabled = false;
  // Runs inside the login's wait, once the shop has the request.
  connect(server, &HttpRecorder::requestReceived, &d, [&] {
    waiting = d.isWaiting();
    disabled = !d.Command1->isEnabled() && !d.Command2->isEnabled();
    // A second Enter and a click on the disabled login button must both be ignored, so exactly one
    // request goes out.
    QTest::keyClick(d.Text2, Qt::Key_Return);
    QTest::mouseClick(d.Command1, Qt::LeftButton);
  }, Qt::QueuedConnection);
  QTest::keyClick(d.Text2, Qt::Key_Return);
  QVERIFY(server->waitForRequests(1));
  // settle also delivers whatever these inputs queued, so a second login would show up in the
  // counts.
  QVERIFY(settle(p));
  QVERIFY(waiting);
  QVERIFY(disabled);
  QCOMPARE(server->requests.size(), 1);
  QCOMPARE(fake->msgBox.shown.size(), 1);
  // Re-enabled once the refusal message is done.
  QVERIFY(d.Command1->isEnabled());
}

void tst_LogIN::closeWhileWaiting() {
  server->mode = HttpRecorder::Hold;  // the answer never comes
  LogIN& d = Forms::logIN();
  QPointer<LogIN> p(&d);
  // Queued so the close comes from the event loop that the login runs while it waits.
  connect(server, &HttpRecorder::requestReceived, &d, [&d] { d.close(); }, Qt::QueuedConnection);
  QTimer::singleShot(0, &d, [&d] {
    d.Text1->setText("demo");
    QTest::mouseClick(d.Command1, Qt::LeftButton);
  });
  QElapsedTimer t;
  t.start();
  d.showForm(true);
  // The modal showing ends with the close, not after the order's full wait.
  QVERIFY(t.elapsed() < orderTimeoutMs);
  QCOMPARE(server->requests.size(), 1);
  QVERIFY(!p || !p->isLoaded());
  QVERIFY(fake->msgBox.shown.isEmpty());
  QVERIFY(!g.isLogin);
  QTRY_VERIFY(!p);

  // A dialog closed while an accepted answer is on its way: the answer is dropped.
  server->mode = HttpRecorder::Answer;
  // 300 ms lets the close land before the accepted reply does.
  server->delayMs = 300;
  server->replyBody = accepted;
  LogIN& e = Forms::logIN();
  QPointer<LogIN> q(&e);
  e.showForm();
  connect(server, &HttpRecorder::requestReceived, &e, [&e] { e.close(); }, Qt::QueuedConnection);
  QTest::keyClick(e.Text2, Qt::Key_Return);
  QVERIFY(server->waitForRequests(2));
  // The dialog goes once its login has ended: whatever the answer could do is done by then.
  QTRY_VERIFY(!q);
  QVERIFY(!q || !q->isLoaded());
  QVERIFY(!g.isLogin);
  // init reset g, so an empty userID shows that the accepted reply was never applied.
  QVERIFY(g.userID.isEmpty());
  QVERIFY(fake->msgBox.shown.isEmpty());
}

void tst_LogIN::registrationLink() {
  LogIN& d = Forms::logIN();
  d.showForm();
  QTest::mouseClick(d.Label3, Qt::LeftButton);
  // The link opens g.registerURL through the platform and sends nothing to the server.
  QCOMPARE(fake->process.urls, QStringList{g.registerURL});
  QVERIFY(d.isLoaded());
  QVERIFY(server->requests.isEmpty());
}

void tst_LogIN::closedWithTheOtherWindows() {
  Forms::logIN().showForm();
  // Unloading the other forms unloads the dialog too, and no login results.
  Forms::unloadOthers();
  QVERIFY(!Forms::logINSlot().isLoaded());
  QVERIFY(!g.isLogin);
}

void tst_LogIN::standInShop_data() {
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("loggedIn");
  QTest::newRow("demo account") << "demo123" << true;
  QTest::newRow("wrong password") << "demo12" << false;
}

void tst_LogIN::standInShop() {
  QFETCH(QString, password);
  QFETCH(bool, loggedIn);
  // A script in the source tree, and the test is skipped where it is absent.
  const QString script = QUORVEL_SOURCE_DIR "/tools/shop/shop.py";
  if (!QFile::exists(script)) QSKIP("the stand-in shop is not in this tree");
  QTemporaryDir data;
  // Starts the shop script with its data in a temporary folder, and error() gives the reason if it
  // is not ready.
  const StandInShop shop(data.path());
  QVERIFY2(shop.ready(), qPrintable(shop.error()));
  g.serverURL = QString("http://127.0.0.1:%1/Client/Server.aspx").arg(shop.httpPort());

  LogIN& d = Forms::logIN();
  d.showForm();
  // The spaces around the user name are trimmed before sending, so the shop receives "demo".
  d.Text1->setText(" demo ");
  d.Text2->setText(password);
  d.Command1_Click();
  QCOMPARE(g.isLogin, loggedIn);
  QCOMPARE(fake->msgBox.shown.size(), loggedIn ? 0 : 1);
  if (loggedIn) {
    // The shop's demo account answers with ID 1001 and the same Name as the accepted constant.
    QCOMPARE(g.userID, QString("1001"));
    QCOMPARE(g.userName, QString::fromUtf8("演示用户"));
  }
}

QTEST_MAIN(tst_LogIN)
#include "tst_LogIN.moc"
