/*
 * Tests the order helpers: form-encoding of values and order bodies, the exact POST that postOrder
 * sends, the size bound on answers, empty text for failed, timed-out or cancelled orders, event
 * handling during the wait, and how readOrderReply reads the answer's first node and its flag.
 * Each network test starts a fresh HttpRecorder, sets its fields (replyBody, status, mode,
 * delayMs, stream settings) before posting, then checks the answer text and the requests the
 * recorder kept. Data-driven slots pair a _data function that fills rows with a body that reads
 * them through QFETCH.
 */
#include "HttpRecorder.h"
#include "XMLHTTP.h"
#include "XmlDom.h"
#include "orderRequest.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

// QTest runs these slots in the order declared, and each name_data slot supplies the rows for the
// slot of the same name.
class tst_orderRequest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void formEncoding_data();
  void formEncoding();
  void bodyKeepsFieldOrder();
  void postSendsExactRequest();
  void answerTextWhateverTheStatus();
  void answerPastTheBoundIsNotRead_data();
  void answerPastTheBoundIsNotRead();
  void failedTransfersGiveNoText_data();
  void failedTransfersGiveNoText();
  void cancelEndsTheWait();
  void eventsRunWhileWaiting();
  void readingTheReply_data();
  void readingTheReply();
};

// Each row pairs a typed value with its expected form encoding: unreserved characters stay as they
// are, other characters become percent escapes of their UTF-8 bytes, and the ASCII blank becomes
// '+'.
void tst_orderRequest::formEncoding_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("encoded");
  QTest::newRow("plain") << "demo123" << "demo123";
  QTest::newRow("unreserved") << "a-b_c.d*e" << "a-b_c.d*e";
  QTest::newRow("separators") << "a&b=c" << "a%26b%3Dc";
  // '+' and '%' must be escaped themselves, as %2B and %25, or a decoder would read them back as a
  // blank or as the start of an escape.
  QTest::newRow("plus and percent") << "1+1=2%" << "1%2B1%3D2%25";
  // Only the ASCII blank turns into '+', so " a b " gives "+a+b+". The next row shows that a
  // full-width space and a tab are escaped like any other character.
  QTest::newRow("blanks") << " a b " << "+a+b+";
  QTest::newRow("chinese") << QString::fromUtf8("张三") << "%E5%BC%A0%E4%B8%89";
  QTest::newRow("full-width space and tab") << QString::fromUtf8("\u3000\t") << "%E3%80%80%09";
  QTest::newRow("empty") << "" << "";
}

void tst_orderRequest::formEncoding() {
  QFETCH(QString, value);
  QFETCH(QString, encoded);
  // The decoding check below replaces '+' with a blank before it percent-decodes, which is the
  // order a form decoder uses.
  QCOMPARE(formEncode(value), encoded);
  // What a standard form decoder makes of it is the value as typed.
  QCOMPARE(QUrl::fromPercentEncoding(QString(encoded).replace('+', ' ').toLatin1()), value);
}

// orderBody puts Order=<name> first and then the fields in the order given. An empty value keeps
// its '=' (usr=&pwd=), and a value holding & or = is escaped, so it cannot start a field of its
// own.
void tst_orderRequest::bodyKeepsFieldOrder() {
  QCOMPARE(orderBody("Login", {{"usr", ""}, {"pwd", ""}}), QString("Order=Login&usr=&pwd="));
  QCOMPARE(orderBody("SaveDesign", {{"TemplateNO", "0A1B"}, {"pCount", QString::number(12)}}),
           QString("Order=SaveDesign&TemplateNO=0A1B&pCount=12"));
  QCOMPARE(orderBody("Uploaded", {{"dNO", "D17&x=1"}}), QString("Order=Uploaded&dNO=D17%26x%3D1"));
}

