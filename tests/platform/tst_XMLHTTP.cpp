// The HTTP request component against a server that answers with exactly the bytes of each case.
#include "RawServer.h"
#include "XMLHTTP.h"

#include <QtTest>

class tst_XMLHTTP : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void requestAsWritten();
  void readingTheAnswer_data();
  void readingTheAnswer();
  void addressesNotServed_data();
  void addressesNotServed();
};

namespace {
// Sends body to the server's page and waits (bounded) until the request completes.
void post(XMLHTTP& request, const RawServer& server, const QString& body, qint64 limit = 0) {
  request.setResponseLimit(limit);
  // The method is lower case here, yet the expected request line starts with "POST".
  request.open("post", QString("http://%1/Client/Server.aspx?a=1").arg(server.hostPort()));
  request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  // The name carries a trailing space and the value counts UTF-16 units; the expected bytes show
  // the name trimmed and the length recounted in UTF-8 bytes.
  request.setRequestHeader("Content-Length ", QString::number(body.size()));
  request.send(body);
  // Polls readyState with the event loop running, for at most 10 s, so a request that never
  // completes fails the test instead of hanging it.
  QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), int(XMLHTTP::Complete), 10000);
}
}  // namespace

void tst_XMLHTTP::requestAsWritten() {
  RawServer server;
  server.replies << httpReply("<r/>");
  XMLHTTP request;
  // The body is 18 UTF-16 units but 22 UTF-8 bytes: 16 ASCII characters plus 3 bytes for each of
  // the two others.
  const QString body = QString::fromUtf8("Order=Login&usr=张三");
  post(request, server, body);
  // The length counts bytes, under its proper name, in the place the caller set it.
  QCOMPARE(server.received(), "POST /Client/Server.aspx?a=1 HTTP/1.1\r\nHost: " + server.hostPort().toLatin1() +
                                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  QByteArray::number(body.toUtf8().size()) + "\r\n\r\n" + body.toUtf8());
  QCOMPARE(request.responseText(), QString("<r/>"));
}

