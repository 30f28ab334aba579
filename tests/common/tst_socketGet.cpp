/*
 * Tests socketGet, which downloads a file over HTTP on a Winsock socket. parseAddress splits a
 * typed address, request connects or reuses a kept connection and writes a fixed GET, and reply,
 * called on each data event, reads the header, checks Content-Length against the caller's maximum
 * and writes the body into the target file. All progress lives in a socketGet::Reply that the
 * caller keeps across calls. When the connection closes, connectionEnded decides whether the
 * request was resent, lost, complete or failed. RawServer plays the server with scripted bytes,
 * Fetcher records the state after each event and checks the file on disk against it, and the later
 * tests cover wait limits, connection reuse, header bounds and a local nginx.
 */
#include "FileFixture.h"
#include "FtpPeers.h"
#include "RawServer.h"
#include "SilentListener.h"
#include "Winsock.h"
#include "socketGet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using socketGet::Result;
using socketGet::Status;

namespace {

// A maximum no reply of these tests reaches.
constexpr qint64 kAnyLength = qint64(1) << 40;

// One letter per status, used both in snapshot strings and in headerBound's expected column. '?'
// appears only for a value outside the four cases.
char statusLetter(Status s) {
  switch (s) {
    case Status::AwaitingHead: return 'A';
    case Status::Receiving: return 'R';
    case Status::Complete: return 'C';
    case Status::Failed: return 'F';
  }
  return '?';
}

// Gives each connectionEnded result a name, so a test can compare the sequence of ends as a string
// list.
QString endName(socketGet::Ended e) {
  switch (e) {
    case socketGet::Ended::Resent: return "resent";
    case socketGet::Ended::Complete: return "complete";
    case socketGet::Ended::Failed: return "failed";
    case socketGet::Ended::Lost: return "lost";
  }
  return "?";
}

// headLen/writePos/recvLen/status after a data event.
QString snapshot(const socketGet::Reply& r) {
  // For example, "220/80/80/R" means a 220-byte header, 80 body bytes written, 80 received, and
  // still Receiving.
  return QString("%1/%2/%3/%4").arg(r.headLen).arg(r.writePos).arg(r.recvLen).arg(statusLetter(r.status));
}

// A socket whose every data event runs the reply half, recording the state after it, and
// what is wrong with the target file then: while the body arrives the file holds every byte
// written so far, and it is held open only until the reply is complete or has failed.
struct Fetcher {
  Winsock ws;
  socketGet::Reply state;
  QStringList events;
  QStringList faults;
  // The socket is also the context of the connection, so the handler is disconnected along with
  // the socket the Fetcher owns.
  explicit Fetcher(const QString& file) {
    state.localFile = file;
    QObject::connect(&ws, &Winsock::DataArrival, &ws, [this] {
      // reply consumes this event's data and updates state before the snapshot is taken, so each
      // recorded event shows the state after that data.
      socketGet::reply(ws, state);
      events << snapshot(state);
      const QString folder = QFileInfo(state.localFile).absolutePath();
      // Any open file in the target's folder counts. A fault is recorded whenever "open" and
      // "Receiving" disagree, in either direction.
      const bool open = !openFilesUnder(folder).isEmpty();
      if (open != (state.status == Status::Receiving))
        faults << events.last() + (open ? ": file open" : ": file closed");
      // The file size must equal writePos after each event, except while the header is awaited or
      // after a failure, when the old file may remain or no file exists.
      if (state.status != Status::Failed && state.status != Status::AwaitingHead &&
          QFileInfo(state.localFile).size() != state.writePos)
        faults << events.last() + ": " + QString::number(QFileInfo(state.localFile).size()) + " bytes on disk";
    });
  }
};

// A header of exactly n bytes (its empty line included) announcing length.
QByteArray headerOf(int n, qint64 length) {
  // For example, headerOf(60, 5): the status line (17 bytes), "Content-Length: 5\r\n" (19) and
  // "X-Pad: " (7) make 43, plus 4 for the ending makes 47, so 13 'p' bytes of padding are added.
  QByteArray h = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\nX-Pad: ";
  const QByteArray end = "\r\n\r\n";
  // n must leave room for the fixed parts. Padding can only lengthen the header.
  Q_ASSERT(n >= h.size() + end.size());
  h += QByteArray(n - h.size() - end.size(), 'p');
  return h + end;
}

}  // namespace

