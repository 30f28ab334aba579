/*
 * Runs a local HTTP server for tests. It parses and records each request, then holds, drops or
 * answers the connection according to mode. An answer either sends replyBody with a Content-Length
 * and closes, or streams streamBytes of filler, chunked or with a length, paced by bytesWritten.
 * waitForRequests spins the event loop, so the parsing driven by readyRead can run while a test
 * waits.
 */
#include "HttpRecorder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray RecordedRequest::header(const QByteArray& name) const {
  // Returns the first header with exactly this name, compared case-sensitively; empty when there
  // is none.
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return QByteArray();
}

QList<QByteArray> RecordedRequest::headerNames() const {
  QList<QByteArray> names;
  for (const auto& h : headers) names << h.first;
  return names;
}

HttpRecorder::HttpRecorder(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &HttpRecorder::onConnection);
  server_.listen(QHostAddress::LocalHost, 0);
}

HttpRecorder::~HttpRecorder() { server_.close(); }

QString HttpRecorder::url(const QString& path) const {
  return QString("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

bool HttpRecorder::waitForRequests(int count, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // Each pass runs the event loop until a request arrives or 50 ms pass, then checks the count and
  // the time again.
  while (requests.size() < count && t.elapsed() < timeoutMs) {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    connect(this, &HttpRecorder::requestReceived, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return requests.size() >= count;
}

void HttpRecorder::onConnection() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
    // Sockets belong to the recorder and delete themselves once disconnected.
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  }
}

void HttpRecorder::onData(QTcpSocket* s) {
  // Bytes from earlier readyRead calls are kept in the socket's "buf" property until a whole
  // request is in.
  QByteArray buf = s->property("buf").toByteArray() + s->readAll();
  s->setProperty("buf", buf);
  const int end = buf.indexOf("\r\n\r\n");
  if (end < 0) return;
  RecordedRequest r;
  const QList<QByteArray> lines = buf.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  r.method = first.value(0);
  r.path = first.value(1);
  qsizetype length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const int colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon);
    const QByteArray value = line.mid(colon + 1).trimmed();
    r.headers.append({name, value});
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
  }
  // Waits for the whole body. For example, a header end at 100 with length 5 needs 109 bytes.
  if (buf.size() < end + 4 + length) return;
  r.body = buf.mid(end + 4, length);
  // Bytes past this request stay buffered for the next request on the connection.
  s->setProperty("buf", buf.mid(end + 4 + length));
  requests << r;
  Q_EMIT requestReceived();
  if (mode == Hold) return;
  if (mode == Drop) {
    s->disconnectFromHost();
    return;
  }
  // The guard skips a delayed answer if the socket was deleted in the meantime.
  QPointer<QTcpSocket> guard(s);
  if (delayMs > 0)
    QTimer::singleShot(delayMs, this, [this, guard] {
      if (guard) answer(guard);
    });
  else
    answer(s);
}

void HttpRecorder::answer(QTcpSocket* s) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
  out += "Content-Type: " + contentType + "\r\n";
  if (streamBytes > 0) {
    out += streamChunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + QByteArray::number(streamBytes) + "\r\n";
    s->write(out + "\r\n");
    streamSent = 0;
    connect(s, &QTcpSocket::bytesWritten, this, [this, s] { stream(s); });
    stream(s);
    return;
  }
  out += "Content-Length: " + QByteArray::number(replyBody.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += replyBody;
  s->write(out);
  s->disconnectFromHost();
}

void HttpRecorder::stream(QTcpSocket* s) {
  // Only a little more than the connection has taken is kept queued.
  constexpr qint64 piece = 64 * 1024;
  static const QByteArray filler(piece, 'x');
  // Keeps under 4 pieces (256 KiB) queued. For example, 100000 chunked bytes go out as a "10000"
  // chunk of 65536 bytes and an "86a0" chunk of 34464 bytes, then the zero chunk.
  while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * piece && streamSent < streamBytes) {
    const qint64 n = std::min(piece, streamBytes - streamSent);
    QByteArray out = filler.left(n);
    if (streamChunked) out = QByteArray::number(n, 16) + "\r\n" + out + "\r\n";
    streamSent += n;
    if (streamSent == streamBytes && streamChunked) out += "0\r\n\r\n";
    s->write(out);
    if (streamSent == streamBytes) s->disconnectFromHost();
  }
}