void tst_XMLHTTP::readingTheAnswer_data() {
  QTest::addColumn<QByteArrayList>("pieces");  // sent one after the other, then the connection closes
  QTest::addColumn<qint64>("limit");
  QTest::addColumn<int>("status");  // 0: the transfer fails
  QTest::addColumn<QString>("text");
  // Every row with this limit expects its full body, so a limit of 0 caps nothing.
  const qint64 none = 0;
  QTest::newRow("length") << QByteArrayList{httpReply("<a/>")} << none << 200 << "<a/>";
  // The declared 3 bytes end the body: "abc" is kept and "def" never reaches the text.
  QTest::newRow("length, bytes after the answer ignored")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"} << none << 200 << "abc";
  QTest::newRow("header in pieces, LF line ends")
      << QByteArrayList{"HTTP/1.0 200 OK\nContent-", "Length: 2\n", "\nok"} << none << 200 << "ok";
  QTest::newRow("error status keeps its text") << QByteArrayList{httpReply("<e/>", "500 Oops")} << none << 500 << "<e/>";
  // The 100 answer has no body; only the answer after it gives the status and the text.
  QTest::newRow("interim answer ahead")
      << QByteArrayList{"HTTP/1.1 100 Continue\r\n\r\n", httpReply("<a/>")} << none << 200 << "<a/>";
  // The ";x=y" extension and the X-T trailer after the zero chunk are skipped, which leaves the 2
  // + 2 bytes of data.
  QTest::newRow("chunked, extension and trailer")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\n<a\r\n",
                        "2\r\n/>\r\n0\r\nX-T: 1\r\n\r\n"}
      << none << 200 << "<a/>";
  // Every byte of the chunk framing comes in its own piece, so decoding must resume partway
  // through a size line or its CRLF.
  QTest::newRow("chunked in single bytes") << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                                             "1", "\r", "\n", "o", "\r", "\n", "0\r\n", "\r\n"}
                                           << none << 200 << "o";
  QTest::newRow("until the close") << QByteArrayList{"HTTP/1.1 200 OK\r\n\r\n<a", "/>"} << none << 200 << "<a/>";
  // Byte E9 becomes é under the quoted ISO-8859-1 charset.
  QTest::newRow("charset of the content type")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"ISO-8859-1\"\r\nContent-Length: 1\r\n\r\n\xE9"}
      << none << 200 << QString::fromUtf8("é");
  QTest::newRow("no answer") << QByteArrayList{} << none << 0 << "";
  QTest::newRow("not HTTP") << QByteArrayList{"<a flag=\"ok\"/>"} << none << 0 << "";
  // Ten bytes are declared and four arrive before the close, so status is 0 and no partial text is
  // kept.
  QTest::newRow("cut short of its length")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n<a/>"} << none << 0 << "";
  QTest::newRow("chunked, cut short") << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n<a/>"}
                                      << none << 0 << "";
  QTest::newRow("chunked, bad size")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<a/>\r\n0\r\n\r\n"} << none << 0
      << "";
  QTest::newRow("lengths that disagree")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n<a/>"} << none << 0 << "";
  QTest::newRow("header without end") << QByteArrayList{"HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'x')} << none << 0
                                      << "";
  QTest::newRow("length at the limit") << QByteArrayList{httpReply("12345")} << qint64(5) << 200 << "12345";
  QTest::newRow("length past the limit") << QByteArrayList{httpReply("123456")} << qint64(5) << 0 << "";
  // Each chunk is under the limit, but together the 3 + 3 = 6 bytes exceed 5.
  QTest::newRow("chunked past the limit")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n123\r\n3\r\n456\r\n0\r\n\r\n"}
      << qint64(5) << 0 << "";
  // The limit holds without a length too: the 6 bytes read before the close exceed 5.
  QTest::newRow("until the close, past the limit") << QByteArrayList{"HTTP/1.1 200 OK\r\n\r\n123", "456"} << qint64(5)
                                                   << 0 << "";
}

void tst_XMLHTTP::readingTheAnswer() {
  QFETCH(QByteArrayList, pieces);
  QFETCH(qint64, limit);
  QFETCH(int, status);
  QFETCH(QString, text);
  RawServer server;
  XMLHTTP request;
  request.setResponseLimit(limit);
  request.open("POST", QString("http://%1/").arg(server.hostPort()));
  request.send("x");
  // Waits until the server has the request, so the pieces go out as the answer to it.
  QVERIFY(server.waitForRequests(1));
  for (const QByteArray& piece : pieces) {
    server.send(piece);
    // Each piece arrives on its own.
    QTest::qWait(20);
  }
  // The close ends the body in the "until the close" row and leaves the cut-short rows incomplete.
  server.closeConnection();
  QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), int(XMLHTTP::Complete), 10000);
  QCOMPARE(request.status(), status);
  QCOMPARE(request.responseText(), text);
}

void tst_XMLHTTP::addressesNotServed_data() {
  QTest::addColumn<QString>("address");
  QTest::newRow("https") << "https://127.0.0.1:1/";
  QTest::newRow("no host") << "http:///Client/Server.aspx";
  QTest::newRow("nothing listens") << QString("http://127.0.0.1:%1/").arg(unusedPort());
}

void tst_XMLHTTP::addressesNotServed() {
  QFETCH(QString, address);
  XMLHTTP request;
  request.open("post", address);
  request.send("x");
  // Each address must still reach Complete, with status 0 and no text, instead of staying pending.
  QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), int(XMLHTTP::Complete), 10000);
  QCOMPARE(request.status(), 0);
  QVERIFY(request.responseText().isEmpty());
}

QTEST_MAIN(tst_XMLHTTP)
#include "tst_XMLHTTP.moc"