class tst_socketGet : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void addresses_data();
  void addresses();
  void requestBytes_data();
  void requestBytes();
  void replies_data();
  void replies();
  void headerBound_data();
  void headerBound();
  void wholeFile_data();
  void wholeFile();
  void connectTimeOut();
  void refusedConnectEndsTheWait();
  void keptAliveConnectionIsUsedAgain();
  void unfinishedReplyIsClosed();
  void connectionClosedByServerIsOpenedAgain();
  void nextRequestConnection_data();
  void nextRequestConnection();
  void keptConnectionClosedBeforeTheReply();
  void nginxKeepsTheConnection();
  // Last: it ends the event loops of this process.
  void waitEndsWithTheProgram();
};

void tst_socketGet::addresses_data() {
  // Rows give the typed address and, when it is accepted, the fields parseAddress must produce.
  QTest::addColumn<QString>("address");  // %1: the test server's host:port
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("hostName");
  QTest::addColumn<int>("port");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("url");

  QTest::newRow("no scheme") << "shop.example/novrel/ver.xml" << true << "shop.example" << "shop.example" << 80
                             << "/novrel/ver.xml" << "http://shop.example/novrel/ver.xml";
  // The scheme is matched in any case and kept as typed in url.
  QTest::newRow("capital scheme") << "HTTP://shop.example/a" << true << "shop.example" << "shop.example" << 80 << "/a"
                                  << "HTTP://shop.example/a";
  QTest::newRow("port") << "http://10.0.0.2:8600/x/y.bin?v=1" << true << "10.0.0.2:8600" << "10.0.0.2" << 8600
                        << "/x/y.bin?v=1" << "http://10.0.0.2:8600/x/y.bin?v=1";
  QTest::newRow("no path") << "shop.example" << true << "shop.example" << "shop.example" << 80 << "/"
                           << "http://shop.example";
  // An IPv6 literal keeps its brackets in host and loses them in hostName.
  QTest::newRow("ipv6") << "http://[::1]:81/a" << true << "[::1]:81" << "::1" << 81 << "/a" << "http://[::1]:81/a";
  QTest::newRow("scheme later in the text")
      << "shop.example/go?to=http://x/" << true << "shop.example" << "shop.example" << 80 << "/go?to=http://x/"
      << "http://shop.example/go?to=http://x/";

  // Refused: nothing is connected or sent.
  QTest::newRow("empty host") << "/novrel/ver.xml" << false << "" << "" << 0 << "" << "";
  // The port must be decimal digits from 1 to 65535. The next three rows refuse a value above that
  // range, a non-digit and an empty port.
  QTest::newRow("port 0") << "127.0.0.1:0/a" << false << "" << "" << 0 << "" << "";
  QTest::newRow("port too big") << "127.0.0.1:65536/a" << false << "" << "" << 0 << "" << "";
  QTest::newRow("port not a number") << "127.0.0.1:8o/a" << false << "" << "" << 0 << "" << "";
  QTest::newRow("empty port") << "127.0.0.1:/a" << false << "" << "" << 0 << "" << "";
  // A blank, CR or LF in the path or host would end or split the request line. The next row would
  // add a header line of its own if it were sent.
  QTest::newRow("blank in path") << "%1/a b.xml" << false << "" << "" << 0 << "" << "";
  QTest::newRow("line end in path") << "%1/a.xml HTTP/1.1\r\nX-Evil: 1\r\n" << false << "" << "" << 0 << "" << "";
  QTest::newRow("line feed in host") << "127.0.0.1\n:80/a" << false << "" << "" << 0 << "" << "";
  QTest::newRow("blank in host") << "127.0.0.1 /a" << false << "" << "" << 0 << "" << "";
}

void tst_socketGet::addresses() {
  QFETCH(QString, address);
  QFETCH(bool, ok);
  RawServer server;
  // Rows containing %1 point at the live server, so a refused address that still connected would
  // show up in its connection count.
  const QString text = address.contains("%1") ? address.arg(server.hostPort()) : address;
  const socketGet::Address a = socketGet::parseAddress(text);
  QCOMPARE(a.ok, ok);
  if (ok) {
    QFETCH(QString, host);
    QFETCH(QString, hostName);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(QString, url);
    QCOMPARE(a.host, host);
    QCOMPARE(a.hostName, hostName);
    QCOMPARE(a.port, port);
    QCOMPARE(a.path, path);
    QCOMPARE(a.url, url);
    return;
  }
  Winsock ws;
  socketGet::Reply state;
  // The last argument is the wait limit in seconds. A refused address must return Refused without
  // touching the socket.
  QCOMPARE(socketGet::request(ws, text, state, kAnyLength, 1), Result::Refused);
  QCOMPARE(ws.State(), 0);
  // Accepts any pending connection first, so a connect still in flight would be counted.
  server.takeWaitingConnections();
  QCOMPARE(server.connectionCount(), 0);
}