// The recorder answers with replyBody and keeps each request it receives, so one test can check
// both the answer text and the bytes on the wire.
void tst_orderRequest::postSendsExactRequest() {
  HttpRecorder server;
  server.replyBody = "<reply flag=\"ok\"/>";
  // Built by hand: a body with non-ASCII text, so characters and bytes differ.
  const QString body = QString::fromUtf8("Order=Login&usr=张三");
  // postOrder returns the reply body as text, here exactly the recorder's replyBody.
  const QString answer = postOrder(server.url(), body);
  QCOMPARE(answer, QString("<reply flag=\"ok\"/>"));
  QCOMPARE(server.requests.size(), 1);
  const RecordedRequest& r = server.requests.first();
  QCOMPARE(r.method, QByteArray("POST"));
  QCOMPARE(r.path, QByteArray("/Client/Server.aspx"));
  QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
  // Content-Length counts UTF-8 bytes, not QString characters. The two non-ASCII characters take
  // three bytes each, so the header is four more than body.size().
  QCOMPARE(r.header("Content-Length"), QByteArray::number(body.toUtf8().size()));
  QCOMPARE(r.body, body.toUtf8());
  // Nothing but the two headers of an order and what HTTP itself needs.
  QCOMPARE(r.headerNames(), QList<QByteArray>({"Host", "Content-Type", "Content-Length"}));
  // Host carries the loopback address and the recorder's actual port, so it changes from run to
  // run.
  QCOMPARE(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
}

// A 500 status does not throw the answer away: the text still comes back, and readOrderReply
// accepts it on its flag alone.
void tst_orderRequest::answerTextWhateverTheStatus() {
  HttpRecorder server;
  server.status = 500;
  server.replyBody = QString::fromUtf8("<r flag=\"ok\"><Name>演示</Name></r>").toUtf8();
  const OrderReply reply = readOrderReply(postOrder(server.url(), "Order=Uploaded&dNO=1"));
  QVERIFY(reply.accepted());
  QCOMPARE(XmlDom::text(XmlDom::selectSingleNode(reply.node, "Name")), QString::fromUtf8("演示"));
}

void tst_orderRequest::answerPastTheBoundIsNotRead_data() {
  QTest::addColumn<bool>("chunked");
  QTest::newRow("Content-Length") << false;
  QTest::newRow("chunked") << true;
}

// Each row streams far past the bound with one HTTP framing. postOrder must give up with empty
// text rather than read the whole stream.
void tst_orderRequest::answerPastTheBoundIsNotRead() {
  QFETCH(bool, chunked);
  // Far more than the connection's buffers on both sides can hold.
  constexpr qint64 huge = qint64(256) << 20;
  HttpRecorder server;
  server.streamBytes = huge;
  server.streamChunked = chunked;
  QVERIFY(postOrder(server.url(), "Order=Uploaded&dNO=1").isEmpty());
  QCOMPARE(server.requests.size(), 1);
  // Fewer than huge/8 (32 MiB) sent shows that the client stopped reading and closed, instead of
  // draining the stream to its end.
  QVERIFY2(server.streamSent < huge / 8, qPrintable(QString("%1 bytes were sent").arg(server.streamSent)));

  // What the request component took from the connection stays near the bound.
  XMLHTTP request;
  request.setResponseLimit(orderReplyMaxBytes);
  request.open("post", server.url());
  request.send("Order=Uploaded&dNO=1");
  // Allows up to 20 seconds for the request to reach the Complete state after the limit cuts it
  // off.
  QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), int(XMLHTTP::Complete), 20000);
  QVERIFY(request.responseText().isEmpty());
  QVERIFY2(request.bytesReceived() <= orderReplyMaxBytes + 128 * 1024,
           qPrintable(QString("%1 bytes were read").arg(request.bytesReceived())));

  // Up to the bound, either framing is read whole.
  server.streamBytes = orderReplyMaxBytes;
  // A stream of exactly orderReplyMaxBytes comes back whole, so the bound is inclusive for both
  // framings.
  QCOMPARE(postOrder(server.url(), "Order=Uploaded&dNO=1").size(), orderReplyMaxBytes);
}

