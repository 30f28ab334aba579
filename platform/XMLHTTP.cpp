/*
 * Carries one HTTP request per object. open resets it, and send builds the request text by hand
 * and opens a new QTcpSocket that writes it once connected. Bytes read go into HttpAnswer, whose
 * Reading, Complete or Failed state is passed to settle. Every ending (bad address, abort, socket
 * error, peer close, unreadable answer) goes through settle. settle closes the socket and moves
 * readyState to Complete. Reading the body is allowed only after a complete answer.
 */
#include "XMLHTTP.h"

#include "Logging.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

namespace {

// What the socket holds for us at most between two reads: the limit is checked on every read.
constexpr qint64 kReadBuffer = 64 * 1024;

// A CR, LF or NUL would end a request line early and put text of its own into the header section,
// so such names and values are refused or skipped.
bool unsafe(const QByteArray& text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

}  // namespace

XMLHTTP::XMLHTTP(QObject* parent) : QObject(parent) {}

// Disconnecting first keeps abort's signals from reaching handlers of an object being destroyed.
XMLHTTP::~XMLHTTP() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
}

void XMLHTTP::open(const QString& method, const QString& url) {
  // A request still under way is first completed as failed, so its watcher sees readyState 4
  // before Opened.
  if (socket_) abort();
  method_ = method.toUpper().toLatin1();
  url_ = url;
  headers_.clear();
  received_ = 0;
  answer_ = HttpAnswer();
  setState(Opened);
}

void XMLHTTP::setRequestHeader(const QString& name, const QString& value) {
  headers_.append({name.toLatin1(), value.toUtf8()});
}

void XMLHTTP::send(const QString& body) {
  // Only valid after open; a second send without a new open does nothing.
  if (state_ != Opened) return;
  const QByteArray data = body.toUtf8();
  const QUrl url(url_);
  answer_ = HttpAnswer(limit_, method_ == "HEAD");
  // Sent comes before the checks, so even a refused request goes Opened, Sent, Complete.
  setState(Sent);
  if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || unsafe(method_) ||
      method_.contains(' ')) {
    qCWarning(lcPlatform, "request %s %s not sent: not a plain HTTP request", method_.constData(),
              qUtf8Printable(url_));
    fail();
    return;
  }

  QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() >= 0) host += ':' + QByteArray::number(url.port());

  QByteArray request = method_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  const QByteArray length = "Content-Length: " + QByteArray::number(data.size()) + "\r\n";
  // Set once a Content-Length line is in the request, so that a caller's header is replaced by the
  // real count, and written once even if set twice.
  bool lengthSent = false;
  for (const auto& [name, value] : headers_) {
    const QByteArray bare = name.trimmed().toLower();
    if (bare == "host" || bare.isEmpty() || unsafe(name) || unsafe(value) || name.contains(':')) continue;
    if (bare == "content-length") {
      if (!lengthSent) request += length;
      lengthSent = true;
      continue;
    }
    request += name + ": " + value + "\r\n";
  }
  // A GET with no body gets no Content-Length; a POST with an empty body gets "Content-Length: 0".
  if (!lengthSent && (!data.isEmpty() || (method_ != "GET" && method_ != "HEAD"))) request += length;
  request += "\r\n" + data;

  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(kReadBuffer);
  // The request is copied into the handler and written only once the connection is up.
  connect(socket_, &QTcpSocket::connected, this, [this, request] {
    if (socket_) socket_->write(request);
  });
  connect(socket_, &QTcpSocket::readyRead, this, &XMLHTTP::onReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &XMLHTTP::onClosed);
  // A refused or failed connection also ends in onClosed, so readyState still reaches 4.
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // The peer's close ends an answer that runs to it: no failure.
    if (error != QAbstractSocket::RemoteHostClosedError && socket_)
      qCWarning(lcPlatform, "request to %s failed: %s", qUtf8Printable(url_), qUtf8Printable(socket_->errorString()));
    onClosed();
  });
  socket_->connectToHost(url.host(), quint16(url.port(80)));
}