void tst_socketGet::requestBytes_data() {
  QTest::addColumn<QString>("address");   // %1: host:port
  QTest::addColumn<QByteArray>("bytes");  // %1: host:port
  // The request is fixed: two Accept lines, a Referer made of the url with ".html" appended, Host
  // as host:port, and Keep-Alive.
  QTest::newRow("update list") << "%1/novrel/ver.xml"
                               << QByteArray("GET /novrel/ver.xml HTTP/1.1\r\n"
                                             "Accept: */*\r\n"
                                             "Accept: text/html\r\n"
                                             "Referer: http://%1/novrel/ver.xml.html\r\n"
                                             "Host: %1\r\n"
                                             "Connection: Keep-Alive\r\n"
                                             "\r\n");
  // The path is sent exactly as typed: non-ASCII text goes out as UTF-8, %20 is not decoded and
  // the query is kept.
  QTest::newRow("capital scheme, nothing escaped")
      << QString::fromUtf8("HTTP://%1/novrel/更新%20a.bin?x=1&y")
      << QString::fromUtf8("GET /novrel/更新%20a.bin?x=1&y HTTP/1.1\r\n"
                           "Accept: */*\r\n"
                           "Accept: text/html\r\n"
                           "Referer: HTTP://%1/novrel/更新%20a.bin?x=1&y.html\r\n"
                           "Host: %1\r\n"
                           "Connection: Keep-Alive\r\n"
                           "\r\n")
             .toUtf8();
}

void tst_socketGet::requestBytes() {
  QFETCH(QString, address);
  QFETCH(QByteArray, bytes);
  RawServer server;
  Winsock ws;
  socketGet::Reply state;
  QCOMPARE(socketGet::request(ws, address.arg(server.hostPort()), state, kAnyLength, 5), Result::Sent);
  // The port written after the host is the one connected to.
  QCOMPARE(ws.RemoteHost(), QString("127.0.0.1"));
  QCOMPARE(ws.RemotePort(), int(server.port()));
  QVERIFY(server.waitForRequests(1));
  // The expected bytes get the server's host:port filled in, then are compared byte for byte with
  // what arrived.
  QCOMPARE(server.received(), QString::fromUtf8(bytes).arg(server.hostPort()).toUtf8());
  QCOMPARE(server.connectionCount(), 1);
}