// Mode -1 stands for a port with no listener. Any other value is cast to HttpRecorder::Mode.
void tst_orderRequest::failedTransfersGiveNoText_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("no server listening") << -1;
  QTest::newRow("closed without answer") << int(HttpRecorder::Drop);
  QTest::newRow("never answers") << int(HttpRecorder::Hold);
}

void tst_orderRequest::failedTransfersGiveNoText() {
  QFETCH(int, mode);
  HttpRecorder server;
  server.replyBody = "<reply flag=\"ok\"/>";
  QString address = server.url();
  if (mode < 0) address = QString("http://127.0.0.1:%1/Client/Server.aspx").arg(unusedPort());
  else server.mode = HttpRecorder::Mode(mode);
  // The third argument is the wait limit, the same slot that takes orderTimeoutMs later. At 400
  // the Hold row ends quickly.
  const QString answer = postOrder(address, "Order=Login&usr=&pwd=", 400);
  QVERIFY(answer.isEmpty());
  // Empty text must read as not accepted, so callers can pass any failure straight to
  // readOrderReply.
  QVERIFY(!readOrderReply(answer).accepted());
  // Sent once: a connection closed before any answer is not tried again.
  if (mode >= 0) QCOMPARE(server.requests.size(), 1);
}

// The cancel has to end a wait that the Hold recorder would otherwise keep open until
// orderTimeoutMs.
void tst_orderRequest::cancelEndsTheWait() {
  HttpRecorder server;
  server.mode = HttpRecorder::Hold;
  OrderCancel cancel;
  // A queued connection makes the cancel run from the event loop that postOrder spins while it
  // waits, after the request has arrived.
  connect(&server, &HttpRecorder::requestReceived, &cancel, &OrderCancel::cancel, Qt::QueuedConnection);
  // Without the cancel this would wait the full minute.
  QElapsedTimer t;
  t.start();
  const QString answer = postOrder(server.url(), "Order=Login&usr=a&pwd=b", orderTimeoutMs, &cancel);
  QVERIFY(answer.isEmpty());
  QCOMPARE(server.requests.size(), 1);
  // Finishing under orderTimeoutMs shows that the cancel, not the limit, ended the wait.
  QVERIFY(t.elapsed() < orderTimeoutMs);

  // An order whose cancel was already given is not sent at all.
  QVERIFY(postOrder(server.url(), "Order=Login", orderTimeoutMs, &cancel).isEmpty());
  QCOMPARE(server.requests.size(), 1);
}

// Checks that postOrder processes events while it waits, including a nested postOrder started from
// one of those events.
void tst_orderRequest::eventsRunWhileWaiting() {
  HttpRecorder slow, quick;
  slow.delayMs = 600;
  slow.replyBody = "<a flag=\"ok\"/>";
  quick.replyBody = "<b flag=\"ok\"/>";
  int ticks = 0;
  QTimer timer;
  timer.setInterval(20);
  connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();

  // A second order started while the first waits finishes its own wait first.
  QStringList finished;
  // This queued handler fires inside the slow order's wait and posts to quick. The nested wait
  // must finish first, so "b" is added before "a".
  connect(&slow, &HttpRecorder::requestReceived, this, [&] {
    finished << readOrderReply(postOrder(quick.url(), "Order=Uploaded&dNO=2")).node.nodeName();
  }, Qt::QueuedConnection);
  // nodeName of the accepted reply's first node identifies which recorder answered.
  finished << readOrderReply(postOrder(slow.url(), "Order=Uploaded&dNO=1")).node.nodeName();
  QCOMPARE(finished, QStringList({"b", "a"}));
  // A 600 ms delay at a 20 ms interval leaves room for about 30 ticks. Requiring 3 only shows that
  // the timer ran during the wait.
  QVERIFY2(ticks >= 3, qPrintable(QString("the window's timer fired %1 times").arg(ticks)));
}