void XMLHTTP::abort() {
  if (state_ != Sent && state_ != Receiving) return;
  fail();
}

void XMLHTTP::fail() {
  answer_ = HttpAnswer();
  settle(answer_.closed());
}

void XMLHTTP::onReadyRead() {
  if (!socket_ || state_ == Complete) return;
  const QByteArray data = socket_->readAll();
  received_ += data.size();
  if (data.isEmpty()) return;
  if (state_ == Sent) setState(Receiving);
  const HttpAnswer::State answer = answer_.take(data);
  if (answer == HttpAnswer::State::Failed)
    qCWarning(lcPlatform, "answer from %s cannot be read: not HTTP, or longer than its limit", qUtf8Printable(url_));
  settle(answer);
}

// Both disconnected and errorOccurred can arrive for one close. Once settled, socket_ is null and
// state_ is Complete, so any later call does nothing.
void XMLHTTP::onClosed() {
  if (state_ == Complete || !socket_) return;
  // What arrived before the close is still read.
  if (socket_->bytesAvailable() > 0) onReadyRead();
  if (state_ == Complete) return;
  const HttpAnswer::State answer = answer_.closed();
  // A failed connection has told its own reason.
  const QAbstractSocket::SocketError error = socket_ ? socket_->error() : QAbstractSocket::UnknownSocketError;
  // The warning is given only when no socket error already explains the failure, that is, after
  // the peer's close or with no error.
  if (answer == HttpAnswer::State::Failed &&
      (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError))
    qCWarning(lcPlatform, "answer from %s cut short: the connection ended before it was complete",
              qUtf8Printable(url_));
  settle(answer);
}

void XMLHTTP::settle(HttpAnswer::State answer) {
  if (answer == HttpAnswer::State::Reading) return;
  // A failed answer is cut off at once, so that the server stops sending it.
  closeSocket(answer == HttpAnswer::State::Complete);
  setState(Complete);
}

// socket_ is cleared first so that handlers re-entered from close or abort see no socket.
// deleteLater is used because this may run inside one of the socket's own signals.
void XMLHTTP::closeSocket(bool graceful) {
  if (!socket_) return;
  QTcpSocket* s = socket_;
  socket_ = nullptr;
  s->disconnect(this);
  if (graceful) s->close();
  else s->abort();
  s->deleteLater();
}

void XMLHTTP::setState(State s) {
  if (state_ == s) return;
  state_ = s;
  Q_EMIT readyStateChange();
}

QByteArray XMLHTTP::responseBody() const {
  // A failed or aborted transfer gives an empty body even when some of it arrived.
  return state_ == Complete && answer_.state() == HttpAnswer::State::Complete ? answer_.body() : QByteArray();
}

int XMLHTTP::status() const { return answer_.state() == HttpAnswer::State::Failed ? 0 : answer_.status(); }

QString XMLHTTP::responseText() const {
  const QByteArray body = responseBody();
  const QByteArray contentType = answer_.contentType();
  if (body.isEmpty()) return QString();
  if (auto bom = QStringConverter::encodingForData(body)) {
    QStringDecoder d(*bom);
    return d(body);
  }
  // For "text/html; Charset=\"ISO-8859-1\"", the lower-cased search finds the offset. The name is
  // taken from the original text, its quotes are stripped, and the name is decoded. An unknown
  // name leaves the decoder invalid, so UTF-8 is used.
  const int at = contentType.toLower().indexOf("charset=");
  if (at >= 0) {
    QByteArray name = contentType.mid(at + 8).trimmed();
    const int end = name.indexOf(';');
    if (end >= 0) name.truncate(end);
    name = name.trimmed();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
    QStringDecoder d(name.constData());
    if (d.isValid()) return d(body);
  }
  return QString::fromUtf8(body);
}