void tst_socketGet::replies_data() {
  // Rows give the pieces the server sends, the caller's maximum, any earlier file, the snapshot
  // after each event and the file expected at the end.
  QTest::addColumn<QByteArrayList>("pieces");  // one data event each
  QTest::addColumn<qint64>("maxLen");          // the longest body the caller accepts
  QTest::addColumn<bool>("hasOld");
  QTest::addColumn<QByteArray>("old");         // the target file before the request
  QTest::addColumn<QStringList>("events");     // headLen/writePos/recvLen/status after each event
  QTest::addColumn<bool>("fileExists");
  QTest::addColumn<QByteArray>("file");

  QByteArray body1000(1000, '\0');
  // Letters repeating a to z, so a byte written at the wrong offset changes the file.
  for (int i = 0; i < 1000; ++i) body1000[i] = char('a' + i % 26);
  const QByteArray head220 = headerOf(220, 1000);
  // The pieces are 300, 500 and 420 bytes long: the 220-byte header plus 80 body bytes, then 500,
  // then the last 420.
  QTest::newRow("300, 500 and 420 bytes")
      << QByteArrayList{head220 + body1000.left(80), body1000.mid(80, 500), body1000.mid(580)}
      << kAnyLength << false << QByteArray()
      << QStringList{"220/80/80/R", "220/580/580/R", "220/1000/1000/C"} << true << body1000;

  const QByteArray head5 = headerOf(60, 5);
  // A data event that holds exactly the header leaves the reply Receiving with nothing written
  // yet.
  QTest::newRow("header chunk with an empty body")
      << QByteArrayList{head5, "hello"}
      << kAnyLength << false << QByteArray() << QStringList{"60/0/0/R", "60/5/5/C"} << true
      << QByteArray("hello");

  // The body holds a blank line and a "Content-Length:" line. Only the first blank line ends the
  // header, and only the length within the header counts.
  const QByteArray tricky = "ab\r\n\r\nContent-Length: 3\r\n\r\n";
  const QByteArray trickyBody = tricky + "xy" + tricky;
  QTest::newRow("body with an empty line and Content-Length:")
      << QByteArrayList{headerOf(64, trickyBody.size()) + tricky, "xy" + tricky} << kAnyLength << false << QByteArray()
      << QStringList{QString("64/%1/%1/R").arg(tricky.size()), QString("64/%1/%1/C").arg(trickyBody.size())} << true
      << trickyBody;

  // A length of 0 completes on the header alone and leaves an empty file.
  QTest::newRow("length 0 leaves an empty file")
      << QByteArrayList{headerOf(50, 0)}
      << kAnyLength << false << QByteArray() << QStringList{"50/0/0/C"} << true << QByteArray();

  // An existing file is truncated, not overwritten in place, so none of its longer old content
  // survives.
  QTest::newRow("an older, longer file is emptied")
      << QByteArrayList{headerOf(50, 3) + "new"} << kAnyLength << true << QByteArray("old content, much longer")
      << QStringList{"50/3/3/C"} << true << QByteArray("new");

  // The header stays awaited (headLen 0) until its blank line arrives. 17 + 19 + 2 gives 38, and
  // "bo" rides in with the end of the header.
  QTest::newRow("header split over three events")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 4\r\n", "\r\nbo", "dy"}
      << kAnyLength << false << QByteArray()
      << QStringList{"0/0/0/A", "0/0/0/A", "38/2/2/R", "38/4/4/C"} << true << QByteArray("body");

  // The header name is matched in any case and blanks around the value are ignored. The line is 22
  // bytes, giving 17 + 22 + 2 = 41.
  QTest::newRow("name in any case, blanks around the value")
      << QByteArrayList{"HTTP/1.1 200 OK\r\ncontent-length:   4 \r\n\r\nbody"} << kAnyLength << false << QByteArray()
      << QStringList{"41/4/4/C"} << true << QByteArray("body");

  // Bytes after the announced length are dropped, and a later event leaves the completed state as
  // it was.
  QTest::newRow("bytes past the body are not written")
      << QByteArrayList{headerOf(50, 3) + "abc", "XYZ"} << kAnyLength << false << QByteArray()
      << QStringList{"50/3/3/C", "50/3/3/C"} << true << QByteArray("abc");

  // Without a Content-Length the reply fails at once and no file is made.
  QTest::newRow("no Content-Length fails and writes nothing")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"} << kAnyLength
      << false << QByteArray() << QStringList{"0/0/0/F"} << false << QByteArray();

  // A length that appears only after the header's blank line is not a header.
  QTest::newRow("Content-Length only in the body fails")
      << QByteArrayList{"HTTP/1.1 404 Not Found\r\n\r\nContent-Length: 3\r\n\r\nabc"}
      << kAnyLength << false << QByteArray()
      << QStringList{"0/0/0/F"} << false << QByteArray();

  // A malformed length fails before the target is opened, so the earlier file keeps its content.
  QTest::newRow("length not a number fails")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n"} << kAnyLength << true << QByteArray("kept")
      << QStringList{"0/0/0/F"} << true << QByteArray("kept");

  // The caller's maximum: the client's release list, the updater's listed size of each file.
  QTest::newRow("length above the maximum fails and writes nothing")
      << QByteArrayList{headerOf(50, 11) + "hello world"} << qint64(10) << true << QByteArray("kept")
      << QStringList{"0/0/0/F"} << true << QByteArray("kept");
  // A length far above the 1 MiB maximum fails without creating a file.
  QTest::newRow("huge length announced, no file made")
      << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nxyz"} << qint64(1 << 20)
      << false << QByteArray() << QStringList{"0/0/0/F"} << false << QByteArray();
  // A length equal to the maximum is accepted: the bound is inclusive.
  QTest::newRow("length at the maximum")
      << QByteArrayList{headerOf(50, 5) + "hel", "lo"} << qint64(5) << false << QByteArray()
      << QStringList{"50/3/3/R", "50/5/5/C"} << true << QByteArray("hello");
}

void tst_socketGet::replies() {
  QFETCH(QByteArrayList, pieces);
  QFETCH(qint64, maxLen);
  QFETCH(bool, hasOld);
  QFETCH(QByteArray, old);
  QFETCH(QStringList, events);
  QFETCH(bool, fileExists);
  QFETCH(QByteArray, file);

  QTemporaryDir dir;
  const QString target = dir.filePath("staged.bin");
  // A row with earlier content has the target written before the request starts.
  if (hasOld) writeFile(target, old);
  RawServer server;
  Fetcher f(target);
  // The request gets the row's maximum and a 5-second limit.
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/f.bin", f.state, maxLen, 5), Result::Sent);
  QVERIFY(server.waitForRequests(1));
  // Each piece goes out only after the one before has been handled: one data event each.
  for (int i = 0; i < pieces.size(); ++i) {
    server.send(pieces[i]);
    QTRY_COMPARE(f.events.size(), i + 1);
  }
  QCOMPARE(f.events, events);
  QCOMPARE(f.faults, QStringList());
  // Whether the target exists at the end is checked separately from its content, since failures
  // may leave no file.
  QCOMPARE(QFile::exists(target), fileExists);
  if (fileExists) QCOMPARE(readAll(target), file);
  // A failed reply leaves the stream at an unknown place: its connection is not used again.
  if (f.state.status == Status::Failed) QCOMPARE(f.ws.State(), 0);
}

