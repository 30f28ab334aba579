#include "XMLHTTP.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

namespace {

// An answer header (with any 1xx answers ahead of it) that has not ended after this many bytes,
// or a chunk-size or trailer line longer than this, is no answer we can follow.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr int kMaxInterim = 8;
// What the socket holds for us at most between two reads: the limit is checked on every read.
constexpr qint64 kReadBuffer = 64 * 1024;

bool unsafe(const QByteArray& text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

// A whole number of decimal digits only; false for anything else.
bool decimal(const QByteArray& text, qint64& value) {
  if (text.isEmpty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  value = text.toLongLong();
  return true;
}

// The end of the first line in data and the bytes that end it (LF or CR LF); -1 when none yet.
qsizetype lineEnd(const QByteArray& data, qsizetype from, qsizetype& endLength) {
  const qsizetype lf = data.indexOf('\n', from);
  if (lf < 0) return -1;
  endLength = (lf > from && data[lf - 1] == '\r') ? 2 : 1;
  return lf - (endLength - 1);
}

}  // namespace

XMLHTTP::XMLHTTP(QObject* parent) : QObject(parent) {}

XMLHTTP::~XMLHTTP() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
}

void XMLHTTP::open(const QString& method, const QString& url) {
  if (socket_) abort();
  method_ = method.toUpper().toLatin1();
  url_ = url;
  headers_.clear();
  received_ = 0;
  in_.clear();
  headRead_ = false;
  framing_ = Framing::UntilClose;
  remaining_ = 0;
  chunk_ = Chunk::Size;
  interim_ = 0;
  body_.clear();
  contentType_.clear();
  status_ = 0;
  setState(Opened);
}

void XMLHTTP::setRequestHeader(const QString& name, const QString& value) {
  headers_.append({name.toLatin1(), value.toUtf8()});
}

void XMLHTTP::send(const QString& body) {
  if (state_ != Opened) return;
  const QByteArray data = body.toUtf8();
  const QUrl url(url_);
  setState(Sent);
  if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || unsafe(method_) ||
      method_.contains(' ')) {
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
  if (!lengthSent && (!data.isEmpty() || (method_ != "GET" && method_ != "HEAD"))) request += length;
  request += "\r\n" + data;

  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(kReadBuffer);
  connect(socket_, &QTcpSocket::connected, this, [this, request] {
    if (socket_) socket_->write(request);
  });
  connect(socket_, &QTcpSocket::readyRead, this, &XMLHTTP::onReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &XMLHTTP::onClosed);
  connect(socket_, &QTcpSocket::errorOccurred, this, &XMLHTTP::onClosed);
  socket_->connectToHost(url.host(), quint16(url.port(80)));
}

void XMLHTTP::abort() {
  if (state_ != Sent && state_ != Receiving) return;
  fail();
}

void XMLHTTP::onReadyRead() {
  if (!socket_ || state_ == Complete) return;
  const QByteArray data = socket_->readAll();
  received_ += data.size();
  if (data.isEmpty()) return;
  if (state_ == Sent) setState(Receiving);
  in_ += data;
  if (!parse()) fail();
}

void XMLHTTP::onClosed() {
  if (state_ == Complete || !socket_) return;
  // What arrived before the close is still read.
  if (socket_->bytesAvailable() > 0) onReadyRead();
  if (state_ == Complete) return;
  // Only an answer without a length of its own ends with the connection.
  if (headRead_ && framing_ == Framing::UntilClose) succeed();
  else fail();
}

bool XMLHTTP::parse() {
  if (!headRead_) {
    if (!parseHead()) return false;
    if (!headRead_) return true;
  }
  switch (framing_) {
    case Framing::Length: {
      const qsizetype n = qsizetype(std::min<qint64>(remaining_, in_.size()));
      body_ += in_.left(n);
      in_.clear();  // anything after the answer's own bytes is not ours
      remaining_ -= n;
      if (remaining_ == 0) succeed();
      return true;
    }
    case Framing::UntilClose:
      body_ += in_;
      in_.clear();
      return limit_ <= 0 || body_.size() <= limit_;
    case Framing::Chunked:
      return parseChunks();
  }
  return false;
}

bool XMLHTTP::parseHead() {
  for (;;) {
    // The header ends with its first empty line.
    qsizetype from = 0, endLength = 0, end = -1;
    for (qsizetype at; (at = lineEnd(in_, from, endLength)) >= 0; from = at + endLength) {
      if (at == from) {
        end = at;
        break;
      }
    }
    if (end < 0) return in_.size() <= kMaxHead;
    const QByteArray head = in_.left(end);
    in_.remove(0, end + endLength);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    qint64 code = 0;
    if (!first.value(0).startsWith("HTTP/") || first.value(1).size() != 3 || !decimal(first.value(1), code)) return false;
    if (code >= 100 && code < 200 && code != 101) {
      // An interim answer: the real one follows on the same connection.
      if (++interim_ > kMaxInterim) return false;
      continue;
    }
    qint64 length = -1;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-length") {
        qint64 v = 0;
        // Two lengths that disagree leave no way to tell where the answer ends.
        if (!decimal(value, v) || (length >= 0 && v != length)) return false;
        length = v;
      } else if (name == "transfer-encoding") {
        chunked = value.toLower().split(',').constLast().trimmed() == "chunked";
      } else if (name == "content-type") {
        contentType_ = value;
      }
    }
    status_ = int(code);
    headRead_ = true;
    if (code == 204 || code == 304 || method_ == "HEAD") {
      framing_ = Framing::Length;
      length = 0;
    } else if (chunked) {
      framing_ = Framing::Chunked;
    } else if (length >= 0) {
      framing_ = Framing::Length;
    } else {
      framing_ = Framing::UntilClose;
    }
    if (framing_ == Framing::Length) {
      // A body announced longer than the limit is refused before any of it is read.
      if (limit_ > 0 && length > limit_) return false;
      remaining_ = length;
    }
    return true;
  }
}