void tst_orderRequest::readingTheReply_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("flag");
  // Rows are text, whether it is accepted, the flag read, and the ID text expected.
  QTest::addColumn<QString>("id");  // text of the first node's child ID
  QTest::newRow("accepted") << "<reply flag=\"ok\"><ID>7</ID></reply>" << true << "ok" << "7";
  // Acceptance depends on the first node's flag attribute, whatever the node is called.
  // Single-quoted attributes are read too.
  QTest::newRow("name of the node not used") << "<x flag='ok'/>" << true << "ok" << "";
  // The flag is compared case-sensitively: "OK" is read but not accepted.
  QTest::newRow("capitals") << "<reply flag=\"OK\"><ID>7</ID></reply>" << false << "OK" << "7";
  QTest::newRow("refused") << "<reply flag=\"no\"/>" << false << "no" << "";
  // Only the very first node is read, so a declaration or comment ahead of the element leaves no
  // flag.
  QTest::newRow("xml declaration ahead")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><reply flag=\"ok\"/>" << false << "" << "";
  QTest::newRow("comment ahead") << "<!-- x --><reply flag=\"ok\"/>" << false << "" << "";
  // CR LF pairs are removed outright, both between markup and inside values: "o\r\nk" reads as
  // "ok" and "1\r\n2" as "12". A lone LF stays, and a lone CR inside an attribute becomes a blank.
  QTest::newRow("lines ended by CR LF") << "<reply\r\n flag=\"ok\">\r\n<ID>7</ID>\r\n</reply>\r\n" << true << "ok"
                                        << "7";
  QTest::newRow("CR LF inside values") << "<reply flag=\"o\r\nk\"><ID>1\r\n2</ID></reply>" << true << "ok" << "12";
  QTest::newRow("lone LF stays") << "<reply flag=\"ok\"><ID>1\n2</ID></reply>" << true << "ok" << "1\n2";
  QTest::newRow("lone CR stays in a value") << "<reply flag=\"o\rk\"/>" << false << "o k" << "";
  QTest::newRow("empty") << "" << false << "" << "";
  QTest::newRow("not xml") << "not found\n" << false << "" << "";
  QTest::newRow("not well-formed") << "<reply flag=\"ok\">" << false << "" << "";
  QTest::newRow("no flag") << "<reply><ID>7</ID></reply>" << false << "" << "7";
  QTest::newRow("flag on a child only") << "<reply><a flag=\"ok\"/></reply>" << false << "" << "";
  // nested(n) wraps n levels of <a>. With the reply element around nested(63) the depth is 64, the
  // deepest that is read; one level more yields no flag and no node.
  const auto nested = [](int n) { return QString("<a>").repeated(n) + QString("</a>").repeated(n); };
  QTest::newRow("nested 64 deep") << "<reply flag=\"ok\"><ID>7</ID>" + nested(63) + "</reply>" << true << "ok" << "7";
  QTest::newRow("nested 65 deep") << "<reply flag=\"ok\"><ID>7</ID>" + nested(64) + "</reply>" << false << "" << "";
  const QString answer = "<reply flag=\"ok\"><ID>7</ID></reply>";
  // orderReplyMaxChars is counted in characters. Text exactly that long is read, and one character
  // more is rejected as a whole.
  QTest::newRow("longest answer") << answer + QString(orderReplyMaxChars - answer.size(), ' ') << true << "ok" << "7";
  QTest::newRow("answer too long") << answer + QString(orderReplyMaxChars - answer.size() + 1, ' ') << false << ""
                                   << "";
}

void tst_orderRequest::readingTheReply() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(QString, flag);
  QFETCH(QString, id);
  const OrderReply r = readOrderReply(text);
  QCOMPARE(r.accepted(), accepted);
  QCOMPARE(r.flag, flag);
  // Where the text has no ID child, or no node was read, the comparison expects empty text.
  QCOMPARE(XmlDom::text(XmlDom::selectSingleNode(r.node, "ID")), id);
}

QTEST_MAIN(tst_orderRequest)
#include "tst_orderRequest.moc"