// The header's bound holds however the header arrives: a header of 64 KB is read, one byte more
// fails, in one read as in pieces.
void tst_socketGet::headerBound_data() {
  QTest::addColumn<int>("headerSize");
  QTest::addColumn<int>("pieces");
  QTest::addColumn<char>("status");
  QTest::newRow("64 KB in one read") << 64 * 1024 << 1 << 'C';
  QTest::newRow("one byte more in one read") << 64 * 1024 + 1 << 1 << 'F';
  QTest::newRow("one byte more in pieces") << 64 * 1024 + 1 << 7 << 'F';
}

void tst_socketGet::headerBound() {
  QFETCH(int, headerSize);
  QFETCH(int, pieces);
  QFETCH(char, status);
  // A header of headerSize bytes followed by a 4-byte body that its length announces.
  const QByteArray stream = headerOf(headerSize, 4) + "body";
  socketGet::Reply state;
  state.maxLen = kAnyLength;
  // The slice size is size / pieces + 1, so that number of slices covers the stream. For 65541
  // bytes in 7 pieces, slices are 9364 bytes and the last is shorter.
  const qsizetype piece = stream.size() / pieces + 1;
  // takeBody is called directly, without a socket, so only the header bound is tested here.
  for (qsizetype at = 0; at < stream.size(); at += piece) socketGet::takeBody(state, stream.mid(at, piece));
  QCOMPARE(statusLetter(state.status), status);
}

// What a caller that takes a file only whole (the updater's release files, each of a listed
// size) takes: a "200" with that length, or without a length that many bytes up to the close.
void tst_socketGet::wholeFile_data() {
  // Rows give the stream sent, whether the server closes after it, the final status letter and the
  // file expected.
  QTest::addColumn<QByteArray>("stream");
  QTest::addColumn<bool>("closes");  // the server closes the connection after the stream
  QTest::addColumn<char>("status");  // at the end
  QTest::addColumn<QByteArray>("file");

  const QByteArray body = "0123456789";  // the listed size is its length
  const QByteArray chunked = "5\r\n01234\r\n0\r\n\r\n";  // framed, 15 bytes: as long as listed with the padding
  const QByteArray missing = "<missing>";
  QTest::newRow("200 of the listed size") << httpReply(body) << false << 'C' << body;
  QTest::newRow("200 of the listed size, then the close") << httpReply(body) << true << 'C' << body;
  // Any status other than 200 fails, even when the length matches.
  QTest::newRow("404 of the listed size") << httpReply(body, "404 Not Found") << false << 'F' << missing;
  QTest::newRow("302 of the listed size")
      << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 10\r\n\r\n") + body << false
      << 'F' << missing;
  // Chunked framing fails even with a matching Content-Length, although the 10 bytes sent would
  // match it.
  QTest::newRow("chunks with a Content-Length of the listed size")
      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n") + chunked.left(10)
      << false << 'F' << missing;
  QTest::newRow("chunks up to the close")
      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + chunked << true << 'F' << missing;
  // With exactFile, the announced length must equal the maximum of 10 exactly: 9 and 11 both fail.
  QTest::newRow("a shorter length") << httpReply(body.chopped(1)) << false << 'F' << missing;
  QTest::newRow("a longer length") << httpReply(body + "X") << false << 'F' << missing;
  // The status line must start with an HTTP version and carry a numeric code. The next two rows
  // refuse a leading blank and a different protocol.
  QTest::newRow("no status code") << QByteArray("HTTP/1.1 OK\r\nContent-Length: 10\r\n\r\n") + body << false << 'F'
                                  << missing;
  QTest::newRow("a blank before the version")
      << QByteArray(" HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n") + body << false << 'F' << missing;
  QTest::newRow("not HTTP") << QByteArray("ICY 200 OK\r\nContent-Length: 10\r\n\r\n") + body << false << 'F'
                            << missing;
  // Without a length, only the close ends the body, and it is accepted when exactly 10 bytes came.
  QTest::newRow("no length, the listed bytes up to the close")
      << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + body << true << 'C' << body;
  // Nine bytes at the close fail, but the bytes received stay in the file.
  QTest::newRow("no length, a byte short at the close")
      << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + body.chopped(1) << true << 'F' << body.chopped(1);
  // An eleventh byte fails the reply, and no file remains.
  QTest::newRow("no length, a byte more") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + body + "X" << true << 'F'
                                          << missing;
  // Without a length and without a close, the reply stays Receiving with all 10 bytes written.
  QTest::newRow("no length, still open") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + body << false << 'R' << body;
}