bool XMLHTTP::parseChunks() {
  for (;;) {
    qsizetype endLength = 0, end = -1;
    switch (chunk_) {
      case Chunk::Size: {
        if ((end = lineEnd(in_, 0, endLength)) < 0) return in_.size() <= kMaxHead;
        QByteArray size = in_.left(end);
        in_.remove(0, end + endLength);
        const qsizetype extension = size.indexOf(';');
        if (extension >= 0) size.truncate(extension);
        size = size.trimmed();
        if (size.isEmpty() || size.size() > 15) return false;
        bool ok = false;
        remaining_ = size.toLongLong(&ok, 16);
        if (!ok || remaining_ < 0) return false;
        if (limit_ > 0 && body_.size() + remaining_ > limit_) return false;
        chunk_ = remaining_ == 0 ? Chunk::Trailer : Chunk::Data;
        break;
      }
      case Chunk::Data: {
        if (in_.isEmpty()) return true;
        const qsizetype n = qsizetype(std::min<qint64>(remaining_, in_.size()));
        body_ += in_.left(n);
        in_.remove(0, n);
        remaining_ -= n;
        if (remaining_ == 0) chunk_ = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd:
        if (in_.isEmpty() || (in_.size() == 1 && in_[0] == '\r')) return true;
        if (in_.startsWith("\r\n")) in_.remove(0, 2);
        else if (in_.startsWith('\n')) in_.remove(0, 1);
        else return false;
        chunk_ = Chunk::Size;
        break;
      case Chunk::Trailer:
        if ((end = lineEnd(in_, 0, endLength)) < 0) return in_.size() <= kMaxHead;
        in_.remove(0, end + endLength);
        if (end == 0) {
          succeed();
          return true;
        }
        break;
    }
  }
}

void XMLHTTP::succeed() {
  closeSocket(true);
  in_.clear();
  setState(Complete);
}

void XMLHTTP::fail() {
  closeSocket(false);
  in_.clear();
  body_.clear();
  status_ = 0;
  setState(Complete);
}

void XMLHTTP::closeSocket(bool graceful) {
  if (!socket_) return;
  QTcpSocket* s = socket_;
  socket_ = nullptr;
  s->disconnect(this);
  // A failed answer is cut off at once, so the server stops sending it.
  if (graceful) s->close();
  else s->abort();
  s->deleteLater();
}

void XMLHTTP::setState(State s) {
  if (state_ == s) return;
  state_ = s;
  Q_EMIT readyStateChange();
}

QString XMLHTTP::responseText() const {
  if (state_ != Complete || body_.isEmpty()) return QString();
  if (auto bom = QStringConverter::encodingForData(body_)) {
    QStringDecoder d(*bom);
    return d(body_);
  }
  const int at = contentType_.toLower().indexOf("charset=");
  if (at >= 0) {
    QByteArray name = contentType_.mid(at + 8).trimmed();
    const int end = name.indexOf(';');
    if (end >= 0) name.truncate(end);
    name = name.trimmed();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
    QStringDecoder d(name.constData());
    if (d.isValid()) return d(body_);
  }
  return QString::fromUtf8(body_);
}