void tst_socketGet::wholeFile() {
  QFETCH(QByteArray, stream);
  QFETCH(bool, closes);
  QFETCH(char, status);
  QFETCH(QByteArray, file);
  QTemporaryDir dir;
  RawServer server;
  server.replies = {stream};
  server.closeAfterReply = closes;
  Fetcher f(dir.filePath("staged.bin"));
  // exactFile must be set before the request so that the reply applies the listed-size rules.
  f.state.exactFile = true;
  QStringList ends;
  // On sckClosing the test asks connectionEnded, which is where a body that runs up to the close
  // is ended.
  connect(&f.ws, &Winsock::StateChanged, &f.ws, [&](int state) {
    if (state == Winsock::sckClosing) ends << endName(socketGet::connectionEnded(f.ws, f.state));
  });
  // The maximum of 10 is the listed size that exactFile holds the reply to.
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/f.bin", f.state, 10, 5), Result::Sent);
  // A body up to the close ends with the close; every other reply with its data. On a connection
  // that stays, a reply still under way has taken every byte the server sent: it stays as it is.
  QTRY_VERIFY(f.state.status == Status::Complete || f.state.status == Status::Failed ||
              (!closes && f.state.status == Status::Receiving && f.state.headLen + f.state.recvLen == stream.size()));
  QCOMPARE(statusLetter(f.state.status), status);
  QCOMPARE(readAll(dir.filePath("staged.bin")), file);
  QCOMPARE(f.faults, QStringList());
  // Once the reply has ended either way, no file in the folder may still be held open.
  if (f.state.status == Status::Complete || f.state.status == Status::Failed)
    QCOMPARE(openFilesUnder(dir.path()), QStringList());
}

void tst_socketGet::connectTimeOut() {
  // A listener on which the connect does not complete within the 1-second limit.
  SilentListener silent;
  QVERIFY(silent.port != 0);
  Winsock ws;
  socketGet::Reply state;
  int ticks = 0;
  QTimer other;
  connect(&other, &QTimer::timeout, [&] { ++ticks; });
  // A 50 ms timer must tick more than 5 times during a wait of at least one second, which shows
  // that events keep running.
  other.start(50);
  QElapsedTimer t;
  t.start();
  const QString address = QString("127.0.0.1:%1/novrel/ver.xml").arg(silent.port);
  QCOMPARE(socketGet::request(ws, address, state, kAnyLength, 1), Result::TimedOut);
  QVERIFY(t.elapsed() >= 1000);  // the whole limit is waited
  QCOMPARE(ws.State(), 0);       // and the socket closed
  QVERIFY(ticks > 5);            // while other events ran
}

// Nobody listens: the refusal ends the wait, long before its limit.
void tst_socketGet::refusedConnectEndsTheWait() {
  Winsock ws;
  socketGet::Reply state;
  QElapsedTimer t;
  t.start();
  const QString address = QString("127.0.0.1:%1/novrel/ver.xml").arg(unusedPort());
  // A refusal comes back as TimedOut but well before the 60-second limit.
  QCOMPARE(socketGet::request(ws, address, state, kAnyLength, 60), Result::TimedOut);
  QVERIFY(t.elapsed() < 30000);
  QCOMPARE(ws.State(), 0);
}

// Two files are fetched in turn. The second request must go out on the first connection: one
// connection, two requests.
void tst_socketGet::keptAliveConnectionIsUsedAgain() {
  QTemporaryDir dir;
  RawServer server;
  server.replies = {httpReply("first file"), httpReply("second")};
  Fetcher f(dir.filePath("a"));
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/a", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  // The same Reply is reused and only its target file changes. request starts the next reply from
  // that state.
  f.state.localFile = dir.filePath("b");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/b", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  QCOMPARE(server.connectionCount(), 1);
  QCOMPARE(server.requestCount(), 2);
  QVERIFY(server.received().contains("GET /novrel/b HTTP/1.1\r\n"));
  QCOMPARE(readAll(dir.filePath("a")), QByteArray("first file"));
  QCOMPARE(readAll(dir.filePath("b")), QByteArray("second"));
}

// A reply given up part-way leaves its file with the bytes that came, and not held open: not
// once its caller closes it, nor when the next request starts without that.
void tst_socketGet::unfinishedReplyIsClosed() {
  QTemporaryDir dir;
  RawServer server;
  Fetcher f(dir.filePath("a"));
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/a", f.state, kAnyLength), Result::Sent);
  QVERIFY(server.waitForRequests(1));
  // chopped(3) drops the last three body bytes, so 3 of the 6 announced arrive and the reply stays
  // Receiving.
  server.send(httpReply("abcdef").chopped(3));
  QTRY_COMPARE(f.state.status, Status::Receiving);
  QCOMPARE(openFilesUnder(dir.path()), QStringList{"a"});
  // closeFile releases the file of an unfinished reply and keeps the bytes already written.
  socketGet::closeFile(f.state);
  QCOMPARE(openFilesUnder(dir.path()), QStringList());
  QCOMPARE(readAll(dir.filePath("a")), QByteArray("abc"));

  // Another reply part-way, then the next request on the same connection.
  f.state.localFile = dir.filePath("b");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/b", f.state, kAnyLength), Result::Sent);
  QVERIFY(server.waitForRequests(2));
  server.send(httpReply("uvwxyz").chopped(2));
  QTRY_COMPARE(f.state.status, Status::Receiving);
  f.state.localFile = dir.filePath("c");
  // A new request while b is still Receiving must close b's file first, leaving the 4 bytes that
  // came.
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/novrel/c", f.state, kAnyLength), Result::Sent);
  QCOMPARE(openFilesUnder(dir.path()), QStringList());
  QCOMPARE(readAll(dir.filePath("b")), QByteArray("uvwx"));
}

void tst_socketGet::connectionClosedByServerIsOpenedAgain() {
  QTemporaryDir dir;
  RawServer server;
  server.replies = {httpReply("one"), httpReply("two")};
  // The server closes after each reply, so the second request needs a new connection.
  server.closeAfterReply = true;
  Fetcher f(dir.filePath("a"));
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/a", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  QTRY_COMPARE(f.ws.State(), 8);
  f.state.localFile = dir.filePath("b");
  // A short limit: a socket left closing would run into it.
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/b", f.state, kAnyLength, 2), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  // Two connections: the closed one was replaced, not reused.
  QCOMPARE(server.connectionCount(), 2);
  QCOMPARE(readAll(dir.filePath("b")), QByteArray("two"));
}

// Whether the next request goes out on the connection of the reply before: only when that reply
// ended where its length said and its server keeps the connection open.
void tst_socketGet::nextRequestConnection_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<int>("connections");
  // Rows give the first reply and how many connections the two requests should use.
  QTest::newRow("HTTP/1.1") << httpReply("one") << 1;
  QTest::newRow("HTTP/1.1, Connection: close")
      << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\none") << 2;
  QTest::newRow("HTTP/1.1, close among the tokens, any case")
      << QByteArray("HTTP/1.1 200 OK\r\nconnection: TE, Close\r\nContent-Length: 3\r\n\r\none") << 2;
  // An HTTP/1.0 reply closes by default unless it says Keep-Alive, as the next row does.
  QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none") << 2;
  QTest::newRow("HTTP/1.0, Connection: keep-alive")
      << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 3\r\n\r\none") << 1;
  // Stray bytes after a complete reply leave the stream at an unknown place, so a new connection
  // is opened.
  QTest::newRow("bytes past the reply") << httpReply("one") + "HTTP/1.1 200" << 2;
}

void tst_socketGet::nextRequestConnection() {
  QFETCH(QByteArray, first);
  QFETCH(int, connections);
  QTemporaryDir dir;
  RawServer server;  // it keeps every connection open, whatever its replies say
  server.replies = {first, httpReply("two")};
  Fetcher f(dir.filePath("a"));
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/a", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  QTest::qWait(20);  // bytes past the reply come in
  f.state.localFile = dir.filePath("b");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/b", f.state, kAnyLength, 5), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  QCOMPARE(server.connectionCount(), connections);
  QCOMPARE(readAll(dir.filePath("a")), QByteArray("one"));
  QCOMPARE(readAll(dir.filePath("b")), QByteArray("two"));
}

// A kept connection that the server closes before any byte of the reply: the request goes out
// once more on a new connection; that one is not asked again, nor one that had begun its reply.
void tst_socketGet::keptConnectionClosedBeforeTheReply() {
  QTemporaryDir dir;
  RawServer server;
  server.replies = {httpReply("one")};  // later requests are answered by hand
  Fetcher f(dir.filePath("a"));
  QStringList ends;
  // The server closes the latest connection; once the socket has seen it, the caller answers.
  auto closeAndAnswer = [&] {
    server.closeConnection();
    if (!QTest::qWaitFor([&] { return f.ws.State() == Winsock::sckClosing || f.ws.State() == Winsock::sckError; }))
      return false;
    ends << endName(socketGet::connectionEnded(f.ws, f.state));
    return true;
  };
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/a", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);

  f.state.localFile = dir.filePath("b");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/b", f.state, kAnyLength, 5), Result::Sent);
  QVERIFY(server.waitForRequests(2));
  // The kept connection closes before any reply byte, so /b is sent again: a third request on a
  // second connection.
  QVERIFY(closeAndAnswer());
  QVERIFY(server.waitForRequests(3));
  QCOMPARE(server.connectionCount(), 2);
  QVERIFY(server.received().startsWith("GET /b HTTP/1.1\r\n"));
  server.send(httpReply("two"));
  QTRY_VERIFY(f.state.status == Status::Complete);
  QCOMPARE(readAll(dir.filePath("b")), QByteArray("two"));

  // The request sent again meets the same: it is lost.
  f.state.localFile = dir.filePath("c");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/c", f.state, kAnyLength, 5), Result::Sent);
  QVERIFY(server.waitForRequests(4));
  QVERIFY(closeAndAnswer());
  QVERIFY(server.waitForRequests(5));
  // Request c is resent once after the first close. When the resent request meets a close too, it
  // is lost, not sent a third time.
  QVERIFY(closeAndAnswer());

  // A reply that had begun on a kept connection.
  f.state.localFile = dir.filePath("d");
  // Request d completes on a third connection, and e reuses it. A close after e's first header
  // bytes is counted as lost, not resent.
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/d", f.state, kAnyLength, 5), Result::Sent);
  QVERIFY(server.waitForRequests(6));
  server.send(httpReply("dd"));
  QTRY_VERIFY(f.state.status == Status::Complete);
  f.state.localFile = dir.filePath("e");
  QCOMPARE(socketGet::request(f.ws, server.hostPort() + "/e", f.state, kAnyLength, 5), Result::Sent);
  QVERIFY(server.waitForRequests(7));
  server.send("HTTP/1.1 200 OK\r\n");
  QTRY_VERIFY(!f.state.head.isEmpty());
  QVERIFY(closeAndAnswer());

  // Ends: b resent, c resent, c lost, e lost. That uses four connections in all.
  QCOMPARE(ends, QStringList({"resent", "resent", "lost", "lost"}));
  QCOMPARE(server.connectionCount(), 4);
}

void tst_socketGet::nginxKeepsTheConnection() {
  if (!QFile::exists("/usr/sbin/nginx")) QSKIP("nginx is not installed");
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("www/novrel");
  QByteArray big(300 * 1024 + 17, '\0');
  // A fixed byte pattern, so a misplaced or missing byte changes the file.
  for (int i = 0; i < big.size(); ++i) big[i] = char((i * 31) ^ (i >> 8));
  writeFile(dir.filePath("www/novrel/big.bin"), big);
  writeFile(dir.filePath("www/novrel/ver.xml"), "<ver><release ver=\"3.5.16\"><files/><runs/></release></ver>");
  const LocalNginx server(dir.path());
  QVERIFY2(server.ready(), qPrintable(server.error()));

  const QString host = QString("127.0.0.1:%1").arg(server.port());
  Fetcher f(dir.filePath("ver.tmp"));
  QCOMPARE(socketGet::request(f.ws, host + "/novrel/ver.xml", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY(f.state.status == Status::Complete);
  // The local port identifies the connection, so an equal port later shows the same connection was
  // reused.
  const int localPort = f.ws.LocalPort();

  f.state.localFile = dir.filePath("big.bin");
  f.events.clear();
  QCOMPARE(socketGet::request(f.ws, host + "/novrel/big.bin", f.state, kAnyLength), Result::Sent);
  QTRY_VERIFY_WITH_TIMEOUT(f.state.status == Status::Complete || f.state.status == Status::Failed, 20000);
  QVERIFY(f.state.status == Status::Complete);
  QCOMPARE(f.ws.LocalPort(), localPort);  // the same connection
  QCOMPARE(f.state.contentLen, qint64(big.size()));
  // fileKB is the length in whole KB: 300 * 1024 + 17 bytes gives 300.
  QCOMPARE(f.state.fileKB, 300);
  QCOMPARE(readAll(dir.filePath("ver.tmp")), readAll(dir.filePath("www/novrel/ver.xml")));
  QVERIFY(readAll(dir.filePath("big.bin")) == big);
  // More than one event shows that the body was written across several data events.
  QVERIFY(f.events.size() > 1);  // the body came in several data events
}

void tst_socketGet::waitEndsWithTheProgram() {
  Winsock ws;
  socketGet::Reply state;
  // The exit is meant to end request's wait early, well before the 30-second limit.
  QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
  QElapsedTimer t;
  t.start();
  const QString address = QString("127.0.0.1:%1/a").arg(unusedPort());
  QCOMPARE(socketGet::request(ws, address, state, kAnyLength, 30), Result::TimedOut);
  QVERIFY(t.elapsed() < 30000);  // not the whole limit
  QCOMPARE(ws.State(), 0);
}

QTEST_GUILESS_MAIN(tst_socketGet)
#include "tst_socketGet.moc"
